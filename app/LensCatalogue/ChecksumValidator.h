#pragma once
// The check of a stored lens archive against the lens server's signature: an
// ECDSA P-384 signature of a content digest followed by the lens id. Version 2
// digests the archive file; any other version digests the unpacked entries, so
// repacking leaves it unchanged. No state, no network, nothing logged.

#include <QString>

namespace VCam::ChecksumValidator {

// With the deployment's lens signing key.
bool validate(const QString& lensId, const QString& archivePath, const QString& signature, int signatureVersion);

}  // namespace VCam::ChecksumValidator

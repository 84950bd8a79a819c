#pragma once
// The check of a stored lens archive against the lens server's signature: an
// ECDSA P-384 signature of a content digest followed by the lens id. Version 2
// digests the archive file; any other version digests the unpacked entries, so
// repacking leaves it unchanged. No state, no network, nothing logged.

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

namespace VCam::ChecksumValidator {

// With the deployment's lens signing key.
bool validate(const QString& lensId, const QString& archivePath, const QString& signature, int signatureVersion);
bool validate(const QString& lensId, const QString& archivePath, const QString& signature, int signatureVersion,
              const QString& publicKeyBase64);

// Upper-case hexadecimal; empty when the file cannot be read (or, for version
// 1, cannot be unpacked).
QString contentDigest(const QString& archivePath, int signatureVersion);
// r and s of a DER signature, each right-aligned in 48 bytes; none when the
// encoding breaks the length rules.
std::optional<std::array<std::uint8_t, 96>> readDerSignature(const QByteArray& der);

}  // namespace VCam::ChecksumValidator

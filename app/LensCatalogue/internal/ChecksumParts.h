#pragma once
// The steps of the lens archive check, each on its own: with a key of the
// caller's, the content digest, and the signature's reading.

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

namespace VCam::ChecksumValidator {

bool validate(const QString& lensId, const QString& archivePath, const QString& signature, int signatureVersion,
              const QString& publicKeyBase64);

// Upper-case hexadecimal; empty when the file cannot be read (or, for version
// 1, cannot be unpacked).
QString contentDigest(const QString& archivePath, int signatureVersion);
// r and s of a DER signature, each right-aligned in 48 bytes; none when the
// encoding breaks the length rules.
std::optional<std::array<std::uint8_t, 96>> readDerSignature(const QByteArray& der);

}  // namespace VCam::ChecksumValidator

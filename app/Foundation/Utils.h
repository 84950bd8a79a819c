#pragma once
// Stateless helpers of the application: JSON files, saving bytes, folder sizes,
// repacking downloaded lens packages, cropping camera images, random texts.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <cstdint>
#include <nlohmann/json.hpp>

class QNetworkAccessManager;

namespace VCam::Utils {

// What a downloaded zip package may state in its directory; one past any of
// these is refused before a byte is inflated. Every real lens stays far below.
struct PackageLimits {
    uint64_t maxEntries = 100'000;
    uint64_t maxEntryBytes = 256ull * 1024 * 1024;
    uint64_t maxUnpackedBytes = 512ull * 1024 * 1024;
    // Unpacked / packed, of one entry and of the package (deflate tops out
    // near 1000); sizes up to ratioFreeBytes are exempt.
    uint64_t maxRatio = 200;
    uint64_t ratioFreeBytes = 1024 * 1024;
};

// Throws std::runtime_error ("Can't open file ...") or the JSON library's parse error.
// The largest of the application's own JSON files it reads.
constexpr qint64 MAX_JSON_BYTES = 64ll * 1024 * 1024;
nlohmann::json loadJson(const QString& path);
// Written beside the file and renamed over it, so a failure leaves the old file
// whole; throws std::runtime_error on failure.
void saveJson(const nlohmann::json& json, const QString& path);

// Characters from "A-Za-z0-9_-"; empty for a length of 0 or less.
QString randomString(int length);

// Makes the manager send requests whatever the platform last said of the network.
void unstuckNetworkManagerState(QNetworkAccessManager& manager);

// Creates missing folders; the file is replaced only once every byte is on disk.
// On failure `error`, when given, receives what went wrong, and `errorText` the system's
// error text alone ("Permission denied").
bool saveDataToFile(const QByteArray& data, const QString& path, QString* error = nullptr,
                    QString* errorText = nullptr);
bool saveDataToFile(const char* data, uint64_t size, const QString& path, QString* error = nullptr,
                    QString* errorText = nullptr);

// Regular files and sub-folders, hidden ones excluded, links to folders not followed.
int64_t getDirectorySize(const QString& path);

// A zip or lens archive package rewritten as a lens archive at `path`; false
// (logged, and the reason in `error` when given) on failure. A zip is
// inflated entry by entry, a chunk at a time, once its directory passed
// `limits`; a lens archive is unpacked whole, within maxUnpackedBytes.
bool repackZipToLns(const QByteArray& package, const QString& path, const PackageLimits& limits = {},
                    QString* error = nullptr);
// The centred part of `image` with the given width / height ratio. An empty
// image or a ratio that is not positive gives the image back.
QImage cropImageToAspect(const QImage& image, float aspect, bool copy);

}  // namespace VCam::Utils

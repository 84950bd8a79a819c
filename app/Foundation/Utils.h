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

// A downloaded package whose entries add up to more than this is refused.
constexpr uint64_t MAX_LENS_PACKAGE_UNPACKED_BYTES = 512ull * 1024 * 1024;

// Throws std::runtime_error ("Can't open file ...") or the JSON library's parse error.
nlohmann::json loadJson(const QString& path);
// Written beside the file and renamed over it, so a failure leaves the old file
// whole; throws std::runtime_error on failure.
void saveJson(const nlohmann::json& json, const QString& path);

// Characters from "A-Za-z0-9_-"; empty for a length of 0 or less.
QString randomString(int length);

// Makes the manager send requests whatever the platform last said of the network.
void unstuckNetworkManagerState(QNetworkAccessManager& manager);

// Creates missing folders; the file is replaced only once every byte is on disk.
bool saveDataToFile(const QByteArray& data, const QString& path);
bool saveDataToFile(const char* data, uint64_t size, const QString& path);

// Regular files and sub-folders, hidden ones excluded, links to folders not followed.
int64_t getDirectorySize(const QString& path);

// A zip or lens archive package rewritten as a lens archive at `path`; false (logged) on failure.
bool repackZipToLns(const QByteArray& package, const QString& path,
                    uint64_t maxUnpackedBytes = MAX_LENS_PACKAGE_UNPACKED_BYTES);

// The centred part of `image` with the given width / height ratio. An empty
// image or a ratio that is not positive gives the image back.
QImage cropImageToAspect(const QImage& image, float aspect, bool copy);

}  // namespace VCam::Utils

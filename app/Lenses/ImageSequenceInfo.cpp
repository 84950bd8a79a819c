/*
 * Converts the description of an animated preview from and to a JSON object with the same three
 * keys.
 */
#include "app/Lenses/ImageSequenceInfo.h"

#include <nlohmann/json.hpp>

#include "app/Lenses/CatalogueJson.h"

namespace VCam {

ImageSequenceInfo::ImageSequenceInfo(QString urlPattern, int size, int frameIntervalMs)
    : urlPattern_(std::move(urlPattern)), size_(size), frameIntervalMs_(frameIntervalMs) {}

void ImageSequenceInfo::fromJson(const nlohmann::json& object) {
    CatalogueJson::requireObject(object);
    // Read into a separate object and moved over only when every key was read, so a type error
    // leaves the old values untouched.
    ImageSequenceInfo read(CatalogueJson::readPictureAddress(object, "url_pattern"),
                           CatalogueJson::readInt(object, "size"), CatalogueJson::readInt(object, "frame_interval_ms"));
    *this = std::move(read);
}

nlohmann::json ImageSequenceInfo::toJson() const {
    return {{"url_pattern", urlPattern_.toStdString()}, {"size", size_}, {"frame_interval_ms", frameIntervalMs_}};
}

}  // namespace VCam

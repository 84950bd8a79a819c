/*
 * Builds a category from JSON in one pass, checking that each nested object is one before its
 * members are read. A wrong type ends construction with an exception, so a half-filled category
 * never reaches the caller.
 */
#include "app/LensModels/CategoryInfo.h"

#include <nlohmann/json.hpp>

#include "app/Lenses/CatalogueJson.h"

namespace VCam {
namespace {

// An object member that must be an object, missing or not.
const nlohmann::json& objectMember(const nlohmann::json& object, const char* key) {
    // Stands in for a missing key, so an absent member and an explicit null meet the same check.
    // It is static because the function returns a reference; otherwise the result points into the
    // caller's JSON, which must outlive its use.
    static const nlohmann::json null;
    const auto it = object.find(key);
    const nlohmann::json& member = it == object.end() ? null : *it;
    CatalogueJson::requireObject(member);
    return member;
}

}  // namespace

CategoryInfo::CategoryInfo(const nlohmann::json& category) {
    using CatalogueJson::readInt;
    using CatalogueJson::readString;
    CatalogueJson::requireObject(category);
    categoryId_ = readString(category, "id");
    title_ = CatalogueJson::readDisplayText(category, "title");
    description_ = readString(category, "description");
    iconUrl_ = CatalogueJson::readPictureAddress(category, "icon");
    lensCount_ = readInt(category, "lens_count");
    thumbnailUrl_ = CatalogueJson::readPictureAddress(objectMember(category, "thumbnails"), "primary");
    const nlohmann::json& labels = objectMember(category, "labels");
    primaryLabel_ = CatalogueJson::readDisplayText(labels, "primary");
    secondaryLabel_ = CatalogueJson::readDisplayText(labels, "secondary");
    const nlohmann::json& author = objectMember(category, "author");
    authorName_ = CatalogueJson::readDisplayText(author, "name");
    authorUrl_ = readString(author, "link");
}

}  // namespace VCam

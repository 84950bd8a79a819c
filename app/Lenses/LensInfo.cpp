/*
 * Builds a lens record from a catalogue object or from a bare id, and derives the preview and
 * author addresses from its fields on request. Both constructors pass the id through
 * isAcceptableLensId and replace a refused one with the invalid id, which is what isValid looks
 * for.
 */
#include "app/Lenses/LensInfo.h"

#include <nlohmann/json.hpp>

#include "app/Foundation/Constants.h"
#include "app/Lenses/CatalogueJson.h"

namespace VCam {

namespace {
constexpr int MAX_LENS_ID_LENGTH = 128;
}

bool isAcceptableLensId(const QString& id) {
    // The dot names are refused only as the whole id, so "a..b" passes.
    if (id.isEmpty() || id.size() > MAX_LENS_ID_LENGTH || id == Constants::General::INVALID_LENS_ID || id == "." ||
        id == "..")
        return false;
    for (const QChar c : id) {
        if (c == '/' || c == '\\' || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

LensInfo::LensInfo() : lensId_(Constants::General::INVALID_LENS_ID) {}

LensInfo::LensInfo(QString path, const nlohmann::json& lens) : path_(std::move(path)) {
    using CatalogueJson::readString;
    // Without this check a non-object would pass for an object lacking every key and give an empty
    // record instead of an error.
    CatalogueJson::requireObject(lens);
    const QString id = readString(lens, "unlockable_id", Constants::General::INVALID_LENS_ID);
    lensId_ = isAcceptableLensId(id) ? id : Constants::General::INVALID_LENS_ID;
    quorcodeUrl_ = CatalogueJson::readPictureAddress(lens, "quorcode_url");
    author_ = CatalogueJson::readDisplayText(lens, "user_display_name");
    title_ = CatalogueJson::readDisplayText(lens, "lens_name");
    lensStatus_ = readString(lens, "lens_status");
    deepLink_ = readString(lens, "deeplink");
    mediaUrl_ = CatalogueJson::readPictureAddress(lens, "media_url");
    iconUrl_ = CatalogueJson::readPictureAddress(lens, "icon_url");
    thumbnailMediaUrl_ = CatalogueJson::readPictureAddress(lens, "thumbnail_media_url");
    thumbnailMediaPosterUrl_ = CatalogueJson::readPictureAddress(lens, "thumbnail_media_poster_url");
    standardMediaUrl_ = CatalogueJson::readPictureAddress(lens, "standard_media_url");
    standardMediaPosterUrl_ = CatalogueJson::readPictureAddress(lens, "standard_media_poster_url");
    obfuscatedUserSlug_ = readString(lens, "obfuscated_user_slug");
    // A missing sequence leaves the empty default; one that is present but no object throws.
    if (const auto it = lens.find("image_sequence"); it != lens.end())
        imageSequence_.fromJson(*it);
}

// title_ copies lensId_, so lensId_ must stay declared before it in the class. A refused id
// therefore shows the invalid id as title.
LensInfo::LensInfo(QString path, const LensId& lensId)
    : path_(std::move(path)),
      lensId_(isAcceptableLensId(lensId) ? lensId : Constants::General::INVALID_LENS_ID),
      title_(lensId_) {}

QString LensInfo::getPreviewUrl() const {
    const QString pattern = imageSequence_.getUrlPattern();
    // Frame numbers start at 0, so "f_%d.webp" gives "f_0.webp".
    if (!pattern.isEmpty())
        return QString(pattern).replace("%d", "0", Qt::CaseSensitive).trimmed();
    return thumbnailMediaUrl_.trimmed();
}

QString LensInfo::getAuthorUrl() const {
    if (obfuscatedUserSlug_.isEmpty())
        return {};
    // Encoding keeps the slug a single part of the address: "a/b" becomes "a%2Fb".
    return Constants::General::AUTHOR_PAGE_URL_TEMPLATE.arg(
        QString::fromLatin1(QUrl::toPercentEncoding(obfuscatedUserSlug_)));
}

bool LensInfo::isValid() const { return lensId_ != Constants::General::INVALID_LENS_ID; }

}  // namespace VCam

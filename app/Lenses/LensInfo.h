#pragma once
// What the application knows of one catalogue lens. A value, read-only once built.

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QUrl>
#include <nlohmann/json_fwd.hpp>

#include "app/Lenses/ImageSequenceInfo.h"
#include "app/Lenses/LensId.h"

namespace VCam {

// Whether `id` may name a lens: it becomes a cache folder name and part of
// request addresses, so empty, "-1", ".", "..", separators, control
// characters and ids over 128 characters are refused.
bool isAcceptableLensId(const QString& id);

class LensInfo {
    Q_GADGET
    Q_PROPERTY(LensId lensId READ getLensId CONSTANT)
    Q_PROPERTY(QString title READ getTitle CONSTANT)
    Q_PROPERTY(QUrl path READ getPathUrl CONSTANT)
    Q_PROPERTY(QUrl iconUrl READ getIconQUrl CONSTANT)
    Q_PROPERTY(QUrl quorcodeUrl READ getQuorcodeQUrl CONSTANT)
    Q_PROPERTY(QString author READ getAuthor CONSTANT)
    Q_PROPERTY(QString authorUrl READ getAuthorUrl CONSTANT)
    Q_PROPERTY(QUrl preview READ getPreviewQUrl CONSTANT)
public:
    // The empty record: the invalid id, everything else empty.
    LensInfo();
    // From a catalogue lens object; a refused or missing "unlockable_id" gives the
    // invalid id. A value of the wrong type throws nlohmann::json::type_error.
    LensInfo(QString path, const nlohmann::json& lensObject);
    // A lens known only by its id: the title is the id.
    LensInfo(QString path, const LensId& lensId);

    QString getPath() const { return path_; }
    LensId getLensId() const { return lensId_; }
    QString getQuorcodeUrl() const { return quorcodeUrl_; }
    QString getAuthor() const { return author_; }
    QString getTitle() const { return title_; }
    QString getLensStatus() const { return lensStatus_; }
    QString getDeepLink() const { return deepLink_; }
    QString getMediaUrl() const { return mediaUrl_; }
    QString getIconUrl() const { return iconUrl_; }
    QString getThumbnailMediaUrl() const { return thumbnailMediaUrl_; }
    QString getThumbnailMediaPosterUrl() const { return thumbnailMediaPosterUrl_; }
    QString getStandardMediaUrl() const { return standardMediaUrl_; }
    QString getStandardMediaPosterUrl() const { return standardMediaPosterUrl_; }
    QString getObfuscatedUserSlug() const { return obfuscatedUserSlug_; }
    ImageSequenceInfo getImageSequence() const { return imageSequence_; }

    // The first frame of the image sequence, else the thumbnail; trimmed.
    QString getPreviewUrl() const;
    // The creator's page, the slug percent-encoded; empty without a slug.
    QString getAuthorUrl() const;
    bool isInternal() const { return obfuscatedUserSlug_.isEmpty(); }
    bool isValid() const;

private:
    QUrl getPathUrl() const { return QUrl(path_); }
    QUrl getIconQUrl() const { return QUrl(iconUrl_); }
    QUrl getQuorcodeQUrl() const { return QUrl(quorcodeUrl_); }
    QUrl getPreviewQUrl() const { return QUrl(getPreviewUrl()); }

    QString path_;
    LensId lensId_;
    QString quorcodeUrl_;
    QString author_;
    QString title_;
    QString lensStatus_;
    QString deepLink_;
    QString mediaUrl_;
    QString iconUrl_;
    QString thumbnailMediaUrl_;
    QString thumbnailMediaPosterUrl_;
    QString standardMediaUrl_;
    QString standardMediaPosterUrl_;
    QString obfuscatedUserSlug_;
    ImageSequenceInfo imageSequence_;
};

}  // namespace VCam

Q_DECLARE_METATYPE(VCam::LensInfo)

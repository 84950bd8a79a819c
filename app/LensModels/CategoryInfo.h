#pragma once
// One catalogue category as the lens server describes it. A value, read-only once built.

#include <QMetaType>
#include <QObject>
#include <QString>
#include <nlohmann/json_fwd.hpp>

namespace VCam {

class CategoryInfo {
    Q_GADGET
    Q_PROPERTY(QString categoryId READ getCategoryId CONSTANT)
    Q_PROPERTY(QString description READ getDescription CONSTANT)
    Q_PROPERTY(QString iconUrl READ getIconUrl CONSTANT)
    Q_PROPERTY(QString title READ getTitle CONSTANT)
    Q_PROPERTY(int lensCount READ getLensCount CONSTANT)
    Q_PROPERTY(QString thumbnailUrl READ getThumbnailUrl CONSTANT)
    Q_PROPERTY(QString primaryLabel READ getPrimaryLabel CONSTANT)
    Q_PROPERTY(QString secondaryLabel READ getSecondaryLabel CONSTANT)
    Q_PROPERTY(QString authorName READ getAuthorName CONSTANT)
    Q_PROPERTY(QString authorUrl READ getAuthorUrl CONSTANT)
public:
    CategoryInfo() = default;
    // From a category object; "thumbnails", "labels" and "author" must be
    // objects (also when missing), every key must have its JSON type, else
    // nlohmann::json::type_error.
    explicit CategoryInfo(const nlohmann::json& category);

    QString getCategoryId() const { return categoryId_; }
    QString getDescription() const { return description_; }
    QString getIconUrl() const { return iconUrl_; }
    QString getTitle() const { return title_; }
    int getLensCount() const { return lensCount_; }
    QString getThumbnailUrl() const { return thumbnailUrl_; }
    QString getPrimaryLabel() const { return primaryLabel_; }
    QString getSecondaryLabel() const { return secondaryLabel_; }
    QString getAuthorName() const { return authorName_; }
    QString getAuthorUrl() const { return authorUrl_; }

private:
    QString categoryId_;
    QString description_;
    QString iconUrl_;
    QString title_;
    int lensCount_ = 0;
    QString thumbnailUrl_;
    QString primaryLabel_;
    QString secondaryLabel_;
    QString authorName_;
    QString authorUrl_;
};

}  // namespace VCam

Q_DECLARE_METATYPE(VCam::CategoryInfo)

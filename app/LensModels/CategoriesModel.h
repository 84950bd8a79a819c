/*
 * Declares a storage that ties category ids to records and lenses, and a list model that turns an
 * order of those ids into rows. The model shares the storage, reads through it by role and adds
 * two roles that it answers itself. Both hold the lens storage: one to follow removed lenses, the
 * other to pass it to the lens models it creates.
 */
#pragma once
// Catalogue categories: their records, which lenses each holds, and the list
// model of categories, each row with its own lens list model. GUI thread only.

#include <QVariant>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "app/LensModels/CategoryInfo.h"
#include "app/LensModels/LensListModels.h"

namespace VCam {

class LensInfoStorage;

class CategoryInfoStorage : public QObject {
    Q_OBJECT
public:
    enum Role {
        // Numbering starts behind Qt::UserRole (256), so this is 257 and AuthorUrl is 265. A new
        // role belongs before CategoryRolesCount, which moves the list model's own two roles up
        // with it.
        DescriptionRole = Qt::UserRole + 1,
        IconUrlRole,
        TitleRole,
        LensCountRole,
        ThumbnailUrlRole,
        PrimaryLabelRole,
        SecondaryLabelRole,
        AuthorName,
        AuthorUrl,
        CategoryRolesCount,
    };

    explicit CategoryInfoStorage(std::shared_ptr<LensInfoStorage> lensStorage);

    void addCategory(const CategoryInfo& category);
    void removeCategory(const QString& categoryId);
    void addCategoryLenses(const QString& categoryId, const std::vector<LensId>& lensIds);
    std::vector<LensId> getCategoryLenses(const QString& categoryId) const;
    bool hasCategory(const QString& categoryId) const { return records_.count(categoryId) > 0; }
    CategoryInfo getCategory(const QString& categoryId) const;
    int getCategoriesCount() const { return static_cast<int>(records_.size()); }
    QVariant data(const QString& categoryId, int role) const;
    void purgeLens(const LensId& lensId);

signals:
    // These signals go out after the maps have changed, so a listener that calls back reads the
    // new state.
    void categoryAdded(const QString& categoryId);
    void categoryUpdated(const QString& categoryId);
    void categoryRemoved(const QString& categoryId);

private:
    std::map<QString, CategoryInfo> records_;
    std::map<QString, std::vector<LensId>> categoryLenses_;
    // The reverse of categoryLenses_, which lets a removed lens be found without searching all
    // lists. Code that changes one of the two maps must change the other.
    std::map<LensId, std::set<QString>> lensCategories_;
    std::shared_ptr<LensInfoStorage> lensStorage_;
};

class CategoriesModel : public AbstractListModel {
    Q_OBJECT
public:
    static constexpr int LENS_MODEL_ROLE = CategoryInfoStorage::CategoryRolesCount;  // 266
    static constexpr int CATEGORY_ID_ROLE = LENS_MODEL_ROLE + 1;                     // 267

    CategoriesModel(std::shared_ptr<CategoryInfoStorage> categories, std::shared_ptr<LensInfoStorage> lenses,
                    QObject* parent = nullptr);
    ~CategoriesModel() override;

    void addCategoryId(const QString& categoryId);
    void addCategoryIds(const std::vector<QString>& categoryIds);
    void addCategory(const CategoryInfo& category);
    void addCategories(const std::vector<CategoryInfo>& categories);
    void clear();
    BaseLensModel* getLensModel(const QString& categoryId) const;
    // The function gets a category id when that category's lens model is asked for more. An empty
    // function means there is nothing to fetch.
    void setCanFetchCategoryLensesGetter(std::function<bool(const QString&)> getter) {
        canFetchCategoryLenses_ = std::move(getter);
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void fetchMoreRequested(const QString& categoryId);

private:
    // A lens model a view may still show goes through the event loop, not at once.
    static void release(std::shared_ptr<CategoryLensModel>& model);

    std::shared_ptr<CategoryInfoStorage> categories_;
    std::shared_ptr<LensInfoStorage> lenses_;
    // The position in this vector is the row number.
    std::vector<QString> categoryIds_;
    // Entries pass through release() before they are dropped, because the models' getters capture
    // the list.
    std::map<QString, std::shared_ptr<CategoryLensModel>> lensModels_;
    std::function<bool(const QString&)> canFetchCategoryLenses_;
};

}  // namespace VCam

// Lets QVariant carry the pointer. The macro has to stand outside the namespace and use the full
// name.
Q_DECLARE_METATYPE(VCam::CategoryLensModel*)

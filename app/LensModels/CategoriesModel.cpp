/*
 * Keeps category records with an index of lenses in both directions, and shows a chosen order of
 * categories as list rows. The list itself holds ids: texts and pictures are read by role from the
 * shared record storage, while each id gets a lens list model created here. A lens model's
 * question whether more can be fetched goes up to a getter by category id, and its fetch requests
 * come out as one signal that names the category. Lens models are given up through release(),
 * which cuts their ties to the list before the event loop deletes them.
 */
#include "app/LensModels/CategoriesModel.h"

#include "app/Lenses/LensInfoStorage.h"

namespace VCam {

CategoryInfoStorage::CategoryInfoStorage(std::shared_ptr<LensInfoStorage> lensStorage)
    : lensStorage_(std::move(lensStorage)) {
    // The parameter has been moved from by now, so the connection is made on the member. Holding
    // the shared pointer keeps the sender alive as long as this object.
    connect(lensStorage_.get(), &LensInfoStorage::lensRemoved, this, &CategoryInfoStorage::purgeLens);
}

void CategoryInfoStorage::addCategory(const CategoryInfo& category) {
    const QString id = category.getCategoryId();
    // Looked up before the write, because operator[] creates the entry and a new id would then
    // seem known.
    const bool known = records_.count(id) > 0;
    records_[id] = category;
    if (known)
        emit categoryUpdated(id);
    else
        emit categoryAdded(id);
}

void CategoryInfoStorage::removeCategory(const QString& categoryId) {
    records_.erase(categoryId);
    auto lenses = categoryLenses_.find(categoryId);
    if (lenses != categoryLenses_.end()) {
        // The reverse index is undone from the forward list, so that list has to go last. If A
        // holds x and y, A leaves the sets of x and y, and their other categories stay.
        for (const LensId& lensId : lenses->second) {
            auto categories = lensCategories_.find(lensId);
            if (categories != lensCategories_.end())
                categories->second.erase(categoryId);
        }
        categoryLenses_.erase(lenses);
    }
    emit categoryRemoved(categoryId);
}

void CategoryInfoStorage::addCategoryLenses(const QString& categoryId, const std::vector<LensId>& lensIds) {
    // Creates the list on first use, so lenses may be stored before the category's record arrives.
    std::vector<LensId>& list = categoryLenses_[categoryId];
    for (const LensId& lensId : lensIds) {
        list.push_back(lensId);
        lensCategories_[lensId].insert(categoryId);
    }
}

std::vector<LensId> CategoryInfoStorage::getCategoryLenses(const QString& categoryId) const {
    auto found = categoryLenses_.find(categoryId);
    return found == categoryLenses_.end() ? std::vector<LensId>() : found->second;
}

CategoryInfo CategoryInfoStorage::getCategory(const QString& categoryId) const {
    auto found = records_.find(categoryId);
    return found == records_.end() ? CategoryInfo() : found->second;
}

QVariant CategoryInfoStorage::data(const QString& categoryId, int role) const {
    auto found = records_.find(categoryId);
    if (found == records_.end())
        return {};
    const CategoryInfo& c = found->second;
    switch (role) {
        // A view that knows no custom roles asks for DisplayRole and gets the title.
        case Qt::DisplayRole:
        case TitleRole: return c.getTitle();
        case DescriptionRole: return c.getDescription();
        case IconUrlRole: return c.getIconUrl();
        case LensCountRole: return c.getLensCount();
        case ThumbnailUrlRole: return c.getThumbnailUrl();
        case PrimaryLabelRole: return c.getPrimaryLabel();
        case SecondaryLabelRole: return c.getSecondaryLabel();
        case AuthorName: return c.getAuthorName();
        case AuthorUrl: return c.getAuthorUrl();
        default: return {};
    }
}

// The lens's own set names the lists to search, so other categories are not touched. Its entry is
// erased after the loop, because the loop runs over the set inside it.
void CategoryInfoStorage::purgeLens(const LensId& lensId) {
    auto categories = lensCategories_.find(lensId);
    if (categories == lensCategories_.end())
        return;
    for (const QString& categoryId : categories->second) {
        std::vector<LensId>& list = categoryLenses_[categoryId];
        auto first = std::find(list.begin(), list.end(), lensId);
        if (first != list.end())
            list.erase(first);
    }
    lensCategories_.erase(categories);
}

CategoriesModel::CategoriesModel(std::shared_ptr<CategoryInfoStorage> categories,
                                 std::shared_ptr<LensInfoStorage> lenses, QObject* parent)
    : AbstractListModel(parent), categories_(std::move(categories)), lenses_(std::move(lenses)) {
    qRegisterMetaType<VCam::CategoryLensModel*>();
}

// The lens models live on until the event loop deletes them, and their getters capture this list.
// Without release() a late canFetchMore() would call into a destroyed object.
CategoriesModel::~CategoriesModel() {
    for (auto& [id, model] : lensModels_)
        release(model);
}

void CategoriesModel::release(std::shared_ptr<CategoryLensModel>& model) {
    if (!model)
        return;
    // Its getter and signals point at this model: cut them; the object itself
    // goes through the event loop (the deleter), after views have let go.
    model->setCanFetchGetter({});
    // Cuts outgoing connections only: signals of the lens storage still reach the model until it
    // is deleted.
    model->disconnect();
    model.reset();
}

void CategoriesModel::addCategoryId(const QString& categoryId) {
    const int n = static_cast<int>(categoryIds_.size());
    // Announces one row at the end: with 3 rows present, the new one is row 3. endInsertRows()
    // waits until the slot is filled, because views may ask for the lens model as soon as it runs.
    beginInsertRows(QModelIndex(), n, n);
    categoryIds_.push_back(categoryId);
    // Has no parent and is deleted later, so dropping the last reference inside one of the model's
    // own signals does not destroy it in the middle of a call.
    auto model = std::shared_ptr<CategoryLensModel>(new CategoryLensModel(lenses_),
                                                    [](CategoryLensModel* m) { m->deleteLater(); });
    // The list's getter is looked up at the time of the question, so it may be set after rows were
    // added; with none set the answer is no. The id is captured by value, as the argument may be
    // gone by then.
    model->setCanFetchGetter(
        [this, categoryId] { return canFetchCategoryLenses_ ? canFetchCategoryLenses_(categoryId) : false; });
    connect(model.get(), &BaseLensModel::fetchMoreRequested, this,
            [this, categoryId] { emit fetchMoreRequested(categoryId); });
    // A new id gives an empty slot, which release() skips. A model already there is released
    // before it is replaced, so it no longer reaches this list.
    std::shared_ptr<CategoryLensModel>& slot = lensModels_[categoryId];
    release(slot);
    slot = std::move(model);
    endInsertRows();
}

void CategoriesModel::addCategoryIds(const std::vector<QString>& categoryIds) {
    for (const QString& id : categoryIds)
        addCategoryId(id);
}

void CategoriesModel::addCategory(const CategoryInfo& category) {
    // The record goes in first, so the row can read its values when it is announced.
    categories_->addCategory(category);
    addCategoryId(category.getCategoryId());
}

void CategoriesModel::addCategories(const std::vector<CategoryInfo>& categories) {
    for (const CategoryInfo& category : categories)
        addCategory(category);
}

void CategoriesModel::clear() {
    beginResetModel();
    // The ids go first, so rowCount() is already 0 while the models are given up.
    categoryIds_.clear();
    for (auto& [id, model] : lensModels_)
        release(model);
    lensModels_.clear();
    endResetModel();
}

// The list keeps ownership. The pointer must not be kept past clear() or a new model for the same
// id, since deletion then follows in the event loop. An unknown id gives null.
BaseLensModel* CategoriesModel::getLensModel(const QString& categoryId) const {
    auto found = lensModels_.find(categoryId);
    return found == lensModels_.end() ? nullptr : found->second.get();
}

int CategoriesModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a row has no children.
    return parent.isValid() ? 0 : static_cast<int>(categoryIds_.size());
}

QVariant CategoriesModel::data(const QModelIndex& index, int role) const {
    // An invalid index has row -1 and ends here too.
    if (index.row() < 0 || index.row() >= static_cast<int>(categoryIds_.size()))
        return {};
    const QString& id = categoryIds_[static_cast<size_t>(index.row())];
    if (role == LENS_MODEL_ROLE) {
        auto found = lensModels_.find(id);
        if (found == lensModels_.end())
            return {};
        return QVariant::fromValue(found->second.get());
    }
    if (role == CATEGORY_ID_ROLE)
        return id;
    return categories_->data(id, role);
}

QHash<int, QByteArray> CategoriesModel::roleNames() const {
    return {{CategoryInfoStorage::DescriptionRole, "description"},
            {CategoryInfoStorage::IconUrlRole, "iconUrl"},
            {CategoryInfoStorage::TitleRole, "title"},
            {CategoryInfoStorage::LensCountRole, "lensCount"},
            {CategoryInfoStorage::ThumbnailUrlRole, "thumbnailRole"},
            {CategoryInfoStorage::PrimaryLabelRole, "primaryLabel"},
            {CategoryInfoStorage::SecondaryLabelRole, "secondaryLabel"},
            {CategoryInfoStorage::AuthorName, "authorName"},
            {CategoryInfoStorage::AuthorUrl, "authorUrl"},
            {LENS_MODEL_ROLE, "lensModel"},
            {CATEGORY_ID_ROLE, "categoryId"}};
}

}  // namespace VCam

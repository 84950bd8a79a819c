/*
 * Implements lists of lens ids over a shared lens storage, and a proxy that shortens a list. The
 * base list keeps ids in row order beside a map from id to row, and follows the storage: an added
 * or updated lens refreshes its row, a removed one loses it. Bulk changes go through the virtual
 * addLensId() and removeLensId(), so a list that overrides them keeps its extra state in step.
 * More lenses are merely requested here by a signal; a listener has to add them.
 */
#include "app/LensModels/LensListModels.h"

#include "app/Foundation/Constants.h"
#include "app/Lenses/LensInfoStorage.h"

namespace VCam {

AbstractListModel::AbstractListModel(QObject* parent) : QAbstractListModel(parent) {
    // The count is read from rowCount(), and these signals come once the rows have changed, so a
    // listener reads the new number. A move leaves the count as it is and needs no connection.
    connect(this, &QAbstractItemModel::modelReset, this, &AbstractListModel::countChanged);
    connect(this, &QAbstractItemModel::rowsInserted, this, &AbstractListModel::countChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &AbstractListModel::countChanged);
}

BaseLensModel::BaseLensModel(std::shared_ptr<LensInfoStorage> storage, QObject* parent)
    : AbstractListModel(parent), storage_(std::move(storage)) {
    // An id can be listed before the storage has its record, so lensAdded refreshes the row just
    // as an update does.
    connect(storage_.get(), &LensInfoStorage::lensAdded, this, &BaseLensModel::onLensUpdated);
    connect(storage_.get(), &LensInfoStorage::lensUpdated, this, &BaseLensModel::onLensUpdated);
    // The call is virtual, so a derived list also drops what it keeps for the lens.
    connect(storage_.get(), &LensInfoStorage::lensRemoved, this, [this](const LensId& id) { removeLensId(id); });
}

int BaseLensModel::rowCount(const QModelIndex&) const { return static_cast<int>(ids_.size()); }

LensId BaseLensModel::getLensId(int row) const {
    // Rows outside the list give the invalid id, which data() turns into an empty value.
    if (row < 0 || row >= static_cast<int>(ids_.size()))
        return Constants::General::INVALID_LENS_ID;
    return ids_[static_cast<size_t>(row)];
}

LensId BaseLensModel::getLensId(const QModelIndex& index) const {
    return index.isValid() ? getLensId(index.row()) : Constants::General::INVALID_LENS_ID;
}

int BaseLensModel::getLensIndex(const LensId& lensId) const {
    auto found = rows_.find(lensId);
    return found == rows_.end() ? -1 : found->second;
}

QModelIndex BaseLensModel::getLensModelIndex(const LensId& lensId) const {
    const int row = getLensIndex(lensId);
    return row < 0 ? QModelIndex() : index(row, 0);
}

QVariant BaseLensModel::data(const QModelIndex& index, int role) const {
    const LensId id = getLensId(index);
    if (id == Constants::General::INVALID_LENS_ID)
        return {};
    if (role == LENS_ID_ROLE)
        return id;
    return storage_->data(id, role);
}

QHash<int, QByteArray> BaseLensModel::roleNames() const {
    return {{LensInfoStorage::TitleRole, "title"},
            {LensInfoStorage::AuthorRole, "author"},
            {LensInfoStorage::AuthorPageUrlRole, "authorPageUrl"},
            {LensInfoStorage::IconUrlRole, "iconUrl"},
            {LensInfoStorage::QuorcodeUrlRole, "quorcodeUrl"},
            {LensInfoStorage::IsFavoriteRole, "isFav"},
            {LensInfoStorage::PreviewRole, "preview"},
            {LensInfoStorage::PreviewSequenceRole, "previewSequence"},
            {LensInfoStorage::MainColorRole, "mainColor"},
            {LENS_ID_ROLE, "lensId"}};
}

void BaseLensModel::addLensId(const LensId& lensId) {
    // rows_ has room for one row per id, so a second entry in ids_ would break the match between
    // the two.
    if (rows_.count(lensId))
        return;
    const int n = static_cast<int>(ids_.size());
    beginInsertRows(QModelIndex(), n, n);
    ids_.push_back(lensId);
    rows_[lensId] = n;
    endInsertRows();
}

void BaseLensModel::removeLensId(const LensId& lensIdArgument) {
    const LensId lensId = lensIdArgument;  // the argument may live in ids_
    auto found = rows_.find(lensId);
    if (found == rows_.end())
        return;
    const int row = found->second;
    beginRemoveRows(QModelIndex(), row, row);
    ids_.erase(ids_.begin() + row);
    rows_.erase(found);
    // Rows behind the gap move up by one and the map must follow. With a, b, c, d and b removed
    // from row 1, the loop sets c to 1 and d to 2. This has to be done before endRemoveRows(),
    // when listeners may look rows up.
    for (int i = row; i < static_cast<int>(ids_.size()); ++i)
        rows_[ids_[static_cast<size_t>(i)]] = i;
    endRemoveRows();
}

void BaseLensModel::clear() {
    // Going from the end leaves no rows to renumber. Removing one by one instead of resetting the
    // model lets an override clean up for each lens: FavoritesLensModel takes back its marks this
    // way.
    while (!ids_.empty())
        removeLensId(ids_.back());
}

void BaseLensModel::addLensIds(const std::vector<LensId>& lensIds) {
    for (const LensId& id : lensIds)
        addLensId(id);
}

void BaseLensModel::addLens(const LensInfo& lens) {
    // The record goes in first, so the new row has values to show when it is announced.
    storage_->addLens(lens);
    addLensId(lens.getLensId());
}

void BaseLensModel::addLenses(const std::vector<LensInfo>& lenses) {
    for (const LensInfo& lens : lenses)
        addLens(lens);
}

void BaseLensModel::onLensUpdated(const LensId& lensId) {
    const int row = getLensIndex(lensId);
    // The empty role list tells views that any role may have changed.
    if (row >= 0)
        emit dataChanged(index(row, 0), index(row, 0), {});
}

void BaseLensModel::fetchMore(const QModelIndex&) { emit fetchMoreRequested(); }

// Views ask this to load more on their own. The flag stops that, while tryFetchMore() does not
// look at it and still works.
bool BaseLensModel::canFetchMore(const QModelIndex& parent) const { return autoFetching_ && canFetchMoreImpl(parent); }

// Without a getter, as after CategoriesModel has released the model, the answer is no.
bool BaseLensModel::canFetchMoreImpl(const QModelIndex&) const { return canFetch_ && canFetch_(); }

bool BaseLensModel::tryFetchMore() {
    if (!canFetchMoreImpl(QModelIndex()))
        return false;
    fetchMore(QModelIndex());
    return true;
}

void FavoritesLensModel::addLensId(const LensId& lensId) {
    BaseLensModel::addLensId(lensId);
    // Also runs for a lens already listed, where the base call returns early, so the mark is set
    // again.
    storage_->setLensFavourite(lensId, true);
}

void FavoritesLensModel::removeLensId(const LensId& lensIdArgument) {
    // Copied because clear() passes a reference into the id list, which the base call erases
    // before the id is used again.
    const LensId lensId = lensIdArgument;
    BaseLensModel::removeLensId(lensId);
    storage_->setLensFavourite(lensId, false);
}

QVariant VisualCacheLensModel::data(const QModelIndex& index, int role) const {
    // Both ends belong to the range. The initial -1 to -1 holds no row of the list.
    if (role == DELEGATE_CACHED_ROLE)
        return index.row() >= first_ && index.row() <= last_;
    return BaseLensModel::data(index, role);
}

QHash<int, QByteArray> VisualCacheLensModel::roleNames() const {
    QHash<int, QByteArray> names = BaseLensModel::roleNames();
    names.insert(DELEGATE_CACHED_ROLE, "delegateCached");
    return names;
}

void VisualCacheLensModel::setCachedRange(int first, int last) {
    const int f0 = first_;
    const int l0 = last_;
    if (first == f0 && last == l0)
        return;
    // Stored before any notice goes out, since views answer by reading data() again.
    first_ = first;
    last_ = last;
    // The ranges share no row, so the new one turns on and the old one turns off as a whole, as
    // from 0-2 to 5-7.
    if (f0 > last || l0 < first) {
        notifyCacheChanged(first, last);
        notifyCacheChanged(f0, l0);
        return;
    }
    // Overlapping ranges differ only at their ends, and rows in both are left alone. From 2-5 to
    // 4-8, this step reports rows 2 and 3 and the next one 6 to 8, while 4 and 5 keep their value.
    if (f0 < first)
        notifyCacheChanged(f0, first - 1);
    else if (first < f0)
        notifyCacheChanged(first, f0 - 1);
    if (l0 < last)
        notifyCacheChanged(l0 + 1, last);
    else if (last < l0)
        notifyCacheChanged(last + 1, l0);
}

void VisualCacheLensModel::notifyCacheChanged(int from, int to) {
    // The range may reach past the list: with 5 rows, 3 to 9 becomes 3 to 4. For the initial -1 to
    // -1, or an empty list, top ends up above bottom and nothing is sent.
    const int top = std::max(from, 0);
    const int bottom = std::min(to, rowCount() - 1);
    if (top > bottom)
        return;
    emit dataChanged(index(top, 0), index(bottom, 0), {DELEGATE_CACHED_ROLE});
}

TrayLensesModel::TrayLensesModel(std::shared_ptr<LensInfoStorage> storage, BaseLensModel* first, BaseLensModel* second,
                                 QObject* parent)
    : BaseLensModel(std::move(storage), parent), first_(first), second_(second) {
    // Row changes in either source rebuild the list. Nothing is filled in here: rows the sources
    // already have appear with the next change or a direct updateLenses(). The sources are not
    // owned and must be alive whenever that runs.
    for (BaseLensModel* source : {first_, second_}) {
        connect(source, &QAbstractItemModel::rowsInserted, this, [this] { updateLenses(); });
        connect(source, &QAbstractItemModel::rowsRemoved, this, [this] { updateLenses(); });
        connect(source, &QAbstractItemModel::rowsMoved, this, [this] { updateLenses(); });
        connect(source, &QAbstractItemModel::modelReset, this, [this] { updateLenses(); });
    }
}

void TrayLensesModel::updateLenses() {
    clear();
    const int firstCount = first_->rowCount();
    // With a, b in the first source and b, c, d in the second, the result is b, a, c. addLensId()
    // ignores the repeated b, and since rowCount() is tested, the repeat uses up no place.
    for (int i = 0; i < firstCount && rowCount() < MAX_LENSES; ++i)
        addLensId(first_->getLensId(firstCount - 1 - i));
    for (int i = 0; i < second_->rowCount() && rowCount() < MAX_LENSES; ++i)
        addLensId(second_->getLensId(i));
}

LimitCountProxyModel::LimitCountProxyModel(QObject* parent) : QSortFilterProxyModel(parent) {
    connect(this, &QAbstractItemModel::modelReset, this, &LimitCountProxyModel::countChanged);
    connect(this, &QAbstractItemModel::rowsInserted, this, &LimitCountProxyModel::countChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &LimitCountProxyModel::countChanged);
}

void LimitCountProxyModel::setCountLimit(int limit) {
    if (limit == limit_)
        return;
    limit_ = limit;
    invalidateFilter();
    // Sent last, when the rows already fit the new limit.
    emit countLimitChanged();
}

void LimitCountProxyModel::setSourceModel(QAbstractItemModel* source) {
    // Has to happen while sourceModel() still names the old source, or its changes would go on
    // refiltering this proxy.
    if (sourceModel())
        disconnect(sourceModel(), nullptr, this, nullptr);
    QSortFilterProxyModel::setSourceModel(source);
    if (!source)
        return;
    // On an insertion the base class tests only the new rows, but here acceptance depends on
    // position. With a limit of 3, a row inserted at 0 pushes the former row 2 to 3, and it must
    // drop out. Connecting after the base call lets the base map the change before the filter runs
    // again.
    auto refilter = [this] { invalidateFilter(); };
    connect(source, &QAbstractItemModel::rowsInserted, this, refilter);
    connect(source, &QAbstractItemModel::rowsRemoved, this, refilter);
    connect(source, &QAbstractItemModel::rowsMoved, this, refilter);
}

bool LimitCountProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
    // A limit of 3 keeps source rows 0, 1 and 2; a limit of 0 keeps none.
    return limit_ < 0 || sourceRow < limit_;
}

}  // namespace VCam

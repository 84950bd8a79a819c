#pragma once
// The lens lists the interface shows: list models that hold lens ids in a
// fixed order and read every value from the lens information storage by role.
// GUI thread only.

#include <QAbstractListModel>
#include <QSortFilterProxyModel>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/Lenses/LensId.h"
#include "app/Lenses/LensInfo.h"
#include "app/Lenses/LensInfoStorage.h"

namespace VCam {

// A list model with a `count` property.
class AbstractListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    explicit AbstractListModel(QObject* parent = nullptr);
    int count() const { return rowCount(QModelIndex()); }

signals:
    void countChanged();
};

class BaseLensModel : public AbstractListModel {
    Q_OBJECT
public:
    // Answered by the models themselves on the storage's end marker; their own roles follow it.
    static constexpr int LENS_ID_ROLE = LensInfoStorage::InfoRolesCount;

    BaseLensModel(std::shared_ptr<LensInfoStorage> storage, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    void fetchMore(const QModelIndex& parent) override;
    bool canFetchMore(const QModelIndex& parent) const override;
    QHash<int, QByteArray> roleNames() const override;

    virtual void addLensId(const LensId& lensId);
    virtual void removeLensId(const LensId& lensId);
    virtual void clear();

    void addLensIds(const std::vector<LensId>& lensIds);
    void addLens(const LensInfo& lens);
    void addLenses(const std::vector<LensInfo>& lenses);
    bool hasLensId(const LensId& lensId) const { return rows_.count(lensId) > 0; }
    std::vector<LensId> getLensIds() const { return ids_; }
    int getLensCount() const { return static_cast<int>(ids_.size()); }
    LensId getLensId(int row) const;
    LensId getLensId(const QModelIndex& index) const;
    int getLensIndex(const LensId& lensId) const;
    QModelIndex getLensModelIndex(const LensId& lensId) const;

    void setCanFetchGetter(std::function<bool()> getter) { canFetch_ = std::move(getter); }
    void setAutoFetchingEnabled(bool enabled) { autoFetching_ = enabled; }
    bool canFetchMoreImpl(const QModelIndex& parent) const;
    Q_INVOKABLE bool tryFetchMore();

signals:
    void fetchMoreRequested();

protected:
    void onLensUpdated(const LensId& lensId);
    std::shared_ptr<LensInfoStorage> storage_;

private:
    std::vector<LensId> ids_;
    std::map<LensId, int> rows_;
    std::function<bool()> canFetch_;
    bool autoFetching_ = true;
};

class CategoryLensModel : public BaseLensModel {
    Q_OBJECT
public:
    using BaseLensModel::BaseLensModel;
};

// Membership and the storage's favourite mark go together.
class FavoritesLensModel : public BaseLensModel {
    Q_OBJECT
public:
    using BaseLensModel::BaseLensModel;
    void addLensId(const LensId& lensId) override;
    void removeLensId(const LensId& lensId) override;
};

// Role 267 "delegateCached": whether a row lies in the range the view keeps loaded.
class VisualCacheLensModel : public BaseLensModel {
    Q_OBJECT
public:
    static constexpr int DELEGATE_CACHED_ROLE = LENS_ID_ROLE + 1;

    using BaseLensModel::BaseLensModel;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    Q_INVOKABLE void setCachedRange(int first, int last);

private:
    void notifyCacheChanged(int from, int to);
    int first_ = -1;
    int last_ = -1;
};

// The menu-bar entries: up to 3 lenses, the first source's from its last row
// backwards, filled up from the second source's first rows. No meta object of its
// own: QML sees a BaseLensModel.
class TrayLensesModel : public BaseLensModel {
public:
    TrayLensesModel(std::shared_ptr<LensInfoStorage> storage, BaseLensModel* first, BaseLensModel* second,
                    QObject* parent = nullptr);
    void updateLenses();

private:
    static constexpr int MAX_LENSES = 3;
    BaseLensModel* first_;
    BaseLensModel* second_;
};

class LimitCountProxyModel : public QSortFilterProxyModel {
    Q_OBJECT
    Q_PROPERTY(int countLimit READ countLimit WRITE setCountLimit NOTIFY countLimitChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    explicit LimitCountProxyModel(QObject* parent = nullptr);
    int countLimit() const { return limit_; }
    // Negative: no limit.
    void setCountLimit(int limit);
    int count() const { return rowCount(QModelIndex()); }
    // Rows are accepted by their position, so every change of the source's
    // rows tests them all again.
    void setSourceModel(QAbstractItemModel* sourceModel) override;

signals:
    void countLimitChanged();
    void countChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    int limit_ = -1;
};

}  // namespace VCam

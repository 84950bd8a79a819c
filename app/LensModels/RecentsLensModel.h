#pragma once
// The lenses the user activated, oldest first, with each one's last
// activation time. While the history list is open (locked) activations of
// listed lenses wait and are applied when it closes. Saved as the "recents"
// member of the lens store's settings.

#include <QDateTime>
#include <deque>
#include <map>
#include <nlohmann/json_fwd.hpp>

#include "app/LensModels/LensListModels.h"

namespace VCam {

class RecentsLensModel : public BaseLensModel {
    Q_OBJECT
public:
    static constexpr int LAST_ACTIVATED_TIME_ROLE = LENS_ID_ROLE + 1;

    using BaseLensModel::BaseLensModel;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    // An activation now.
    void addLensId(const LensId& lensId) override;
    void addLensId(const LensId& lensId, const QDateTime& time);
    void removeLensId(const LensId& lensId) override;
    // Drops the waiting activations and every row.
    void clear() override;

    void setRecentsLocked(bool locked);
    void addPendingLensIds();
    // The newest `maximum` lenses, oldest of them first; null when none.
    // Unlocks first, so waiting activations are saved too.
    nlohmann::json saveData(int maximum);
    // Elements missing "lensId" or "timestamp" are skipped; an element that is no
    // object, or a key of another type, throws nlohmann::json::type_error.
    void loadData(const nlohmann::json& data);
    LensId getLastActivatedLensId() const;

private:
    bool locked_ = false;
    std::map<LensId, QDateTime> times_;
    std::deque<std::pair<LensId, QDateTime>> pending_;
};

// The recents newest first: sorted descending by source row. No meta object of its own: QML
// sees QSortFilterProxyModel's.
class RecentsLensProxyModel : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override { return left.row() < right.row(); }
};

}  // namespace VCam

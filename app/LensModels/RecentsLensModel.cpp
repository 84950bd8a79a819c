/*
 * Keeps lenses in order of activation, the latest in the last row, with a time for each, and turns
 * the list into JSON and back. Activating a listed lens moves its row to the end; while the list
 * is locked, activations are queued and played back in order on unlocking. Saving unlocks first,
 * and loading adds entries by the same path as a live activation.
 */
#include "app/LensModels/RecentsLensModel.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

#include "app/Foundation/Constants.h"
#include "app/Lenses/LensInfo.h"

namespace VCam {

QVariant RecentsLensModel::data(const QModelIndex& index, int role) const {
    if (role != LAST_ACTIVATED_TIME_ROLE)
        return BaseLensModel::data(index, role);
    const LensId id = getLensId(index);
    auto found = times_.find(id);
    if (id == Constants::General::INVALID_LENS_ID || found == times_.end())
        return {};
    return found->second;
}

QHash<int, QByteArray> RecentsLensModel::roleNames() const {
    QHash<int, QByteArray> names = BaseLensModel::roleNames();
    names.insert(LAST_ACTIVATED_TIME_ROLE, "lastActivatedTime");
    return names;
}

void RecentsLensModel::addLensId(const LensId& lensId) { addLensId(lensId, QDateTime::currentDateTime()); }

void RecentsLensModel::addLensId(const LensId& lensIdArgument, const QDateTime& time) {
    const LensId lensId = lensIdArgument;
    if (locked_) {
        // A lens without a row gets one at once but is queued as well, to keep the order right.
        // With a, b, c locked and then a and d activated, the rows are a, b, c, d; playback moves
        // a, then d, and gives b, c, a, d.
        pending_.emplace_back(lensId, time);
        if (hasLensId(lensId))
            return;  // the row keeps its place until the list closes
    }
    // The base list ignores an id it already has, so moving a row means removing it first. Removal
    // erases the time too, which is why the time is set after it, yet before the new row is
    // announced.
    if (hasLensId(lensId))
        removeLensId(lensId);
    times_[lensId] = time;
    BaseLensModel::addLensId(lensId);
}

void RecentsLensModel::removeLensId(const LensId& lensIdArgument) {
    const LensId lensId = lensIdArgument;
    BaseLensModel::removeLensId(lensId);
    times_.erase(lensId);
}

void RecentsLensModel::clear() {
    // Otherwise unlocking would bring queued lenses back into the emptied list.
    pending_.clear();
    BaseLensModel::clear();
}

void RecentsLensModel::setRecentsLocked(bool locked) {
    // Must change before playback: with the lock still set, addLensId() would queue each entry
    // again and the loop would not end.
    locked_ = locked;
    if (!locked_)
        addPendingLensIds();
}

void RecentsLensModel::addPendingLensIds() {
    while (!pending_.empty()) {
        // A copy, because pop_front() destroys the entry.
        const auto [lensId, time] = pending_.front();
        pending_.pop_front();
        addLensId(lensId, time);
    }
}

nlohmann::json RecentsLensModel::saveData(int maximum) {
    // Queued activations take their final places before the rows to save are chosen. The list
    // stays unlocked afterwards.
    setRecentsLocked(false);
    const int n = getLensCount();
    const int m = std::min(maximum, n);
    if (m <= 0)
        return nullptr;
    nlohmann::json saved = nlohmann::json::array();
    // The last m rows are the most recent. Of 5 rows with a maximum of 3, rows 2, 3 and 4 are
    // saved, oldest first, so loading them in turn restores the order.
    for (int row = n - m; row < n; ++row) {
        const LensId id = getLensId(row);
        saved.push_back({{"lensId", id.toStdString()}, {"timestamp", times_.at(id).toSecsSinceEpoch()}});
    }
    return saved;
}

void RecentsLensModel::loadData(const nlohmann::json& data) {
    if (data.is_null())
        return;
    using nlohmann::json;
    // Entries are added as they are read, so those before one that throws stay in the list.
    for (const json& element : data) {
        if (!element.is_object())
            throw json::type_error::create(
                305, "cannot use operator[] with a string argument with " + std::string(element.type_name()), &element);
        const auto id = element.find("lensId");
        const auto timestamp = element.find("timestamp");
        if (id == element.end() || timestamp == element.end())
            continue;                                                           // the saved form always has both
        const QString lensId = QString::fromStdString(id->get<std::string>());  // throws for no string
        if (!timestamp->is_number())
            throw json::type_error::create(302, "type must be number, but is " + std::string(timestamp->type_name()),
                                           &*timestamp);
        // A time no 64-bit count of seconds holds (a hand-edited file) names no moment: the entry is skipped.
        qint64 seconds = 0;
        if (timestamp->is_number_float()) {
            const double value = std::trunc(timestamp->get<double>());
            // The bounds lie just inside the 64-bit range, so the cast below cannot overflow. The
            // negated form also catches NaN, which fails both comparisons.
            if (!(value >= -9.2e18 && value <= 9.2e18))
                continue;
            seconds = static_cast<qint64>(value);
        } else if (timestamp->is_number_unsigned()) {
            if (timestamp->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
                continue;
            seconds = static_cast<qint64>(timestamp->get<std::uint64_t>());
        } else {
            seconds = timestamp->get<qint64>();
        }
        if (!isAcceptableLensId(lensId))
            continue;
        addLensId(lensId, QDateTime::fromSecsSinceEpoch(seconds));
    }
}

// An empty list asks for row -1 and so gets the invalid id.
LensId RecentsLensModel::getLastActivatedLensId() const { return getLensId(getLensCount() - 1); }

}  // namespace VCam

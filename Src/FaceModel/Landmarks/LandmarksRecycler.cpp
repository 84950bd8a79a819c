/*
 * Pools landmark sets in one mutex-guarded, process-wide stack: keep() pushes used sets until it
 * is full, and take() pops the newest with its values blanked, or makes a new one when the stack
 * is empty.
 */
#include "Src/FaceModel/Landmarks/LandmarksRecycler.h"

#include <mutex>
#include <utility>

namespace BV::LandmarksRecycler {

namespace {

struct Store {
    Store() { sets.reserve(RecyclerConstants::MAX_KEPT); }
    std::mutex mutex;
    std::vector<Landmarks> sets;  // room reserved: keeping one never allocates
};

// Never destroyed: records may hand sets back while statics are torn down.
Store& store() {
    static Store* instance = new Store;
    return *instance;
}

}  // namespace

void keep(std::vector<Landmarks>& sets) {
    if (sets.empty())
        return;
    {
        Store& s = store();
        std::lock_guard lock(s.mutex);
        for (Landmarks& set : sets) {
            if (s.sets.size() >= RecyclerConstants::MAX_KEPT)
                break;
            s.sets.push_back(std::move(set));
        }
    }
    sets.clear();
}

Landmarks take() {
    Store& s = store();
    std::unique_lock lock(s.mutex);
    if (s.sets.empty()) {
        lock.unlock();
        return Landmarks();
    }
    Landmarks set(std::move(s.sets.back()));
    s.sets.pop_back();
    // Resetting touches only the local set, so the lock ends first and other threads wait just for
    // the move.
    lock.unlock();
    set.resetKeepingStorage();
    return set;
}

std::size_t keptCount() {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    return s.sets.size();
}

}  // namespace BV::LandmarksRecycler

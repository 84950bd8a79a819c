#pragma once
// A map value whose copies share one storage until one of them changes
// (copy on write). Every tracked frame carries the host's data; sharing it
// makes that copy free. Reads go through the const members; a change first
// gives this copy storage of its own. Like any value, one object is used by
// one thread at a time; copies may live on other threads.

#include <cstddef>
#include <memory>
#include <utility>

namespace BV::Tracking {

template <class Map>
class SharedMap {
public:
    using key_type = typename Map::key_type;
    using mapped_type = typename Map::mapped_type;
    using const_iterator = typename Map::const_iterator;

    SharedMap() = default;
    SharedMap(Map map) : map_(std::make_shared<Map>(std::move(map))) {}  // NOLINT: a map converts
    SharedMap& operator=(Map map) {
        map_ = std::make_shared<Map>(std::move(map));
        return *this;
    }

    const Map& get() const { return map_ ? *map_ : none(); }
    operator const Map&() const { return get(); }  // NOLINT: reads as the map

    bool empty() const { return get().empty(); }
    std::size_t size() const { return get().size(); }
    std::size_t count(const key_type& key) const { return get().count(key); }
    const_iterator find(const key_type& key) const { return get().find(key); }
    const_iterator begin() const { return get().begin(); }
    const_iterator end() const { return get().end(); }
    const mapped_type& at(const key_type& key) const { return get().at(key); }

    // Changes, each on storage of this copy's own.
    Map& edit() {
        if (!map_)
            map_ = std::make_shared<Map>();
        else if (map_.use_count() > 1)
            map_ = std::make_shared<Map>(*map_);
        return *map_;
    }
    mapped_type& operator[](const key_type& key) { return edit()[key]; }
    template <class... Args>
    auto try_emplace(key_type key, Args&&... args) {
        return edit().try_emplace(std::move(key), std::forward<Args>(args)...);
    }
    void clear() { map_.reset(); }

    friend bool operator==(const SharedMap& a, const SharedMap& b) { return a.get() == b.get(); }

private:
    static const Map& none() {
        static const Map none;
        return none;
    }

    std::shared_ptr<Map> map_;  // none while empty
};

}  // namespace BV::Tracking

// The LRU cache over 240 text keys, as the weather system keeps people's reports: one round stores every key into
// a full cache (evicting the oldest) and reads every key back, against the textbook LRU of a std::list with a
// std::unordered_map of its iterators doing the same.

#include <benchmark/benchmark.h>

#include <functional>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Src/OpenGL/LRUCache.h"
#include "bench/support/PairedRatio.h"

namespace {

constexpr int KEYS = 240;

std::vector<std::string> keys(const char* prefix) {
    std::vector<std::string> texts;
    for (int i = 0; i < KEYS; ++i) {
        std::string key(prefix);
        key.append(std::to_string(i)).append("-a-typical-user-id");
        texts.push_back(std::move(key));
    }
    return texts;
}

class PlainLru {
public:
    explicit PlainLru(std::size_t capacity) : capacity_(capacity) {}
    void put(const std::string& key, int value) {
        auto found = index_.find(key);
        if (found != index_.end()) {
            found->second->second = value;
            order_.splice(order_.begin(), order_, found->second);
            return;
        }
        order_.emplace_front(key, value);
        index_.emplace(key, order_.begin());
        if (order_.size() > capacity_) {
            index_.erase(order_.back().first);
            order_.pop_back();
        }
    }
    int& get(const std::string& key) {
        auto found = index_.find(key);
        order_.splice(order_.begin(), order_, found->second);
        return found->second->second;
    }

private:
    std::size_t capacity_;
    std::list<std::pair<std::string, int>> order_;
    std::unordered_map<std::string, std::list<std::pair<std::string, int>>::iterator> index_;
};

void CacheGetAndPut(benchmark::State& state) {
    const auto first = keys("a");
    const auto second = keys("b");
    BV::Diorel::Infrastructure::Cache<std::string, int, std::hash<std::string>> cache(KEYS);
    PlainLru plain(KEYS);
    for (int i = 0; i < KEYS; ++i) {
        cache.putInternal(first[i], int{i});
        plain.put(first[i], i);
    }
    bool cacheHoldsFirst = true;
    bool plainHoldsFirst = true;
    // Each round replaces the whole content with the other key set, then reads it all.
    const auto round = [&](auto& store, bool& holdsFirst, auto put, auto get) {
        const auto& set = holdsFirst ? second : first;
        holdsFirst = !holdsFirst;
        return BenchSupport::secondsOf([&] {
            int sum = 0;
            for (int i = 0; i < KEYS; ++i)
                put(store, set[i], i);
            for (int i = 0; i < KEYS; ++i)
                sum += get(store, set[i]);
            benchmark::DoNotOptimize(sum);
        });
    };
    BenchSupport::runPaired(
        state,
        [&] {
            return round(
                cache, cacheHoldsFirst, [](auto& c, const std::string& k, int v) { c.putInternal(k, int{v}); },
                [](auto& c, const std::string& k) { return c.get(k); });
        },
        [&] {
            return round(
                plain, plainHoldsFirst, [](auto& c, const std::string& k, int v) { c.put(k, v); },
                [](auto& c, const std::string& k) { return c.get(k); });
        },
        2 * KEYS);
}
BENCHMARK(CacheGetAndPut)->UseManualTime();

}  // namespace

// Costs of the face-tracking runtime core against plain baselines, measured
// alternately in one run (bench/support/PairedRatio.h).

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "Src/BrevantTracking/Data/List.h"
#include "Src/BrevantTracking/Data/Registration.h"
#include "Src/BrevantTracking/IO/BinaryFormatter.h"
#include "Src/BrevantTracking/IO/BufferedStream.h"
#include "Src/BrevantTracking/IO/MemoryStream.h"
#include "Src/BrevantTracking/Tracking/ThreadPool.h"
#include "Src/Common/Threading/ThreadPool.h"
#include "bench/support/PairedRatio.h"

namespace {

// Counts heap use through replaced global allocation operators and times the runtime core:
// property reads against a hash map, reading a stored object tree against reading its bytes, and
// the library's thread pool against the engine's. Each benchmark gives runPaired one lambda per
// side, and each lambda returns the seconds of its timed part. The property benchmark also turns
// the change in this counter into allocations per read.
std::atomic<std::uint64_t> allocations{0};

}  // namespace

namespace {
// The replaced operators allocate with malloc; the release goes through a pointer the
// compiler cannot see through, so it does not pair free with new.
void (*volatile release)(void*) = &std::free;
// Returns malloc memory for normal alignments, with 0 meaning plain new, and aligned_alloc memory
// for larger ones. aligned_alloc wants a multiple of the alignment, so 40 bytes at 32 become 64.
// operator new must not return null, hence at least 1 byte for empty requests and bad_alloc on
// failure.
void* counted(std::size_t size, std::size_t alignment) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    void* p = alignment > alignof(std::max_align_t)
                  ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                  : std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}
}  // namespace

void* operator new(std::size_t size) { return counted(size, 0); }
void* operator new[](std::size_t size) { return counted(size, 0); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    return counted(size, static_cast<std::size_t>(alignment));
}
// Both allocation paths end in free, which needs neither size nor alignment.
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }

namespace {

using namespace BV;

// An empty object type that exists only to carry the properties from benchProperties.
class BenchObject : public Object {
    BV_OBJECT_HANDLE(BenchObject, Object)

public:
    BenchObject() { Detail::ObjectDetails::setClass<BenchObject>(*this); }
};

// Builds the ten int properties, each with default 0, on the first call and returns the same list
// afterwards. The map in BM_PropertyRead is keyed by descriptor address, so the descriptors must
// stay the same ones.
std::vector<Property> const& benchProperties() {
    static std::vector<Property> const properties = [] {
        static char const* const NAMES[] = {"P0", "P1", "P2", "P3", "P4", "P5", "P6", "P7", "P8", "P9"};
        std::vector<Property> made;
        for (char const* name : NAMES)
            made.push_back(Detail::makeProperty<BenchObject, int>(name, PropertyFlags::ORDINARY, 0));
        return made;
    }();
    return properties;
}

constexpr int READS_PER_ROUND = 100000;

void BM_PropertyRead(benchmark::State& state) {
    auto const& properties = benchProperties();
    BenchObject object;
    std::unordered_map<void const*, int> map;
    for (std::size_t i = 0; i < properties.size(); ++i) {
        // Property i gets the value i on the object and in the map, so both sides add up the same
        // numbers. One round gives 10,000 * 45 = 450,000, well within int.
        Detail::writeValue(object, properties[i], static_cast<int>(i));
        map.emplace(properties[i].descriptor(), static_cast<int>(i));
    }
    std::uint64_t readAllocations = 0, reads = 0;
    BenchSupport::runPaired(
        state,
        [&] {
            std::uint64_t before = allocations.load();
            double seconds = BenchSupport::secondsOf([&] {
                int sum = 0;
                for (int i = 0; i < READS_PER_ROUND; ++i)
                    sum += Detail::readValue<int>(object, properties[static_cast<std::size_t>(i) % properties.size()]);
                benchmark::DoNotOptimize(sum);
            });
            // The difference covers the property reads only; allocations of the map side are not
            // added.
            readAllocations += allocations.load() - before;
            reads += READS_PER_ROUND;
            return seconds;
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                int sum = 0;
                for (int i = 0; i < READS_PER_ROUND; ++i)
                    sum += map.find(properties[static_cast<std::size_t>(i) % properties.size()].descriptor())->second;
                benchmark::DoNotOptimize(sum);
            });
        },
        READS_PER_ROUND);
    state.counters["allocations_per_read"] =
        reads ? static_cast<double>(readAllocations) / static_cast<double>(reads) : 0.0;
}
BENCHMARK(BM_PropertyRead)->UseManualTime();

// A tree of lists of objects holding a few values and a 1 kB byte list, about 1 MB stored.
std::string const& treeBytes(bool scrambled) {
    // One slot per form, filled on first use. An empty string means not built yet, and the statics
    // keep the returned reference valid for the whole run.
    static std::string stored[2];
    std::string& bytes = stored[scrambled ? 1 : 0];
    if (!bytes.empty())
        return bytes;
    auto const& properties = benchProperties();
    List<Object> root;
    // 32 branches with 28 pairs each make 896 objects and 896 byte lists, so the lists alone hold
    // 896,000 bytes.
    for (int i = 0; i < 32; ++i) {
        List<Object> branch;
        for (int j = 0; j < 28; ++j) {
            BenchObject leaf;
            for (int k = 0; k < 4; ++k)
                Detail::writeValue(leaf, properties[static_cast<std::size_t>(k)], i * j + k);
            branch.add(leaf);
            branch.add(List<char>(1000, static_cast<char>(j)));
        }
        root.add(branch);
    }
    IO::BinaryFormatter formatter;
    formatter.setObfuscate(scrambled);
    IO::MemoryStream out;
    formatter.serialize(out, root);
    // The stream dies with this call, so its bytes are copied into the static string.
    bytes.assign(reinterpret_cast<char const*>(out.data()), out.size());
    return bytes;
}

void BM_ReadObjectTree(benchmark::State& state) {
    std::string const& bytes = treeBytes(state.range(0) != 0);
    std::vector<char> sink(bytes.size());
    BenchSupport::runPaired(
        state,
        [&] {
            // Reading uses up the stream, so each round opens a new one on the same stored bytes
            // before the timer starts.
            IO::MemoryStream source(bytes.data(), static_cast<int>(bytes.size()));
            IO::BufferedStream buffered(source, 8192);
            IO::BinaryFormatter formatter;
            // The result is a temporary that goes away inside the timed lambda, so releasing it
            // counts as well.
            return BenchSupport::secondsOf([&] { benchmark::DoNotOptimize(formatter.deserialize(buffered)); });
        },
        [&] {
            IO::MemoryStream source(bytes.data(), static_cast<int>(bytes.size()));
            IO::BufferedStream buffered(source, 8192);
            return BenchSupport::secondsOf([&] {
                // The formatter's reads are mostly single bytes: read the same bytes so.
                for (std::size_t i = 0; i < sink.size(); ++i)
                    buffered.readBuffer(&sink[i], 1, 1);
                benchmark::DoNotOptimize(sink.data());
            });
        });
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
// Argument 0 reads the plain form and 1 the scrambled form.
BENCHMARK(BM_ReadObjectTree)->Arg(0)->Arg(1)->UseManualTime();

constexpr int POOL_ITEMS = 100000;

// Lets the benchmark thread sleep until a known number of work items has run.
struct Countdown {
    std::atomic<int> left{0};
    std::mutex mutex;
    std::condition_variable done;
    void finishOne() {
        // fetch_sub returns the old value, so only the call that goes from 1 to 0 notifies; the
        // others never touch the mutex.
        if (left.fetch_sub(1) == 1) {
            std::lock_guard lock(mutex);
            done.notify_all();
        }
    }
    void wait() {
        std::unique_lock lock(mutex);
        // The condition is checked before sleeping and after each wake-up, so a count already at 0
        // returns at once and a spurious wake-up is harmless.
        done.wait(lock, [this] { return left.load() == 0; });
    }
};

// The pool passes its argument as an untyped pointer, which must point to a Countdown.
void emptyItem(void* argument) { static_cast<Countdown*>(argument)->finishOne(); }

void BM_PoolEmptyItems(benchmark::State& state) {
    BV::ThreadPool pool(4);
    // The engine's pool gets its thread count from the first pool, so both sides run with equal
    // width.
    auto engine =
        Threading::ThreadPool::createThreadPool(pool.getThreads(), "bench", Threading::ThreadPriority::Default, {});
    BenchSupport::runPaired(
        state,
        [&] {
            Countdown countdown;
            // The count is set before anything is queued; items start finishing while others are
            // still being added.
            countdown.left = POOL_ITEMS;
            return BenchSupport::secondsOf([&] {
                for (int i = 0; i < POOL_ITEMS; ++i)
                    pool.queueWorkItem(&emptyItem, &countdown);
                // Waiting inside the timed part makes the result cover running the items, not just
                // queueing them.
                countdown.wait();
            });
        },
        [&] {
            Countdown countdown;
            countdown.left = POOL_ITEMS;
            return BenchSupport::secondsOf([&] {
                for (int i = 0; i < POOL_ITEMS; ++i)
                    engine->runAsync([&countdown] { countdown.finishOne(); });
                countdown.wait();
            });
        },
        POOL_ITEMS);
}
// The iteration count is fixed at 5, since a single item pair of rounds already handles 100,000
// items per pool.
BENCHMARK(BM_PoolEmptyItems)->UseManualTime()->Iterations(5);

}  // namespace

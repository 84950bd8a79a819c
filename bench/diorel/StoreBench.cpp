// One lens run of persistent storage, as a scene turns on and off: the store loaded from
// the process-wide cache, 100 puts that keep it near its 3 KB limit, and the blocks saved
// back; against the raw baseline of writing the same store with the binary serializer and
// reading it into a fresh store, run alternately in one benchmark; see PairedRatio.h.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/support/PairedRatio.h"
#include "Src/Diorel/Infrastructure/PersistentStorageSystem.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/ScriptObjects/GeneralDataStore.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"

namespace {
using namespace BV::Diorel;

// 100 puts over 25 keys, each value as long as keeps the store below the target.
constexpr int PUTS = 100;
constexpr int KEYS = 25;
constexpr uint32_t TARGET_BYTES = 3000;

std::string keyOf(int i) { return "key" + std::to_string(i % KEYS); }

std::string valueText() {
    for (std::size_t length = 1;; ++length) {
        GeneralDataStore store;
        for (int i = 0; i < KEYS; ++i)
            store.putString(keyOf(i), std::string(length + 1, 'v'));
        if (store.getSizeInBytes() > TARGET_BYTES)
            return std::string(length, 'v');
    }
}

void BM_PersistentStoreRun(benchmark::State& state) {
    LensContextSettings settings;
    settings.lensId = "bench-lens";
    settings.rootPath = "/bench-lens";
    Scene scene(LensContext::create(settings));
    auto& storage = *scene.getSystem<Infrastructure::PersistentStorageSystem>();
    const std::string text = valueText();
    GeneralDataStore same;
    for (int i = 0; i < KEYS; ++i)
        same.putString(keyOf(i), text);
    // The first run of the lens: without a host the blob lives in the cache from then on.
    storage.setPersistentStoreData(std::string());
    for (int i = 0; i < PUTS; ++i)
        storage.getCachedPersistentStore()->putString(keyOf(i), text);
    storage.flush();
    std::size_t sink = 0;
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                storage.turnOn();
                auto& store = *storage.getCachedPersistentStore();
                for (int i = 0; i < PUTS; ++i)
                    store.putString(keyOf(i), text);
                sink += store.size();
                storage.flush();
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                Serialization::BinarySerializer writer;
                writer.begin(Infrastructure::PersistentStorageKeys::GLOBAL_STORE);
                same.write(&writer);
                writer.end();
                std::vector<char> bytes;
                writer.close(bytes);
                Serialization::BinaryDeserializer reader(std::move(bytes));
                GeneralDataStore copy;
                reader.begin(Infrastructure::PersistentStorageKeys::GLOBAL_STORE);
                copy.read(&reader);
                reader.end();
                sink += copy.size();
            });
        });
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_PersistentStoreRun)->UseManualTime();

}  // namespace

// A multi-user session's send payload: encoding a four-player session of 50 values per
// store and composing its message, against building the same QuorpableMessage directly
// with protobuf from the same texts and serialising it, run alternately in one benchmark;
// see PairedRatio.h.

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "bench/support/PairedRatio.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/ScriptObjects/QuorpablesSession.h"
#include "lenses/quorpable.pb.h"

namespace {
using namespace BV::Diorel;
namespace Quorpable = velmo::lenses::quorpable;

// Players are numbered from 0, so the last one is "user3" with store "3"; the session's user id
// below depends on this count.
constexpr int PLAYERS = 4;
constexpr int VALUES = 50;

using Texts = std::map<std::string, std::map<std::string, std::string>>;

// Store key -> values: the global store and every player's store hold 50 texts.
Texts sessionTexts() {
    Texts texts;
    auto fill = [](std::map<std::string, std::string>& store, const std::string& owner) {
        // The multiplier varies the length of the texts: key2 of the global store gets
        // "global-value-15838", and the numbers run from 0 to 388031.
        for (int i = 0; i < VALUES; ++i)
            store["key" + std::to_string(i)] = owner + "-value-" + std::to_string(i * 7919);
    };
    fill(texts[QuorpablesStoreNames::GLOBAL], "global");
    for (int p = 0; p < PLAYERS; ++p) {
        // Links a user id to the key of that player's store: "user2" maps to "2", and the next
        // line fills store "2".
        texts[QuorpablesStoreNames::PLAYER_MAPPING]["user" + std::to_string(p)] = std::to_string(p);
        fill(texts[std::to_string(p)], "player" + std::to_string(p));
    }
    // Indexing alone inserts the key with an empty store.
    texts[QuorpablesStoreNames::DYNAMIC_ASSET];
    return texts;
}

// Both sides start from the same texts: the session gets them once as protobuf data before timing,
// while the baseline copies them into a new message on each run. Each side ends with a payload
// whose size goes into the sink.
void BM_QuorpablesSendPayload(benchmark::State& state) {
    LensContextSettings settings;
    settings.lensId = "bench-lens";
    settings.rootPath = "/bench-lens";
    Scene scene(LensContext::create(settings));
    const Texts texts = sessionTexts();
    Quorpable::SessionData data;
    // A store's entry is made only when a value is written, so the empty store adds nothing to
    // this data.
    for (const auto& [storeKey, values] : texts)
        for (const auto& [key, value] : values)
            (*(*data.mutable_player_data())[storeKey].mutable_store())[key] = value;
    Quorpable::EncryptionData encryption;
    encryption.set_key(std::string(32, 'k'));
    // The last player plays this turn.
    QuorpablesSession session(&scene, "user3", data, encryption);
    session.setShouldAttachToQuor(true);

    // The batch id the session tags its messages with, read back from one of them.
    Quorpable::QuorpableMessage first;
    // Kept in a named variable so the payload is still alive while its buffer is parsed below.
    const auto firstPayload = session.composeLensMetadata();
    const auto [firstData, firstSize] = firstPayload.getDataBuffer();
    first.ParseFromArray(firstData, static_cast<int>(firstSize));
    // Read once, outside the timed code, so that the baseline can carry the same id and its
    // message matches in content and length.
    const std::string batchId = first.asset_batch_id();

    std::size_t sink = 0;
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                const auto payload = session.composeLensMetadata();
                sink += payload.getDataBuffer().second;
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                // The fields set from here on mirror what the session composes. If its message
                // gains or loses a field, this list has to follow, or the ratio compares different
                // work.
                Quorpable::QuorpableMessage message;
                message.set_effect_id(settings.lensId);
                message.set_asset_batch_id(batchId);
                auto& quorpable = *message.mutable_quorpable();
                auto& players = *quorpable.mutable_session_data()->mutable_player_data();
                for (const auto& [storeKey, values] : texts) {
                    // Looked up once per store, ahead of the values, so here the empty store does
                    // get an entry.
                    auto& store = *players[storeKey].mutable_store();
                    for (const auto& [key, value] : values)
                        store[key] = value;
                }
                *quorpable.mutable_encryption_data() = encryption;
                // The map is sorted by key, so the ids are added in the order user0 to user3.
                for (const auto& [user, index] : texts.at(QuorpablesStoreNames::PLAYER_MAPPING))
                    message.add_user_ids(user);
                message.set_focus_point_x(0.5f);
                message.set_focus_point_y(0.5f);
                message.set_focus_point_width(-1.0f);
                quorpable.set_session_depth(1);
                const auto payload = BV::UriData::fromProtobufMessage(message);
                sink += payload.getDataBuffer().second;
            });
        });
    // Using the summed sizes keeps the compiler from discarding the payloads as unused.
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_QuorpablesSendPayload)->UseManualTime();

}  // namespace

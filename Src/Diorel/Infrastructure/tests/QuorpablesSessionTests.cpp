// The multi-user session over a lens scene: its stores from the players' data, its
// getters and frozen state, saved assets, and its encoding in byte and text form.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include "Src/Diorel/Infrastructure/AssetSystem.h"
#include "Src/Diorel/Infrastructure/tests/QuorpablesSupport.h"
#include "Src/Diorel/Primitives/ScriptAsset.h"
#include "Src/Diorel/Resources/TextScriptProvider.h"
#include "testing/engine/LogCapture.h"

using namespace BV::Diorel;
using BV::Diorel::Testing::bytePlayer;
using BV::Diorel::Testing::SessionLens;
using BV::Diorel::Testing::textPlayer;
namespace Quorpable = velmo::lenses::quorpable;
namespace Keys = QuorpablesStoreNames;

namespace {

// Turns the outcome of an action into one string to compare: the message of the std::exception it
// throws, or "no failure" when it returns normally, so a missing exception shows up as a plain
// mismatch. Something thrown that is not a std::exception passes through to gtest.
std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no failure";
}

// Session data holding nothing but the mapping, user id to index as text, for example "ann" to
// "0". The players' own stores are left out, so a test adds just those it is about.
Quorpable::SessionData mappingOf(const std::map<std::string, std::string>& users) {
    Quorpable::SessionData data;
    (*data.mutable_player_data())[Keys::PLAYER_MAPPING] = textPlayer(users);
    return data;
}

// Makes a new asset over a new provider on each call, so two saves in one test hand over two
// distinct objects.
std::shared_ptr<Primitives::ScriptAsset> scriptAsset(Scene& scene) {
    return std::make_shared<Primitives::ScriptAsset>(&scene, std::make_shared<Resources::TextScriptProvider>(&scene));
}

// A std::set gives the keys a fixed order; a protobuf map promises none, so its entries can't be
// compared as a sequence.
std::set<std::string> keysOf(const Quorpable::SessionData& data) {
    std::set<std::string> keys;
    for (const auto& [key, player] : data.player_data())
        keys.insert(key);
    return keys;
}

}  // namespace

TEST(QuorpablesSession, ConstructionFromThePlayersData) {
    struct Case {
        const char* name;
        std::function<void(Quorpable::SessionData&, Quorpable::EncryptionData&)> data;
        int64_t index;        // -1: construction fails
        std::string failure;  // its message
        // Indexes, as decimals, of the stores that must be frozen. A player's index that is
        // missing here must have a store that still takes changes.
        std::set<std::string> immutable;
    };
    const Case cases[] = {
        {"empty messages", [](auto&, auto&) {}, 0, "", {}},
        {"two others before",
         [](auto& d, auto&) {
             // Indexes 0 and 1 are taken and "me" is not in the mapping, so the session adds the
             // user at the next index, 2.
             d = mappingOf({{"ann", "0"}, {"bob", "1"}});
         },
         2,
         "",
         {"0", "1"}},
        {"this user as text",
         [](auto& d, auto&) {
             // Here "me" is already mapped, so the session takes index 1 from the mapping and adds
             // no further player.
             d = mappingOf({{"ann", "0"}, {"me", "1"}});
         },
         1,
         "",
         {"0"}},
        {"index with a leading zero",
         [](auto& d, auto&) {
             // "01" is read as the number 1. The key check below then expects the store to be
             // written under "1", not under "01".
             d = mappingOf({{"ann", "0"}, {"me", "01"}});
         },
         1,
         "",
         {"0"}},
        {"index read as the store reads integers",
         [](auto& d, auto&) {
             // The space before the 0 is skipped and reading "1x" stops at the x, so the two texts
             // count as 0 and 1.
             d = mappingOf({{"ann", " 0"}, {"me", "1x"}});
         },
         1,
         "",
         {"0"}},
        {"16-byte key", [](auto&, auto& e) { e.set_key(std::string(16, 'k')); }, -1, "Invalid key size : 16", {}},
        {"index no number",
         [](auto& d, auto&) {
             // Unlike "1x", this text has no digit at its start, so there is no number to take and
             // construction fails.
             d = mappingOf({{"me", "one"}});
         },
         -1,
         "Getting data of invalid type",
         {}},
        {"index past 32 bits",
         [](auto& d, auto&) {
             // 4294967296 is 2 to the power 32, one more than an unsigned 32-bit number can hold.
             // It has to be refused, since cut to 32 bits it would turn into index 0.
             d = mappingOf({{"me", "4294967296"}});
         },
         -1,
         "Getting data of invalid type",
         {}},
        {"asset without IV",
         [](auto& d, auto&) {
             (*d.mutable_player_data())[Keys::DYNAMIC_ASSET] = textPlayer({{"pic", "a1"}});
         },
         -1,
         "Invalid iv size : 0",
         {}},
        {"IV of 8 bytes",
         [](auto& d, auto& e) {
             (*d.mutable_player_data())[Keys::DYNAMIC_ASSET] = textPlayer({{"pic", "a1"}});
             (*e.mutable_iv_store())["a1"] = std::string(8, 'i');
         },
         -1,
         "Invalid iv size : 8",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new lens for each row, so the list of download requests checked below holds this row's
        // requests and no others.
        SessionLens f;
        Quorpable::SessionData data;
        Quorpable::EncryptionData encryption;
        c.data(data, encryption);
        if (c.index < 0) {
            // In the two IV rows the asset "pic" would need a download, so the empty request list
            // checked next shows that the IV sizes are looked at before the first download is
            // asked for.
            EXPECT_EQ(failureOf([&] { f.make("me", data, encryption); }), c.failure);
            EXPECT_TRUE(f.remote->requests.empty()) << "a refused session downloads nothing";
            continue;
        }
        auto session = f.make("me", data, encryption);
        EXPECT_EQ(session->getCurrentPlayerIndex(), static_cast<uint64_t>(c.index));
        // No row that gets this far supplies a key, so these 32 bytes were drawn by the session
        // itself.
        EXPECT_EQ(session->getEncryptionDataProto().key().size(), 32u);
        // None of these rows brings an asset to wait for, so the session is ready as soon as it is
        // constructed.
        EXPECT_TRUE(session->isReady());
        EXPECT_THAT(session->getUserIds(), testing::Contains("me"));
        EXPECT_EQ(session->getNumberOfPlayers(), session->getUserIds().size());
        const auto encoded = session->getSessionDataProto();
        // These three stores are expected in each encoding, even for the row whose messages were
        // empty.
        std::set<std::string> expected{Keys::GLOBAL, Keys::DYNAMIC_ASSET, Keys::PLAYER_MAPPING};
        // The bound is the larger of the user's index and the last player's. With ann, bob and me
        // it is max(2, 3 - 1) = 2, which adds "0", "1" and "2"; with empty messages it is 0, which
        // adds "0".
        for (int64_t i = 0; i <= std::max<int64_t>(c.index, session->getNumberOfPlayers() - 1); ++i)
            expected.insert(std::to_string(i));
        // The sets must be equal, so a leftover key such as "01" fails the test just as a missing
        // one does.
        EXPECT_EQ(keysOf(encoded), expected);
        for (int32_t i = 0; i < static_cast<int32_t>(session->getNumberOfPlayers()); ++i)
            EXPECT_EQ(session->getPlayerStore(i)->isImmutable(), c.immutable.count(std::to_string(i)) == 1) << i;
        // Compares pointers: both getters must lead to the same store object, so that a change
        // made through one is seen through the other.
        EXPECT_EQ(session->getCurrentPlayerStore(), session->getPlayerStore(static_cast<int32_t>(c.index)));
    }
}

// A player's data is the one under the mapping's text, which may write the index with a
// leading zero; a run this engine posted keeps it under the index's decimal.
TEST(QuorpablesSession, APlayersDataIsTheOneUnderTheMappingsText) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> players;  // store key -> "move"
        std::string move;                            // player 0's, read by index
    };
    const Case cases[] = {
        {"under the text", {{"00", "a1"}}, "a1"},
        {"the text before the decimal", {{"00", "a1"}, {"0", "stale"}}, "a1"},
        {"under the decimal", {{"0", "b2"}}, "b2"},
        {"none", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionLens f;
        // "00" means index 0 but differs from the decimal "0", so the two keys a store could sit
        // under are distinct and each row can tell which one was read.
        auto data = mappingOf({{"ann", "00"}, {"me", "1"}});
        for (const auto& [key, move] : c.players)
            (*data.mutable_player_data())[key] = textPlayer({{"move", move}});
        auto session = f.make("me", data);
        // In the last row no data came for player 0, and the read gives an empty text instead of
        // throwing.
        EXPECT_EQ(session->getForPlayerIndex(0, "move"), c.move);
        EXPECT_TRUE(session->getPlayerStore(0)->isImmutable());
    }
}

TEST(QuorpablesSession, TwoSessionsDrawDifferentBatchIdsAndKeys) {
    SessionLens f;
    auto first = f.make("me");
    // Same user, same scene and no data given, so the ids and keys can differ only through what
    // each session draws for itself.
    auto second = f.make("me");
    const auto batchIdOf = [](QuorpablesSession& session) {
        // The batch id is read out of the encoded message, and a session that is not attached
        // composes an empty payload, so the flag has to be set first.
        session.setShouldAttachToQuor(true);
        return SessionLens::decode(session.composeLensMetadata()).asset_batch_id();
    };
    // MatchesRegex has to match the whole string, so this asks for exactly ten letters or digits.
    EXPECT_THAT(batchIdOf(*first), testing::MatchesRegex("[0-9A-Za-z]{10}"));
    EXPECT_NE(batchIdOf(*first), batchIdOf(*second));
    EXPECT_NE(first->getEncryptionDataProto().key(), second->getEncryptionDataProto().key());
}

TEST(QuorpablesSession, WithoutACryptographyDelegateNoKeyCanBeMade) {
    // A plain StoreLens, because SessionLens fills in a cryptography delegate of its own.
    Testing::StoreLens lens;
    lens.open();
    EXPECT_EQ(failureOf([&] {
                  // The encryption data has no key, so the constructor must draw one and fails for
                  // want of the delegate.
                  QuorpablesSession(lens.scene.get(), "me", Quorpable::SessionData(), Quorpable::EncryptionData());
              }),
              "Crypto delegate is not set");
}

TEST(QuorpablesSession, GettersReadTextsAndFinalizedSessionsRefuseChangesNamingTheOperation) {
    SessionLens f;
    auto data = mappingOf({{"ann", "0"}, {"me", "1"}});
    (*data.mutable_player_data())["0"] = textPlayer({{"move", "e4"}});
    auto session = f.make("me", data);
    // Stored as an integer on purpose: the text getter below has to convert it and give "7".
    session->getGlobalStore()->putInt("seven", 7);
    EXPECT_EQ(session->getGlobal("missing"), "");
    EXPECT_EQ(session->getGlobalWithDefault("missing", "d"), "d");
    EXPECT_EQ(session->getGlobal("seven"), "7");
    EXPECT_EQ(session->getForPlayerIndex(0, "move"), "e4");
    EXPECT_EQ(failureOf([&] { session->getPlayerStore(-1); }),
              "Attempting to get player store for a nonexistent player.");
    // Index 5 is past the two players and ends in std::out_of_range, whereas the negative index
    // above gets a message of its own.
    EXPECT_THROW(session->getForPlayerIndex(5, "move"), std::out_of_range);
    EXPECT_ANY_THROW(session->getPlayerStore(0)->putValueFromScript<std::string>("move", "d4"))
        << "another player's store is theirs";
    session->setForCurrentPlayer("move", "e5");
    EXPECT_EQ(session->getForCurrentPlayer("move"), "e5");
    // Besides the format, this fixes the values a session starts with: not attached, focus point
    // in the middle, width -1. Floats are written with six decimals.
    EXPECT_EQ(session->toString(),
              "QuorpablesSession isReady: true, numberOfPlayers: 2, currentPlayerIndex: 1, shouldAttachToQuor: false, "
              "focusPoint: vec2(0.500000, 0.500000), focusPointWidth: -1.000000");

    // The session was never attached, yet finalize still posts its request, as the count at the
    // end of the test shows.
    session->finalize("app://quorpables/send");
    // Each name is put into the expected message, as in "QuorpablesSession::setGlobal. session
    // already finalized", so it must match the method called beside it. The unknown key in
    // removeAsset is refused as well, though an open session accepts such a call.
    const std::pair<const char*, std::function<void()>> refused[] = {
        {"setGlobal", [&] { session->setGlobal("k", "v"); }},
        {"setForCurrentPlayer", [&] { session->setForCurrentPlayer("move", "d5"); }},
        {"removeAsset", [&] { session->removeAsset("unknown"); }},
        {"saveAsset", [&] { session->saveAsset(scriptAsset(*f.lens.scene), "pic"); }},
        {"setShouldAttachToQuor", [&] { session->setShouldAttachToQuor(true); }},
        {"setShouldWriteAsBytes", [&] { session->setShouldWriteAsBytes(true); }},
        {"setFocusPoint",
         [&] {
             session->setFocusPoint({0.1f, 0.2f});
         }},
        {"setFocusPointWidth", [&] { session->setFocusPointWidth(3.0f); }},
    };
    for (const auto& [operation, action] : refused)
        EXPECT_EQ(failureOf(action), std::string("QuorpablesSession::") + operation + ". session already finalized");
    // The refused calls must leave nothing behind: the focus point is not (0.1, 0.2) and the move
    // is still "e5", not "d5".
    EXPECT_EQ(session->getFocusPoint(), glm::vec2(0.5f, 0.5f));
    EXPECT_EQ(session->getForCurrentPlayer("move"), "e5");
    EXPECT_ANY_THROW(session->getCurrentPlayerStore()->putValueFromScript<std::string>("move", "d4"))
        << "finalized stores refuse scripts";

    // Capturing starts just before the second finalize, so the one line counted belongs to that
    // call. The repeat logs and returns; it neither throws nor posts a second request.
    BV::Testing::LogCapture capture;
    session->finalize("app://quorpables/send");
    EXPECT_EQ(capture.count("Quorpables: session already finalized"), 1u);
    EXPECT_EQ(f.requestsTo("app://quorpables/send").size(), 1u);
}

TEST(QuorpablesSession, SavingUnderOneKeyTwiceKeepsOnlyTheSecondUpload) {
    SessionLens f;
    auto session = f.make("me");
    Scene& scene = *f.lens.scene;
    EXPECT_FALSE(session->hasAsset("pic"));
    // Removing a key that was never saved does nothing on an open session; a throw here would end
    // the test.
    session->removeAsset("pic");
    session->saveAsset(scriptAsset(scene), "pic");
    session->saveAsset(scriptAsset(scene), "pic");
    ASSERT_EQ(f.remote->uploads.size(), 2u);
    // The fake host numbers its uploads, so "upload-2" is the second save's id. The session lists
    // ids from the host here, not the key "pic".
    EXPECT_EQ(session->getAssetIds(), (std::vector<std::string>{"upload-2"}));
    const auto& ivs = session->getEncryptionDataProto().iv_store();
    EXPECT_EQ(ivs.count("upload-1"), 0u) << "the first id's IV is forgotten";
    ASSERT_EQ(ivs.count("upload-2"), 1u);
    EXPECT_EQ(ivs.at("upload-2").size(), 16u);
    EXPECT_FALSE(session->hasAsset("pic")) << "uploaded, not yet in the asset system";
    EXPECT_EQ(failureOf([&] { session->saveAsset(nullptr, "pic"); }),
              "QuorpablesSession::saveAsset. Input asset is empty");

    // Removing the key drops both the upload's id and its IV, so no IV is left for an asset the
    // session no longer lists.
    session->removeAsset("pic");
    EXPECT_TRUE(session->getAssetIds().empty());
    EXPECT_TRUE(session->getEncryptionDataProto().iv_store().empty());
}

TEST(QuorpablesSession, AnUploadNobodyTakesRecordsNothing) {
    Testing::StoreLens lens([] {
        // Static, so the delegate lives on after the lambda returns, whatever the lens itself
        // keeps of it.
        static auto crypto = std::make_shared<BV::CryptographyDelegate>();
        BV::EffectDelegates d;
        d.cryptography = crypto;
        return d;
    }());
    // SessionLens does these two steps in its constructor; with a plain StoreLens the test does
    // them itself, before the scene opens.
    Testing::registerTestTypes();
    Testing::cacheFolders();
    lens.open();
    QuorpablesSession session(lens.scene.get(), "me", Quorpable::SessionData(), Quorpable::EncryptionData());
    BV::Testing::LogCapture capture;
    session.saveAsset(scriptAsset(*lens.scene), "pic");
    // An upload without a host is reported in the log and not thrown. The session must then record
    // no id, or its data would name an asset that was never stored.
    EXPECT_EQ(capture.count("Asset failed to upload. It is possible no remote asset listener is set"), 1u);
    EXPECT_TRUE(session.getAssetIds().empty());
}

TEST(QuorpablesSession, InitialAssetsMakeItReadyOrAFailedDownloadFailsItForGood) {
    SessionLens f;
    f.open();
    // A session that came with the assets of the ids, each with its IV.
    const auto withAssets = [&f](const std::vector<std::string>& ids) {
        Quorpable::SessionData data;
        Quorpable::EncryptionData encryption;
        auto& assets = *(*data.mutable_player_data())[Keys::DYNAMIC_ASSET].mutable_store();
        // For "id-a" this writes the key "key-id-a" and an IV of sixteen 'a' characters. Key and
        // id differ so that the checks show which one a call takes: hasAsset and getAsset use the
        // key, the asset system uses the id.
        for (const auto& id : ids) {
            assets["key-" + id] = id;
            (*encryption.mutable_iv_store())[id] = std::string(16, id.back());
        }
        return f.make("me", data, encryption);
    };
    auto session = withAssets({"id-a", "id-b"});
    // The constructor itself asks for one download per id; no other call is needed to start them.
    ASSERT_EQ(f.remote->requests.size(), 2u);
    EXPECT_EQ(f.remote->requests[0].encryptionKey, session->getEncryptionDataProto().key());
    EXPECT_EQ(f.remote->requests[0].encryptionIv.size(), 16u);
    EXPECT_FALSE(session->isReady());
    auto& assets = *f.lens.scene->getSystem<Infrastructure::AssetSystem>();
    // Putting the asset straight into the asset system plays the part of a finished download. One
    // of the two is still missing after this, so the session must not be ready yet.
    assets.setAsset("id-a", scriptAsset(*f.lens.scene));
    EXPECT_FALSE(session->isReady());
    assets.setAsset("id-b", scriptAsset(*f.lens.scene));
    EXPECT_TRUE(session->isReady());
    EXPECT_TRUE(session->hasAsset("key-id-a"));
    EXPECT_EQ(session->getAsset("key-id-b"), assets.getAsset("id-b"));

    auto failing = withAssets({"id-c"});
    // The host's list runs on across sessions of one lens: two requests from the first, so this
    // one has index 2.
    ASSERT_EQ(f.remote->requests.size(), 3u);
    // The failure is reported from another thread, and the scene's callbacks are run on this one
    // before the session is asked about it.
    std::thread([&] { f.remote->answer(2, false, ""); }).join();
    f.lens.runCallbacks();
    EXPECT_TRUE(failing->didInitFail());
    assets.setAsset("id-c", scriptAsset(*f.lens.scene));
    EXPECT_FALSE(failing->isReady()) << "failed for good";
    // A failed download belongs to the session that asked for it; the earlier one on the same
    // scene stays ready.
    EXPECT_TRUE(session->isReady());

    // A failure reported after the session is gone touches nothing.
    auto late = withAssets({"id-d"});
    late.reset();
    // Index 3 is the request for "id-d". There is nothing to assert: the test passes if running
    // the callbacks doesn't touch the destroyed session.
    std::thread([&] { f.remote->answer(3, false, ""); }).join();
    f.lens.runCallbacks();
}

TEST(QuorpablesEncoding, TextFormWritesTextsAndByteFormKeepsKinds) {
    auto store = std::make_shared<GeneralDataStore>();
    store->putInt("i", 3);
    store->putFloat("f", 0.5f);
    store->putBool("b", true);

    Quorpable::PlayerData texts;
    // The text form loses the kinds: 3 becomes "3", 0.5 becomes "0.500000" and true becomes "1".
    BV::Diorel::serializeToMap(texts, store);
    EXPECT_EQ(texts.store().at("i"), "3");
    EXPECT_EQ(texts.store().at("f"), "0.500000");
    EXPECT_EQ(texts.store().at("b"), "1");
    EXPECT_TRUE(texts.serialized_store().empty());

    SessionLens f;
    auto bytes = bytePlayer(store);
    // Mixes the forms: player 0 as texts, the global store as bytes with a stray text entry beside
    // them. One store in byte form is enough here to make the whole session write bytes.
    auto data = mappingOf({{"me", "0"}});
    (*data.mutable_player_data())["0"] = texts;
    (*data.mutable_player_data())[Keys::GLOBAL] = bytes;
    (*(*data.mutable_player_data())[Keys::GLOBAL].mutable_store())["ignored"] = "x";
    auto session = f.make("me", data);
    EXPECT_TRUE(session->getShouldWriteAsBytes()) << "the byte form wins";
    const auto& global = session->getGlobalStore()->getValues();
    // When one message holds both forms, its text entries are skipped, not merged in.
    EXPECT_EQ(global.count("ignored"), 0u);
    EXPECT_EQ(global.at("i").getType(), GeneralDataStore::ValueType::Int);
    EXPECT_EQ(global.at("f").getType(), GeneralDataStore::ValueType::Float);
    const auto& mine = session->getCurrentPlayerStore()->getValues();
    EXPECT_EQ(mine.at("i").getType(), GeneralDataStore::ValueType::String) << "texts come back as texts";
    EXPECT_EQ(mine.at("f").getAsString(), "0.500000");

    // Every store of one encoding takes the session's form.
    const auto asBytes = session->getSessionDataProto();
    // This includes player 0, which arrived as texts, and the asset store, which has no entries:
    // even an empty store has a byte form that is not empty.
    for (const auto& [key, player] : asBytes.player_data()) {
        EXPECT_FALSE(player.serialized_store().empty()) << key;
        EXPECT_TRUE(player.store().empty()) << key;
    }
    session->setShouldWriteAsBytes(false);
    const auto asTexts = session->getSessionDataProto();
    EXPECT_EQ(asTexts.player_data().at(Keys::GLOBAL).store().at("f"), "0.500000");
    EXPECT_TRUE(asTexts.player_data().at(Keys::GLOBAL).serialized_store().empty());
}

TEST(QuorpablesEncoding, TheMessageCarriesStoresAssetsUsersAndTheNextDepth) {
    velmo::lenses::LaunchData launch;
    launch.set_user_id("me");
    launch.mutable_quorpable()->set_session_id("launch-session");
    launch.mutable_quorpable()->set_session_depth(2);
    SessionLens f;
    // Set before the scene opens; the check after the session is made shows that it reached the
    // lens context.
    f.lens.effect().lensId = "chess-lens";
    f.open(&launch);
    // The mapping names only ann, so "me" joins at index 1. That is why two user ids and the
    // stores "0" and "1" are expected below.
    auto session = f.make("me", mappingOf({{"ann", "0"}}));
    EXPECT_EQ(f.lens.scene->getLensContext()->lensId, "chess-lens");
    session->saveAsset(scriptAsset(*f.lens.scene), "one");
    session->saveAsset(scriptAsset(*f.lens.scene), "two");
    session->setFocusPoint({0.25f, 0.75f});
    session->setFocusPointWidth(0.125f);

    const auto [emptyData, emptySize] = session->composeLensMetadata().getDataBuffer();
    EXPECT_EQ(emptySize, 0u) << "not attached: no content";

    session->setShouldAttachToQuor(true);
    const auto message = SessionLens::decode(session->composeLensMetadata());
    std::set<std::string> media;
    for (const auto& entry : message.media()) {
        // The entries for this session's own uploads carry just the key, which is the id the host
        // returned.
        EXPECT_TRUE(entry.session_id().empty() && entry.url().empty() && entry.player_id().empty());
        media.insert(entry.key());
    }
    EXPECT_EQ(media, (std::set<std::string>{"upload-1", "upload-2"}));
    // The launch data's depth 2 becomes 3, while its session id is passed on unchanged.
    EXPECT_EQ(message.quorpable().session_depth(), 3);
    EXPECT_EQ(message.quorpable().session_id(), "launch-session");
    EXPECT_EQ(message.effect_id(), "chess-lens");
    EXPECT_THAT(message.user_ids(), testing::UnorderedElementsAre("ann", "me"));
    EXPECT_EQ(message.asset_batch_id().size(), 10u);
    // Both uploads happened before the message was composed, so the batch id must be settled by
    // the first save and kept, not drawn while composing.
    ASSERT_EQ(f.remote->uploads.size(), 2u);
    for (const auto& upload : f.remote->uploads)
        EXPECT_EQ(upload.batchId, message.asset_batch_id()) << "the batch id tags every upload";
    // 0.25, 0.75 and 0.125 are exact in binary floating point, so plain equality is enough.
    EXPECT_EQ(message.focus_point_x(), 0.25f);
    EXPECT_EQ(message.focus_point_y(), 0.75f);
    EXPECT_EQ(message.focus_point_width(), 0.125f);
    EXPECT_EQ(message.quorpable().encryption_data().key(), session->getEncryptionDataProto().key());
    EXPECT_EQ(message.quorpable().encryption_data().iv_store().size(), 2u);
    EXPECT_EQ(keysOf(message.quorpable().session_data()),
              (std::set<std::string>{Keys::GLOBAL, Keys::DYNAMIC_ASSET, Keys::PLAYER_MAPPING, "0", "1"}));

    // Without launch data the depth counts up from 0 to 1, and there is no session id to pass on.
    SessionLens fresh;
    auto alone = fresh.make("me");
    alone->setShouldAttachToQuor(true);
    const auto first = SessionLens::decode(alone->composeLensMetadata());
    EXPECT_EQ(first.quorpable().session_depth(), 1);
    EXPECT_TRUE(first.quorpable().session_id().empty());
}

/*
 * Exercises a joined multiplayer session's stored values, stored assets and RPC calls against a
 * scripted client that records each request. The helper's callbacks turn every outcome into a text
 * line in the lens's log, so a test checks which callbacks ran, with what, and in which order by
 * comparing strings. A round trip goes session call, recorded request, scripted answer carrying
 * the same request id, one frame, then log comparison. The asset path adds a fake remote channel:
 * an upload has to complete before a write is sent, and a read goes on to a download.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Src/Diorel/Features/Multiplayer/UnaryRequestRegistry.h"
#include "Src/Diorel/Features/Multiplayer/tests/support/MultiplayerLens.h"
#include "Src/Diorel/Infrastructure/AssetSystem.h"
#include "Src/Diorel/Infrastructure/tests/RemoteAssetsFake.h"
#include "Src/Diorel/Core/Asset.h"
#include "lenses/games_asset_info.pb.h"
#include "testing/engine/LogCapture.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Infrastructure;
using BV::Diorel::Testing::MultiplayerLens;
using BV::Diorel::Testing::ScriptedGamesClient;
using Joined = BV::Diorel::Testing::JoinedSession;
using Strings = std::vector<std::string>;
using Scope = StorageOptions::StorageScope;
using Permissions = StorageOptions::WritePermissions;
namespace games = quor::games_client;

namespace {
// A joined session whose request callbacks log into the lens's log.
struct Storage : Joined {
    // Taking the log here discards what joining wrote, so later exact comparisons see only entries
    // caused by the test.
    explicit Storage(MultiplayerLens& lens) : Joined(lens) { lens.takeLog(); }

    // The callbacks capture this and write through the lens, so the helper has to outlive every
    // request that still holds one of them.
    ValueRetrievedCallback onValue() {
        return ValueRetrievedCallback::element_type::fromNative(
            [this](const std::string& c, const std::string& k, const std::string& v) {
                lens.note("value:" + c + "/" + k + "=" + v);
            });
    }
    // Flattens a page into one line. Each entry must hold at least two strings, key then value, or
    // at() throws. An empty page with cursor cur1 gives "list:c::cur1"; two entries and an empty
    // cursor give "list:c:[a=first][b=second]:".
    ValuesListedCallback onList() {
        return ValuesListedCallback::element_type::fromNative(
            [this](const std::string& c, const StorageEntries& entries, const std::string& cursor) {
                std::string text = "list:" + c + ":";
                for (const auto& entry : entries)
                    text += "[" + entry.at(0) + "=" + entry.at(1) + "]";
                lens.note(text + ":" + cursor);
            });
    }
    // Only the pointer is captured, so the text must live until the callback runs; the tests pass
    // string literals.
    SetPersistedAssetCompleteCallback onDone(const char* what) {
        return SetPersistedAssetCompleteCallback::element_type::fromNative([this, what] { lens.note(what); });
    }
    // Logs only whether an asset arrived, not which one, so a null asset stays distinguishable
    // from a callback that did not run.
    AssetRetrievedCallback onAsset() {
        return AssetRetrievedCallback::element_type::fromNative(
            [this](const std::string& c, const std::string& k, const std::shared_ptr<Primitives::Asset>& asset) {
                lens.note("asset:" + c + "/" + k + (asset ? ":some" : ":none"));
            });
    }
    RpcResponseCallback onRpc() {
        return RpcResponseCallback::element_type::fromNative(
            [this](const std::string& response) { lens.note("rpc:" + response); });
    }
    UnaryRequestErrorCallback onError() {
        return UnaryRequestErrorCallback::element_type::fromNative(
            [this](const std::string& code, const std::string& message) {
                lens.note("requestError:" + code + ":" + message);
            });
    }
    // Takes plain integers so that tests can pass values the enums don't name, such as scope 7 or
    // permission 9, and 0 for a missing choice.
    static std::shared_ptr<StorageOptions> write(int scope, int permissions, const char* policy) {
        auto options = StorageOptions::create();
        options->setScope(static_cast<Scope>(scope));
        options->setWritePermissions(static_cast<Permissions>(permissions));
        options->setDataPolicy(policy);
        return options;
    }
    // Needs at least one recorded request. The result refers into the client's list, so copy it if
    // it must survive further requests.
    const ScriptedGamesClient::Request& last() { return client->requests.back(); }
    // Answers the newest request only, so each request has to be answered before the next is sent.
    // The request is copied first, which keeps its id and callbacks usable even if the list
    // changes while answering.
    void answer(const std::function<void(const ScriptedGamesClient::Request&, void*)>& respond) {
        const auto request = last();
        void* context = client->requestContext;
        // The inner lambda holds references to locals of this method, so it must have run by the
        // time answer() returns. The frame comes afterwards, and tests read the log only once it
        // has passed.
        ScriptedGamesClient::fromClientThread([&] { respond(request, context); });
        lens.frame();
    }
};

// The object borrows the bytes of value and the key pointer instead of copying them. Pass a named
// string that outlives the answer; a temporary would leave the value pointer dangling.
games::StorageObject plain(const char* key, const std::string& value) {
    games::StorageObject object;
    object.key = key;
    object.value = reinterpret_cast<const std::uint8_t*>(value.data());
    object.valueLength = value.size();
    return object;
}
}  // namespace

// Every call here breaks at least one argument rule and must throw before a request is recorded or
// registered. Null callbacks are enough, since a refusal arrives as an exception and not through
// the error callback.
TEST(MultiplayerStorage, RefusesMissingArgumentsBeforeSendingAnything) {
    MultiplayerLens lens;
    Storage s(lens);
    auto& session = *s.session;
    const auto noScope = static_cast<Scope>(0);
    struct Case {
        std::function<void()> call;
        const char* message;
    };
    // Several cases break two rules at once to pin down which is reported. For reads the key is
    // checked before the scope. For writes the options object, data policy and write permissions
    // come before the key, and the key before the scope: an empty key with an empty policy reports
    // the policy.
    const Case cases[] = {
        {[&] { session.getPersistedValue("c", "", Scope::User, nullptr, nullptr); }, "The key argument is required"},
        {[&] { session.getPersistedValue("", "k", noScope, nullptr, nullptr); }, "The scope argument is required"},
        {[&] { session.getPersistedAsset("c", "", noScope, nullptr, nullptr); }, "The key argument is required"},
        {[&] { session.deletePersistedValue("c", "k", noScope, nullptr, nullptr); }, "The scope argument is required"},
        {[&] { session.listPersistedValues("c", noScope, 0, "", nullptr, nullptr); }, "The scope argument is required"},
        {[&] { session.listPersistedValues("c", Scope::User, 0, "", nullptr, nullptr); },
         "Limit must be a positive integer"},
        {[&] { session.listPersistedValues("c", Scope::User, -5, "", nullptr, nullptr); },
         "Limit must be a positive integer"},
        {[&] { session.setPersistedValue("c", "", "v", nullptr, nullptr, nullptr); },
         "The options argument is required"},
        {[&] { session.setPersistedValue("c", "", "v", Storage::write(1, 1, ""), nullptr, nullptr); },
         "The dataPolicy option is required"},
        {[&] { session.setPersistedValue("c", "", "v", Storage::write(1, 0, "p"), nullptr, nullptr); },
         "The writePermissions option is required"},
        {[&] { session.setPersistedValue("c", "", "v", Storage::write(0, 1, "p"), nullptr, nullptr); },
         "The key argument is required"},
        {[&] { session.setPersistedValue("c", "k", "v", Storage::write(0, 1, "p"), nullptr, nullptr); },
         "The scope argument is required"},
        {[&] { session.setPersistedAsset("c", "k", nullptr, Storage::write(1, 1, ""), nullptr, nullptr); },
         "The dataPolicy option is required"},
        {[&] { session.setPersistedAsset("c", "k", nullptr, Storage::write(1, 1, "p"), nullptr, nullptr); },
         "MultiplayerSession::createPrefabOrThrow. Input asset/scene is empty"},
    };
    for (const auto& c : cases) {
        // ADD_FAILURE doesn't end the test, so one missing refusal still lets the remaining cases
        // run. The expected message is added to identify the case.
        try {
            c.call();
            ADD_FAILURE() << "no refusal for " << c.message;
        } catch (const BV::Exception& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
    // A refused call must leave no trace on either side: nothing sent to the client, and no
    // registry entry waiting for an answer that can't come.
    EXPECT_TRUE(s.client->requests.empty());
    EXPECT_EQ(session.getRequestRegistry()->size(), 0u);
}

TEST(MultiplayerStorage, SendsRequestsAndMatchesAnswersById) {
    BV::Testing::LogCapture logs;
    MultiplayerLens lens;
    Storage s(lens);
    auto& session = *s.session;

    // Unlike 0, which is refused as missing, the unknown values 7 and 9 pass the argument check.
    // Both are sent as 0 and each logs one message, hence the total of 2 below.
    session.setPersistedValue("c", "k", "", Storage::write(7, 9, "gdpr"), s.onDone("saved"), s.onError());
    EXPECT_EQ(s.last().kind, "write");
    EXPECT_EQ(s.last().value, "") << "an empty value is written with length 0";
    EXPECT_EQ(s.last().scope, 0) << "scopes outside 1-3 go out as 0";
    EXPECT_EQ(s.last().writePermission, 0);
    EXPECT_EQ(s.last().dataPolicy, "gdpr");
    EXPECT_EQ(logs.count("Unrecognized StorageScope") + logs.count("Unrecognized WritePermissions"), 2u);
    s.answer([](const auto& r, void* c) { r.done(c, r.id); });

    session.setPersistedValue("c", "k", "v", Storage::write(3, 2, "p"), s.onDone("saved"), s.onError());
    // Packs both numbers into one check: scope 3 and permission 2 give 3 * 10 + 2 = 32, so swapped
    // fields would show up as 23.
    EXPECT_EQ(s.last().scope * 10 + s.last().writePermission, 32);
    // The client's error code 12 reaches the callback as "Unhandled", while its message "full" is
    // passed on unchanged.
    s.answer([](const auto& r, void* c) { r.error(c, r.id, games::Error{12, "full"}); });

    // A read answered with zero objects counts as a failure: the error callback gets
    // ObjectNotFound and the value callback stays silent.
    session.getPersistedValue("c", "k", Scope::Session, s.onValue(), s.onError());
    EXPECT_EQ(s.last().kind + ":" + s.last().collection + "/" + s.last().key, "read:c/k");
    s.answer([](const auto& r, void* c) { r.read(c, r.id, games::StorageObjects{nullptr, 0}); });

    const std::string one = "first", two = "second", three = "third";
    // Three results for a single-value read are tolerated: the first one wins and a message is
    // logged. The callback reports the requested key k, not the returned object's key a, so the
    // log reads "value:c/k=first".
    const games::StorageObject objects[] = {plain("a", one), plain("b", two), plain("c", three)};
    session.getPersistedValue("c", "k", Scope::Global, s.onValue(), s.onError());
    s.answer([&](const auto& r, void* c) { r.read(c, r.id, games::StorageObjects{objects, 3}); });
    EXPECT_EQ(logs.count("[MS] Only 1 storage result is currently expected but 3 results were returned"), 1u);

    // An empty page is a success for a list, in contrast to the single read above. The returned
    // cursor cur1 is then passed to the next call, whose empty cursor comes back as it is.
    session.listPersistedValues("c", Scope::User, 10, "cur0", s.onList(), s.onError());
    EXPECT_EQ(s.last().cursor + "/" + std::to_string(s.last().limit), "cur0/10");
    s.answer([](const auto& r, void* c) { r.list(c, r.id, games::StorageObjects{nullptr, 0}, "cur1"); });
    session.listPersistedValues("c", Scope::User, 2, "cur1", s.onList(), s.onError());
    s.answer([&](const auto& r, void* c) { r.list(c, r.id, games::StorageObjects{objects, 2}, ""); });

    session.deletePersistedValue("c", "k", Scope::User, s.onDone("deleted"), s.onError());
    s.answer([](const auto& r, void* c) { r.done(c, r.id); });

    // An empty payload is still sent as a payload, with hasPayload 1 and no bytes. A default
    // RpcInfo in the answer likewise gives an empty response string and not an error.
    session.sendRPC("echo", "", s.onRpc(), s.onError());
    EXPECT_EQ(s.last().key + ":" + std::to_string(s.last().hasPayload) + ":" + s.last().value, "echo:1:");
    s.answer([](const auto& r, void* c) { r.rpc(c, r.id, games::RpcInfo{}); });
    session.sendRPC("echo", "ping", s.onRpc(), s.onError());
    // The answer points into this string, so it is a named local that stays alive while the
    // callback reads it.
    const std::string pong = "pong";
    s.answer([&](const auto& r, void* c) {
        r.rpc(c, r.id, games::RpcInfo{"", reinterpret_cast<const std::uint8_t*>(pong.data()), pong.size(), 1});
    });

    // Nine requests were answered, so there are nine entries, in the order sent. An extra or
    // doubled callback would break the comparison as surely as a missing one.
    EXPECT_EQ(lens.takeLog(),
              (Strings{"saved", "requestError:Unhandled:full",
                       "requestError:ObjectNotFound:Object not found with supplied parameters", "value:c/k=first",
                       "list:c::cur1", "list:c:[a=first][b=second]:", "deleted", "rpc:", "rpc:pong"}));
    // This covers failures too: the entries for the client error and for the object that wasn't
    // found are removed like the successful ones.
    EXPECT_EQ(session.getRequestRegistry()->size(), 0u) << "every answered request is gone";

    // An answer nobody waits for, and requests after leave.
    s.answer([](const auto& r, void* c) { MultiplayerSession::storageWriteCallback_(c, r.id + 100); });
    // The registry is already empty, so the id shifted by 100 matches no entry. The answer is
    // logged and dropped, and the empty log at the end confirms that no callback ran.
    EXPECT_EQ(logs.count("[MS] Request info not found for requestId"), 1u);
    // Recorded requests stay in the list after being answered, so the check after leaving compares
    // with this count and not with zero.
    const std::size_t sent = s.client->requests.size();
    session.leave();
    session.getPersistedValue("c", "k", Scope::User, s.onValue(), s.onError());
    session.listPersistedValues("c", Scope::User, 1, "", s.onList(), s.onError());
    session.setPersistedValue("c", "k", "v", Storage::write(1, 1, "p"), nullptr, nullptr);
    session.deletePersistedValue("c", "k", Scope::User, nullptr, nullptr);
    session.sendRPC("echo", "", nullptr, nullptr);
    // After leaving, all five calls return without throwing, sending or calling back. The last
    // three pass no callbacks, so for them the unchanged count is the evidence.
    EXPECT_EQ(s.client->requests.size(), sent);
    EXPECT_TRUE(lens.takeLog().empty());
}

// Follows a stored asset through both directions: a failed upload, a successful upload and write,
// then reads that fail at successive stages.
TEST(MultiplayerStorage, PersistsAssetsThroughTheRemoteAssetChannel) {
    BV::Diorel::Testing::cacheFolders();
    BV::Testing::LogCapture logs;
    {
        // Without a listener only the session-wide error callback hears of the failed upload
        // (the asset system's failure); the request itself never answers.
        MultiplayerLens alone;
        Storage lonely(alone);
        auto texture = alone.scene->getSystem<Infrastructure::AssetSystem>()->createAsset("Texture");
        lonely.session->setPersistedAsset("c", "k", texture, Storage::write(1, 1, "p"), lonely.onDone("saved"),
                                          lonely.onError());
        alone.frame();
        alone.frame();
        EXPECT_EQ(alone.takeLog(), (Strings{"error:RuntimeException:Upload media failed, asset id "}));
        EXPECT_EQ(logs.count("Asset failed to upload. It is possible no remote asset listener is set"), 1u);
    }

    auto remote = std::make_shared<BV::Diorel::Testing::FakeRemoteAssets>();
    // The fake channel goes into the setup before the lens is built, which is what sets this part
    // apart from the block above, where no listener exists.
    MultiplayerLens::Setup setup;
    setup.remoteAssets = remote;
    MultiplayerLens lens(setup);
    Storage s(lens);
    auto& session = *s.session;
    auto* assets = lens.scene->getSystem<Infrastructure::AssetSystem>();
    auto texture = assets->createAsset("Texture");
    session.setPersistedAsset("c", "k", texture, Storage::write(2, 3, "p"), s.onDone("saved"), s.onError());
    ASSERT_EQ(remote->uploads.size(), 1u);
    EXPECT_EQ(remote->uploads[0].type, BV::RemoteAssetsDelegate::AssetType::Persisted);
    EXPECT_TRUE(s.client->requests.empty()) << "nothing is written before the upload succeeded";
    // Completing the upload by hand supplies what the write must carry: the id goes into the
    // stored metadata, the URL into the media reference, and the bytes 9 and 8 into the media
    // metadata unchanged.
    remote->uploadCompletions[0](BV::RemoteAssetsDelegate::UploadResponse{"upload-1", "https://media/7", {9, 8}, true});
    lens.frame();
    lens.frame();
    ASSERT_EQ(s.client->requests.size(), 1u);
    // This is a copy, as auto drops the reference, so the checks don't depend on the client's
    // request list.
    const auto write = s.last();
    EXPECT_TRUE(write.hasMedia);
    EXPECT_EQ(write.mediaUrl, "https://media/7");
    EXPECT_EQ(write.mediaMetadata, std::string("\x09\x08"));
    // The media key sent with the write is the session's own storage key, 16 bytes long. The reads
    // below supply a key of the same length.
    EXPECT_EQ(write.mediaKey, session.getStorageKey());
    EXPECT_EQ(write.mediaKey.size(), 16u);
    EXPECT_EQ(write.scope * 10 + write.writePermission, 23);
    // The written value is a serialized metadata message and not the asset's content, so it has to
    // be parsed before its id can be checked.
    velmo::lenses::GamesAssetMetadata stored;
    ASSERT_TRUE(stored.ParseFromString(write.value));
    EXPECT_EQ(stored.id(), "upload-1") << "the upload's id names the asset";
    s.answer([](const auto& r, void* c) { r.done(c, r.id); });
    EXPECT_EQ(lens.takeLog(), (Strings{"saved"}));

    // Reads of asset entries: broken references and metadata, then a download that fails.
    const std::string key(16, 'k');
    // Reusing the metadata just written ties the read to the write: its id upload-1 is the one the
    // download must ask for.
    const std::string goodMeta = stored.SerializeAsString();
    // Both bytes have the varint continuation bit set and nothing follows, so the parser runs out
    // of input and fails.
    const std::string badMeta = "\xff\xff";
    const games::StorageMediaReference noUrl{nullptr, nullptr, 0, reinterpret_cast<const std::uint8_t*>(key.data()),
                                             16};
    // Differs from noUrl only in having a URL, so a different outcome can come only from that
    // field.
    const games::StorageMediaReference media{"https://media/7", nullptr, 0,
                                             reinterpret_cast<const std::uint8_t*>(key.data()), 16};
    struct Case {
        const games::StorageMediaReference* media;
        const std::string* value;
        const char* logged;
    };
    // Each case gets one stage further: the missing URL fails first, then the unreadable metadata,
    // and only the last passes both checks and reaches the download.
    const Case cases[] = {
        {&noUrl, &goodMeta, "requestError:AssetFetchFailed:Invalid asset media reference in metadata"},
        {&media, &badMeta, "requestError:AssetFetchFailed:Parsing metadata for asset failed"},
        {&media, &goodMeta, "requestError:AssetFetchFailed:Downloading asset failed"},
    };
    for (const auto& c : cases) {
        session.getPersistedAsset("c", "k", Scope::User, s.onAsset(), s.onError());
        games::StorageObject object = plain("k", *c.value);
        object.mediaReference = c.media;
        s.answer([&](const auto& r, void* ctx) { r.read(ctx, r.id, games::StorageObjects{&object, 1}); });
        // The first two cases fail before a download is requested, so there is no completion to
        // answer. If the third requested none either, its missing log entry would fail the check
        // below.
        if (!remote->completions.empty()) {
            EXPECT_EQ(remote->requests.back().id, "upload-1");
            remote->answer(remote->completions.size() - 1, false, "");
            lens.frame();
            lens.frame();
        }
        // The exact match also shows that the asset callback didn't run, not even with a null
        // asset.
        EXPECT_EQ(lens.takeLog(), (Strings{c.logged}));
    }
    // A value read that meets an asset entry finds no asset request: neither callback runs.
    session.getPersistedValue("c", "k", Scope::User, s.onValue(), s.onError());
    // Media reference and metadata are both valid here, so the kind of request is what decides the
    // outcome, not a broken entry.
    games::StorageObject object = plain("k", goodMeta);
    object.mediaReference = &media;
    s.answer([&](const auto& r, void* ctx) { r.read(ctx, r.id, games::StorageObjects{&object, 1}); });
    EXPECT_TRUE(lens.takeLog().empty());
}

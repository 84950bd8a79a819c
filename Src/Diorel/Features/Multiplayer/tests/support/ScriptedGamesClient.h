/*
 * Stands in for a real games client by recording calls and copying their arguments, so a test can
 * inspect them and answer later. Nothing is answered by itself except leaving a match: the test
 * takes the stored callbacks and contexts and calls them, normally through fromClientThread. Both
 * loops share one flag and one condition variable, and a single disconnect releases them. The
 * mutex guards what the session's threads and the test both touch, and it is not held while
 * callbacks run.
 */
#pragma once
// A games client in the test's hands: it records what the session asks of it, hands out
// request ids (counting up, or one fixed id), keeps its two loops blocked until
// disconnect, and lets the test deliver events and answers from a thread of its own, as a
// real client does.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Src/Common/GamesClientFactory.h"

namespace BV::Diorel::Testing {

class ScriptedGamesClient final : public quor::games_client::IGamesClient {
public:
    // A copy of one request, flattened for easy comparison. Text is copied because the caller's
    // pointers need only last for the call. The callbacks that do not fit the kind stay null.
    struct Request {
        std::string kind;  // "write", "delete", "read", "list", "rpc"
        std::int32_t id = 0;
        // An rpc has no fields of its own: its function id is stored in key and its payload in
        // value.
        std::string collection, key, value, cursor, dataPolicy;
        std::int32_t scope = 0, writePermission = 0, limit = 0;
        // Tells a write without a media reference from one whose reference has empty fields.
        bool hasMedia = false;
        std::string mediaUrl, mediaMetadata, mediaKey;
        std::int32_t hasPayload = 0;
        quor::games_client::RequestDoneCallback done = nullptr;
        quor::games_client::StorageReadCallback read = nullptr;
        quor::games_client::StorageListCallback list = nullptr;
        quor::games_client::RpcCallback rpc = nullptr;
        quor::games_client::RequestErrorCallback error = nullptr;
    };

    // Runs `f` on a thread of the client's own and waits for it.
    static void fromClientThread(const std::function<void()>& f) { std::thread(f).join(); }

    void sendMatchData(const char* text) override { note("text:" + std::string(text)); }
    // Only records; the match is not joined until the test calls joined with matchContext. The
    // strings are copied through std::string, so none of the three may be null.
    void joinMatch(const char* host, const char* matchId, const char* authToken,
                   quor::games_client::MatchJoinedCallback joinedCb, quor::games_client::MatchDataCallback dataCb,
                   quor::games_client::MatchPresenceCallback presenceCb,
                   quor::games_client::DisconnectCallback disconnectedCb, quor::games_client::ErrorCallback errorCb,
                   void* context) override {
        const std::lock_guard lock(mutex);
        joinHost = host;
        joinMatchId = matchId;
        joinToken = authToken;
        joined = joinedCb;
        data = dataCb;
        presence = presenceCb;
        disconnected = disconnectedCb;
        error = errorCb;
        matchContext = context;
        calls.push_back("joinMatch");
    }
    // Reports the departure at once, on the caller's own thread. note() has released the mutex by
    // then, so the callback may call back into this client.
    void leaveMatch(quor::games_client::MatchLeftCallback left) override {
        note("leaveMatch");
        if (left)
            left(matchContext);
    }
    std::int64_t getServerTimestamp() override { return serverTime; }
    void runMatchLoop() override { block("runMatchLoop"); }
    // One call ends both loops, hence notify_all. The flag is set under the mutex, so a loop that
    // is just about to wait cannot miss it.
    void disconnect() override {
        {
            const std::lock_guard lock(mutex);
            disconnectedFlag = true;
            calls.push_back("disconnect");
        }
        wake.notify_all();
    }
    // The timeout follows a slash, so text "hi" with timeout 5 is recorded as "text:hi/5".
    void sendMatchDataWithTimeout(const char* text, std::int32_t timeout) override {
        note("text:" + std::string(text) + "/" + std::to_string(timeout));
    }
    void sendMatchDataBytes(const std::uint8_t* bytes, std::int64_t length) override {
        note("bytes:" + join(bytes, length));
    }
    void sendMatchDataBytesWithTimeout(const std::uint8_t* bytes, std::int64_t length, std::uint32_t timeout) override {
        note("bytes:" + join(bytes, length) + "/" + std::to_string(timeout));
    }
    // The request channel has its own context, kept apart from the match's; request callbacks must
    // be given this one.
    void initRequestChannel(const char* host, const char* authToken, void* context) override {
        const std::lock_guard lock(mutex);
        channelHost = host;
        channelToken = authToken;
        requestContext = context;
        calls.push_back("initRequestChannel");
    }
    std::int32_t writeStorageObjects(quor::games_client::List<quor::games_client::StorageWriteObject> objects,
                                     quor::games_client::RequestDoneCallback done,
                                     quor::games_client::RequestErrorCallback errorCb) override {
        // Only the first object is copied, so the list must hold one; a different count shows up
        // in kind.
        Request r = start("write", objects.count);
        const auto& o = objects.items[0];
        r.collection = o.collection;
        r.key = o.key;
        // Copied by length, not as a C string, so a value with zero bytes in it arrives whole. The
        // media metadata and key are handled the same way.
        r.value.assign(reinterpret_cast<const char*>(o.value), o.valueLength);
        r.scope = o.scope;
        r.writePermission = o.writePermission;
        r.dataPolicy = o.dataPolicy;
        // A null reference means a plain value, and the media fields then stay empty.
        if (o.mediaReference) {
            r.hasMedia = true;
            r.mediaUrl = o.mediaReference->url;
            r.mediaMetadata.assign(reinterpret_cast<const char*>(o.mediaReference->metadata),
                                   o.mediaReference->metadataLength);
            r.mediaKey.assign(reinterpret_cast<const char*>(o.mediaReference->key), o.mediaReference->keyLength);
        }
        r.done = done;
        r.error = errorCb;
        return keep(std::move(r));
    }
    std::int32_t deleteStorageObjects(quor::games_client::List<quor::games_client::StorageObjectId> ids,
                                      quor::games_client::RequestDoneCallback done,
                                      quor::games_client::RequestErrorCallback errorCb) override {
        Request r = idRequest("delete", ids);
        r.done = done;
        r.error = errorCb;
        return keep(std::move(r));
    }
    std::int32_t readStorageObjects(quor::games_client::List<quor::games_client::StorageObjectId> ids,
                                    quor::games_client::StorageReadCallback done,
                                    quor::games_client::RequestErrorCallback errorCb) override {
        Request r = idRequest("read", ids);
        r.read = done;
        r.error = errorCb;
        return keep(std::move(r));
    }
    std::int32_t listStorageObjects(const char* collection, const char* cursor, std::int32_t limit,
                                    quor::games_client::StorageScope scope,
                                    quor::games_client::StorageListCallback done,
                                    quor::games_client::RequestErrorCallback errorCb) override {
        // A listing passes no list of objects, so the count is fixed at 1 to leave kind unmarked.
        Request r = start("list", 1);
        r.collection = collection;
        r.cursor = cursor;
        r.limit = limit;
        r.scope = scope;
        r.list = done;
        r.error = errorCb;
        return keep(std::move(r));
    }
    void runRequestLoop() override { block("runRequestLoop"); }
    void reserved() override { note("reserved"); }
    std::int32_t rpc(const quor::games_client::RpcRequest& request, quor::games_client::RpcCallback done,
                     quor::games_client::RequestErrorCallback errorCb) override {
        Request r = start("rpc", 1);
        r.key = request.id;
        r.value.assign(reinterpret_cast<const char*>(request.payload), request.payloadLength);
        // Kept beside the payload so that a test can tell no payload from an empty one.
        r.hasPayload = request.hasPayload;
        r.rpc = done;
        r.error = errorCb;
        return keep(std::move(r));
    }

    // Returns the calls since the last take, in the order they came; calls made from different
    // threads are interleaved as they happened.
    std::vector<std::string> takeCalls() {
        const std::lock_guard lock(mutex);
        auto out = std::move(calls);
        calls.clear();
        return out;
    }
    // A loop counts from its start until it returns, so one that loopsEnding() reports is included
    // here too.
    int loopsRunning() {
        const std::lock_guard lock(mutex);
        return running;
    }
    // Loops woken by the disconnect that have not returned yet.
    int loopsEnding() {
        const std::lock_guard lock(mutex);
        return ending;
    }

    std::mutex mutex;
    // Waited on together with mutex; disconnect() is what signals it.
    std::condition_variable wake;
    std::vector<std::string> calls;
    std::vector<Request> requests;
    std::string joinHost, joinMatchId, joinToken, channelHost, channelToken;
    // These stay null until joinMatch stores the session's callbacks, so a test must let the
    // session join before it calls one.
    quor::games_client::MatchJoinedCallback joined = nullptr;
    quor::games_client::MatchDataCallback data = nullptr;
    quor::games_client::MatchPresenceCallback presence = nullptr;
    quor::games_client::DisconnectCallback disconnected = nullptr;
    quor::games_client::ErrorCallback error = nullptr;
    void* matchContext = nullptr;
    void* requestContext = nullptr;
    std::int64_t serverTime = 1234;
    // Every request gets this id when set.
    std::int32_t fixedId = 0;
    // Does not advance while fixedId is in use, so counting resumes where it stopped.
    std::int32_t nextId = 1;
    // When set, a loop woken by the disconnect returns only once it is ready.
    std::shared_future<void> loopEnd;

private:
    // Takes the mutex itself, so it must not be called with the mutex already held.
    void note(std::string call) {
        const std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }
    // Records the loop, counts it as running and sleeps until the disconnect. With loopEnd set, it
    // then stays in the ending state until the test lets it go, which shows how a session copes
    // with a loop that is slow to finish.
    void block(const char* loop) {
        std::unique_lock lock(mutex);
        calls.push_back(loop);
        ++running;
        // The predicate covers spurious wakeups, and also a loop that starts after the disconnect,
        // which returns without waiting.
        wake.wait(lock, [this] { return disconnectedFlag; });
        if (loopEnd.valid()) {
            ++ending;
            // Each loop waits on its own copy of the shared future. The mutex is released for the
            // wait, or the test could not call loopsEnding() and the other loop could not wake; it
            // is taken again before the counters change.
            const auto end = loopEnd;
            lock.unlock();
            end.wait();
            lock.lock();
            --ending;
        }
        --running;
    }
    // Writes {9, 10} as "9,10" and a length of 0 as an empty text.
    static std::string join(const std::uint8_t* bytes, std::int64_t length) {
        std::string out;
        for (std::int64_t i = 0; i < length; ++i)
            out += (i ? "," : "") + std::to_string(bytes[i]);
        return out;
    }
    // A count other than 1 is made visible in the name: three objects give "write(count 3)", so a
    // comparison with "write" fails.
    Request start(const char* kind, std::int32_t count) {
        Request r;
        r.kind = kind;
        if (count != 1)
            r.kind += "(count " + std::to_string(count) + ")";
        return r;
    }
    // Shared by delete and read. It copies the first id only, so the list must not be empty.
    Request idRequest(const char* kind, quor::games_client::List<quor::games_client::StorageObjectId> ids) {
        Request r = start(kind, ids.count);
        r.collection = ids.items[0].collection;
        r.key = ids.items[0].key;
        r.scope = ids.items[0].scope;
        return r;
    }
    // Gives the request its id and stores it in one locked step, so the stored id and the returned
    // one agree. Without fixedId the ids run 1, 2, 3; with fixedId 7 every request gets 7, and 0
    // means not set.
    std::int32_t keep(Request r) {
        const std::lock_guard lock(mutex);
        r.id = fixedId ? fixedId : nextId++;
        requests.push_back(std::move(r));
        return requests.back().id;
    }

    // Never reset, so a client that has been disconnected cannot block a loop again.
    bool disconnectedFlag = false;
    int running = 0;
    int ending = 0;
};

}  // namespace BV::Diorel::Testing

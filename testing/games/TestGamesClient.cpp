/*
 * Plays the client side of a games service over two framed TLS connections to a loopback port, one
 * for match traffic and one for storage and RPC requests. runMatchLoop and runRequestLoop open
 * them, send an opening frame and pass incoming frames to onMatchFrame and onRequestFrame, which
 * call the caller's callbacks. joinMatch and initRequestChannel only store what the loops need, so
 * they must come before them. Frames sent before a connection is open wait in its link. mutex_
 * guards the links, the callbacks and the pending requests, and is released before a callback
 * runs.
 */
#include "testing/games/TestGamesClient.h"

#include <unistd.h>

#include <utility>
#include <vector>

#include "games/games_client.pb.h"
#include "testing/games/internal/FrameChannel.h"

namespace QuorTesting {

namespace gc = quor::games_client;
using GamesFrames::FrameChannel;

namespace {
constexpr int CONNECT_TIMEOUT_MS = 5000;
// "ConnectionError" to sessions.
constexpr std::int32_t CONNECTION_CLOSED = -1;

// The records hold pointers to the strings inside `from`, so the message must outlive this object.
struct Presences {
    explicit Presences(const google::protobuf::RepeatedPtrField<quor::games::Presence>& from) {
        for (const auto& p : from)
            items.push_back({p.user_id().c_str(), p.session_id().c_str(), p.username().c_str()});
    }
    std::vector<gc::Presence> items;
};

// Records pointing into `from`, valid while it lives.
struct Objects {
    explicit Objects(const quor::games::StorageObjects& from) {
        // `reference` points at elements of `media`. Reserving room for one per object keeps
        // push_back from reallocating, which would leave the pointers already stored in `items`
        // dangling.
        media.reserve(static_cast<std::size_t>(from.objects_size()));
        for (const auto& o : from.objects()) {
            // Stays null for an object without media, which is how the receiver tells the two
            // cases apart.
            const gc::StorageMediaReference* reference = nullptr;
            if (o.has_media_reference()) {
                const auto& m = o.media_reference();
                media.push_back({m.url().c_str(), reinterpret_cast<const std::uint8_t*>(m.metadata().data()),
                                 m.metadata().size(), reinterpret_cast<const std::uint8_t*>(m.key().data()),
                                 m.key().size()});
                reference = &media.back();
            }
            items.push_back({o.collection().c_str(), o.key().c_str(),
                             reinterpret_cast<const std::uint8_t*>(o.value().data()), o.value().size(),
                             o.user_id().c_str(), o.version().c_str(), reference});
        }
    }
    std::vector<gc::StorageMediaReference> media;
    std::vector<gc::StorageObject> items;
};

// Turns a null C string into an empty one, since building a std::string from null is undefined.
std::string text(const char* s) { return s ? s : ""; }

void fillIds(google::protobuf::RepeatedPtrField<quor::games::StorageObjectId>* out, gc::List<gc::StorageObjectId> ids) {
    for (std::int32_t i = 0; i < ids.count; ++i) {
        auto* id = out->Add();
        id->set_collection(text(ids.items[i].collection));
        id->set_key(text(ids.items[i].key));
        id->set_scope(ids.items[i].scope);
    }
}
}  // namespace

TestGamesClient::TestGamesClient(GamesServerEndpoint endpoint) : endpoint_(std::move(endpoint)) {}

TestGamesClient::~TestGamesClient() = default;

// Opens no connection. The id and token are copied, so the caller's strings may go after the call,
// but `context` is kept as a bare pointer and must stay valid for as long as callbacks can run.
void TestGamesClient::joinMatch(const char*, const char* matchId, const char* authToken, gc::MatchJoinedCallback joined,
                                gc::MatchDataCallback data, gc::MatchPresenceCallback presence,
                                gc::DisconnectCallback disconnected, gc::ErrorCallback error, void* context) {
    const std::lock_guard lock(mutex_);
    matchId_ = text(matchId);
    matchToken_ = text(authToken);
    joined_ = joined;
    data_ = data;
    presence_ = presence;
    disconnectedCallback_ = disconnected;
    error_ = error;
    matchContext_ = context;
}

void TestGamesClient::initRequestChannel(const char*, const char* authToken, void* context) {
    const std::lock_guard lock(mutex_);
    channelToken_ = text(authToken);
    requestContext_ = context;
}

// Hands the frame to the open channel, or keeps it serialised until open() sends it. Once
// MAX_OUTBOX frames are waiting, a further one is dropped and the caller is not told.
void TestGamesClient::post(Link& link, const quor::games::Frame& frame) {
    // Under mutex_.
    if (link.channel) {
        link.channel->post(frame);
    } else if (link.waiting.size() < GamesFrames::MAX_OUTBOX) {
        link.waiting.push_back(frame.SerializeAsString());
    }
}

// Null data or a length of zero or less sends a message with empty data. The frame is built before
// the lock is taken, so mutex_ is held only for the hand-over.
void TestGamesClient::sendMatch(std::int64_t opCode, const std::uint8_t* data, std::int64_t length) {
    quor::games::Frame frame;
    auto* message = frame.mutable_match_data();
    message->set_op_code(opCode);
    if (data && length > 0)
        message->set_data(data, static_cast<std::size_t>(length));
    const std::lock_guard lock(mutex_);
    post(match_, frame);
}

void TestGamesClient::sendMatchData(const char* text) {
    const std::string s = text ? text : "";
    // Text goes out with op code 1 and bytes with op code 2. The variants with a timeout ignore it
    // and send in the same way.
    sendMatch(1, reinterpret_cast<const std::uint8_t*>(s.data()), static_cast<std::int64_t>(s.size()));
}
void TestGamesClient::sendMatchDataWithTimeout(const char* text, std::int32_t) { sendMatchData(text); }
void TestGamesClient::sendMatchDataBytes(const std::uint8_t* data, std::int64_t length) { sendMatch(2, data, length); }
void TestGamesClient::sendMatchDataBytesWithTimeout(const std::uint8_t* data, std::int64_t length, std::uint32_t) {
    sendMatch(2, data, length);
}

void TestGamesClient::leaveMatch(gc::MatchLeftCallback left) {
    quor::games::Frame frame;
    frame.mutable_leave_match();
    const std::lock_guard lock(mutex_);
    // Stored before the frame is posted and under the same lock, so the answer cannot be handled
    // while left_ is still unset.
    left_ = left;
    post(match_, frame);
}

// Setting the flag makes a loop that has not started return at once, makes open() give up a
// connection still being made, and keeps runMatchLoop from reporting the end as a disconnect. The
// local copies keep both channels alive while they are closed without mutex_ held, even if a loop
// resets its link meanwhile.
void TestGamesClient::disconnect() {
    std::shared_ptr<FrameChannel> match, requests;
    {
        const std::lock_guard lock(mutex_);
        disconnected_ = true;
        match = match_.channel;
        requests = requests_.channel;
    }
    if (match)
        match->close();
    if (requests)
        requests->close();
}

// Connects, shakes hands and sends `opening`, then publishes the channel in `link`; null means
// that a step failed or that disconnect() came first. The slow steps run without mutex_, so
// senders can go on queueing frames meanwhile.
std::shared_ptr<FrameChannel> TestGamesClient::open(Link& link, const quor::games::Frame& opening) {
    const int fd = GamesFrames::connectLoopback(endpoint_.port, CONNECT_TIMEOUT_MS);
    if (fd < 0)
        return nullptr;
    SSL_CTX* context = GamesFrames::makeClientContext(endpoint_.caPem);
    SSL* ssl = GamesFrames::handshakeClient(context, fd, CONNECT_TIMEOUT_MS);
    // An SSL object holds its own reference to its context, so the one taken here can be dropped
    // whether or not the handshake succeeded.
    SSL_CTX_free(context);
    if (!ssl) {
        ::close(fd);
        return nullptr;
    }
    auto channel = std::make_shared<FrameChannel>(fd, ssl);
    // Written while the channel is still unknown to post(), so no other frame can go out ahead of
    // the opening one.
    if (!channel->writeNow(opening))
        return nullptr;
    const std::lock_guard lock(mutex_);
    // disconnect() may have run during the handshake, when the link had no channel for it to
    // close. Checking under the lock that also publishes the channel leaves no gap between the
    // two.
    if (disconnected_)
        return nullptr;
    link.channel = channel;
    // The lock is held until the queue is empty, so frames sent from now on line up behind the
    // waiting ones and the order of sending is kept.
    for (const auto& waiting : link.waiting) {
        quor::games::Frame frame;
        frame.ParseFromString(waiting);
        channel->post(frame);
    }
    link.waiting.clear();
    return channel;
}

// Runs the match connection from opening to end, then reports how it ended. The caller's thread is
// held for that whole time.
void TestGamesClient::runMatchLoop() {
    quor::games::Frame opening;
    {
        const std::lock_guard lock(mutex_);
        if (disconnected_)
            return;
        opening.mutable_join_match()->set_match_id(matchId_);
        opening.mutable_join_match()->set_auth_token(matchToken_);
    }
    const auto channel = open(match_, opening);
    GamesFrames::End end = GamesFrames::End::PeerClosed;
    if (channel)
        end = channel->run([this](const quor::games::Frame& frame) { onMatchFrame(frame); });
    gc::DisconnectCallback disconnected = nullptr;
    gc::MatchLeftCallback left = nullptr;
    void* context = nullptr;
    {
        const std::lock_guard lock(mutex_);
        // With the channel gone, post() queues match frames again instead of handing them to a
        // closed connection.
        match_.channel.reset();
        if (!disconnected_)
            disconnected = disconnectedCallback_;
        // A leave still waiting for its answer is completed here. Whichever side takes left_ first
        // leaves null behind, so the callback runs once, either here or in onMatchFrame.
        left = std::exchange(left_, nullptr);
        context = matchContext_;
    }
    if (left)
        left(context);
    // Null after disconnect(), so a caller that ended the connection itself gets no disconnect
    // callback.
    if (!disconnected)
        return;
    // A protocol error takes precedence over a code the server sent. For example, a disconnect
    // frame with code 4000 followed by a normal close reports 4000 with its reason, and without
    // such a frame closeCode_ is zero and 1006 is reported.
    if (end == GamesFrames::End::ProtocolError) {
        disconnected(context, {1002, "protocol error"});
    } else if (closeCode_) {
        disconnected(context, {closeCode_, closeReason_.c_str()});
    } else {
        disconnected(context, {1006, channel ? "connection lost" : "could not connect"});
    }
}

// Copies the callbacks under the lock and calls them after releasing it, so a callback may itself
// use methods that take mutex_, such as sendMatchData or leaveMatch.
void TestGamesClient::onMatchFrame(const quor::games::Frame& frame) {
    void* context = nullptr;
    gc::MatchJoinedCallback joined = nullptr;
    gc::MatchDataCallback data = nullptr;
    gc::MatchPresenceCallback presence = nullptr;
    gc::ErrorCallback error = nullptr;
    gc::MatchLeftCallback left = nullptr;
    {
        const std::lock_guard lock(mutex_);
        context = matchContext_;
        joined = joined_;
        data = data_;
        presence = presence_;
        error = error_;
        if (frame.has_match_left())
            left = std::exchange(left_, nullptr);
    }
    switch (frame.kind_case()) {
        case quor::games::Frame::kMatch: {
            const auto& m = frame.match();
            // Stored before the joined callback, which can therefore already read the new server
            // time.
            serverTime_.store(m.server_time_msecs());
            // The pointers given to the callback lead into `frame` and this local, so the receiver
            // must copy whatever it wants to keep after returning.
            const Presences presences(m.presences());
            if (joined)
                joined(context, {m.match_id().c_str(), m.self_user_id().c_str(), presences.items.data(),
                                 static_cast<std::int32_t>(presences.items.size())});
            break;
        }
        case quor::games::Frame::kMatchData: {
            const auto& d = frame.match_data();
            if (data)
                data(context, {d.op_code(), reinterpret_cast<const std::uint8_t*>(d.data().data()),
                               d.sender_user_id().c_str(), static_cast<std::int64_t>(d.data().size())});
            break;
        }
        case quor::games::Frame::kPresence: {
            const Presences joins(frame.presence().joins());
            const Presences leaves(frame.presence().leaves());
            if (presence)
                presence(context, {joins.items.data(), static_cast<std::int32_t>(joins.items.size()),
                                   leaves.items.data(), static_cast<std::int32_t>(leaves.items.size())});
            break;
        }
        case quor::games::Frame::kError:
            if (error)
                error(context, {frame.error().code(), frame.error().message().c_str()});
            break;
        case quor::games::Frame::kDisconnect:
            // Only noted here; runMatchLoop passes the code and reason on once the connection has
            // ended.
            closeCode_ = static_cast<std::uint16_t>(frame.disconnect().code());
            closeReason_ = frame.disconnect().reason();
            break;
        case quor::games::Frame::kMatchLeft:
            if (left)
                left(context);
            break;
        default: break;
    }
    // Counted after the callback has returned, and for frames of an unknown kind too, so a higher
    // count means that the frame's handling is finished.
    ++matchFrames_;
}

// Numbers the request, records its callbacks and posts it under one lock, so an answer always
// finds its entry and ids follow the order of sending. With nextId_ at 7, the frame carries 7,
// pending_[7] is filled and the next request gets 8. With the loop on another thread, a callback
// can run before the caller has received the id.
std::int32_t TestGamesClient::request(quor::games::Frame& frame, Pending pending) {
    const std::lock_guard lock(mutex_);
    const std::int32_t id = nextId_++;
    frame.mutable_request()->set_request_id(id);
    pending_[id] = pending;
    post(requests_, frame);
    return id;
}

std::int32_t TestGamesClient::writeStorageObjects(gc::List<gc::StorageWriteObject> objects,
                                                  gc::RequestDoneCallback done, gc::RequestErrorCallback error) {
    quor::games::Frame frame;
    auto* write = frame.mutable_request()->mutable_write();
    for (std::int32_t i = 0; i < objects.count; ++i) {
        const auto& o = objects.items[i];
        auto* out = write->add_objects();
        out->set_collection(text(o.collection));
        out->set_key(text(o.key));
        if (o.value)
            out->set_value(o.value, o.valueLength);
        out->set_scope(o.scope);
        out->set_write_permission(o.writePermission);
        out->set_data_policy(text(o.dataPolicy));
        if (const auto* m = o.mediaReference) {
            auto* media = out->mutable_media_reference();
            media->set_url(text(m->url));
            if (m->metadata)
                media->set_metadata(m->metadata, m->metadataLength);
            if (m->key)
                media->set_key(m->key, m->keyLength);
        }
    }
    // Which callback is set decides which kind of answer reaches the caller; those left out stay
    // empty and onRequestFrame skips them.
    return request(frame, {.done = done, .error = error});
}

std::int32_t TestGamesClient::deleteStorageObjects(gc::List<gc::StorageObjectId> ids, gc::RequestDoneCallback done,
                                                   gc::RequestErrorCallback error) {
    quor::games::Frame frame;
    fillIds(frame.mutable_request()->mutable_delete_()->mutable_ids(), ids);
    return request(frame, {.done = done, .error = error});
}

std::int32_t TestGamesClient::readStorageObjects(gc::List<gc::StorageObjectId> ids, gc::StorageReadCallback done,
                                                 gc::RequestErrorCallback error) {
    quor::games::Frame frame;
    fillIds(frame.mutable_request()->mutable_read()->mutable_ids(), ids);
    return request(frame, {.read = done, .error = error});
}

std::int32_t TestGamesClient::listStorageObjects(const char* collection, const char* cursor, std::int32_t limit,
                                                 gc::StorageScope scope, gc::StorageListCallback done,
                                                 gc::RequestErrorCallback error) {
    quor::games::Frame frame;
    auto* list = frame.mutable_request()->mutable_list();
    list->set_collection(text(collection));
    list->set_cursor(text(cursor));
    list->set_limit(limit);
    list->set_scope(scope);
    return request(frame, {.list = done, .error = error});
}

std::int32_t TestGamesClient::rpc(const gc::RpcRequest& call, gc::RpcCallback done, gc::RequestErrorCallback error) {
    quor::games::Frame frame;
    auto* rpc = frame.mutable_request()->mutable_rpc();
    rpc->set_id(text(call.id));
    if (call.payload)
        rpc->set_payload(call.payload, call.payloadLength);
    // Sent separately because the payload field alone cannot tell an absent payload from an empty
    // one.
    rpc->set_has_payload(call.hasPayload != 0);
    return request(frame, {.rpc = done, .error = error});
}

void TestGamesClient::runRequestLoop() {
    quor::games::Frame opening;
    {
        const std::lock_guard lock(mutex_);
        if (disconnected_)
            return;
        opening.mutable_open_channel()->set_auth_token(channelToken_);
    }
    if (const auto channel = open(requests_, opening))
        channel->run([this](const quor::games::Frame& frame) { onRequestFrame(frame); });
    // Reached after a failed connection as well as after a finished one, so requests queued for a
    // channel that never opened are also answered with an error.
    std::map<std::int32_t, Pending> unanswered;
    void* context = nullptr;
    {
        const std::lock_guard lock(mutex_);
        requests_.channel.reset();
        // Taking the whole map lets the callbacks run without the lock, and a request made from
        // one of them enters the new pending_ rather than the map being walked.
        unanswered.swap(pending_);
        context = requestContext_;
    }
    for (const auto& [id, pending] : unanswered)
        if (pending.error)
            pending.error(context, id, {CONNECTION_CLOSED, "connection closed"});
}

// Matches an answer to its request by id. The entry is erased before the callback runs, so a
// second answer with the same id, like one with an unknown id, finds nothing and is ignored.
void TestGamesClient::onRequestFrame(const quor::games::Frame& frame) {
    if (!frame.has_answer())
        return;
    const auto& answer = frame.answer();
    Pending pending;
    void* context = nullptr;
    {
        const std::lock_guard lock(mutex_);
        const auto found = pending_.find(answer.request_id());
        if (found == pending_.end())
            return;
        pending = found->second;
        pending_.erase(found);
        context = requestContext_;
    }
    const std::int32_t id = answer.request_id();
    switch (answer.kind_case()) {
        case quor::games::Answer::kDone:
            if (pending.done)
                pending.done(context, id);
            break;
        case quor::games::Answer::kObjects: {
            // Reads and lists share this kind of answer, and the callback that was set tells them
            // apart; only a list is also given the cursor. The records point into `frame` and are
            // valid only during the call.
            const Objects objects(answer.objects());
            const gc::StorageObjects records{objects.items.data(), static_cast<std::int32_t>(objects.items.size())};
            if (pending.read)
                pending.read(context, id, records);
            else if (pending.list)
                pending.list(context, id, records, answer.objects().cursor().c_str());
            break;
        }
        case quor::games::Answer::kRpc: {
            const auto& r = answer.rpc();
            if (pending.rpc)
                pending.rpc(context, id,
                            {r.id().c_str(), reinterpret_cast<const std::uint8_t*>(r.payload().data()),
                             r.payload().size(), r.has_payload() ? 1 : 0});
            break;
        }
        case quor::games::Answer::kError:
            if (pending.error)
                pending.error(context, id, {answer.error().code(), answer.error().message().c_str()});
            break;
        default:
            // An answer of an unknown or unset kind still ends the request, with the same code as
            // a closed connection but its own message.
            if (pending.error)
                pending.error(context, id, {CONNECTION_CLOSED, "unexpected answer"});
            break;
    }
}

}  // namespace QuorTesting

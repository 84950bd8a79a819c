/*
 * Carries one session from HTTP authentication through a joined match to leaving, and brings every
 * outside event onto the processing thread. Launch and token answers, client callbacks and errors
 * arrive as static functions or lambdas that copy their data and queue a task on the shared
 * anchor; flushPendingTasks later runs those tasks, and they call the script. The forward path is
 * authenticate, joinAppInstance, handleAuthTokenResponse, onAuthenticated, joinMatch and, once the
 * client reports the match, onMatchJoined. The anchor holds the state, queue and client, so HTTP
 * handlers and loop threads can use it without keeping the session alive. Leaving sets the state
 * first, then disconnects the client, then waits for its loops.
 */
#include "Src/Diorel/Features/Multiplayer/MultiplayerSession.h"

#include <utility>
#include <vector>

#include "Src/Common/CryptographyDelegate.h"
#include "Src/Common/DelegateSet.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/SafeCallbackHolder.h"
#include "Src/Common/UriDelegate.h"
#include "Src/Diorel/Core/Events/TypedJSStateCallback.h"
#include "Src/Diorel/Features/Multiplayer/GamesPlatform.h"
#include "Src/Diorel/Features/Multiplayer/MultiplayerSessionOptions.h"
#include "Src/Diorel/Features/Multiplayer/UnaryRequestRegistry.h"
#include "Src/Diorel/Features/Multiplayer/internal/SessionAnchor.h"
#include "Src/Diorel/Infrastructure/AnalyticsSystem.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Core/Asset.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Duk/Glue/TypedArray.h"
#include "brandel/brandel-service/app-instances.pb.h"

namespace BV::Diorel::Infrastructure {

namespace games = quor::games_client;

namespace {
constexpr const char* PLACEHOLDER_STORAGE_KEY = "0123456789abcdef";
// A drawn key has the same length as the placeholder, which is 16 characters.
constexpr std::size_t STORAGE_KEY_BYTES = 16;

// The arguments are taken by const reference and the callback is tested on each call, so callers
// need no null check of their own, also after shutdown has cleared the callbacks.
template <typename Callback, typename... Args>
void callIfSet(const Callback& callback, const Args&... args) {
    if (callback)
        (*callback)(args...);
}

// Turns a C string from the client into an owned copy, with null read as empty. The copy matters
// because the tasks that use it run at a later flush, after the client's callback has returned.
std::string text(const char* value) { return value ? std::string(value) : std::string(); }

// Both ends are included: 200, 204 and 299 succeed, while 302 and 404 count as failures.
bool succeeded(uint32_t status) { return status >= 200 && status <= 299; }

// Copies the body so that it can travel in a queued task after the response is gone. The explicit
// size keeps zero bytes inside a protobuf message; a null buffer gives an empty string.
std::string payloadBytes(const UriResponse& response) {
    const auto [data, size] = response.payload.getDataBuffer();
    return data ? std::string(data, size) : std::string();
}

// Runs inside the constructor's initialiser list, so its exception means that no session comes
// into being. Missing lens, missing delegates and an expired cryptography delegate all end in the
// same exception.
std::string drawStorageKey(Scene* scene) {
    if (!scene)
        return PLACEHOLDER_STORAGE_KEY;
    const auto& lens = servicesOf(scene)->getLensContext();
    std::shared_ptr<CryptographyDelegate> crypto;
    if (lens && lens->delegates)
        crypto = lens->delegates->getCryptographyDelegate().lock();
    if (!crypto)
        throw Exception("Crypto delegate is not set");
    return crypto->secureRandomBytes(STORAGE_KEY_BYTES);
}
}  // namespace

// Members are initialised in the order the class declares them, not in the order written here. The
// anchor comes after the client and reads the member gamesClient_, because the parameter of nearly
// the same name has been moved from by then. Null options are replaced by a default object, so the
// tasks can read the callbacks without a check.
MultiplayerSession::MultiplayerSession(Scene* scene, std::weak_ptr<UriDelegate> uriDelegate,
                                       std::shared_ptr<games::IGamesClient> gamesClient,
                                       std::shared_ptr<BaseMultiplayerSessionOptions> options,
                                       SessionCallback onSessionCreated,
                                       std::shared_ptr<UnaryRequestRegistry> requestRegistry)
    : scene_(scene),
      uriDelegate_(std::move(uriDelegate)),
      gamesClient_(std::move(gamesClient)),
      options_(options ? std::move(options) : std::make_shared<BaseMultiplayerSessionOptions>()),
      callbackHolder_(std::make_shared<SafeCallbackHolder>()),
      sessionCreatedCallback_(std::move(onSessionCreated)),
      requestRegistry_(requestRegistry ? std::move(requestRegistry) : std::make_shared<UnaryRequestRegistry>()),
      storageKey_(drawStorageKey(scene)),
      anchor_(std::make_shared<SessionAnchor>(gamesClient_)) {
    sendAnalytics("DAV_multiplayer_session_start", "true");
}

// A session that was never left explicitly goes through the full leave here, so the client is
// disconnected before its members are destroyed.
MultiplayerSession::~MultiplayerSession() {
    if (!hasLeft())
        leaveSteps();
    // Does nothing after a regular leave, which has already joined both threads. Destroying a
    // std::thread that is still joinable would terminate the process.
    joinLoops();
}

void MultiplayerSession::joinLoops() {
    // The client's loops return once it is disconnected; none may outlive the session,
    // or it could still be in the client while the process exits. Sessions end on the
    // processing thread; a loop's own thread cannot wait for itself.
    for (std::thread* loop : {&requestThread_, &matchThread_}) {
        // A thread that was never started, or was already joined or detached, is skipped, which
        // makes repeated calls harmless.
        if (!loop->joinable())
            continue;
        if (loop->get_id() == std::this_thread::get_id())
            loop->detach();
        else
            loop->join();
    }
}

// The raw pointer given to the client is the anchor's, not the session's: a client callback can
// reach the queue but no session member except through a queued task.
void* MultiplayerSession::context() const { return anchor_.get(); }

bool MultiplayerSession::hasLeft() const { return getConnectionState() == ConnectionState::LEFT; }

int32_t MultiplayerSession::getConnectionState() const { return anchor_->state.load(); }

// Does nothing without a scene or when the scene has no analytics system, so callers report
// unconditionally.
void MultiplayerSession::sendAnalytics(const std::string& name, const std::string& value) const {
    if (!scene_)
        return;
    if (auto* analytics = servicesOf(scene_)->getSystem<Infrastructure::AnalyticsSystem>())
        analytics->setEventValue(name, value);
}

// Starts the HTTP part, which only direct options need; with other options nothing is sent and the
// state stays as it is. A known app instance goes straight to the token request. Otherwise an
// instance is launched for the experience first, and its id arrives in handleLaunchResponse.
void MultiplayerSession::authenticate() {
    if (hasLeft())
        return;
    const auto* direct = dynamic_cast<const DirectMultiplayerSessionOptions*>(options_.get());
    if (!direct)
        return;
    anchor_->state = ConnectionState::AUTHENTICATING;
    if (!direct->getAppInstanceId().empty()) {
        joinAppInstance(direct->getAppInstanceId());
        return;
    }
    brandel::LaunchAppInstanceRequest launch;
    launch.set_app_id(direct->getExperienceId());
    // The same session id becomes the match id in joinAppInstance, so lenses with equal session
    // ids ask for the same shared scope and the same match.
    launch.mutable_app_instance_scope()->set_shared_id(direct->getSessionId());
    // The answer is handed to the processing thread as it is; nothing else runs on the
    // host's response thread.
    std::weak_ptr<SessionAnchor> anchor = anchor_;
    // The handler holds the anchor weakly: an answer that arrives after the session and its loops
    // are gone finds no anchor and is dropped, and a pending request does not prolong the anchor's
    // life.
    auto handler = callbackHolder_->makeSafeCallback([anchor](UriResponse&& response) {
        auto shared = anchor.lock();
        if (!shared)
            return;
        shared->queue([status = response.code, body = payloadBytes(response)](const SessionPtr& session) {
            session->handleLaunchResponse(status, body);
        });
    });
    auto request = std::make_shared<UriRequest>(GamesPlatform::launchUrl(), GamesPlatform::METHOD,
                                                UriData::fromProtobufMessage(launch), 0, std::move(handler));
    auto delegate = uriDelegate_.lock();
    if (!delegate) {
        BV_LOG_ERROR("[MS] Could not retrieve UriDelegate when attempting to send app instance launch request\n");
        return;
    }
    sendAnalytics("DAV_multiplayer_session_auth_start", "true");
    BV_LOG_INFO("[MS] Sending app instance launch request\n");
    delegate->performRequest(request);
}

// Runs as a queued task. A status of 404, for example, reaches the script's error callback as
// "HttpRequestFailed" with the message below, and the sequence stops there.
void MultiplayerSession::handleLaunchResponse(uint32_t status, const std::string& body) {
    if (!succeeded(status)) {
        BV_LOG_ERROR("[MS] Launch app instance response failed with status code %i\n", static_cast<int>(status));
        reportError(1, "Launch app instance response failed");
        return;
    }
    BV_LOG_INFO("[MS] Launch app instance response received\n");
    // An answer that does not parse reads as empty: the token request then names no instance and the host's answer
    // to it tells the script.
    brandel::LaunchAppInstanceResponse response;
    (void)response.ParseFromString(body);
    joinAppInstance(response.launched_chat_dock_entry().app_instance().id());
}

// Second HTTP step, reached directly from authenticate or after a launch. Checking the state again
// covers a script that left while the launch request was under way.
void MultiplayerSession::joinAppInstance(const std::string& appInstanceId) {
    if (hasLeft())
        return;
    // A host set in the options takes precedence; an empty one selects the platform's default
    // server.
    const std::string host =
        options_ && !options_->getHost().empty() ? options_->getHost() : GamesPlatform::defaultServerAddress();
    brandel::GetAppInstanceAuthTokenRequest tokenRequest;
    tokenRequest.set_app_instance_id(appInstanceId);
    std::weak_ptr<SessionAnchor> anchor = anchor_;
    const std::string matchId = options_ ? options_->getSessionId() : std::string();
    if (!callbackHolder_)
        return;
    // Host and match id travel through the handler and the tasks by value, so the join uses the
    // values read when the request was made, even if the options change meanwhile.
    auto handler = callbackHolder_->makeSafeCallback([anchor, host, matchId](UriResponse&& response) {
        auto shared = anchor.lock();
        if (!shared)
            return;
        shared->queue(
            [status = response.code, body = payloadBytes(response), host, matchId](const SessionPtr& session) {
                session->handleAuthTokenResponse(status, body, host, matchId);
            });
    });
    auto request = std::make_shared<UriRequest>(GamesPlatform::authTokenUrl(), GamesPlatform::METHOD,
                                                UriData::fromProtobufMessage(tokenRequest), 0, std::move(handler));
    auto delegate = uriDelegate_.lock();
    if (!delegate) {
        BV_LOG_ERROR("[MS] Could not retrieve UriDelegate when attempting to authenticate\n");
        return;
    }
    BV_LOG_INFO("[MS] Authenticating\n");
    delegate->performRequest(request);
}

// Last HTTP step, also run as a queued task. A failure takes the same route to the script as a
// failed launch.
void MultiplayerSession::handleAuthTokenResponse(uint32_t status, const std::string& body, const std::string& host,
                                                 const std::string& matchId) {
    if (!succeeded(status)) {
        BV_LOG_ERROR("[MS] Authentication failed with status code %i\n", static_cast<int>(status));
        reportError(1, "Authentication failed");
        return;
    }
    BV_LOG_INFO("[MS] Authenticated\n");
    // As with the launch answer, the games server judges a missing token.
    brandel::GetAppInstanceAuthTokenResponse response;
    (void)response.ParseFromString(body);
    // The join is queued as a task of its own. As this code already runs within a flush, and a
    // flush continues until the queue is empty, onAuthenticated normally still runs in the same
    // frame.
    queueTask_(context(), [host, token = response.auth_token(), matchId](const SessionPtr& session) {
        session->onAuthenticated(host, token, matchId);
    });
}

void MultiplayerSession::onAuthenticated(const std::string& host, const std::string& authToken,
                                         const std::string& matchId) {
    // Reported before the state check, so a successful authentication is counted even if the
    // session has left in the meantime.
    sendAnalytics("DAV_multiplayer_session_auth_success", "true");
    if (hasLeft())
        return;
    // The script receives the session before the match is joined, so this callback precedes the
    // connected callback and any match event.
    callIfSet(sessionCreatedCallback_, shared_from_this());
    joinMatch(host, authToken, matchId);
}

// Joins at most once per session. The flag is set before the client is called and never reset, so
// a second call cannot assign to a std::thread that is still running, which would terminate the
// process.
void MultiplayerSession::joinMatch(const std::string& host, const std::string& authToken, const std::string& matchId) {
    if (joinedMatch_)
        return;
    joinedMatch_ = true;
    sendAnalytics("DAV_multiplayer_session_join_match_start", "true");
    gamesClient_->joinMatch(host.c_str(), matchId.c_str(), authToken.c_str(), &joinMatchCallback_, &matchDataCallback_,
                            &matchPresenceCallback_, &disconnectCallback_, &errorCallback_, context());
    gamesClient_->initRequestChannel(host.c_str(), authToken.c_str(), context());
    // Each loop thread holds the anchor (and so the client), never the session.
    const auto runLoop = [](std::shared_ptr<SessionAnchor> anchor, bool match) {
        // A thread that first gets to run after the session has left returns without entering the
        // client's loop.
        if (anchor->state.load() == ConnectionState::LEFT)
            return;
        if (match)
            anchor->client->runMatchLoop();
        else
            anchor->client->runRequestLoop();
    };
    matchThread_ = std::thread(runLoop, anchor_, true);
    requestThread_ = std::thread(runLoop, anchor_, false);
}

// The crossing point from the client's threads to the processing thread: the client callbacks
// touch session members and script only inside the tasks they pass here.
void MultiplayerSession::queueTask_(void* context, const Task& task) { SessionAnchor::of(context).queue(task); }

// Sends the session's own errors through the client's error callback, so they are logged, counted
// and queued like the client's. The pointer to the message need only last for this call, since
// errorCallback_ copies the text.
void MultiplayerSession::reportError(int32_t code, const std::string& message) {
    const games::Error error{code, message.c_str()};
    errorCallback_(context(), error);
}

void MultiplayerSession::joinMatchCallback_(void* context, const games::Match& match) {
    BV_LOG_INFO("[MS] Joined match\n");
    std::vector<std::string> presences;
    // A null array counts as empty whatever the count says; the two presence loops further down
    // follow the same rule.
    for (int32_t i = 0; i < match.presenceCount && match.presences; ++i)
        presences.push_back(text(match.presences[i].userId));
    queueTask_(context,
               [matchId = text(match.matchId), self = text(match.selfUserId), presences = std::move(presences)](
                   const SessionPtr& session) { session->onMatchJoined(matchId, self, presences); });
}

// Ids and state are set before any script callback, so the script already sees a connected session
// with its match and user id.
void MultiplayerSession::onMatchJoined(const std::string& matchId, const std::string& selfUserId,
                                       const std::vector<std::string>& presences) {
    // A join the client still reports after leave does not bring the session back.
    if (hasLeft())
        return;
    anchor_->state = ConnectionState::CONNECTED;
    matchId_ = matchId;
    userId_ = selfUserId;
    sendAnalytics("DAV_multiplayer_session_join_match_success", "true");
    const SessionPtr self = shared_from_this();
    // The connected callback comes first, then one joined callback for each user already present,
    // without the session's own user. With self "a" and presences "a", "b" and "c", the script
    // hears connected, then "b", then "c".
    callIfSet(options_->getConnectedCallback(), self);
    for (const auto& user : presences)
        if (user != userId_)
            callIfSet(options_->getUserJoinedSessionCallback(), self, user);
}

// The op code selects the form: 1 is delivered as text, 2 as bytes, and anything else is logged
// and dropped. Both forms copy the payload, because the task runs later.
void MultiplayerSession::matchDataCallback_(void* context, const games::MatchData& data) {
    // Null data or a length of zero or less becomes an empty payload. This also keeps a negative
    // length from turning into a huge unsigned size.
    const std::size_t length = data.data && data.length > 0 ? static_cast<std::size_t>(data.length) : 0;
    if (data.opCode == 1) {
        std::string message(reinterpret_cast<const char*>(data.data), length);
        BV_LOG_DEBUG("[MS] String match data received: %s\n", message.c_str());
        queueTask_(context, [sender = text(data.senderUserId), message = std::move(message)](const SessionPtr& s) {
            callIfSet(s->options_->getMessageReceivedCallback(), s, sender, message);
        });
    } else if (data.opCode == 2) {
        Bytes bytes(data.data, data.data + length);
        BV_LOG_DEBUG("[MS] Binary match data received with length %zu\n", bytes.size());
        queueTask_(context, [sender = text(data.senderUserId), bytes = std::move(bytes)](const SessionPtr& s) {
            callIfSet(s->options_->getMessageReceivedBytesCallback(), s, sender, bytes);
        });
    } else {
        BV_LOG_ERROR("[MS] Unexpected op code: %lld\n", static_cast<long long>(data.opCode));
    }
}

// Each user becomes a separate task, joins before leaves, so a user listed in both is announced
// before being reported gone.
void MultiplayerSession::matchPresenceCallback_(void* context, const games::MatchPresenceEvent& event) {
    BV_LOG_INFO("[MS] Match presence event received\n");
    for (int32_t i = 0; i < event.joinCount && event.joins; ++i) {
        std::string user = text(event.joins[i].userId);
        BV_LOG_INFO("[MS]   User %s joined\n", user.c_str());
        queueTask_(context, [user](const SessionPtr& s) {
            // The comparison is made in the task and not in the callback: userId_ is written on
            // the processing thread by onMatchJoined, and a join queued earlier has run by then.
            if (user != s->userId_)
                callIfSet(s->options_->getUserJoinedSessionCallback(), s, user);
        });
    }
    for (int32_t i = 0; i < event.leaveCount && event.leaves; ++i) {
        std::string user = text(event.leaves[i].userId);
        BV_LOG_INFO("[MS]   User %s left\n", user.c_str());
        queueTask_(context, [user](const SessionPtr& s) {
            if (user != s->userId_)
                callIfSet(s->options_->getUserLeftSessionCallback(), s, user);
        });
    }
}

// Tells the script and analytics about the disconnect but does not itself change the connection
// state. Code 7 with reason "idle" yields "Code: 7 Reason: idle".
void MultiplayerSession::disconnectCallback_(void* context, const games::ClientDisconnectInfo& info) {
    std::string description = "Code: " + std::to_string(info.code) + " Reason: " + text(info.reason);
    BV_LOG_INFO("[MS] Disconnect info received: %s\n", description.c_str());
    queueTask_(context, [description = std::move(description)](const SessionPtr& s) {
        s->sendAnalytics("DAV_multiplayer_session_disconnect_info", description);
        callIfSet(s->options_->getDisconnectedCallback(), s, description);
    });
}

// Only logs and ignores its context, so nothing is queued for a session that is leaving.
void MultiplayerSession::leaveMatchCallback_(void*) { BV_LOG_INFO("[MS] Left match\n"); }

// Shared by the client's errors and reportError. The number is turned into a name here, so script
// and analytics receive the name.
void MultiplayerSession::errorCallback_(void* context, const games::Error& error) {
    std::string name = errorCodeName(error.code);
    std::string message = text(error.message);
    BV_LOG_ERROR("[MS] Error code: %s message: %s\n", name.c_str(), message.c_str());
    queueTask_(context, [name = std::move(name), message = std::move(message)](const SessionPtr& s) {
        s->sendAnalytics("DAV_multiplayer_session_error", name + ": " + message);
        callIfSet(s->options_->getErrorCallback(), s, name, message);
    });
}

// Errors of single requests go to the registry under their request id, not to the session's
// general error callback.
void MultiplayerSession::requestErrorCallback_(void* context, int32_t requestId, const std::string& code,
                                               const std::string& message) {
    BV_LOG_ERROR("[MS] Error code: %s message: %s\n", code.c_str(), message.c_str());
    queueTask_(context, [requestId, code, message](const SessionPtr& s) {
        s->requestRegistry_->deliverError(requestId, code, message);
    });
}

std::string MultiplayerSession::errorCodeName(int32_t code) {
    static const char* const NAMES[] = {
        "InternalError",     "TransportError",          "ConnectionError",         "Unknown",  "HttpRequestFailed",
        "RuntimeException",  "UnrecognizedPayload",     "MissingPayload",          "BadInput", "MatchNotFound",
        "MatchJoinRejected", "RuntimeFunctionNotFound", "RuntimeFunctionException"};
    // Codes start at -3, so adding 3 gives the index: -3 reads entry 0, "InternalError"; 1 reads
    // entry 4, "HttpRequestFailed"; 9 reads entry 12, the last. A new name must keep this offset
    // and move the upper bound.
    if (code < -3 || code > 9)
        return "Unhandled";
    return NAMES[code + 3];
}

// Holds a shared pointer to the session throughout, so a script callback that releases its last
// reference cannot destroy the session in the middle of the loop.
void MultiplayerSession::flushPendingTasks() {
    const SessionPtr self = shared_from_this();
    std::unique_lock lock(anchor_->mutex);
    while (!anchor_->tasks.empty()) {
        // Taken off the queue under the lock and before it runs, so a task that throws is not run
        // again at the next flush.
        Task task = std::move(anchor_->tasks.front());
        anchor_->tasks.pop_front();
        ++anchor_->ranInFlush;
        // Tasks run without the lock, so other threads can queue events meanwhile and a task can
        // queue further tasks, which this same loop then picks up.
        lock.unlock();
        try {
            task(self);
        } catch (...) {
            // The error reaches the scene's update; the tasks behind it run at the next flush.
            lock.lock();
            anchor_->ranInFlush = 0;
            throw;
        }
        // Destroys the task's captures while the lock is still free; under the lock, a destructor
        // among them could run foreign code.
        task = nullptr;
        lock.lock();
    }
    anchor_->ranInFlush = 0;
    // Read under the lock but acted on after it is released, since the report calls script
    // callbacks and leaving waits for the loop threads. It is reached only once the queue is
    // empty, so the events that were kept come before the disconnect.
    const bool overflowed = anchor_->overflowed && !overflowReported_;
    lock.unlock();
    if (overflowed)
        disconnectFlooded();
}

void MultiplayerSession::disconnectFlooded() {
    // Set before the callbacks, so a later flush does not report the same overflow again.
    overflowReported_ = true;
    const std::string message = "More than " + std::to_string(SessionAnchorConstants::MAX_QUEUED_TASKS) +
                                " events arrived between two frames: the session disconnects";
    BV_LOG_ERROR("[MS] %s\n", message.c_str());
    const SessionPtr self = shared_from_this();
    sendAnalytics("DAV_multiplayer_session_error", "InternalError: " + message);
    if (options_) {
        callIfSet(options_->getErrorCallback(), self, std::string("InternalError"), message);
        callIfSet(options_->getDisconnectedCallback(), self, message);
    }
    leave();
}

// This and the other send methods silently drop the message once the session has left; the script
// gets no error.
void MultiplayerSession::sendMessage(const std::string& message) {
    if (!hasLeft())
        gamesClient_->sendMatchData(message.c_str());
}

void MultiplayerSession::sendMessageWithTimeout(const std::string& message, int32_t timeout) {
    if (!hasLeft())
        gamesClient_->sendMatchDataWithTimeout(message.c_str(), timeout);
}

void MultiplayerSession::sendMessageBytes(const unsigned char* data, std::size_t size) {
    if (!hasLeft())
        gamesClient_->sendMatchDataBytes(data, static_cast<int64_t>(size));
}

void MultiplayerSession::sendMessageBytesWithTimeout(const unsigned char* data, std::size_t size, int32_t timeout) {
    if (!hasLeft())
        gamesClient_->sendMatchDataBytesWithTimeout(data, static_cast<int64_t>(size), static_cast<uint32_t>(timeout));
}

// The script's overload: a null array is ignored, while an empty one is passed on with size 0.
void MultiplayerSession::sendMessageBytes(const std::shared_ptr<Duk::DukTypedArray<unsigned char>>& data) {
    if (data)
        sendMessageBytes(data->data, data->size);
}

void MultiplayerSession::sendMessageBytesWithTimeout(const std::shared_ptr<Duk::DukTypedArray<unsigned char>>& data,
                                                     int32_t timeout) {
    if (data)
        sendMessageBytesWithTimeout(data->data, data->size, timeout);
}

// The state comes first, so loop threads not yet started stay out of the client and late join
// reports are ignored. Disconnecting must precede the join, because the loops return only after
// it; the other way round the wait would not end.
void MultiplayerSession::leaveSteps() {
    anchor_->state = ConnectionState::LEFT;
    gamesClient_->leaveMatch(&leaveMatchCallback_);
    gamesClient_->disconnect();
    joinLoops();
}

// Repeated calls have no effect. The first one blocks the calling thread until both loops have
// returned.
void MultiplayerSession::leave() {
    if (!hasLeft())
        leaveSteps();
}

// Leaving comes first, so the loop threads have ended before the callbacks are dropped. Tasks
// still queued at this point find the options' callbacks cleared if they are flushed later.
void MultiplayerSession::shutdown() {
    if (!hasLeft())
        leaveSteps();
    callbackHolder_.reset();
    sessionCreatedCallback_.reset();
    if (options_)
        options_->clearCallbacks();
    requestRegistry_->clearAll();
}

// The -1 fails isValidTimestamp, so a script can tell it from a real time. The client is asked
// only between a completed join and leaving.
double MultiplayerSession::getServerTimestamp() const {
    if (getConnectionState() != ConnectionState::CONNECTED)
        return -1.0;
    return static_cast<double>(gamesClient_->getServerTimestamp());
}

}  // namespace BV::Diorel::Infrastructure

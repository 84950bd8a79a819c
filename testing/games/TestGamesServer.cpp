#include "testing/games/TestGamesServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "games/games_client.pb.h"
#include "testing/games/internal/FrameChannel.h"

namespace QuorTesting {

using GamesFrames::FrameChannel;

namespace {
constexpr int HANDSHAKE_TIMEOUT_MS = 5000;
// The games client's error codes.
constexpr std::int32_t BAD_INPUT = 5;
constexpr std::int32_t FUNCTION_NOT_FOUND = 8;
constexpr std::int32_t FUNCTION_EXCEPTION = 9;
constexpr std::int32_t LIST_LIMIT = 100;

void addPresence(google::protobuf::RepeatedPtrField<quor::games::Presence>* to, const std::string& userId,
                 const std::string& sessionId) {
    auto* p = to->Add();
    p->set_user_id(userId);
    p->set_session_id(sessionId);
    p->set_username(userId);
}
}  // namespace

TestGamesServer::TestGamesServer(const TestCertificateAuthority& authority) {
    const ServerIdentity identity = authority.issueServerIdentity();
    certificatePem_ = identity.certificate.toPem().toStdString();
    keyPem_ = identity.key.toPem().toStdString();
    caPem_ = authority.certificatePem().toStdString();
    functions_["echo"] = [](const std::string&, const std::string& payload) { return payload; };
}

TestGamesServer::~TestGamesServer() {
    std::vector<std::thread> threads;
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        for (const auto& channel : open_)
            channel->close();
    }
    if (wakeWrite_ >= 0) {
        const char byte = 1;
        [[maybe_unused]] const auto ignored = ::write(wakeWrite_, &byte, 1);
    }
    if (acceptThread_.joinable())
        acceptThread_.join();
    {
        const std::lock_guard lock(mutex_);
        threads.swap(connectionThreads_);
    }
    for (auto& thread : threads)
        thread.join();
    for (const int fd : {listenFd_, wakeRead_, wakeWrite_})
        if (fd >= 0)
            ::close(fd);
}

bool TestGamesServer::start() {
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int fds[2];
    if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listenFd_, 16) != 0 || getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
        return false;
    wakeRead_ = fds[0];
    wakeWrite_ = fds[1];
    port_ = ntohs(address.sin_port);
    acceptThread_ = std::thread([this] { acceptLoop(); });
    return true;
}

void TestGamesServer::acceptToken(const std::string& token, const std::string& userId) {
    const std::lock_guard lock(mutex_);
    tokens_[token] = userId;
}

void TestGamesServer::addFunction(const std::string& name, Function function) {
    const std::lock_guard lock(mutex_);
    functions_[name] = std::move(function);
}

void TestGamesServer::dropConnections() {
    const std::lock_guard lock(mutex_);
    for (const auto& channel : open_)
        channel->abort();
}

void TestGamesServer::sendRaw(const std::string& matchId, const std::string& bytes) {
    const std::lock_guard lock(mutex_);
    for (const auto& member : matches_[matchId])
        member.channel->postRaw(bytes);
}

void TestGamesServer::holdAnswers(bool hold) {
    const std::lock_guard lock(mutex_);
    holding_ = hold;
}

int TestGamesServer::heldAnswers() {
    const std::lock_guard lock(mutex_);
    return held_;
}

std::vector<std::string> TestGamesServer::members(const std::string& matchId) {
    const std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& member : matches_[matchId])
        out.push_back(member.userId);
    return out;
}

int TestGamesServer::refusedConnections() {
    const std::lock_guard lock(mutex_);
    return refused_;
}

int TestGamesServer::connections() {
    const std::lock_guard lock(mutex_);
    return connections_;
}

std::vector<std::string> TestGamesServer::presentedTokens() {
    const std::lock_guard lock(mutex_);
    return presented_;
}

void TestGamesServer::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        poll(fds, 2, -1);
        const std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++connections_;
        connectionThreads_.emplace_back([this, fd] { serve(fd); });
    }
}

void TestGamesServer::serve(int fd) {
    SSL_CTX* context = GamesFrames::makeServerContext(certificatePem_, keyPem_);
    SSL* ssl = context ? GamesFrames::handshakeServer(context, fd, HANDSHAKE_TIMEOUT_MS) : nullptr;
    SSL_CTX_free(context);
    if (!ssl) {
        ::close(fd);
        return;
    }
    const auto channel = std::make_shared<FrameChannel>(fd, ssl);
    quor::games::Frame opening;
    if (!channel->readNow(opening))
        return;
    const std::string& token =
        opening.has_join_match() ? opening.join_match().auth_token() : opening.open_channel().auth_token();
    std::string userId;
    {
        const std::lock_guard lock(mutex_);
        presented_.push_back(token);
        const auto found = tokens_.find(token);
        if (found != tokens_.end() && !stopping_ && (opening.has_join_match() || opening.has_open_channel())) {
            userId = found->second;
            open_.insert(channel);
        } else {
            ++refused_;
        }
    }
    if (userId.empty()) {
        quor::games::Frame refusal;
        refusal.mutable_disconnect()->set_code(4401);
        refusal.mutable_disconnect()->set_reason("unauthorized");
        channel->writeNow(refusal);
        return;
    }
    if (opening.has_join_match())
        serveMatch(channel, opening.join_match().match_id(), userId);
    else
        serveRequests(channel, userId);
    const std::lock_guard lock(mutex_);
    open_.erase(channel);
}

void TestGamesServer::serveMatch(const std::shared_ptr<FrameChannel>& channel, const std::string& matchId,
                                 const std::string& userId) {
    std::string sessionId;
    {
        const std::lock_guard lock(mutex_);
        sessionId = "session-" + std::to_string(nextSession_++);
        auto& members = matches_[matchId];
        quor::games::Frame joined;
        auto* match = joined.mutable_match();
        match->set_match_id(matchId);
        match->set_self_user_id(userId);
        match->set_server_time_msecs(1000 + nextVersion_);
        quor::games::Frame arrival;
        addPresence(arrival.mutable_presence()->mutable_joins(), userId, sessionId);
        for (const auto& member : members) {
            addPresence(match->mutable_presences(), member.userId, member.sessionId);
            member.channel->post(arrival);
        }
        addPresence(match->mutable_presences(), userId, sessionId);
        members.push_back({userId, sessionId, channel});
        channel->post(joined);
    }
    channel->run([&](const quor::games::Frame& frame) {
        if (frame.has_match_data()) {
            quor::games::Frame relayed = frame;
            relayed.mutable_match_data()->set_sender_user_id(userId);
            const std::lock_guard lock(mutex_);
            for (const auto& member : matches_[matchId])
                if (member.sessionId != sessionId)
                    member.channel->post(relayed);
        } else if (frame.has_leave_match()) {
            leave(matchId, sessionId);
            quor::games::Frame left;
            left.mutable_match_left();
            channel->post(left);
        }
    });
    leave(matchId, sessionId);
}

void TestGamesServer::leave(const std::string& matchId, const std::string& sessionId) {
    const std::lock_guard lock(mutex_);
    auto& members = matches_[matchId];
    const auto found =
        std::find_if(members.begin(), members.end(), [&](const Member& m) { return m.sessionId == sessionId; });
    if (found == members.end())
        return;
    quor::games::Frame departure;
    addPresence(departure.mutable_presence()->mutable_leaves(), found->userId, found->sessionId);
    members.erase(found);
    for (const auto& member : members)
        member.channel->post(departure);
}

void TestGamesServer::serveRequests(const std::shared_ptr<FrameChannel>& channel, const std::string& userId) {
    channel->run([&](const quor::games::Frame& frame) {
        if (!frame.has_request())
            return;
        quor::games::Frame reply;
        *reply.mutable_answer() = answer(frame.request(), userId);
        {
            const std::lock_guard lock(mutex_);
            if (holding_) {
                ++held_;
                return;
            }
        }
        channel->post(reply);
    });
}

std::string TestGamesServer::owner(std::int32_t scope, const std::string& userId) {
    return scope == 3 ? std::string() : userId;
}

quor::games::Answer TestGamesServer::answer(const quor::games::Request& request, const std::string& userId) {
    quor::games::Answer out;
    out.set_request_id(request.request_id());
    const auto fail = [&out](std::int32_t code, const char* message) {
        out.mutable_error()->set_code(code);
        out.mutable_error()->set_message(message);
    };
    const auto toObject = [&](const StorageKey& key, const Stored& stored, quor::games::StorageObject* object) {
        object->set_collection(std::get<0>(key));
        object->set_key(std::get<3>(key));
        object->set_value(stored.value);
        object->set_user_id(std::get<2>(key));
        object->set_version(stored.version);
        if (stored.hasMedia) {
            auto* media = object->mutable_media_reference();
            media->set_url(stored.mediaUrl);
            media->set_metadata(stored.mediaMetadata);
            media->set_key(stored.mediaKey);
        }
    };
    if (request.has_rpc()) {
        Function function;
        {
            const std::lock_guard lock(mutex_);
            const auto found = functions_.find(request.rpc().id());
            if (found != functions_.end())
                function = found->second;
        }
        if (!function) {
            fail(FUNCTION_NOT_FOUND, "function not found");
            return out;
        }
        // Outside the lock: a function may call back into the server.
        const auto result = function(userId, request.rpc().payload());
        if (!result) {
            fail(FUNCTION_EXCEPTION, "function failed");
            return out;
        }
        out.mutable_rpc()->set_id(request.rpc().id());
        out.mutable_rpc()->set_payload(*result);
        out.mutable_rpc()->set_has_payload(!result->empty());
        return out;
    }
    const std::lock_guard lock(mutex_);
    switch (request.kind_case()) {
        case quor::games::Request::kWrite:
            for (const auto& o : request.write().objects()) {
                if (o.collection().empty() || o.key().empty()) {
                    fail(BAD_INPUT, "collection and key are required");
                    return out;
                }
                Stored stored{o.value(),
                              std::to_string(nextVersion_++),
                              o.write_permission(),
                              o.has_media_reference(),
                              o.media_reference().url(),
                              o.media_reference().metadata(),
                              o.media_reference().key()};
                storage_[{o.collection(), o.scope(), owner(o.scope(), userId), o.key()}] = std::move(stored);
            }
            out.mutable_done();
            break;
        case quor::games::Request::kDelete:
            for (const auto& id : request.delete_().ids())
                storage_.erase({id.collection(), id.scope(), owner(id.scope(), userId), id.key()});
            out.mutable_done();
            break;
        case quor::games::Request::kRead: {
            auto* objects = out.mutable_objects();
            for (const auto& id : request.read().ids()) {
                const StorageKey key{id.collection(), id.scope(), owner(id.scope(), userId), id.key()};
                const auto found = storage_.find(key);
                if (found != storage_.end())
                    toObject(found->first, found->second, objects->add_objects());
            }
            break;
        }
        case quor::games::Request::kList: {
            const auto& list = request.list();
            const std::int32_t limit = list.limit() > 0 ? std::min(list.limit(), LIST_LIMIT) : LIST_LIMIT;
            std::size_t skip = 0;
            if (!list.cursor().empty()) {
                try {
                    skip = std::stoul(list.cursor());
                } catch (const std::exception&) {
                    fail(BAD_INPUT, "bad cursor");
                    return out;
                }
            }
            auto* objects = out.mutable_objects();
            std::size_t index = 0;
            const std::string who = owner(list.scope(), userId);
            for (const auto& [key, stored] : storage_) {
                if (std::get<0>(key) != list.collection() || std::get<1>(key) != list.scope() ||
                    std::get<2>(key) != who)
                    continue;
                if (index++ < skip)
                    continue;
                if (objects->objects_size() == limit) {
                    objects->set_cursor(std::to_string(index - 1));
                    break;
                }
                toObject(key, stored, objects->add_objects());
            }
            break;
        }
        default: fail(BAD_INPUT, "unknown request"); break;
    }
    return out;
}

}  // namespace QuorTesting

#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <future>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/xpc/XpcLinux.h"
#include "platform/xpc/internal/XpcObject.h"
#include "platform/xpc/internal/XpcWire.h"
#include "platform/xpc/xpc.h"
#include "testing/base/Eventually.h"
#include "testing/base/FdCount.h"
#include "testing/base/SystemLogCapture.h"
#include "testing/base/TempSocketFolder.h"

namespace {

constexpr const char* SERVICE = "com.quor.Test";

// A listener that echoes every message's "n" back, answers requests with a
// reply, and records lost peers.
class EchoService {
public:
    // With a gate, every message waits for it before it is echoed.
    explicit EchoService(std::shared_future<void> gate = {}) {
        listener = xpc_connection_create_mach_service(SERVICE, nullptr, XPC_CONNECTION_MACH_SERVICE_LISTENER);
        if (!listener)
            return;
        xpc_connection_set_event_handler(listener, [this, gate](xpc_object_t peer) {
            if (xpc_get_type(peer) != XPC_TYPE_CONNECTION)
                return;
            {
                std::lock_guard lock(mutex);
                peers.push_back(xpc_retain(peer));
            }
            xpc_connection_set_event_handler(peer, [this, peer, gate](xpc_object_t event) {
                if (event == XPC_ERROR_CONNECTION_INVALID) {
                    ++lost;
                    return;
                }
                if (gate.valid())
                    gate.wait();
                xpc_object_t answer = xpc_dictionary_create_reply(event);
                if (!answer)
                    answer = xpc_dictionary_create(nullptr, nullptr, 0);
                xpc_dictionary_set_int64(answer, "n", xpc_dictionary_get_int64(event, "n"));
                xpc_connection_send_message(peer, answer);
                xpc_release(answer);
            });
            xpc_connection_resume(peer);
        });
        xpc_connection_resume(listener);
    }
    ~EchoService() {
        if (listener) {
            xpc_connection_cancel(listener);
            xpc_release(listener);
        }
        for (auto p : peers) {
            xpc_connection_cancel(p);
            xpc_release(p);
        }
    }
    xpc_connection_t listener = nullptr;
    std::atomic<int> lost{0};
    std::mutex mutex;
    std::vector<xpc_connection_t> peers;
};

struct Inbox {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int64_t> numbers;
    int errors = 0;
    void handle(xpc_object_t event) {
        std::lock_guard lock(mutex);
        if (xpc_get_type(event) == XPC_TYPE_ERROR)
            ++errors;
        else
            numbers.push_back(xpc_dictionary_get_int64(event, "n"));
        changed.notify_all();
    }
    template <typename Pred>
    bool waitFor(Pred pred) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), pred);
    }
};

xpc_object_t numbered(int64_t n) {
    xpc_object_t m = xpc_dictionary_create(nullptr, nullptr, 0);
    xpc_dictionary_set_int64(m, "n", n);
    return m;
}

TEST(XpcConnection, MessagesArriveInOrderAndRequestsGetTheirReply) {
    QuorTesting::TempSocketFolder folder;
    EchoService service;
    ASSERT_NE(service.listener, nullptr);
    Inbox inbox;
    xpc_connection_t client = xpc_connection_create_mach_service(SERVICE, nullptr, 0);
    xpc_connection_set_event_handler(client, [&](xpc_object_t e) { inbox.handle(e); });
    xpc_connection_resume(client);
    for (int i = 0; i < 100; ++i) {
        xpc_object_t m = numbered(i);
        xpc_connection_send_message(client, m);
        xpc_release(m);
    }
    ASSERT_TRUE(inbox.waitFor([&] { return inbox.numbers.size() == 100; }));
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(inbox.numbers[size_t(i)], i);

    xpc_object_t request = numbered(42);
    xpc_object_t reply = xpc_connection_send_message_with_reply_sync(client, request);
    ASSERT_EQ(xpc_get_type(reply), XPC_TYPE_DICTIONARY);
    EXPECT_EQ(xpc_dictionary_get_int64(reply, "n"), 42);
    xpc_release(reply);
    xpc_release(request);
    EXPECT_EQ(inbox.numbers.size(), 100u);  // the reply went to the waiter, not the handler

    xpc_connection_cancel(client);
    xpc_release(client);
    EXPECT_EQ(inbox.errors, 0);  // nothing is delivered after cancel
}

TEST(XpcConnection, ClosingOneSideTellsTheOtherAndReleasesDescriptors) {
    QuorTesting::TempSocketFolder folder;
    size_t baseline = QuorTesting::openDescriptorCount();
    {
        EchoService service;
        Inbox inbox;
        xpc_connection_t client = xpc_connection_create_mach_service(SERVICE, nullptr, 0);
        xpc_connection_set_event_handler(client, [&](xpc_object_t e) { inbox.handle(e); });
        xpc_connection_resume(client);
        xpc_object_t m = numbered(1);
        xpc_connection_send_message(client, m);
        xpc_release(m);
        ASSERT_TRUE(inbox.waitFor([&] { return inbox.numbers.size() == 1; }));
        xpc_connection_cancel(client);
        xpc_release(client);
        EXPECT_TRUE(QuorTesting::eventually([&] { return service.lost > 0; }));
        EXPECT_EQ(service.lost, 1);
    }
    EXPECT_EQ(QuorTesting::openDescriptorCount(), baseline);
}

TEST(XpcConnection, NoServiceGivesConnectionInvalid) {
    QuorTesting::TempSocketFolder folder;
    Inbox inbox;
    xpc_connection_t client = xpc_connection_create_mach_service(SERVICE, nullptr, 0);
    ASSERT_NE(client, nullptr);
    xpc_connection_set_event_handler(client, [&](xpc_object_t e) { inbox.handle(e); });
    xpc_connection_resume(client);
    EXPECT_TRUE(inbox.waitFor([&] { return inbox.errors == 1; }));
    xpc_object_t request = numbered(1);
    EXPECT_EQ(xpc_connection_send_message_with_reply_sync(client, request), XPC_ERROR_CONNECTION_INVALID);
    xpc_release(request);
    xpc_connection_cancel(client);
    xpc_release(client);
}

// Whether a service listens: not before it starts, nor once it is gone and its socket
// file left behind; yes while it runs.
TEST(XpcConnection, AServiceListensOnlyWhileItRuns) {
    QuorTesting::TempSocketFolder folder;
    EXPECT_FALSE(Platform::Xpc::serviceIsListening(SERVICE));
    {
        EchoService service;
        ASSERT_NE(service.listener, nullptr);
        EXPECT_TRUE(Platform::Xpc::serviceIsListening(SERVICE));
    }
    // A socket file nobody listens on (a relay that was killed leaves one).
    const std::string stale = folder.path + "/" + SERVICE;
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", stale.c_str());
    ::unlink(stale.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    EXPECT_FALSE(Platform::Xpc::serviceIsListening(SERVICE));
    EXPECT_FALSE(Platform::Xpc::serviceIsListening("../escape"));
}

TEST(XpcConnection, AClientThatWaitsForItsServiceReachesItWhenItAppears) {
    QuorTesting::TempSocketFolder folder;
    Inbox inbox;
    xpc_connection_t client = xpc_connection_create_mach_service(SERVICE, nullptr, XPC_CONNECTION_WAIT_FOR_SERVICE);
    ASSERT_NE(client, nullptr);
    xpc_connection_set_event_handler(client, [&](xpc_object_t e) { inbox.handle(e); });
    xpc_connection_resume(client);
    // Sent while nobody listens: it waits for the service.
    xpc_object_t early = numbered(7);
    xpc_connection_send_message(client, early);
    xpc_release(early);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // past a few reconnect attempts
    EXPECT_EQ(inbox.errors, 0) << "a service not there yet is no error";
    EchoService service;
    ASSERT_NE(service.listener, nullptr);
    ASSERT_TRUE(inbox.waitFor([&] { return inbox.numbers.size() == 1; }));
    EXPECT_EQ(inbox.numbers[0], 7);
    xpc_object_t request = numbered(8);
    xpc_object_t reply = xpc_connection_send_message_with_reply_sync(client, request);
    ASSERT_EQ(xpc_get_type(reply), XPC_TYPE_DICTIONARY);
    EXPECT_EQ(xpc_dictionary_get_int64(reply, "n"), 8);
    xpc_release(reply);
    xpc_release(request);
    xpc_connection_cancel(client);
    xpc_release(client);
    EXPECT_EQ(inbox.errors, 0);
}

// The service makes its socket folder when it starts (the fallback folder
// under /tmp does not exist before the first service ran): a client that
// waits for it is made all the same and reaches it once it is there.
TEST(XpcConnection, AClientThatWaitsForItsServiceReachesItWhenItsFolderIsMadeLater) {
    QuorTesting::TempSocketFolder parent;
    const std::string later = parent.path + "/later";
    ::setenv(Platform::Xpc::SOCKET_DIR_ENV, later.c_str(), 1);
    Inbox inbox;
    xpc_connection_t client = xpc_connection_create_mach_service(SERVICE, nullptr, XPC_CONNECTION_WAIT_FOR_SERVICE);
    ASSERT_NE(client, nullptr);
    xpc_connection_set_event_handler(client, [&](xpc_object_t e) { inbox.handle(e); });
    xpc_connection_resume(client);
    xpc_object_t early = numbered(9);
    xpc_connection_send_message(client, early);
    xpc_release(early);
    // One that does not wait still needs the folder.
    EXPECT_EQ(xpc_connection_create_mach_service(SERVICE, nullptr, 0), nullptr);
    {
        EchoService service;  // makes the folder
        ASSERT_NE(service.listener, nullptr);
        ASSERT_TRUE(inbox.waitFor([&] { return inbox.numbers.size() == 1; }));
        EXPECT_EQ(inbox.numbers[0], 9);
        xpc_connection_cancel(client);
        xpc_release(client);
    }
    EXPECT_EQ(inbox.errors, 0);
    ::rmdir(later.c_str());
}

// A folder that exists must pass the checks even for a client that waits.
TEST(XpcConnection, AWaitingClientRefusesAnExistingFolderOthersCanOpen) {
    QuorTesting::TempSocketFolder folder;
    ASSERT_EQ(::chmod(folder.path.c_str(), 0755), 0);
    EXPECT_EQ(xpc_connection_create_mach_service(SERVICE, nullptr, XPC_CONNECTION_WAIT_FOR_SERVICE), nullptr);
}

// Only processes of the service's own user may talk to it.
TEST(XpcConnection, PeersOfAnotherUserAreRefused) {
    QuorTesting::TempSocketFolder folder;
    Platform::Xpc::setTrustedPeerUid(::geteuid() + 1);  // as if this test ran as someone else
    EchoService service;
    Inbox inbox;
    xpc_connection_t client = xpc_connection_create_mach_service(SERVICE, nullptr, 0);
    xpc_connection_set_event_handler(client, [&](xpc_object_t e) { inbox.handle(e); });
    xpc_connection_resume(client);
    xpc_object_t m = numbered(1);
    xpc_connection_send_message(client, m);
    xpc_release(m);
    EXPECT_TRUE(inbox.waitFor([&] { return inbox.errors == 1; }));
    EXPECT_TRUE(inbox.numbers.empty());
    xpc_connection_cancel(client);
    xpc_release(client);
    Platform::Xpc::setTrustedPeerUid(::geteuid());
}

TEST(XpcConnection, ASocketFolderOthersCanOpenIsRefused) {
    QuorTesting::TempSocketFolder folder;
    ASSERT_EQ(::chmod(folder.path.c_str(), 0755), 0);
    std::string error;
    EXPECT_TRUE(Platform::Xpc::serviceSocketPath(SERVICE, true, &error).empty());
    EXPECT_NE(error.find("open to other users"), std::string::npos);
    EXPECT_EQ(xpc_connection_create_mach_service(SERVICE, nullptr, XPC_CONNECTION_MACH_SERVICE_LISTENER), nullptr);
    EXPECT_TRUE(Platform::Xpc::serviceSocketPath("../escape", true).empty());
}

TEST(XpcSocketFolder, NamesStayInsideTheFolderAndPathsFitTheSocketAddress) {
    QuorTesting::TempSocketFolder folder;
    for (const char* bad : {"", ".", "..", "a/b"}) {
        std::string error;
        EXPECT_TRUE(Platform::Xpc::serviceSocketPath(bad, true, &error).empty()) << bad;
        EXPECT_EQ(error, "bad service name") << bad;
    }
    EXPECT_EQ(Platform::Xpc::serviceSocketPath("..x", true), folder.path + "/..x");
    // The path and its terminating NUL must fit sun_path.
    const size_t room = sizeof(sockaddr_un{}.sun_path) - 1 - folder.path.size() - 1;
    EXPECT_FALSE(Platform::Xpc::serviceSocketPath(std::string(room, 's').c_str(), true).empty());
    std::string error;
    EXPECT_TRUE(Platform::Xpc::serviceSocketPath(std::string(room + 1, 's').c_str(), true, &error).empty());
    EXPECT_EQ(error.rfind("socket path too long", 0), 0u) << error;
}

TEST(XpcSocketFolder, AFolderOfAnotherUserIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the folder away";
    QuorTesting::TempSocketFolder folder;
    ASSERT_EQ(::chown(folder.path.c_str(), 12345, 12345), 0);
    std::string error;
    EXPECT_TRUE(Platform::Xpc::serviceSocketPath(SERVICE, true, &error).empty());
    EXPECT_NE(error.find("belongs to another user"), std::string::npos) << error;
}

// A listener on the service's path that never accepts (a stuck relay, or another program
// of the user's), with room in its queue of connections or with the queue full.
class NeverAcceptingListener {
public:
    NeverAcceptingListener(const std::string& path, bool fillQueue) {
        fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        ::unlink(path.c_str());
        bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 1) == 0;
        // Connections nobody takes, until the next one would have to wait.
        while (fillQueue && bound && waiting.size() < 64) {
            const int client = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                full = errno == EAGAIN;
                ::close(client);
                break;
            }
            waiting.push_back(client);
        }
    }
    ~NeverAcceptingListener() {
        for (int client : waiting)
            ::close(client);
        ::close(fd);
    }
    int fd = -1;
    bool bound = false, full = false;
    std::vector<int> waiting;
};

// Neither a full queue nor a listener that takes the connection and never answers keeps a
// client waiting: the request fails as when the service is away, and the client tries again.
TEST(XpcConnection, AServiceThatNeverAcceptsFailsTheRequestInsteadOfHanging) {
    QuorTesting::TempSocketFolder folder;
    const std::string path = folder.path + "/" + SERVICE;
    for (const bool fillQueue : {true, false}) {
        NeverAcceptingListener stuck(path, fillQueue);
        ASSERT_TRUE(stuck.bound);
        if (fillQueue) {
            ASSERT_TRUE(stuck.full);
            EXPECT_FALSE(Platform::Xpc::serviceIsListening(SERVICE));
        }
        Inbox inbox;
        xpc_connection_t client = xpc_connection_create_mach_service(SERVICE, nullptr, XPC_CONNECTION_WAIT_FOR_SERVICE);
        ASSERT_NE(client, nullptr);
        xpc_connection_set_event_handler(client, [&](xpc_object_t e) { inbox.handle(e); });
        xpc_connection_resume(client);
        xpc_object_t request = numbered(1);
        EXPECT_EQ(xpc_connection_send_message_with_reply_sync(client, request), XPC_ERROR_CONNECTION_INTERRUPTED)
            << (fillQueue ? "full queue" : "room in the queue");
        xpc_release(request);
        xpc_connection_cancel(client);
        xpc_release(client);
    }
}

// A listener on the service's path that takes `connections` connections, noting when it took
// each, and closes each: at once, once it has answered the first message on it with one of its
// own, once it has replied to the first request on it, or after a reply nobody asked for sent
// as soon as it took the connection. It stops listening before it closes the last: the client
// then finds nobody there.
enum class Closing {
    AT_ONCE,
    AFTER_ANSWERING_THE_FIRST_MESSAGE,
    AFTER_REPLYING_TO_THE_FIRST_REQUEST,
    AFTER_AN_UNASKED_REPLY
};

class ClosingListener {
public:
    ClosingListener(const std::string& path, Closing closing, size_t connections)
        : closing_(closing), connections_(connections) {
        fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        ::unlink(path.c_str());
        bound = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 16) == 0;
        if (bound)
            acceptor_ = std::thread([this] { run(); });
    }
    ~ClosingListener() {
        stop_ = true;
        if (acceptor_.joinable())
            acceptor_.join();
        if (fd_ >= 0)
            ::close(fd_);
    }
    std::vector<std::chrono::steady_clock::time_point> accepted() {
        std::lock_guard lock(mutex_);
        return times_;
    }
    bool bound = false;
    static constexpr int64_t ANSWER = 1000;  // the "n" of its answers
    // The token of its unasked reply: the one the client's first request would get.
    static constexpr uint64_t UNASKED_TOKEN = 1;

private:
    // Waits for `fd` to be readable; false once the listener stops.
    bool readable(int fd) {
        for (pollfd ready{fd, POLLIN, 0}; !stop_; ready.revents = 0)
            if (::poll(&ready, 1, 20) > 0)
                return true;
        return false;
    }
    static void sendAnswer(int peer, bool asReply, uint64_t token) {
        xpc_object_t answer = xpc_dictionary_create(nullptr, nullptr, 0);
        xpc_dictionary_set_int64(answer, "n", ANSWER);
        answer->isReply = asReply;
        answer->replyToken = token;
        Platform::Xpc::Wire::Encoded encoded;
        Platform::Xpc::Wire::encode(answer, encoded);
        xpc_release(answer);
        (void)!::send(peer, encoded.bytes.data(), encoded.bytes.size(), MSG_NOSIGNAL);
    }
    void answer(int peer) {
        if (closing_ == Closing::AFTER_AN_UNASKED_REPLY) {
            sendAnswer(peer, true, UNASKED_TOKEN);
            return;
        }
        if (closing_ == Closing::AT_ONCE)
            return;
        std::vector<uint8_t> buffer(Platform::Xpc::Wire::MAX_MESSAGE_BYTES);
        if (!readable(peer))
            return;
        const ssize_t n = ::recv(peer, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            return;
        if (closing_ == Closing::AFTER_ANSWERING_THE_FIRST_MESSAGE) {
            sendAnswer(peer, false, 0);
            return;
        }
        std::vector<int> fds;
        xpc_object_t request = Platform::Xpc::Wire::decode(buffer.data(), size_t(n), fds);
        if (request && request->expectsReply)
            sendAnswer(peer, true, request->replyToken);
        if (request)
            xpc_release(request);
    }
    void run() {
        for (size_t taken = 0; taken < connections_ && readable(fd_);) {
            const int peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0)
                continue;
            {
                std::lock_guard lock(mutex_);
                times_.push_back(std::chrono::steady_clock::now());
            }
            if (++taken == connections_) {
                ::close(fd_);
                fd_ = -1;
            }
            answer(peer);
            ::close(peer);
        }
    }
    const Closing closing_;
    const size_t connections_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::chrono::steady_clock::time_point> times_;
    std::thread acceptor_;
};

// A client whose connections are closed before the service answers a request of its waits
// longer before each new one (50 ms doubling, past the second a vanished service is given),
// also when the service answered the client's first message on each (an echo, a service that
// crashes right after answering) or sent a reply the client never asked for; it is told of
// every one it lost, and still reaches a real service once one takes the path. The client
// sends its message again on each new connection, as the relay's clients do.
TEST(XpcConnection, AServiceThatClosesAtOnceOrAfterItsFirstAnswerIsAskedAgainLessAndLessOften) {
    constexpr size_t CONNECTIONS = 7;
    constexpr auto FIRST_WAIT = std::chrono::milliseconds(50);
    constexpr auto LASTING = std::chrono::seconds(2);  // a connection that lasted this starts afresh
    for (const Closing closing :
         {Closing::AT_ONCE, Closing::AFTER_ANSWERING_THE_FIRST_MESSAGE, Closing::AFTER_AN_UNASKED_REPLY}) {
        SCOPED_TRACE(closing == Closing::AT_ONCE                             ? "closes at once"
                     : closing == Closing::AFTER_ANSWERING_THE_FIRST_MESSAGE ? "answers the first message"
                                                                             : "sends a reply nobody asked for");
        QuorTesting::TempSocketFolder folder;
        ClosingListener listener(folder.path + "/" + SERVICE, closing, CONNECTIONS);
        ASSERT_TRUE(listener.bound);
        Inbox inbox;
        xpc_connection_t client = xpc_connection_create_mach_service(SERVICE, nullptr, XPC_CONNECTION_WAIT_FOR_SERVICE);
        ASSERT_NE(client, nullptr);
        auto send = [&](int64_t n) {
            xpc_object_t m = numbered(n);
            xpc_connection_send_message(client, m);  // waits in the outbox while not connected
            xpc_release(m);
        };
        xpc_connection_set_event_handler(client, [&](xpc_object_t e) {
            if (e == XPC_ERROR_CONNECTION_INTERRUPTED)
                send(1);
            inbox.handle(e);
        });
        xpc_connection_resume(client);
        send(1);
        ASSERT_TRUE(QuorTesting::eventually([&] { return listener.accepted().size() == CONNECTIONS; }));
        const auto times = listener.accepted();
        // Each new connection comes at least the doubled wait after the one before it. The
        // client starts afresh only after a connection that lasted 2 s on its side, which a
        // loaded machine can make of one closed at once (taken late, or its loss heard late):
        // the connections before and after that one are then more than 2 s and the waits
        // around it apart, and the next wait may be the first again.
        auto wait = FIRST_WAIT;
        for (size_t i = 1; i < CONNECTIONS; ++i) {
            EXPECT_GE(times[i] - times[i - 1], wait) << "connection " << i + 1;
            const bool mayHaveLasted =
                i + 1 < CONNECTIONS && times[i + 1] - times[i - 1] >= LASTING + FIRST_WAIT + wait;
            wait = mayHaveLasted ? FIRST_WAIT : 2 * wait;
        }
        // The client learns of every loss before the next message: one written into a
        // connection the listener has closed, before the client knows it, goes with it.
        ASSERT_TRUE(QuorTesting::eventually([&] {
            std::lock_guard lock(inbox.mutex);
            return inbox.errors == int(CONNECTIONS);
        }));
        {
            std::lock_guard lock(inbox.mutex);
            // A reply nobody waits for reaches no handler.
            EXPECT_EQ(size_t(std::count(inbox.numbers.begin(), inbox.numbers.end(), ClosingListener::ANSWER)),
                      closing == Closing::AFTER_ANSWERING_THE_FIRST_MESSAGE ? CONNECTIONS : 0u);
        }

        EchoService service;
        ASSERT_NE(service.listener, nullptr);
        send(5);
        EXPECT_TRUE(QuorTesting::eventually([&] {
            std::lock_guard lock(inbox.mutex);
            return std::count(inbox.numbers.begin(), inbox.numbers.end(), 5) == 1;
        }));
        xpc_connection_cancel(client);
        xpc_release(client);
    }
}

// A service that replies to the client's request and then closes did answer: the client
// comes back after the first wait each time, where unanswered connections would have it wait
// 50 ms, then 100, 200 ... 6.4 s (12.75 s before the ninth). The bound is that sum: the
// waits started afresh leave the nine connections a second and a half each on a busy machine.
TEST(XpcConnection, AServiceThatRepliesToARequestBeforeClosingIsAskedAgainAfterTheFirstWait) {
    constexpr size_t CONNECTIONS = 9;
    constexpr auto DOUBLED_WAITS = std::chrono::milliseconds(50 + 100 + 200 + 400 + 800 + 1600 + 3200 + 6400);
    QuorTesting::TempSocketFolder folder;
    ClosingListener listener(folder.path + "/" + SERVICE, Closing::AFTER_REPLYING_TO_THE_FIRST_REQUEST, CONNECTIONS);
    ASSERT_TRUE(listener.bound);
    Inbox inbox;
    xpc_connection_t client = xpc_connection_create_mach_service(SERVICE, nullptr, XPC_CONNECTION_WAIT_FOR_SERVICE);
    ASSERT_NE(client, nullptr);
    xpc_connection_set_event_handler(client, [&](xpc_object_t e) { inbox.handle(e); });
    xpc_connection_resume(client);
    // A request on each connection, as the camera host asks for the formats; while the
    // client is between connections its request fails at once.
    size_t answered = 0;
    xpc_object_t request = numbered(1);
    const auto giveUp = std::chrono::steady_clock::now() + 4 * DOUBLED_WAITS;
    while (listener.accepted().size() < CONNECTIONS && std::chrono::steady_clock::now() < giveUp) {
        xpc_object_t reply = xpc_connection_send_message_with_reply_sync(client, request);
        if (xpc_get_type(reply) == XPC_TYPE_DICTIONARY) {
            EXPECT_EQ(xpc_dictionary_get_int64(reply, "n"), ClosingListener::ANSWER);
            ++answered;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        xpc_release(reply);
    }
    xpc_release(request);
    const auto times = listener.accepted();
    ASSERT_EQ(times.size(), CONNECTIONS);
    EXPECT_GE(answered, CONNECTIONS - 1);  // the last connection's reply may come after the loop
    EXPECT_LT(times.back() - times.front(), DOUBLED_WAITS);
    xpc_connection_cancel(client);
    xpc_release(client);
}

// A service that accepts and reads the request but answers it only much later (stuck, or
// starved on a busy machine) is not waited for: the request fails as when the service is
// away, well before the answer comes. The connection stays: the late answer is dropped and
// the next request on it is answered, without a new connection.
TEST(XpcConnection, ARequestDoesNotWaitForAnAnswerThatComesMuchLaterAndTheConnectionStays) {
    constexpr auto ANSWER_AFTER = std::chrono::seconds(30);
    QuorTesting::TempSocketFolder folder;
    std::promise<void> answer;
    EchoService service(answer.get_future().share());
    ASSERT_NE(service.listener, nullptr);
    Inbox inbox;
    xpc_connection_t client = xpc_connection_create_mach_service(SERVICE, nullptr, 0);
    xpc_connection_set_event_handler(client, [&](xpc_object_t e) { inbox.handle(e); });
    xpc_connection_resume(client);
    std::mutex mutex;
    std::condition_variable returned;
    bool done = false;
    // The service answers once the request is back, or when ANSWER_AFTER has passed.
    std::thread late([&] {
        std::unique_lock lock(mutex);
        returned.wait_for(lock, ANSWER_AFTER, [&] { return done; });
        answer.set_value();
    });
    xpc_object_t request = numbered(5);
    xpc_object_t reply = xpc_connection_send_message_with_reply_sync(client, request);
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    returned.notify_all();
    late.join();
    EXPECT_EQ(reply, XPC_ERROR_CONNECTION_INTERRUPTED) << "the request waited for the late answer";
    if (reply != XPC_ERROR_CONNECTION_INTERRUPTED)
        xpc_release(reply);
    xpc_release(request);

    // A loaded machine may keep a request from its answer too: it is asked until answered.
    request = numbered(6);
    reply = nullptr;
    ASSERT_TRUE(QuorTesting::eventually([&] {
        reply = xpc_connection_send_message_with_reply_sync(client, request);
        return xpc_get_type(reply) == XPC_TYPE_DICTIONARY;
    }));
    EXPECT_EQ(xpc_dictionary_get_int64(reply, "n"), 6);
    xpc_release(reply);
    xpc_release(request);
    {
        std::lock_guard lock(service.mutex);
        EXPECT_EQ(service.peers.size(), 1u) << "the client connected again";
    }
    EXPECT_EQ(service.lost, 0);
    // Answers come in order: the late one came before, and went nowhere.
    std::lock_guard lock(inbox.mutex);
    EXPECT_TRUE(inbox.numbers.empty());
    EXPECT_EQ(inbox.errors, 0);
    xpc_connection_cancel(client);
    xpc_release(client);
}

// A second listener does not take the path of one that is alive but too busy to accept.
TEST(XpcConnection, AListenerDoesNotTakeThePathOfABusyOne) {
    QuorTesting::TempSocketFolder folder;
    NeverAcceptingListener busy(folder.path + "/" + SERVICE, true);
    ASSERT_TRUE(busy.full);
    EXPECT_EQ(xpc_connection_create_mach_service(SERVICE, nullptr, XPC_CONNECTION_MACH_SERVICE_LISTENER), nullptr);
}

TEST(XpcConnection, AListenerReplacesAStaleSocketButNotALiveOne) {
    QuorTesting::TempSocketFolder folder;
    {
        EchoService first;
        ASSERT_NE(first.listener, nullptr);
        EXPECT_EQ(xpc_connection_create_mach_service(SERVICE, nullptr, XPC_CONNECTION_MACH_SERVICE_LISTENER), nullptr);
    }
    EchoService second;
    EXPECT_NE(second.listener, nullptr);
}

// A client that finds the service's socket file must be able to connect: the
// listener only puts the file in place once it accepts connections.
TEST(XpcConnection, TheSocketFileAppearsOnlyOnceTheListenerAccepts) {
    QuorTesting::TempSocketFolder folder;
    const std::string path = folder.path + "/" + SERVICE;
    for (int round = 0; round < 20; ++round) {
        std::atomic<bool> stop{false};
        std::atomic<int> refused{0}, connected{0};
        std::thread watcher([&] {
            while (!stop) {
                struct stat st {};
                if (::lstat(path.c_str(), &st) != 0)
                    continue;
                int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
                sockaddr_un addr{};
                addr.sun_family = AF_UNIX;
                std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
                if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
                    ++connected;
                else
                    ++refused;
                ::close(fd);
                return;
            }
        });
        {
            EchoService service;
            ASSERT_NE(service.listener, nullptr);
            while (connected + refused == 0 && !::testing::Test::HasFailure())
                std::this_thread::yield();
            stop = true;
            watcher.join();
        }
        EXPECT_EQ(refused.load(), 0) << "round " << round;
        EXPECT_EQ(connected.load(), 1) << "round " << round;
    }
}

// Before a client has its socket, what it sends waits in the outbox: no
// frames (they would be stale), and at most 256 messages, the rest dropped.
TEST(XpcConnection, BeforeItConnectsAClientQueuesNoFramesAndAtMost256Messages) {
    QuorTesting::TempSocketFolder folder;
    EchoService service;
    ASSERT_NE(service.listener, nullptr);
    int memfd = ::memfd_create("frame", MFD_CLOEXEC);
    xpc_object_t surface = Platform::Xpc::surfaceCreate(memfd, {1, 1, 24, 3});
    Inbox inbox;
    xpc_connection_t client = xpc_connection_create_mach_service(SERVICE, nullptr, 0);
    xpc_connection_set_event_handler(client, [&](xpc_object_t e) { inbox.handle(e); });
    constexpr int FRAMES = 5, PLAIN = 300, KEPT = 256;
    for (int i = 0; i < FRAMES + PLAIN; ++i) {
        xpc_object_t m = numbered(i);
        if (i < FRAMES)
            xpc_dictionary_set_value(m, "frame", surface);
        xpc_connection_send_message(client, m);
        xpc_release(m);
    }
    xpc_connection_resume(client);
    ASSERT_TRUE(inbox.waitFor([&] { return inbox.numbers.size() >= size_t(KEPT); }));
    // Once the outbox has drained, a request's reply comes after every echo.
    xpc_object_t request = numbered(-1);
    xpc_object_t reply = xpc_connection_send_message_with_reply_sync(client, request);
    xpc_release(request);
    ASSERT_EQ(xpc_get_type(reply), XPC_TYPE_DICTIONARY);
    xpc_release(reply);
    {
        std::lock_guard lock(inbox.mutex);
        ASSERT_EQ(inbox.numbers.size(), size_t(KEPT));
        for (int i = 0; i < KEPT; ++i)
            EXPECT_EQ(inbox.numbers[size_t(i)], FRAMES + i);
    }
    xpc_connection_cancel(client);
    xpc_release(client);
    xpc_release(surface);
    ::close(memfd);
}

// A request made from the connection's own event handler could never see its
// reply (the handler runs on the thread that receives it): it fails at once.
TEST(XpcConnection, ARequestFromTheEventHandlerFailsInsteadOfWaitingForever) {
    QuorTesting::TempSocketFolder folder;
    EchoService service;
    std::promise<xpc_object_t> fromHandler;
    auto answer = fromHandler.get_future();
    xpc_connection_t client = xpc_connection_create_mach_service(SERVICE, nullptr, 0);
    xpc_connection_set_event_handler(client, [&](xpc_object_t e) {
        if (xpc_get_type(e) != XPC_TYPE_DICTIONARY || xpc_dictionary_get_int64(e, "n") != 1)
            return;
        xpc_object_t request = numbered(2);
        fromHandler.set_value(xpc_connection_send_message_with_reply_sync(client, request));
        xpc_release(request);
    });
    xpc_connection_resume(client);
    xpc_object_t m = numbered(1);
    xpc_connection_send_message(client, m);
    xpc_release(m);
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "the handler is stuck waiting for a reply only it could receive";
    EXPECT_EQ(answer.get(), XPC_ERROR_CONNECTION_INTERRUPTED);
    xpc_connection_cancel(client);
    xpc_release(client);
}

// A socket at the service's path that is not ours: the client hangs up on it
// before a single message goes out.
TEST(XpcConnection, AClientRefusesAServiceOfAnotherUser) {
    QuorTesting::TempSocketFolder folder;
    const std::string path = folder.path + "/" + SERVICE;
    int listening = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listening, 4), 0);
    Platform::Xpc::setTrustedPeerUid(::geteuid() + 1);  // as if the socket's owner were someone else
    Inbox inbox;
    xpc_connection_t client = xpc_connection_create_mach_service(SERVICE, nullptr, 0);
    xpc_connection_set_event_handler(client, [&](xpc_object_t e) { inbox.handle(e); });
    xpc_object_t m = numbered(1);
    xpc_connection_send_message(client, m);
    xpc_release(m);
    xpc_connection_resume(client);
    int accepted = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted, 0);
    char byte;
    EXPECT_EQ(::recv(accepted, &byte, 1, 0), 0) << "a message reached a service of another user";
    EXPECT_TRUE(inbox.waitFor([&] { return inbox.errors == 1; }));
    xpc_connection_cancel(client);
    xpc_release(client);
    Platform::Xpc::setTrustedPeerUid(::geteuid());
    ::close(accepted);
    ::close(listening);
    ::unlink(path.c_str());
}

// A packet longer than the largest message is cut by the receive buffer: even
// when the part that fits would decode, it is dropped, and the next one arrives.
TEST(XpcConnection, APacketCutShortByTheReceiveBufferIsDropped) {
    QuorTesting::TempSocketFolder folder;
    EchoService service;
    ASSERT_NE(service.listener, nullptr);
    auto encoded = [](xpc_object_t message) {
        Platform::Xpc::Wire::Encoded e;
        Platform::Xpc::Wire::encode(message, e);  // over the limit it is refused, but its bytes are written
        xpc_release(message);
        return e.bytes;
    };
    auto withText = [](int64_t n, size_t length) {
        xpc_object_t m = numbered(n);
        xpc_dictionary_set_string(m, "s", std::string(length, 's').c_str());
        return m;
    };
    // Grow the text until the packet is exactly one byte past the limit: the
    // receive buffer then holds all of it but that byte... of the next packet.
    const size_t base = encoded(withText(1, 0)).size();
    std::vector<uint8_t> cut = encoded(withText(1, Platform::Xpc::Wire::MAX_MESSAGE_BYTES + 1 - base));
    ASSERT_EQ(cut.size(), Platform::Xpc::Wire::MAX_MESSAGE_BYTES + 1);
    cut.push_back(0);  // past what the receiver reads: the packet arrives truncated
    const std::vector<uint8_t> next = encoded(numbered(2));

    const std::string path = folder.path + "/" + SERVICE;
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::send(fd, cut.data(), cut.size(), 0), ssize_t(cut.size()));
    ASSERT_EQ(::send(fd, next.data(), next.size(), 0), ssize_t(next.size()));
    // The echo service answers each message it accepted with its number.
    std::vector<uint8_t> buffer(Platform::Xpc::Wire::MAX_MESSAGE_BYTES + 1);
    ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    ASSERT_GT(n, 0);
    std::vector<int> none;
    xpc_object_t echo = Platform::Xpc::Wire::decode(buffer.data(), size_t(n), none);
    ASSERT_NE(echo, nullptr);
    EXPECT_EQ(xpc_dictionary_get_int64(echo, "n"), 2);
    xpc_release(echo);
    ::close(fd);
}

// A raw connection to the test service (connecting takes no descriptor of
// the listening side).
int rawClient(const std::string& folder) {
    const std::string path = folder + "/" + SERVICE;
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The service closed its end: the connection was refused.
bool hungUp(int fd) {
    pollfd p{fd, POLLIN, 0};
    char byte;
    return ::poll(&p, 1, 0) == 1 && ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK) == 0;
}

bool echoes(xpc_connection_t client, int64_t n) {
    xpc_object_t request = numbered(n);
    xpc_object_t reply = xpc_connection_send_message_with_reply_sync(client, request);
    xpc_release(request);
    bool ok = xpc_get_type(reply) == XPC_TYPE_DICTIONARY && xpc_dictionary_get_int64(reply, "n") == n;
    xpc_release(reply);
    return ok;
}

xpc_connection_t resumedClient() {
    xpc_connection_t client = xpc_connection_create_mach_service(SERVICE, nullptr, 0);
    xpc_connection_set_event_handler(client, [](xpc_object_t) {});
    xpc_connection_resume(client);
    return client;
}

// With every descriptor of the process taken, a connection cannot be
// accepted: the listener refuses it (the pending connection would otherwise
// keep waking it), says so once, and serves its connected clients on.
TEST(XpcConnection, AListenerOutOfDescriptorsRefusesNewClientsAndServesTheConnectedOnes) {
    QuorTesting::TempSocketFolder folder;
    QuorTesting::SystemLogCapture log;
    EchoService service;
    ASSERT_NE(service.listener, nullptr);
    xpc_connection_t connected = resumedClient();
    ASSERT_TRUE(echoes(connected, 1));

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit lowered = saved;
    lowered.rlim_cur = std::min<rlim_t>(saved.rlim_cur, QuorTesting::openDescriptorCount() + 32);
    // Made before the table fills: connecting takes no further descriptor here.
    int refusedA = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    int refusedB = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<int> fillers;
    for (int fd; fillers.size() < lowered.rlim_cur && (fd = ::dup(0)) >= 0;)
        fillers.push_back(fd);
    const bool full = errno == EMFILE;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = folder.path + "/" + SERVICE;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const bool connectedA = ::connect(refusedA, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    const bool refusedFirst = QuorTesting::eventually([&] { return hungUp(refusedA); });
    const bool connectedB = ::connect(refusedB, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    const bool refusedSecond = QuorTesting::eventually([&] { return hungUp(refusedB); });
    const bool servedMeanwhile = echoes(connected, 2);
    for (int fd : fillers)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_TRUE(full);
    EXPECT_TRUE(connectedA && connectedB);
    EXPECT_TRUE(refusedFirst);
    EXPECT_TRUE(refusedSecond);
    EXPECT_TRUE(servedMeanwhile);
    EXPECT_EQ(log.count("out of descriptors"), 1u) << log.dump();
    // With descriptors back, new clients are served again.
    xpc_connection_t later = resumedClient();
    EXPECT_TRUE(echoes(later, 3));
    for (auto c : {connected, later}) {
        xpc_connection_cancel(c);
        xpc_release(c);
    }
    ::close(refusedA);
    ::close(refusedB);
}

// Each peer costs threads and a descriptor: past the bound, connections are
// refused with a log line until a served one goes.
TEST(XpcConnection, AListenerServesABoundedNumberOfPeers) {
    QuorTesting::TempSocketFolder folder;
    QuorTesting::SystemLogCapture log;
    EchoService service;
    ASSERT_NE(service.listener, nullptr);
    std::vector<int> clients;
    for (size_t i = 0; i < Platform::Xpc::MAX_PEERS + 3; ++i)
        clients.push_back(rawClient(folder.path));
    ASSERT_TRUE(std::all_of(clients.begin(), clients.end(), [](int fd) { return fd >= 0; }));
    auto refused = [&] { return std::count_if(clients.begin(), clients.end(), hungUp); };
    EXPECT_TRUE(QuorTesting::eventually([&] { return refused() == 3; })) << refused();
    {
        std::lock_guard lock(service.mutex);
        EXPECT_EQ(service.peers.size(), Platform::Xpc::MAX_PEERS);
    }
    EXPECT_EQ(log.count("peers served already"), 1u) << log.dump();
    ::close(clients.front());
    clients.erase(clients.begin());
    ASSERT_TRUE(QuorTesting::eventually([&] { return service.lost == 1; }));
    xpc_connection_t later = resumedClient();
    EXPECT_TRUE(echoes(later, 1));
    xpc_connection_cancel(later);
    xpc_release(later);
    for (int fd : clients)
        ::close(fd);
}

}  // namespace

namespace {

// A client whose service goes away is told it was interrupted, fails the
// requests made meanwhile, and reaches the service again once it is back:
// what it sends after the interruption arrives there.
TEST(XpcConnection, AClientWhoseServiceRestartsIsInterruptedAndReachesTheNewOne) {
    QuorTesting::TempSocketFolder folder;
    auto service = std::make_unique<EchoService>();
    Inbox inbox;
    std::atomic<int> interrupted{0}, invalid{0};
    xpc_connection_t client = xpc_connection_create_mach_service(SERVICE, nullptr, 0);
    xpc_connection_set_event_handler(client, [&](xpc_object_t e) {
        if (e == XPC_ERROR_CONNECTION_INTERRUPTED)
            ++interrupted;
        if (e == XPC_ERROR_CONNECTION_INVALID)
            ++invalid;
        inbox.handle(e);
    });
    xpc_connection_resume(client);
    xpc_object_t m = numbered(1);
    xpc_connection_send_message(client, m);
    xpc_release(m);
    ASSERT_TRUE(inbox.waitFor([&] { return inbox.numbers.size() == 1; }));

    service.reset();
    ASSERT_TRUE(inbox.waitFor([&] { return inbox.errors == 1; }));
    EXPECT_EQ(interrupted, 1);
    xpc_object_t request = numbered(7);
    EXPECT_EQ(xpc_connection_send_message_with_reply_sync(client, request), XPC_ERROR_CONNECTION_INTERRUPTED);
    xpc_release(request);
    m = numbered(2);
    xpc_connection_send_message(client, m);  // waits for the service
    xpc_release(m);

    service = std::make_unique<EchoService>();
    ASSERT_NE(service->listener, nullptr);
    EXPECT_TRUE(inbox.waitFor([&] { return inbox.numbers.size() == 2; }));
    EXPECT_EQ(inbox.numbers.back(), 2);
    xpc_connection_cancel(client);
    xpc_release(client);
    EXPECT_EQ(invalid, 0);
    EXPECT_EQ(interrupted, 1);
}

}  // namespace

namespace {

// The end a test sends from: a client to its service, whose messages come
// back echoed, or the service's peer connection to that client (the relay's
// way to its readers). A client sends from its sender thread, a peer from the
// caller while nothing waits before it: both keep the order of what they send.
enum class Sender { CLIENT, PEER };

const char* nameOf(Sender sender) { return sender == Sender::CLIENT ? "client" : "peer"; }

// A client connected to an echo service. With a gate, the receiving end (the
// service for a client's messages, the client for a peer's) reads nothing
// before it opens.
class SendingEnd {
public:
    explicit SendingEnd(Sender sender, std::shared_future<void> gate = {})
        : service(sender == Sender::CLIENT ? gate : std::shared_future<void>()) {
        client = xpc_connection_create_mach_service(SERVICE, nullptr, 0);
        const bool gatedClient = sender == Sender::PEER && gate.valid();
        xpc_connection_set_event_handler(client, [this, gate, gatedClient](xpc_object_t e) {
            if (gatedClient)
                gate.wait();
            inbox.handle(e);
        });
        xpc_connection_resume(client);
        if (sender == Sender::CLIENT) {
            from = client;
        } else if (QuorTesting::eventually([&] {
                       std::lock_guard lock(service.mutex);
                       return !service.peers.empty();
                   })) {
            std::lock_guard lock(service.mutex);
            from = service.peers.front();
        }
    }
    ~SendingEnd() {
        xpc_connection_cancel(client);
        xpc_release(client);
    }
    EchoService service;
    Inbox inbox;
    xpc_connection_t client = nullptr;
    xpc_connection_t from = nullptr;
};

// Two threads send at once, round after round: the message that had to
// queue while the other thread's (long) send was under way still goes out
// once that send is over.
TEST(XpcConnection, AMessageQueuedBehindAnotherThreadsSendGoesOut) {
    for (Sender sender : {Sender::CLIENT, Sender::PEER}) {
        SCOPED_TRACE(nameOf(sender));
        QuorTesting::TempSocketFolder folder;
        SendingEnd end(sender);
        ASSERT_NE(end.from, nullptr);
        const std::string filler(60 * 1024, 'x');  // a send that takes a while
        constexpr int ROUNDS = 100;
        for (int round = 0; round < ROUNDS; ++round) {
            std::latch start(2);
            auto send = [&](int64_t n, bool large) {
                xpc_object_t m = numbered(n);
                if (large)
                    xpc_dictionary_set_string(m, "filler", filler.c_str());
                start.arrive_and_wait();
                xpc_connection_send_message(end.from, m);
                xpc_release(m);
            };
            std::thread large(send, 2 * round, true), small(send, 2 * round + 1, false);
            large.join();
            small.join();
            // Nothing else is sent until both are back: a message left in the
            // outbox would stay there.
            ASSERT_TRUE(end.inbox.waitFor([&] { return end.inbox.numbers.size() == size_t(2 * (round + 1)); }))
                << "round " << round << ": " << end.inbox.numbers.size() << " arrived, " << end.inbox.errors
                << " errors";
        }
    }
}

// Messages sent while the receiving end does not read fill its socket and
// wait in the outbox; those sent after them never overtake them.
TEST(XpcConnection, MessagesQueuedBehindAFullSocketKeepTheirOrder) {
    for (Sender sender : {Sender::CLIENT, Sender::PEER}) {
        SCOPED_TRACE(nameOf(sender));
        QuorTesting::TempSocketFolder folder;
        std::promise<void> open;
        SendingEnd end(sender, open.get_future().share());
        ASSERT_NE(end.from, nullptr);
        const std::string filler(60 * 1024, 'x');  // a few of these fill the socket
        constexpr int COUNT = 60;
        for (int i = 0; i < COUNT; ++i) {
            xpc_object_t m = numbered(i);
            if (i < 10)
                xpc_dictionary_set_string(m, "filler", filler.c_str());
            xpc_connection_send_message(end.from, m);
            xpc_release(m);
        }
        open.set_value();
        ASSERT_TRUE(end.inbox.waitFor([&] { return end.inbox.numbers.size() == COUNT; }));
        for (int i = 0; i < COUNT; ++i)
            EXPECT_EQ(end.inbox.numbers[size_t(i)], i);
    }
}

}  // namespace

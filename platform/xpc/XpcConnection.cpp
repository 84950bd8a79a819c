#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/syslog/SystemLog.h"
#include "platform/xpc/XpcLinux.h"
#include "platform/xpc/internal/XpcObject.h"
#include "platform/xpc/internal/XpcWire.h"

namespace {

constexpr size_t MAX_OUTBOX = 256;
// Shared-memory values waiting in one connection's outbox. Each pins its
// memory (a whole frame), so beyond this a message carrying more is dropped
// instead of queued: a slow peer loses frames, not the process its memory.
constexpr size_t MAX_QUEUED_SURFACES = 4;
// Bytes of sent but not yet received packets (as SIOCOUTQ counts them, a few
// per packet) above which a message carrying shared memory is dropped rather
// than sent: a peer that has stopped reading then holds a few frames, not
// as many as the kernel would queue.
constexpr int MAX_UNREAD_BYTES_FOR_SURFACES = 8192;  // about ten packets
constexpr int SD_LISTEN_FDS_START = 3;
// A client whose service went away tries again after this, doubling up to
// the longest wait: a service started again is found within about a second.
constexpr auto FIRST_RECONNECT_WAIT = std::chrono::milliseconds(50);
constexpr auto LONGEST_RECONNECT_WAIT = std::chrono::milliseconds(1000);
// A connection lost before its service answered one of our requests, and sooner than this
// after it was made, counts as one more failed attempt: the waits go on doubling, up to the
// longest unanswered wait, so a listener that accepts and closes at once, or a service that
// answers the first message and then goes (an echo, one that crashes right after it), is not
// asked again twenty times a second. A connection that got a reply to a request of ours, or
// lasted, starts the waits afresh.
constexpr auto SETTLED_CONNECTION = std::chrono::milliseconds(2000);
constexpr auto LONGEST_UNANSWERED_RECONNECT_WAIT = std::chrono::milliseconds(8000);
// The longest a request waits for its reply: a service answers its requests at once, so
// one that has not answered by then is not answering now (it never accepted the
// connection, it is stuck, or the machine is too busy to run it). The request fails; the
// connection stays, as a busy service answers again later on it, and one that never
// accepts or is stuck is found lost once it goes or stops taking what is sent to it.
constexpr auto REPLY_WAIT = std::chrono::milliseconds(2000);
// A listener out of descriptors with none spare to refuse a connection by
// waits this long before it tries again, instead of spinning on the pending
// connection.
constexpr int OUT_OF_DESCRIPTORS_WAIT_MS = 100;
constexpr int LOG_ERROR_PRIORITY = 3;  // syslog's LOG_ERR

struct ReplyWaiter {
    std::condition_variable done;
    xpc_object_t reply = nullptr;
    bool finished = false;
    bool interrupted = false;  // the service went away; the connection lives on
};

// One connected socket. The sender keeps a reference while it writes, so a
// reconnecting receiver never closes a descriptor under it (and the number
// is never reused while a send may still use it).
struct Socket {
    explicit Socket(int f) : fd(f) {}
    ~Socket() { ::close(fd); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    const int fd;
};
using SocketPtr = std::shared_ptr<Socket>;

enum class SendResult { SENT, DROPPED, WOULD_BLOCK, FAILED };

// Encodes and sends one message; without mayWait a full socket answers
// WOULD_BLOCK instead of waiting.
SendResult transmit(int fd, xpc_object_t message, size_t surfaces, bool mayWait, Platform::Xpc::Wire::Encoded& encoded);

struct Outgoing {
    xpc_object_t message;
    uint64_t token;  // non-zero: a request waiting for its reply
    size_t surfaces;
};

size_t surfaceCount(xpc_object_t o, int depth = 0) {
    if (!o || depth > Platform::Xpc::Wire::MAX_DEPTH)
        return 0;
    if (o->type == XPC_TYPE_SURFACE)
        return 1;
    size_t n = 0;
    for (auto& [key, value] : o->entries)
        n += surfaceCount(value, depth + 1);
    for (auto value : o->elements)
        n += surfaceCount(value, depth + 1);
    return n;
}

bool peerIsBehind(int fd) {
    int unread = 0;
    return ::ioctl(fd, SIOCOUTQ, &unread) == 0 && unread > MAX_UNREAD_BYTES_FOR_SURFACES;
}

enum class Role { CLIENT, PEER, LISTENER };

// The peers a listener serves at the moment; each peer gives its slot back
// once, when it closes or goes.
struct PeerSlots {
    std::atomic<size_t> taken{0};
};

class PeerSlot {
public:
    PeerSlot() = default;
    explicit PeerSlot(std::shared_ptr<PeerSlots> slots) : slots_(std::move(slots)) { ++slots_->taken; }
    PeerSlot(const PeerSlot&) = delete;
    PeerSlot& operator=(const PeerSlot&) = delete;
    PeerSlot& operator=(PeerSlot&& other) noexcept {
        release();
        slots_ = std::move(other.slots_);
        return *this;
    }
    ~PeerSlot() { release(); }
    void release() {
        if (slots_)
            --slots_->taken;
        slots_.reset();
    }

private:
    std::shared_ptr<PeerSlots> slots_;
};

struct ConnectionImpl : XpcObjectImpl {
    ConnectionImpl(Role r, std::string name)
        : XpcObjectImpl(XPC_TYPE_CONNECTION), role(r), serviceName(std::move(name)) {}
    ~ConnectionImpl() override;

    const Role role;
    const std::string serviceName;
    std::string socketPath;
    bool boundPath = false;
    bool waitsForService = false;  // client only: XPC_CONNECTION_WAIT_FOR_SERVICE

    std::mutex mutex;
    xpc_handler_t handler;
    bool resumed = false;
    bool closed = false;
    bool cancelled = false;
    // Client and peer: the connected socket. A client's is empty while its
    // service is away (it then reconnects on its receiver thread).
    SocketPtr socket;
    std::condition_variable reconnectWake;
    // Client only, touched by the receiver thread alone once it runs: the wait before the
    // next attempt, and when the connection in use was made and whether its service has
    // answered one of our requests on it since.
    std::chrono::milliseconds reconnectWait = FIRST_RECONNECT_WAIT;
    std::chrono::steady_clock::time_point connectedAt;
    bool requestAnswered = false;
    // The first token of the requests sent since the connection in use was made (under the
    // mutex): a late reply to one of them, whose request gave up waiting, still answers.
    uint64_t firstTokenOfConnection = 1;
    int listenFd = -1;                  // listener only
    int wakeRead = -1, wakeWrite = -1;  // listener only
    // Listener only: a descriptor kept in reserve, given up to accept and
    // refuse a connection when the process has no other left.
    int spareFd = -1;
    std::shared_ptr<PeerSlots> peerSlots;  // listener only
    PeerSlot slot;                         // peer only: given back when it closes
    std::deque<Outgoing> outbox;
    size_t queuedSurfaces = 0;
    // A message is being written to the socket (by the sender thread or by a
    // caller that found the outbox empty): the next waits, so order is kept.
    bool transmitting = false;
    std::condition_variable outboxChanged;
    std::map<uint64_t, ReplyWaiter*> waiters;
    uint64_t nextToken = 1;
    std::thread receiver, sender, acceptor;  // set and taken under the mutex

    void start();  // mutex held
    // From `current`, the socket the connection started with (or none), and then each one
    // reconnect makes.
    void receiveLoop(SocketPtr current);
    void receiveFrom(int fd);
    SocketPtr reconnect();
    int connectToService();  // client: a trusted connected socket, or -1
    void interruptLocked(const SocketPtr& lost);
    void noteConnected();
    void sendFailed(const SocketPtr& to);  // mutex held
    void sendLoop();
    void acceptLoop();
    bool refuseWithSpare();
    bool waitForWake(int timeoutMs);
    void closeLocked();
    void deliver(xpc_object_t event);
};

ConnectionImpl* asConnection(xpc_object_t o) {
    return o && o->type == XPC_TYPE_CONNECTION ? static_cast<ConnectionImpl*>(o) : nullptr;
}

void joinOrDetach(std::thread& t) {
    if (!t.joinable())
        return;
    if (t.get_id() == std::this_thread::get_id())
        t.detach();
    else
        t.join();
}

bool peerIsTrusted(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == Platform::Xpc::trustedPeerUid();
}

bool isSeqpacketSocket(int fd) {
    int type = 0;
    socklen_t len = sizeof type;
    return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0 && type == SOCK_SEQPACKET;
}

sockaddr_un addressOf(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return addr;
}

// A connected socket, or -1. The attempt never waits: a listener whose queue of
// connections is full (stopped, stuck, or never accepting) refuses at once, with
// busy set, and is asked again later like a service that is not there.
int connectTo(const std::string& path, bool* busy = nullptr) {
    if (busy)
        *busy = false;
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    sockaddr_un addr = addressOf(path);
    int rc;
    do
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        if (busy)
            *busy = errno == EAGAIN || errno == EWOULDBLOCK || errno == EINPROGRESS;
        ::close(fd);
        return -1;
    }
    // Connected: the rest of the connection blocks as it always did.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A descriptor inherited from systemd's socket activation, or -1.
int inheritedListener() {
    const char* pid = std::getenv("LISTEN_PID");
    const char* fds = std::getenv("LISTEN_FDS");
    if (!pid || !fds || std::strtol(pid, nullptr, 10) != long(::getpid()) || std::strtol(fds, nullptr, 10) < 1)
        return -1;
    ::unsetenv("LISTEN_PID");
    ::unsetenv("LISTEN_FDS");
    ::unsetenv("LISTEN_FDNAMES");
    int fd = SD_LISTEN_FDS_START;
    if (!isSeqpacketSocket(fd))
        return -1;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

// Binds a listening socket at path. The socket is bound and listening under a
// temporary name first and then renamed into place, so a client never finds
// the path before the relay accepts connections on it.
int bindListener(const std::string& path, bool& bound) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        // A socket file left by a relay that died is replaced, unless a live
        // relay still answers on it; anything that is not a socket is left alone.
        bool busy = false;
        int probe = connectTo(path, &busy);
        if (probe >= 0 || busy) {
            // A relay that still holds the path, even one too busy to take a connection now.
            if (probe >= 0)
                ::close(probe);
            return -1;
        }
        if (!S_ISSOCK(st.st_mode))
            return -1;
    }
    std::string staging = path + ".starting";
    if (staging.size() >= sizeof(sockaddr_un{}.sun_path))
        staging = path;
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    ::unlink(staging.c_str());
    sockaddr_un addr = addressOf(staging);
    mode_t old = ::umask(077);
    int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::umask(old);
    if (rc != 0 || ::listen(fd, 64) != 0 || (staging != path && ::rename(staging.c_str(), path.c_str()) != 0)) {
        if (rc == 0)
            ::unlink(staging.c_str());
        ::close(fd);
        return -1;
    }
    bound = true;
    return fd;
}

ConnectionImpl::~ConnectionImpl() {
    joinOrDetach(receiver);
    joinOrDetach(sender);
    joinOrDetach(acceptor);
    for (auto& o : outbox)
        xpc_release(o.message);
    if (listenFd >= 0)
        ::close(listenFd);
    if (spareFd >= 0)
        ::close(spareFd);
    if (wakeRead >= 0)
        ::close(wakeRead);
    if (wakeWrite >= 0)
        ::close(wakeWrite);
    if (boundPath)
        ::unlink(socketPath.c_str());
}

void ConnectionImpl::closeLocked() {
    if (closed)
        return;
    closed = true;
    slot.release();
    if (socket)
        ::shutdown(socket->fd, SHUT_RDWR);
    if (wakeWrite >= 0)
        (void)!::write(wakeWrite, "x", 1);
    for (auto& [token, waiter] : waiters) {
        waiter->finished = true;
        waiter->done.notify_all();
    }
    waiters.clear();
    outboxChanged.notify_all();
    reconnectWake.notify_all();
}

// A client's service went away: what was queued for it is dropped, waiting
// requests fail as interrupted, and the receiver connects again. Messages
// sent from here on go to the service once it is back.
void ConnectionImpl::interruptLocked(const SocketPtr& lost) {
    if (closed || !lost || socket != lost)
        return;
    ::shutdown(lost->fd, SHUT_RDWR);
    socket.reset();
    for (auto& [token, waiter] : waiters) {
        waiter->finished = true;
        waiter->interrupted = true;
        waiter->done.notify_all();
    }
    waiters.clear();
    for (auto& o : outbox)
        xpc_release(o.message);
    outbox.clear();
    queuedSurfaces = 0;
}

void ConnectionImpl::deliver(xpc_object_t event) {
    xpc_handler_t h;
    {
        std::lock_guard lock(mutex);
        if (cancelled)
            return;
        h = handler;
    }
    if (h)
        h(event);
}

void ConnectionImpl::start() {
    // Each thread holds a reference until it ends.
    if (role == Role::LISTENER) {
        xpc_retain(this);
        acceptor = std::thread([this] { acceptLoop(); });
        return;
    }
    xpc_retain(this);
    xpc_retain(this);
    receiver = std::thread([this, current = socket] { receiveLoop(current); });
    sender = std::thread([this] { sendLoop(); });
}

// The receiver keeps the socket it was handed rather than read the connection's again: a
// send may already have found that one closed and let it go, and its loss is still this
// thread's to report.
void ConnectionImpl::receiveLoop(SocketPtr current) {
    for (;;) {
        if (current)
            receiveFrom(current->fd);
        bool lostService = false;
        {
            std::lock_guard lock(mutex);
            if (role == Role::CLIENT && !closed && (current || waitsForService)) {
                // The service went away: reconnect, as a connection to an on-demand
                // service does. A service that was never there is waited for only
                // when asked: nothing was lost, what was sent waits in the outbox.
                lostService = current != nullptr;
                if (current)
                    interruptLocked(current);
            } else {
                closeLocked();
                break;
            }
        }
        if (lostService) {
            if (requestAnswered || std::chrono::steady_clock::now() - connectedAt >= SETTLED_CONNECTION)
                reconnectWait = FIRST_RECONNECT_WAIT;
            deliver(XPC_ERROR_CONNECTION_INTERRUPTED);
        }
        current = reconnect();
        if (!current)
            break;
    }
    deliver(XPC_ERROR_CONNECTION_INVALID);
    xpc_release(this);
}

// A trusted connected socket of the service, or -1.
int ConnectionImpl::connectToService() {
    // A waiting client's folder may have been made since it was checked.
    if (waitsForService && !Platform::Xpc::socketFolderIsPrivate(socketPath))
        return -1;
    int fd = connectTo(socketPath);
    if (fd >= 0 && !peerIsTrusted(fd)) {
        ::close(fd);  // a service run by another user is not ours to talk to
        fd = -1;
    }
    return fd;
}

void ConnectionImpl::noteConnected() {
    connectedAt = std::chrono::steady_clock::now();
    requestAnswered = false;
    firstTokenOfConnection = nextToken;
}

// Waits and tries until the service answers again; the new socket, or none once the
// connection is closed.
SocketPtr ConnectionImpl::reconnect() {
    for (;;) {
        {
            std::unique_lock lock(mutex);
            if (reconnectWake.wait_for(lock, reconnectWait, [this] { return closed; }))
                return nullptr;
        }
        int fd = connectToService();
        if (fd >= 0) {
            std::lock_guard lock(mutex);
            if (closed) {
                ::close(fd);
                return nullptr;
            }
            socket = std::make_shared<Socket>(fd);
            noteConnected();
            // Used should this connection be lost unanswered; one that settles starts afresh.
            reconnectWait = std::min(reconnectWait * 2, LONGEST_UNANSWERED_RECONNECT_WAIT);
            outboxChanged.notify_all();
            return socket;
        }
        // Nothing answers on the path: a service started again is found within the longest wait.
        reconnectWait = std::min(reconnectWait * 2, LONGEST_RECONNECT_WAIT);
    }
}

void ConnectionImpl::receiveFrom(int fd) {
    std::vector<uint8_t> buffer(Platform::Xpc::Wire::MAX_MESSAGE_BYTES + 1);
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * Platform::Xpc::Wire::MAX_DESCRIPTORS)];
    for (;;) {
        iovec iov{buffer.data(), buffer.size()};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        ssize_t n = ::recvmsg(fd, &msg, MSG_CMSG_CLOEXEC);
        if (n < 0 && errno == EINTR)
            continue;
        std::vector<int> fds;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); n >= 0 && c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
                continue;
            size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int received;
                std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
                fds.push_back(received);
            }
        }
        if (n <= 0) {
            for (int f : fds)
                ::close(f);
            return;
        }
        xpc_object_t message = nullptr;
        if (!(msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)))
            message = Platform::Xpc::Wire::decode(buffer.data(), size_t(n), fds);
        for (int f : fds)
            if (f >= 0)
                ::close(f);
        if (!message)
            continue;  // malformed packets are dropped
        if (message->isReply) {
            std::lock_guard lock(mutex);
            // Only an answer to a request of ours says the service answers: a reply nobody
            // asked for (a peer that sends one and closes) leaves the waits doubling.
            const uint64_t token = message->replyToken;
            auto it = waiters.find(token);
            if (it != waiters.end()) {
                it->second->reply = message;
                it->second->finished = true;
                it->second->done.notify_all();
                waiters.erase(it);
                requestAnswered = true;
            } else {
                if (token >= firstTokenOfConnection && token < nextToken)
                    requestAnswered = true;  // its request, sent on this connection, gave up waiting
                xpc_release(message);
            }
            message = nullptr;
        }
        if (message) {
            message->remote = xpc_retain(this);
            deliver(message);
            xpc_release(message);
        }
    }
}

SendResult transmit(int fd, xpc_object_t message, size_t surfaces, bool mayWait,
                    Platform::Xpc::Wire::Encoded& encoded) {
    if (surfaces && peerIsBehind(fd))
        return SendResult::DROPPED;  // the peer has not taken the frames sent before
    if (!Platform::Xpc::Wire::encode(message, encoded))
        return SendResult::DROPPED;  // the connection stays
    iovec iov{encoded.bytes.data(), encoded.bytes.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * Platform::Xpc::Wire::MAX_DESCRIPTORS)];
    if (!encoded.fds.empty()) {
        msg.msg_control = control;
        msg.msg_controllen = CMSG_SPACE(sizeof(int) * encoded.fds.size());
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * encoded.fds.size());
        std::memcpy(CMSG_DATA(c), encoded.fds.data(), sizeof(int) * encoded.fds.size());
    }
    ssize_t n;
    do
        n = ::sendmsg(fd, &msg, MSG_NOSIGNAL | (mayWait ? 0 : MSG_DONTWAIT));
    while (n < 0 && errno == EINTR);
    if (n == ssize_t(encoded.bytes.size()))
        return SendResult::SENT;
    if (n < 0 && !mayWait && (errno == EAGAIN || errno == EWOULDBLOCK))
        return SendResult::WOULD_BLOCK;
    if (n < 0 && (errno == EMSGSIZE || errno == ENOBUFS))
        return SendResult::DROPPED;  // this message alone is lost
    return SendResult::FAILED;
}

void ConnectionImpl::sendFailed(const SocketPtr& to) {
    if (role == Role::CLIENT)
        interruptLocked(to);  // the receiver reconnects
    else
        closeLocked();
}

void ConnectionImpl::sendLoop() {
    if (role == Role::CLIENT) {
        // The scheduler disfavours a batch thread at its wakeups, so waking
        // it preempts the caller that queued a message less readily; its
        // share of the processor is the same, so messages still go out at
        // once. Best effort: the policy needs no privileges.
        sched_param none{};
        ::pthread_setschedparam(::pthread_self(), SCHED_BATCH, &none);
    }
    Platform::Xpc::Wire::Encoded encoded;  // kept: no allocation per message
    for (;;) {
        Outgoing next;
        SocketPtr to;
        {
            std::unique_lock lock(mutex);
            outboxChanged.wait(lock, [&] { return closed || (!outbox.empty() && socket && !transmitting); });
            if (closed)
                break;
            next = outbox.front();
            outbox.pop_front();
            queuedSurfaces -= next.surfaces;
            to = socket;
            transmitting = true;
        }
        if (next.token)
            next.message->replyToken = next.token;  // a private copy made for this request
        SendResult result = transmit(to->fd, next.message, next.surfaces, true, encoded);
        xpc_release(next.message);
        std::lock_guard lock(mutex);
        transmitting = false;
        if (result == SendResult::FAILED)
            sendFailed(to);
        outboxChanged.notify_all();
    }
    std::unique_lock lock(mutex);
    for (auto& o : outbox)
        xpc_release(o.message);
    outbox.clear();
    lock.unlock();
    xpc_release(this);
}

int openSpare() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

bool outOfDescriptors(int error) { return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM; }

// Gives up the spare descriptor to take the pending connection and close it
// at once, so the client learns it was refused and the listening socket is
// no longer readable; false when there was no spare or nothing was taken.
bool ConnectionImpl::refuseWithSpare() {
    if (spareFd < 0)
        return false;
    ::close(spareFd);
    int refused = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (refused >= 0)
        ::close(refused);
    spareFd = openSpare();
    return refused >= 0;
}

// Waits for the wake pipe or the timeout; true when woken (the listener closes).
bool ConnectionImpl::waitForWake(int timeoutMs) {
    pollfd wake{wakeRead, POLLIN, 0};
    return ::poll(&wake, 1, timeoutMs) > 0;
}

void ConnectionImpl::acceptLoop() {
    bool reportedLimit = false;  // one log line for each spell at the descriptor limit
    bool reportedFull = false;   // and one for each spell with every peer slot taken
    for (;;) {
        pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeRead, POLLIN, 0}};
        int rc = ::poll(fds, 2, -1);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc < 0 || fds[1].revents)
            break;
        if (!(fds[0].revents & POLLIN)) {
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))
                break;
            continue;
        }
        int peerFd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (peerFd < 0) {
            int error = errno;
            if (!outOfDescriptors(error))
                continue;  // the connection went before it was taken
            if (!reportedLimit) {
                Platform::Syslog::log(LOG_ERROR_PRIORITY, "%s: out of descriptors (%s); refusing new connections",
                                      serviceName.c_str(), std::strerror(error));
                reportedLimit = true;
            }
            // Without a spare the pending connection stays readable: wait, do not spin.
            if (!refuseWithSpare() && waitForWake(OUT_OF_DESCRIPTORS_WAIT_MS))
                break;
            continue;
        }
        if (!peerIsTrusted(peerFd)) {
            ::close(peerFd);  // another user's process: never a writer or a reader
            continue;
        }
        reportedLimit = false;
        if (spareFd < 0)
            spareFd = openSpare();  // lost to another thread while out of descriptors
        if (peerSlots->taken >= Platform::Xpc::MAX_PEERS) {
            if (!reportedFull)
                Platform::Syslog::log(LOG_ERROR_PRIORITY, "%s: %zu peers served already; refusing new connections",
                                      serviceName.c_str(), Platform::Xpc::MAX_PEERS);
            reportedFull = true;
            ::close(peerFd);
            continue;
        }
        reportedFull = false;
        auto* peer = new ConnectionImpl(Role::PEER, serviceName);
        peer->socket = std::make_shared<Socket>(peerFd);
        peer->slot = PeerSlot(peerSlots);
        deliver(peer);
        xpc_release(peer);  // a resumed peer lives on in its own threads
    }
    xpc_release(this);
}

}  // namespace

xpc_connection_t xpc_connection_create_mach_service(const char* name, void*, uint64_t flags) {
    bool listener = flags & XPC_CONNECTION_MACH_SERVICE_LISTENER;
    bool waits = !listener && (flags & XPC_CONNECTION_WAIT_FOR_SERVICE);
    // A client that waits may come before the service has made its folder.
    std::string path =
        waits ? Platform::Xpc::awaitedServiceSocketPath(name) : Platform::Xpc::serviceSocketPath(name, listener);
    if (path.empty())
        return nullptr;
    auto* c = new ConnectionImpl(listener ? Role::LISTENER : Role::CLIENT, name);
    c->socketPath = path;
    c->waitsForService = waits;
    if (listener) {
        c->listenFd = inheritedListener();
        if (c->listenFd < 0)
            c->listenFd = bindListener(path, c->boundPath);
        int pipeFds[2];
        if (c->listenFd < 0 || ::pipe2(pipeFds, O_CLOEXEC) != 0) {
            xpc_release(c);
            return nullptr;
        }
        c->wakeRead = pipeFds[0];
        c->wakeWrite = pipeFds[1];
        c->spareFd = openSpare();
        c->peerSlots = std::make_shared<PeerSlots>();
    }
    return c;
}

void xpc_connection_set_event_handler(xpc_connection_t connection, xpc_handler_t handler) {
    auto* c = asConnection(connection);
    if (!c)
        return;
    std::lock_guard lock(c->mutex);
    c->handler = std::move(handler);
}

void xpc_connection_resume(xpc_connection_t connection) {
    auto* c = asConnection(connection);
    if (!c)
        return;
    {
        std::lock_guard lock(c->mutex);
        if (c->resumed || c->cancelled)
            return;
        c->resumed = true;
    }
    int fd = -1;
    if (c->role == Role::CLIENT) {
        fd = c->connectToService();
    }
    // A cancel may have come while connecting: it found no threads to stop,
    // so none may start now (the descriptor goes with the connection).
    std::lock_guard lock(c->mutex);
    if (c->role == Role::CLIENT && fd >= 0) {
        if (c->cancelled) {
            ::close(fd);
        } else {
            c->socket = std::make_shared<Socket>(fd);
            c->noteConnected();
        }
    }
    if (!c->cancelled)
        c->start();
}

void xpc_connection_cancel(xpc_connection_t connection) {
    auto* c = asConnection(connection);
    if (!c)
        return;
    std::thread receiver, sender, acceptor;
    {
        std::lock_guard lock(c->mutex);
        c->cancelled = true;
        c->closeLocked();
        // Taken out so that a cancel from another thread finds nothing left to join.
        receiver = std::move(c->receiver);
        sender = std::move(c->sender);
        acceptor = std::move(c->acceptor);
    }
    joinOrDetach(receiver);
    joinOrDetach(sender);
    joinOrDetach(acceptor);
    xpc_handler_t dropped;
    {
        std::lock_guard lock(c->mutex);
        dropped = std::move(c->handler);
        c->handler = nullptr;
    }
}

static bool enqueue(ConnectionImpl* c, xpc_object_t message, uint64_t token) {
    size_t surfaces = surfaceCount(message);
    std::unique_lock lock(c->mutex);
    if (c->closed)
        return false;
    // A request whose connection was lost since it was numbered has been failed to its
    // caller already: queued, it would reach the service's next connection all the same,
    // a request answered to nobody ahead of the one the caller sends again.
    if (token && !c->waiters.count(token))
        return false;
    if (surfaces && c->queuedSurfaces + surfaces > MAX_QUEUED_SURFACES)
        return false;
    // While a client's service is away its frames are stale before it is
    // back, and its outbox must not fill up and end the connection.
    if (!c->socket && (surfaces || c->outbox.size() >= MAX_OUTBOX))
        return false;
    if (c->outbox.size() >= MAX_OUTBOX) {
        c->closeLocked();  // the peer cannot keep up: it is dropped as lost
        return false;
    }
    // A client's messages always go out from its sender thread. Sent from
    // the caller, a message would wake the peer with the hint that the caller
    // sleeps next, so the peer (and the readers the relay wakes in turn) would
    // run on the caller's processor in its stead; a client's caller is a
    // thread of another program (the camera's frame loop) that goes on.
    if (!token && c->role != Role::CLIENT && c->socket && c->outbox.empty() && !c->transmitting) {
        // A peer's message with nothing before it is sent from here (the
        // relay's delivery thread, fanning a frame out to every reader)
        // without waking the sender thread, unless the socket is full (then
        // it waits its turn first).
        SocketPtr to = c->socket;
        c->transmitting = true;
        lock.unlock();
        // A buffer of this call's own: callers are other programs' threads too
        // (the plug-in), which must not keep state of ours past the call.
        Platform::Xpc::Wire::Encoded encoded;
        SendResult result = transmit(to->fd, message, surfaces, false, encoded);
        lock.lock();
        c->transmitting = false;
        // Only the sender thread waits on the outbox, and only for a message
        // queued meanwhile: woken for nothing, it would cost a context switch
        // per message (sixteen per frame in a relay with sixteen readers).
        if (!c->outbox.empty())
            c->outboxChanged.notify_all();
        if (result == SendResult::FAILED)
            c->sendFailed(to);
        if (result != SendResult::WOULD_BLOCK)
            return result != SendResult::FAILED;
        if (c->closed || !c->socket)
            return false;
        c->queuedSurfaces += surfaces;
        c->outbox.push_front({xpc_retain(message), token, surfaces});  // ahead of anything queued meanwhile
        c->outboxChanged.notify_all();
        return true;
    }
    c->queuedSurfaces += surfaces;
    c->outbox.push_back({xpc_retain(message), token, surfaces});
    lock.unlock();
    // Woken on another processor while the lock is still held, the sender
    // would wait for it and need waking again.
    c->outboxChanged.notify_all();
    return true;
}

void xpc_connection_send_message(xpc_connection_t connection, xpc_object_t message) {
    auto* c = asConnection(connection);
    if (!c || !message || message->type != XPC_TYPE_DICTIONARY)
        return;
    enqueue(c, message, 0);
}

xpc_object_t xpc_connection_send_message_with_reply_sync(xpc_connection_t connection, xpc_object_t message) {
    auto* c = asConnection(connection);
    if (!c || !message || message->type != XPC_TYPE_DICTIONARY)
        return XPC_ERROR_CONNECTION_INVALID;
    ReplyWaiter waiter;
    uint64_t token;
    {
        std::lock_guard lock(c->mutex);
        if (c->receiver.get_id() == std::this_thread::get_id())
            return XPC_ERROR_CONNECTION_INTERRUPTED;  // would deadlock
        if (c->closed)
            return XPC_ERROR_CONNECTION_INVALID;
        if (!c->socket)
            return XPC_ERROR_CONNECTION_INTERRUPTED;  // the service is away: nobody would answer
        token = c->nextToken++;
        c->waiters[token] = &waiter;
    }
    // The request travels as a copy so that the caller's dictionary can be
    // sent elsewhere at the same time.
    xpc_object_t request = xpc_dictionary_create(nullptr, nullptr, 0);
    for (auto& [key, value] : message->entries)
        xpc_dictionary_set_value(request, key.c_str(), value);
    request->expectsReply = true;
    bool queued = enqueue(c, request, token);
    xpc_release(request);
    std::unique_lock lock(c->mutex);
    if (!queued) {
        c->waiters.erase(token);
        return waiter.interrupted ? XPC_ERROR_CONNECTION_INTERRUPTED : XPC_ERROR_CONNECTION_INVALID;
    }
    if (!waiter.done.wait_for(lock, REPLY_WAIT, [&] { return waiter.finished; })) {
        // Nobody answers on the other end for now: the request fails as when the service is
        // away, and a reply that comes later is dropped.
        c->waiters.erase(token);
        return XPC_ERROR_CONNECTION_INTERRUPTED;
    }
    c->waiters.erase(token);
    if (waiter.reply)
        return waiter.reply;
    return waiter.interrupted ? XPC_ERROR_CONNECTION_INTERRUPTED : XPC_ERROR_CONNECTION_INVALID;
}

bool Platform::Xpc::servicePathIsHeld(const char* serviceName) {
    const std::string path = awaitedServiceSocketPath(serviceName);
    if (path.empty())
        return false;
    bool busy = false;
    const int fd = connectTo(path, &busy);
    if (fd >= 0)
        ::close(fd);
    return fd >= 0 || busy;
}

bool Platform::Xpc::serviceIsListening(const char* serviceName) {
    const std::string path = awaitedServiceSocketPath(serviceName);
    if (path.empty())
        return false;
    const int fd = connectTo(path);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

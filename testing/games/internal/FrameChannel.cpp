/*
 * Moves protobuf frames over a TLS socket, each as a four-byte big-endian length and then the
 * message body. Set-up comes first: a context, a connected socket and a blocking handshake, whose
 * session then goes into a channel. Incoming bytes pass through fill() into inbound_ and leave
 * through takeFrame(); outgoing ones wait in outbox_ until drainOutbox() hands them to writeAll().
 * The mutex covers outbox_, closing_ and ended_, while inbound_ has no lock and belongs to the
 * reading thread. The wake pipe ends that thread's poll when another thread wants something.
 */
#include "testing/games/internal/FrameChannel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "games/games_client.pb.h"

namespace QuorTesting::GamesFrames {

namespace {
constexpr int OPENING_TIMEOUT_MS = 10000;

// Splits milliseconds into seconds and microseconds: 1500 becomes 1 s and 500000 µs.
void setTimeouts(int fd, int timeoutMs) {
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// The length counts the body only, most significant byte first: a 300-byte body gets the header 0,
// 0, 1, 44, which takeFrame() puts together again.
std::string encode(const quor::games::Frame& frame) {
    const std::string body = frame.SerializeAsString();
    const auto size = static_cast<std::uint32_t>(body.size());
    std::string out(4, '\0');
    out[0] = static_cast<char>(size >> 24);
    out[1] = static_cast<char>(size >> 16);
    out[2] = static_cast<char>(size >> 8);
    out[3] = static_cast<char>(size);
    return out + body;
}

// Owns ssl from here: a failed handshake frees it and returns null, while the descriptor stays
// open for the caller to close.
SSL* finishHandshake(SSL* ssl, int fd, bool client) {
    const int result = client ? SSL_connect(ssl) : SSL_accept(ssl);
    if (result != 1) {
        ERR_clear_error();
        SSL_free(ssl);
        return nullptr;
    }
    // Frames are driven by poll from here on.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return ssl;
}
}  // namespace

FrameChannel::FrameChannel(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {
    int fds[2];
    // Both ends are non-blocking, so a full pipe cannot hold up post(), and waitFor() can drain
    // until nothing is left.
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
        wakeRead_ = fds[0];
        wakeWrite_ = fds[1];
    }
}

FrameChannel::~FrameChannel() {
    SSL_free(ssl_);
    ::close(fd_);
    if (wakeRead_ >= 0)
        ::close(wakeRead_);
    if (wakeWrite_ >= 0)
        ::close(wakeWrite_);
}

bool FrameChannel::post(const quor::games::Frame& frame) { return postRaw(encode(frame)); }

bool FrameChannel::postRaw(std::string bytes) {
    {
        const std::lock_guard lock(mutex_);
        // The limit counts entries, not bytes. Refusing after close() means the outbox can only
        // shrink from then on.
        if (ended_ || closing_ || outbox_.size() >= MAX_OUTBOX)
            return false;
        outbox_.push_back(std::move(bytes));
    }
    wake();
    return true;
}

void FrameChannel::abort() {
    // Shutting down leaves the descriptor open for the destructor but ends a poll in run(), whose
    // next read then finds the connection gone.
    const std::lock_guard lock(mutex_);
    if (!ended_)
        ::shutdown(fd_, SHUT_RDWR);
}

void FrameChannel::close() {
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wake();
}

void FrameChannel::wake() {
    const char byte = 1;
    // A write to a full pipe may fail unnoticed: the bytes already in it will wake the reader.
    [[maybe_unused]] const auto ignored = ::write(wakeWrite_, &byte, 1);
}

FrameChannel::Take FrameChannel::takeFrame(quor::games::Frame& frame) {
    if (inbound_.size() < 4)
        return Take::Again;
    const auto* p = reinterpret_cast<const unsigned char*>(inbound_.data());
    const std::uint32_t size =
        (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
    // Checked before the body is waited for; past here the size also fits the int that
    // ParseFromArray() takes.
    if (size > MAX_FRAME_BYTES)
        return Take::Bad;
    if (inbound_.size() < 4 + std::size_t{size})
        return Take::Again;
    frame.Clear();
    const bool parsed = frame.ParseFromArray(inbound_.data() + 4, static_cast<int>(size));
    inbound_.erase(0, 4 + std::size_t{size});
    return parsed ? Take::Frame : Take::Bad;
}

bool FrameChannel::holdsFrameOrOversizedHeader() const {
    if (inbound_.size() < 4)
        return false;
    const auto* p = reinterpret_cast<const unsigned char*>(inbound_.data());
    const std::uint32_t size =
        (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
    return size > MAX_FRAME_BYTES || inbound_.size() >= 4 + std::size_t{size};
}

bool FrameChannel::fill() {
    char buffer[16384];
    // The limit is checked before more is read: a peer's bytes are never held past one
    // frame (and one read), whatever it sends.
    while (!holdsFrameOrOversizedHeader()) {
        const int n = SSL_read(ssl_, buffer, sizeof buffer);
        if (n > 0) {
            inbound_.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        const int error = SSL_get_error(ssl_, n);
        ERR_clear_error();
        // Wanting more means only that nothing can be read for now; any other result, an orderly
        // close included, counts as closed.
        return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE;
    }
    return true;
}

bool FrameChannel::waitFor(short events, int timeoutMs) {
    pollfd fds[2] = {{fd_, events, 0}, {wakeRead_, POLLIN, 0}};
    if (poll(fds, 2, timeoutMs) <= 0)
        return false;
    if (fds[1].revents) {
        char drained[64];
        while (::read(wakeRead_, drained, sizeof drained) > 0) {
        }
    }
    // Hang-ups and errors set revents unasked, so they return true too and the next fill() finds
    // out.
    return fds[0].revents != 0;
}

bool FrameChannel::writeAll(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // done moves only on success, so a retry passes the same pointer and length, as OpenSSL
        // demands.
        const int n = SSL_write(ssl_, bytes.data() + done, static_cast<int>(bytes.size() - done));
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        const int error = SSL_get_error(ssl_, n);
        ERR_clear_error();
        if (error != SSL_ERROR_WANT_WRITE && error != SSL_ERROR_WANT_READ)
            return false;
        // TLS may need to read in order to write, so the wait follows what OpenSSL asked for.
        pollfd fd{fd_, static_cast<short>(error == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0};
        if (poll(&fd, 1, OPENING_TIMEOUT_MS) <= 0)
            return false;
    }
    return true;
}

bool FrameChannel::drainOutbox() {
    for (;;) {
        std::string next;
        {
            const std::lock_guard lock(mutex_);
            if (outbox_.empty())
                return true;
            // Moved out so that the network write runs unlocked and post() need not wait for it.
            next = std::move(outbox_.front());
            outbox_.pop_front();
        }
        if (!writeAll(next))
            return false;
    }
}

bool FrameChannel::writeNow(const quor::games::Frame& frame) { return writeAll(encode(frame)); }

bool FrameChannel::readNow(quor::games::Frame& frame) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(OPENING_TIMEOUT_MS);
    for (;;) {
        // An earlier fill() may have left a whole frame in inbound_, and poll would not report
        // bytes that are already here.
        const Take taken = takeFrame(frame);
        if (taken != Take::Again)
            return taken == Take::Frame;
        if (!fill())
            return false;
        if (takeFrame(frame) == Take::Frame)
            return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        waitFor(POLLIN, static_cast<int>(left.count()));
    }
}

End FrameChannel::run(const std::function<void(const quor::games::Frame&)>& onFrame) {
    End end = End::PeerClosed;
    for (;;) {
        bool open = true;
        if (SSL_pending(ssl_) > 0 || waitFor(POLLIN, 0))
            open = fill();
        quor::games::Frame frame;
        Take taken;
        // Frames come before the outbox, so what onFrame posts goes out in this same pass. One
        // object is reused, so a frame keeps its content only during its call.
        while ((taken = takeFrame(frame)) == Take::Frame)
            onFrame(frame);
        if (taken == Take::Bad) {
            end = End::ProtocolError;
            break;
        }
        // Tested after the frames, so those that came just before the peer closed still reach
        // onFrame.
        if (!drainOutbox() || !open)
            break;
        {
            const std::lock_guard lock(mutex_);
            // A post() that slipped in after the drain leaves the outbox non-empty; its wake byte
            // then ends the wait below and another pass writes it.
            if (closing_ && outbox_.empty()) {
                end = End::Closed;
                break;
            }
        }
        // fill() may have left decrypted bytes in the TLS session, which poll cannot see.
        if (SSL_pending(ssl_) > 0)
            continue;
        waitFor(POLLIN, -1);
    }
    {
        const std::lock_guard lock(mutex_);
        ended_ = true;
        outbox_.clear();
    }
    if (end == End::Closed)
        SSL_shutdown(ssl_);
    ::shutdown(fd_, SHUT_RDWR);
    return end;
}

SSL_CTX* makeClientContext(const std::string& caPem) {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    BIO* bio = BIO_new_mem_buf(caPem.data(), static_cast<int>(caPem.size()));
    // Ends when no further certificate can be read, which leaves an error to clear. The store
    // holds its own reference, hence the free.
    while (X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        X509_STORE_add_cert(SSL_CTX_get_cert_store(context), certificate);
        X509_free(certificate);
    }
    ERR_clear_error();
    BIO_free(bio);
    return context;
}

SSL_CTX* makeServerContext(const std::string& certificatePem, const std::string& keyPem) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    // With no tickets, a TLS 1.3 server sends no session data of its own after the handshake.
    SSL_CTX_set_num_tickets(context, 0);
    BIO* bio = BIO_new_mem_buf(certificatePem.data(), static_cast<int>(certificatePem.size()));
    X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    bio = BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!certificate || !key || SSL_CTX_use_certificate(context, certificate) != 1 ||
        SSL_CTX_use_PrivateKey(context, key) != 1) {
        SSL_CTX_free(context);
        context = nullptr;
    }
    X509_free(certificate);
    EVP_PKEY_free(key);
    ERR_clear_error();
    return context;
}

int connectLoopback(std::uint16_t port, int timeoutMs) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Linux bounds a blocking connect by the send time-out.
    setTimeouts(fd, timeoutMs);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

SSL* handshakeClient(SSL_CTX* context, int fd, int timeoutMs) {
    setTimeouts(fd, timeoutMs);
    SSL* ssl = SSL_new(context);
    // Compared with the addresses in the certificate, not with the socket's peer, so it also works
    // over a socketpair.
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), "127.0.0.1");
    SSL_set_fd(ssl, fd);
    return finishHandshake(ssl, fd, true);
}

SSL* handshakeServer(SSL_CTX* context, int fd, int timeoutMs) {
    setTimeouts(fd, timeoutMs);
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    return finishHandshake(ssl, fd, false);
}

}  // namespace QuorTesting::GamesFrames

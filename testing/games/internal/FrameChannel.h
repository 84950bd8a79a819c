#pragma once
// One TLS connection carrying length-prefixed Frames, driven by one thread: run() reads
// frames and writes what post() queued until the peer closes, a frame is bad or close()
// is asked for. post() and close() may come from any thread and never block on the
// network; only the running thread touches the TLS session.

#include <openssl/ssl.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace quor::games {
class Frame;
}  // namespace quor::games

namespace QuorTesting::GamesFrames {

// A frame over this many bytes ends the connection as a protocol error.
inline constexpr std::uint32_t MAX_FRAME_BYTES = 16u << 20;
// Frames waiting to be written; post() drops what comes beyond.
inline constexpr std::size_t MAX_OUTBOX = 4096;

enum class End {
    Closed,         // close() was asked for; the outbox was written first
    PeerClosed,     // the peer closed or the connection broke
    ProtocolError,  // an oversized frame or one that does not parse
};

class FrameChannel {
public:
    // Takes the connected socket and the TLS session over it (handshake done).
    FrameChannel(int fd, SSL* ssl);
    ~FrameChannel();
    FrameChannel(const FrameChannel&) = delete;
    FrameChannel& operator=(const FrameChannel&) = delete;

    // False when the outbox is full or the channel has ended.
    bool post(const quor::games::Frame& frame);
    // Bytes as they are, for tests of broken peers.
    bool postRaw(std::string bytes);
    void close();
    // Cuts the connection without a goodbye, as a network that breaks does.
    void abort();
    End run(const std::function<void(const quor::games::Frame&)>& onFrame);

    // Bytes read and not yet taken as frames (for tests of hostile peers).
    std::size_t bufferedBytes() const { return inbound_.size(); }

    // Blocking writes and reads for the opening exchange, before run().
    bool writeNow(const quor::games::Frame& frame);
    bool readNow(quor::games::Frame& frame);

private:
    enum class Take { Frame, Again, Bad };
    // The next whole frame already read.
    Take takeFrame(quor::games::Frame& frame);
    // Reads what has arrived, up to the end of the first whole frame or an oversized
    // frame's header; false once the peer has closed.
    bool fill();
    bool holdsFrameOrOversizedHeader() const;
    // Waits for the socket (and the wake pipe); false on the wake pipe or a time-out.
    bool waitFor(short events, int timeoutMs);
    bool writeAll(const std::string& bytes);
    bool drainOutbox();
    void wake();

    int fd_;
    SSL* ssl_;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::string inbound_;
    std::mutex mutex_;
    std::deque<std::string> outbox_;
    bool closing_ = false;
    bool ended_ = false;
};

// A TLS context for a client that trusts only `caPem` and checks the server's
// certificate against 127.0.0.1.
SSL_CTX* makeClientContext(const std::string& caPem);
// A TLS context serving the PEM certificate and key.
SSL_CTX* makeServerContext(const std::string& certificatePem, const std::string& keyPem);
// A TCP connection to 127.0.0.1:port within `timeoutMs`, or -1.
int connectLoopback(std::uint16_t port, int timeoutMs);
// The TLS handshake over a connected socket (the client checks the peer's certificate
// names 127.0.0.1), within `timeoutMs`; null when it fails.
SSL* handshakeClient(SSL_CTX* context, int fd, int timeoutMs);
SSL* handshakeServer(SSL_CTX* context, int fd, int timeoutMs);

}  // namespace QuorTesting::GamesFrames

// The games frames' reader against a hostile peer: an oversized frame is refused from
// its header, before the bytes behind it are read, however many the peer has sent.

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <thread>

#include "testing/games/internal/FrameChannel.h"
#include "testing/network/TestCertificates.h"

namespace {

namespace Frames = QuorTesting::GamesFrames;

TEST(GamesFrameChannel, AnOversizedFrameIsRefusedFromItsHeaderBeforeItsBytesAreRead) {
    const QuorTesting::TestCertificateAuthority authority;
    const QuorTesting::ServerIdentity identity = authority.issueServerIdentity();
    SSL_CTX* serverContext =
        Frames::makeServerContext(identity.certificate.toPem().toStdString(), identity.key.toPem().toStdString());
    SSL_CTX* clientContext = Frames::makeClientContext(authority.certificatePem().toStdString());
    ASSERT_TRUE(serverContext && clientContext);
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    SSL* serverSession = nullptr;
    std::thread accepting([&] { serverSession = Frames::handshakeServer(serverContext, fds[0], 5000); });
    SSL* clientSession = Frames::handshakeClient(clientContext, fds[1], 5000);
    accepting.join();
    ASSERT_TRUE(serverSession && clientSession);
    {
        Frames::FrameChannel server(fds[0], serverSession);
        Frames::FrameChannel client(fds[1], clientSession);
        // A header one byte over the limit and 96 KiB of what it announces, all written
        // (the socket holds it) before the client reads a byte.
        const std::uint32_t announced = Frames::MAX_FRAME_BYTES + 1;
        std::string bytes{static_cast<char>(announced >> 24), static_cast<char>(announced >> 16),
                          static_cast<char>(announced >> 8), static_cast<char>(announced)};
        bytes += std::string(96 * 1024, 'x');
        ASSERT_TRUE(server.postRaw(bytes));
        server.close();
        EXPECT_EQ(server.run([](const quor::games::Frame&) {}), Frames::End::Closed);
        EXPECT_EQ(client.run([](const quor::games::Frame&) { ADD_FAILURE() << "a frame was taken"; }),
                  Frames::End::ProtocolError);
        // One TLS record at most: 16 KiB.
        EXPECT_LE(client.bufferedBytes(), std::size_t{16} * 1024);
    }
    SSL_CTX_free(serverContext);
    SSL_CTX_free(clientContext);
}

}  // namespace

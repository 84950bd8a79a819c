#pragma once
// A games server on 127.0.0.1 for tests, speaking TestGamesClient's frames over TLS with a
// certificate from the test's throwaway authority. A connection's first frame names its
// match or opens its request channel with an auth token the server was told to accept
// (others get Disconnect 4401 "unauthorized" and are closed). It keeps matches and their
// presences, relays match data to the other members with the sender set, keeps storage
// objects by collection, key, scope and owner (user and session scopes are the caller's,
// global is shared) with listings by cursor, and answers server functions ("echo" answers
// its payload). Tests can cut connections, send broken bytes and hold answers back.
// Threads of its own: one accepting, one per connection.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "testing/games/TestGamesClient.h"
#include "testing/network/TestCertificates.h"

namespace quor::games {
class Frame;
class Request;
class Answer;
}  // namespace quor::games

namespace QuorTesting {

namespace GamesFrames {
class FrameChannel;
}

class TestGamesServer {
public:
    // The function's answer, or none for an error answer "function failed".
    using Function = std::function<std::optional<std::string>(const std::string& userId, const std::string& payload)>;

    explicit TestGamesServer(const TestCertificateAuthority& authority);
    ~TestGamesServer();
    TestGamesServer(const TestGamesServer&) = delete;
    TestGamesServer& operator=(const TestGamesServer&) = delete;

    bool start();
    GamesServerEndpoint endpoint() const { return {port_, caPem_}; }

    void acceptToken(const std::string& token, const std::string& userId);
    void addFunction(const std::string& name, Function function);

    // Cuts every open connection as a broken network does.
    void dropConnections();
    // Sends bytes as they are to every member of a match.
    void sendRaw(const std::string& matchId, const std::string& bytes);
    // While held, answers to requests are kept back (and lost with their connection).
    void holdAnswers(bool hold);
    int heldAnswers();

    // The user ids in a match, in the order they joined.
    std::vector<std::string> members(const std::string& matchId);
    // Connections refused for their token, and opened at all.
    int refusedConnections();
    int connections();
    // The tokens connections presented, in order.
    std::vector<std::string> presentedTokens();

private:
    struct Member {
        std::string userId;
        std::string sessionId;
        std::shared_ptr<GamesFrames::FrameChannel> channel;
    };
    struct Stored {
        std::string value;
        std::string version;
        std::int32_t writePermission = 0;
        bool hasMedia = false;
        std::string mediaUrl, mediaMetadata, mediaKey;
    };
    // collection, scope, owner, key
    using StorageKey = std::tuple<std::string, std::int32_t, std::string, std::string>;

    void acceptLoop();
    void serve(int fd);
    void serveMatch(const std::shared_ptr<GamesFrames::FrameChannel>& channel, const std::string& matchId,
                    const std::string& userId);
    void serveRequests(const std::shared_ptr<GamesFrames::FrameChannel>& channel, const std::string& userId);
    void leave(const std::string& matchId, const std::string& sessionId);
    quor::games::Answer answer(const quor::games::Request& request, const std::string& userId);
    static std::string owner(std::int32_t scope, const std::string& userId);

    std::string certificatePem_, keyPem_, caPem_;
    int listenFd_ = -1;
    int wakeRead_ = -1, wakeWrite_ = -1;
    std::uint16_t port_ = 0;
    std::thread acceptThread_;

    std::mutex mutex_;
    bool stopping_ = false;
    std::vector<std::thread> connectionThreads_;
    std::set<std::shared_ptr<GamesFrames::FrameChannel>> open_;
    std::map<std::string, std::string> tokens_;  // token -> user id
    std::vector<std::string> presented_;
    std::map<std::string, std::vector<Member>> matches_;
    std::map<StorageKey, Stored> storage_;
    std::map<std::string, Function> functions_;
    bool holding_ = false;
    int held_ = 0;
    int refused_ = 0;
    int connections_ = 0;
    int nextSession_ = 1;
    int nextVersion_ = 1;
};

}  // namespace QuorTesting

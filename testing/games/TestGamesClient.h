#pragma once
// A games client over the test games server's frames (testing/games/TestGamesServer.h):
// two TLS connections to 127.0.0.1, one per loop, opened with the session's auth token and
// trusting only the given certificate authority. joinMatch and initRequestChannel only
// record; each loop connects (with a time-out), then reads and writes until disconnect.
// Sends and requests go to a bounded outbox the loop drains, so callers never wait on the
// network. A connection the server ends, a broken one, or a frame that is oversized or does
// not parse reports a disconnect (1002 "protocol error" for a bad frame); requests still
// open when the request connection ends get an error (-1, "connection closed").

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Src/Common/GamesClientFactory.h"

namespace quor::games {
class Frame;
}

namespace QuorTesting {

namespace GamesFrames {
class FrameChannel;
}

struct GamesServerEndpoint {
    std::uint16_t port = 0;
    std::string caPem;
};

class TestGamesClient final : public quor::games_client::IGamesClient {
public:
    explicit TestGamesClient(GamesServerEndpoint endpoint);
    ~TestGamesClient() override;

    void sendMatchData(const char* text) override;
    void joinMatch(const char* host, const char* matchId, const char* authToken,
                   quor::games_client::MatchJoinedCallback joined, quor::games_client::MatchDataCallback data,
                   quor::games_client::MatchPresenceCallback presence,
                   quor::games_client::DisconnectCallback disconnected, quor::games_client::ErrorCallback error,
                   void* context) override;
    void leaveMatch(quor::games_client::MatchLeftCallback left) override;
    std::int64_t getServerTimestamp() override { return serverTime_.load(); }
    void runMatchLoop() override;
    void disconnect() override;
    void sendMatchDataWithTimeout(const char* text, std::int32_t timeout) override;
    void sendMatchDataBytes(const std::uint8_t* data, std::int64_t length) override;
    void sendMatchDataBytesWithTimeout(const std::uint8_t* data, std::int64_t length, std::uint32_t timeout) override;
    void initRequestChannel(const char* host, const char* authToken, void* context) override;
    std::int32_t writeStorageObjects(quor::games_client::List<quor::games_client::StorageWriteObject> objects,
                                     quor::games_client::RequestDoneCallback done,
                                     quor::games_client::RequestErrorCallback error) override;
    std::int32_t deleteStorageObjects(quor::games_client::List<quor::games_client::StorageObjectId> ids,
                                      quor::games_client::RequestDoneCallback done,
                                      quor::games_client::RequestErrorCallback error) override;
    std::int32_t readStorageObjects(quor::games_client::List<quor::games_client::StorageObjectId> ids,
                                    quor::games_client::StorageReadCallback done,
                                    quor::games_client::RequestErrorCallback error) override;
    std::int32_t listStorageObjects(const char* collection, const char* cursor, std::int32_t limit,
                                    quor::games_client::StorageScope scope,
                                    quor::games_client::StorageListCallback done,
                                    quor::games_client::RequestErrorCallback error) override;
    void runRequestLoop() override;
    void reserved() override {}
    std::int32_t rpc(const quor::games_client::RpcRequest& request, quor::games_client::RpcCallback done,
                     quor::games_client::RequestErrorCallback error) override;

    // Frames the match connection has handed on so far (tests wait on it).
    int matchFramesReceived() const { return matchFrames_.load(); }

private:
    struct Pending {
        quor::games_client::RequestDoneCallback done = nullptr;
        quor::games_client::StorageReadCallback read = nullptr;
        quor::games_client::StorageListCallback list = nullptr;
        quor::games_client::RpcCallback rpc = nullptr;
        quor::games_client::RequestErrorCallback error = nullptr;
    };
    struct Link {
        std::shared_ptr<GamesFrames::FrameChannel> channel;
        std::deque<std::string> waiting;  // encoded frames sent before the connection is up
    };

    void sendMatch(std::int64_t opCode, const std::uint8_t* data, std::int64_t length);
    void post(Link& link, const quor::games::Frame& frame);
    std::int32_t request(quor::games::Frame& frame, Pending pending);
    std::shared_ptr<GamesFrames::FrameChannel> open(Link& link, const quor::games::Frame& opening);
    void onMatchFrame(const quor::games::Frame& frame);
    void onRequestFrame(const quor::games::Frame& frame);

    const GamesServerEndpoint endpoint_;
    std::mutex mutex_;
    bool disconnected_ = false;
    std::string matchId_, matchToken_, channelToken_;
    quor::games_client::MatchJoinedCallback joined_ = nullptr;
    quor::games_client::MatchDataCallback data_ = nullptr;
    quor::games_client::MatchPresenceCallback presence_ = nullptr;
    quor::games_client::DisconnectCallback disconnectedCallback_ = nullptr;
    quor::games_client::ErrorCallback error_ = nullptr;
    quor::games_client::MatchLeftCallback left_ = nullptr;
    void* matchContext_ = nullptr;
    void* requestContext_ = nullptr;
    Link match_, requests_;
    std::map<std::int32_t, Pending> pending_;
    std::int32_t nextId_ = 1;
    std::atomic<std::int64_t> serverTime_{-1};
    std::atomic<int> matchFrames_{0};
    // Set by the match loop's thread only.
    std::uint16_t closeCode_ = 0;
    std::string closeReason_;
};

// Makes clients of one test games server and keeps them for the test to look at.
class TestGamesClientFactory final : public BV::GamesClientFactory {
public:
    explicit TestGamesClientFactory(GamesServerEndpoint endpoint) : endpoint_(std::move(endpoint)) {}
    std::shared_ptr<quor::games_client::IGamesClient> create() override {
        made.push_back(std::make_shared<TestGamesClient>(endpoint_));
        return made.back();
    }
    std::vector<std::shared_ptr<TestGamesClient>> made;

private:
    GamesServerEndpoint endpoint_;
};

}  // namespace QuorTesting

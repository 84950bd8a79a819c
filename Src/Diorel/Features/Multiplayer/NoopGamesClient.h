/*
 * Pairs a client that does no work with the factory that makes it, so a session can call its
 * client without testing for null. The client has no state of its own, and the factory makes a new
 * one for each call, so sessions share nothing through it. The error callback of joinMatch is the
 * only callback it ever invokes.
 */
#pragma once
// The games client of hosts that supply none: joining fails at once with code -3, requests
// return -1 and never answer, everything else returns at once (so the loops end at once).

#include <memory>

#include "Src/Common/GamesClientFactory.h"

namespace BV::Diorel::Infrastructure {

class NoopGamesClient final : public quor::games_client::IGamesClient {
public:
    void sendMatchData(const char*) override {}
    void joinMatch(const char*, const char*, const char*, quor::games_client::MatchJoinedCallback,
                   quor::games_client::MatchDataCallback, quor::games_client::MatchPresenceCallback,
                   quor::games_client::DisconnectCallback, quor::games_client::ErrorCallback error,
                   void* context) override;
    void leaveMatch(quor::games_client::MatchLeftCallback) override {}
    // 0 counts as a valid time for MultiplayerSession::isValidTimestamp, unlike the -1 a session
    // gives when it is not connected.
    std::int64_t getServerTimestamp() override { return 0; }
    void runMatchLoop() override {}
    void disconnect() override {}
    void sendMatchDataWithTimeout(const char*, std::int32_t) override {}
    void sendMatchDataBytes(const std::uint8_t*, std::int64_t) override {}
    void sendMatchDataBytesWithTimeout(const std::uint8_t*, std::int64_t, std::uint32_t) override {}
    void initRequestChannel(const char*, const char*, void*) override {}
    // Neither callback is called here or in the other request methods, so the returned -1 is the
    // only sign that nothing was sent. A caller that files pending requests by id puts them all
    // under -1: after two rpc calls only the second one's entry is left.
    std::int32_t writeStorageObjects(quor::games_client::List<quor::games_client::StorageWriteObject>,
                                     quor::games_client::RequestDoneCallback,
                                     quor::games_client::RequestErrorCallback) override {
        return -1;
    }
    std::int32_t deleteStorageObjects(quor::games_client::List<quor::games_client::StorageObjectId>,
                                      quor::games_client::RequestDoneCallback,
                                      quor::games_client::RequestErrorCallback) override {
        return -1;
    }
    std::int32_t readStorageObjects(quor::games_client::List<quor::games_client::StorageObjectId>,
                                    quor::games_client::StorageReadCallback,
                                    quor::games_client::RequestErrorCallback) override {
        return -1;
    }
    std::int32_t listStorageObjects(const char*, const char*, std::int32_t, quor::games_client::StorageScope,
                                    quor::games_client::StorageListCallback,
                                    quor::games_client::RequestErrorCallback) override {
        return -1;
    }
    void runRequestLoop() override {}
    void reserved() override {}
    std::int32_t rpc(const quor::games_client::RpcRequest&, quor::games_client::RpcCallback,
                     quor::games_client::RequestErrorCallback) override {
        return -1;
    }
};

// The fallback of MultiplayerSystem::createSession when the host has no factory or its factory
// makes nothing. create() does not return null, which ends the search for a client.
class DefaultGamesClientFactory final : public GamesClientFactory {
public:
    std::shared_ptr<quor::games_client::IGamesClient> create() override { return platformSpecificCreate_(); }

private:
    static std::shared_ptr<quor::games_client::IGamesClient> platformSpecificCreate_() {
        return std::make_shared<NoopGamesClient>();
    }
};

}  // namespace BV::Diorel::Infrastructure

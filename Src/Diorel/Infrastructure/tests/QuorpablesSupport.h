#pragma once
// A lens scene for multi-user sessions: the engine's secure random bytes, a recording URI
// host and a remote-assets host that hands out upload ids and keeps downloads for the test
// to fail; launch data and player data written with the lens schema classes.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Src/Common/CryptographyDelegate.h"
#include "Src/Diorel/Infrastructure/QuorpablesSystem.h"
#include "Src/Diorel/Infrastructure/tests/FakeUriHost.h"
#include "Src/Diorel/Infrastructure/tests/RemoteAssetsFake.h"
#include "Src/Diorel/Infrastructure/tests/StoreLens.h"
#include "Src/Diorel/ScriptObjects/GeneralDataStore.h"
#include "Src/Diorel/ScriptObjects/QuorpablesEncoding.h"
#include "Src/Diorel/ScriptObjects/QuorpablesSession.h"
#include "lenses/launchdata.pb.h"
#include "lenses/quorpable.pb.h"

namespace BV::Diorel::Testing {

namespace Quorpable = velmo::lenses::quorpable;

inline Quorpable::PlayerData textPlayer(const std::map<std::string, std::string>& values) {
    Quorpable::PlayerData data;
    for (const auto& [key, value] : values)
        (*data.mutable_store())[key] = value;
    return data;
}

// The store's binary form, as an earlier player's session wrote it.
inline Quorpable::PlayerData bytePlayer(const std::shared_ptr<GeneralDataStore>& store) {
    Quorpable::PlayerData data;
    serializeToBytes(data, store);
    return data;
}

class SessionLens {
public:
    SessionLens() : lens(delegates()) {
        registerTestTypes();
        cacheFolders();
    }
    EffectDelegates delegates() {
        EffectDelegates d;
        d.uri = uri;
        d.remoteAssets = remote;
        d.cryptography = crypto;
        return d;
    }
    Scene& open(const velmo::lenses::LaunchData* launch = nullptr) { return lens.open(launch, 0); }
    std::shared_ptr<QuorpablesSession> make(const std::string& user, const Quorpable::SessionData& data = {},
                                            const Quorpable::EncryptionData& encryption = {}) {
        if (!lens.scene)
            open();
        return std::make_shared<QuorpablesSession>(lens.scene.get(), user, data, encryption);
    }
    Infrastructure::QuorpablesSystem& system() { return *lens.scene->getSystem<Infrastructure::QuorpablesSystem>(); }
    // The requests the host received under the address.
    std::vector<std::shared_ptr<UriRequest>> requestsTo(const std::string& address) {
        std::vector<std::shared_ptr<UriRequest>> found;
        for (const auto& request : uri->requests)
            if (request->uri == address)
                found.push_back(request);
        return found;
    }
    static Quorpable::QuorpableMessage decode(const UriData& payload) {
        Quorpable::QuorpableMessage message;
        const auto [data, size] = payload.getDataBuffer();
        message.ParseFromArray(data, static_cast<int>(size));
        return message;
    }

    std::shared_ptr<FakeUriHost> uri = std::make_shared<FakeUriHost>();
    std::shared_ptr<FakeRemoteAssets> remote = std::make_shared<FakeRemoteAssets>();
    std::shared_ptr<CryptographyDelegate> crypto = std::make_shared<CryptographyDelegate>();
    StoreLens lens;
};

}  // namespace BV::Diorel::Testing

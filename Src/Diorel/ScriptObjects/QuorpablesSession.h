#pragma once
// One user's view of a multi-user lens session played in turns: the shared store, one
// store per player (only this user's own is writable), the user id -> player index mapping
// and the lens's asset keys -> uploaded asset ids, with the session key and the IV of every
// shared asset. Ready once the assets that came with the session are present. Finalizing
// posts the whole session to the host once and freezes it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <glm/vec2.hpp>

#include "Src/Common/UriData.h"
#include "Src/Diorel/Scripting/ScriptObject.h"

namespace velmo::lenses::quorpable {
class EncryptionData;
class PlayerData;
class SessionData;
}  // namespace velmo::lenses::quorpable

namespace BV::Diorel {
class Scene;
class GeneralDataStore;
namespace Primitives {
class Asset;
class Prefab;
}  // namespace Primitives

namespace QuorpablesStoreNames {
inline constexpr const char* GLOBAL = "quorpable.global";
inline constexpr const char* DYNAMIC_ASSET = "quorpable.dynamicasset";
inline constexpr const char* PLAYER_MAPPING = "quorpable.playermapping";
}  // namespace QuorpablesStoreNames

namespace QuorpablesSessionConstants {
inline constexpr std::size_t KEY_SIZE = 32;
inline constexpr std::size_t IV_SIZE = 16;
inline constexpr std::size_t BATCH_ID_SIZE = 10;
// User-generated assets, encrypted with the session key and their IV.
inline constexpr int32_t ASSET_TYPE = 0;
// App-internal requests to the host.
inline constexpr int32_t REQUEST_KIND = 4;
}  // namespace QuorpablesSessionConstants

class QuorpablesSession final : public ScriptObject {
public:
    using StorePtr = std::shared_ptr<GeneralDataStore>;
    using SessionData = velmo::lenses::quorpable::SessionData;
    using EncryptionData = velmo::lenses::quorpable::EncryptionData;

    // Throws BV::Exception for a key that is neither empty nor 32 bytes, no key and no
    // cryptography delegate, a player index that is no integer, and an initial asset
    // without a 16-byte IV.
    QuorpablesSession(Scene* scene, const std::string& userId, SessionData sessionData, EncryptionData encryptionData);
    ~QuorpablesSession() override;

    bool isOfType(std::string_view name) const override {
        return name == "QuorpablesSession" || name == "ScriptObject";
    }
    std::string toString() const override;

    bool isReady() const;
    bool didInitFail() const { return initFailed_; }

    const StorePtr& getGlobalStore() const;
    const StorePtr& getPlayerStore(int32_t index) const;
    const StorePtr& getCurrentPlayerStore() const;

    void setGlobal(const std::string& key, const std::string& value);
    void setForCurrentPlayer(const std::string& key, const std::string& value);
    std::string getGlobal(const std::string& key) const { return getGlobalWithDefault(key, std::string()); }
    std::string getGlobalWithDefault(const std::string& key, const std::string& fallback) const;
    std::string getForCurrentPlayer(const std::string& key) const {
        return getForCurrentPlayerWithDefault(key, std::string());
    }
    std::string getForCurrentPlayerWithDefault(const std::string& key, const std::string& fallback) const;
    std::string getForPlayerIndex(uint32_t index, const std::string& key) const {
        return getForPlayerIndexWithDefault(index, key, std::string());
    }
    std::string getForPlayerIndexWithDefault(uint32_t index, const std::string& key, const std::string& fallback) const;
    // Throws std::out_of_range for a store key the session does not hold.
    std::string getForPlayerWithDefault(const std::string& storeKey, const std::string& key,
                                        const std::string& fallback) const;

    uint64_t getCurrentPlayerIndex() const { return static_cast<uint64_t>(currentPlayerIndex_); }
    uint64_t getNumberOfPlayers() const;
    std::vector<std::string> getUserIds() const;
    std::vector<std::string> getAssetIds() const;

    // Uploads the asset's prefab, encrypted with the session key and a fresh IV, and
    // records it under the key; the key's earlier asset is forgotten first.
    void saveAsset(const std::shared_ptr<Primitives::Asset>& asset, const std::string& key);
    std::shared_ptr<Primitives::Prefab> createPrefabOrThrow(const std::shared_ptr<Primitives::Asset>& asset) const;
    void removeAsset(const std::string& key);
    bool hasAsset(const std::string& key) const;
    std::shared_ptr<Primitives::Asset> getAsset(const std::string& key) const;

    bool getShouldAttachToQuor() const { return attach_; }
    void setShouldAttachToQuor(bool attach);
    bool getShouldWriteAsBytes() const { return writeAsBytes_; }
    void setShouldWriteAsBytes(bool asBytes);
    glm::vec2 getFocusPoint() const { return focusPoint_; }
    void setFocusPoint(const glm::vec2& point);
    float getFocusPointWidth() const { return focusPointWidth_; }
    void setFocusPointWidth(float width);

    // n raw bytes from the host's cryptography delegate.
    std::string generateSecureRandomString(uint64_t count) const;

    // A player's store decoded from its data: the bytes when present, else the texts.
    StorePtr createStore(const velmo::lenses::quorpable::PlayerData& data, bool immutable);
    SessionData getSessionDataProto() const;
    const EncryptionData& getEncryptionDataProto() const { return *encryption_; }
    // The send request's payload: the encoded QuorpableMessage, or nothing when the session
    // is not attached.
    UriData composeLensMetadata() const;
    // Posts the session to the uri once and makes every store immutable. A value without
    // a text form (text encoding) throws before anything is posted; the session stays open.
    void finalize(const std::string& uri);

    static void bindScript(Scripting::Binder& binder);

private:
    void checkNotFinalized(const char* operation) const;
    const std::string& sessionKey() const;

    Scene* scene_;
    std::unique_ptr<EncryptionData> encryption_;
    int32_t currentPlayerIndex_ = 0;
    bool attach_ = false;
    bool writeAsBytes_ = false;
    bool finalized_ = false;
    std::unordered_map<std::string, StorePtr> stores_;
    std::vector<std::string> initialAssetIds_;
    glm::vec2 focusPoint_{0.5f, 0.5f};
    float focusPointWidth_ = -1.0f;
    std::string assetBatchId_;
    bool initFailed_ = false;
    // Download failures hold it weakly: those arriving after the session is gone do nothing.
    std::shared_ptr<bool> alive_;
};

}  // namespace BV::Diorel

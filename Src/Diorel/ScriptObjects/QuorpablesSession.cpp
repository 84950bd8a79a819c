/*
 * Rebuilds a shared multi-user session from its protobuf data, lets scripts and engine code read
 * and change it, and posts the result once. The constructor restores the fixed stores, finds or
 * adds the current user in the player mapping, builds one store per mapped player and starts
 * downloading the assets the session came with. Reads, writes and asset changes then work on that
 * one table of stores, with the encryption data holding the key and an IV per asset id. Finalizing
 * packs all of it into one message, posts it and closes the session to further changes.
 */
#include "Src/Diorel/ScriptObjects/QuorpablesSession.h"

#include <cstdio>
#include <random>
#include <stdexcept>
#include <utility>

#include "Src/Common/CryptographyDelegate.h"
#include "Src/Common/DelegateSet.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/NumberText.h"
#include "Src/Common/Randomizer.h"
#include "Src/Common/UriDelegate.h"
#include "Src/Diorel/Infrastructure/AssetSystem.h"
#include "Src/Diorel/Infrastructure/UriSystem.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Primitives/Prefab.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Visibility.h"
#include "Src/Diorel/ScriptObjects/GeneralDataStore.h"
#include "Src/Diorel/ScriptObjects/QuorpablesEncoding.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "lenses/launchdata.pb.h"
#include "lenses/quorpable.pb.h"

namespace BV::Diorel {

namespace {
using namespace QuorpablesSessionConstants;
using RemoteType = RemoteAssetsDelegate::AssetType;

constexpr const char* FIXED_STORE_KEYS[] = {QuorpablesStoreNames::GLOBAL, QuorpablesStoreNames::DYNAMIC_ASSET,
                                            QuorpablesStoreNames::PLAYER_MAPPING};
constexpr std::string_view BATCH_ALPHABET = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// The distribution includes both of its bounds, hence the size less one: the alphabet has 62
// characters, so the picks run from 0 to 61, and 62 would read past the end.
std::string drawBatchId() {
    std::uniform_int_distribution<std::size_t> pick(0, BATCH_ALPHABET.size() - 1);
    std::string id;
    for (std::size_t i = 0; i < BATCH_ID_SIZE; ++i)
        id += BATCH_ALPHABET[pick(Randomizer::getDefaultGenerator())];
    return id;
}

// A player index as the mapping holds it: an integer, or a text read as the store reads
// integers (" 1" and "1x" are player 1); a text that is no number is no index.
int32_t playerIndexOf(GeneralDataStore& mapping, const std::string& userId) {
    // The catch clauses are empty so that control falls to the throw below, which turns either
    // parsing error into the engine's Exception. Other exceptions from getValue pass through
    // unchanged.
    try {
        return mapping.getValue<int32_t>(userId);
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {
    }
    throw Exception("Getting data of invalid type");
}

// The 64-bit parameter takes both the signed and the unsigned indexes of the callers without
// wrapping: the uint32_t 4294967295 becomes "4294967295" and not "-1".
std::string storeKeyOf(int64_t index) { return std::to_string(index); }

// Never returns without a system: a null scene and a scene lacking the system both throw. The
// constructor calls this even when there is nothing to download, so a session cannot be built
// without an asset system.
Infrastructure::AssetSystem& assetsOf(Scene* scene) {
    auto* assets = scene ? servicesOf(scene)->getSystem<Infrastructure::AssetSystem>() : nullptr;
    if (!assets)
        throw Exception("QuorpablesSession: the scene has no asset system");
    return *assets;
}

// The pointer is not owned by the caller, and it is null when there is no scene, no lens context
// or no launch data.
const velmo::lenses::LaunchData* launchDataOf(const Scene* scene) {
    const auto& lens = scene ? servicesOf(scene)->getLensContext() : nullptr;
    return lens ? lens->launchMetadata.get() : nullptr;
}
}  // namespace

QuorpablesSession::QuorpablesSession(Scene* scene, const std::string& userId, SessionData sessionData,
                                     EncryptionData encryptionData)
    : scene_(scene),
      encryption_(std::make_unique<EncryptionData>(std::move(encryptionData))),
      assetBatchId_(drawBatchId()) {
    auto& players = *sessionData.mutable_player_data();
    // Indexing a protobuf map inserts an empty entry for a missing key, so a brand new session
    // gets its fixed stores too, only empty.
    for (const char* key : FIXED_STORE_KEYS)
        players[key];

    // An empty key marks a session that has none yet and gets a fresh one. A key that came with
    // the data is kept, since the session's existing assets are downloaded with it.
    const std::size_t keySize = encryption_->key().size();
    if (keySize == 0)
        encryption_->set_key(generateSecureRandomString(KEY_SIZE));
    else if (keySize != KEY_SIZE)
        fail("Invalid key size : " + std::to_string(keySize));
    // Reads the key again instead of using keySize, which was taken before generation: this
    // catches a delegate that returned no bytes.
    if (encryption_->key().empty())
        throw Exception("Encryption key not found!");

    // These come before the player stores because the mapping among them says which players exist.
    // Scripts may write to all of them until the session is finalized.
    for (const char* key : FIXED_STORE_KEYS)
        stores_[key] = createStore(players[key], false);

    const auto& mapping = stores_.at(QuorpablesStoreNames::PLAYER_MAPPING);
    const auto& entries = mapping->getValues();
    // A returning user keeps the index the mapping already gives them.
    if (auto found = entries.find(userId); found != entries.end()) {
        currentPlayerIndex_ = playerIndexOf(*mapping, userId);
    } else {
        // The newcomer's index is the count of users before the insertion: 0 in an empty mapping,
        // 2 when two users are already there. The size must therefore be read before putInt adds
        // the entry.
        currentPlayerIndex_ = static_cast<int32_t>(entries.size());
        mapping->putInt(userId, currentPlayerIndex_);
    }
    // The loop runs after the current user was added, so that user gets a store as well and
    // getCurrentPlayerStore can rely on finding it.
    for (const auto& [user, value] : mapping->getValues()) {
        const int32_t index = playerIndexOf(*mapping, user);
        // Entered under the index's own decimal ("01" is player 1), so that every lookup by
        // index finds it. Its data is the one under the mapping's text; a run this engine
        // posted has it under the decimal.
        const std::string storeKey = storeKeyOf(index);
        auto data = players.find(value.getAsString());
        if (data == players.end())
            data = players.find(storeKey);
        // A player with no data under either key, such as a newcomer, starts with an empty store.
        // Only the current player's store is open to script writes; the others are created
        // immutable.
        const velmo::lenses::quorpable::PlayerData empty;
        stores_[storeKey] = createStore(data != players.end() ? data->second : empty, index != currentPlayerIndex_);
    }

    // The download callbacks below hold weak references to this token, so it must exist before the
    // first download is requested.
    alive_ = std::make_shared<bool>(true);
    // A snapshot for isReady: assets saved or removed later in the session do not change what it
    // waits for.
    initialAssetIds_ = getAssetIds();
    const auto& ivs = encryption_->iv_store();
    auto& assets = assetsOf(scene_);
    for (const auto& id : initialAssetIds_) {
        // An asset without an IV has an empty one.
        const auto found = ivs.find(id);
        const std::string iv = found != ivs.end() ? found->second : std::string();
        if (iv.size() != IV_SIZE)
            fail("Invalid iv size : " + std::to_string(iv.size()));
        // The asset system answers on the scene's thread, where the session lives.
        std::weak_ptr<bool> token = alive_;
        // No success callback is passed, because isReady asks the asset system directly. The other
        // callback writes to the session through a raw pointer, so it first checks that the token
        // is still held; once the session is destroyed the token has expired and the answer is
        // dropped.
        assets.downloadAsset(
            id, static_cast<RemoteType>(ASSET_TYPE), sessionKey(), iv, nullptr,
            [this, token](const std::string&) {
                if (!token.expired())
                    initFailed_ = true;
            },
            std::string(), std::string());
    }
}

QuorpablesSession::~QuorpablesSession() = default;

// Builds one store from either of its two forms. The immutable flag does not hinder the loading,
// since it refuses only the puts that come from scripts.
QuorpablesSession::StorePtr QuorpablesSession::createStore(const velmo::lenses::quorpable::PlayerData& data,
                                                           bool immutable) {
    auto store = std::make_shared<GeneralDataStore>(immutable);
    if (!data.serialized_store().empty()) {
        // One store in byte form is enough to switch the whole session to writing bytes, so value
        // kinds that arrived intact are not flattened to text on the way out. When both forms are
        // present, the bytes win and the text map is not read.
        writeAsBytes_ = true;
        const std::string& bytes = data.serialized_store();
        Serialization::BinaryDeserializer reader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        store->read(&reader);
        return store;
    }
    // The text form carries no kinds, so each value comes back as a string entry, whatever it was
    // when it was written; numeric reads of it go through the store's parsing.
    for (const auto& [key, value] : data.store())
        store->putString(key, value);
    return store;
}

const std::string& QuorpablesSession::sessionKey() const { return encryption_->key(); }

// The answer is worked out anew on each call. A failed start comes first, so it gives false even
// if every asset is present.
bool QuorpablesSession::isReady() const {
    if (didInitFail())
        return false;
    // With nothing to wait for, the session is ready at once and the asset system is not
    // consulted.
    if (initialAssetIds_.empty())
        return true;
    const auto& assets = assetsOf(scene_);
    for (const auto& id : initialAssetIds_)
        if (!assets.hasAsset(id))
            return false;
    return true;
}

const QuorpablesSession::StorePtr& QuorpablesSession::getGlobalStore() const {
    return stores_.at(QuorpablesStoreNames::GLOBAL);
}

// Uses find so that an unknown index, negative ones included, gives scripts this message and not
// the container's own std::out_of_range.
const QuorpablesSession::StorePtr& QuorpablesSession::getPlayerStore(int32_t index) const {
    auto found = stores_.find(storeKeyOf(index));
    if (found == stores_.end())
        throw Exception("Attempting to get player store for a nonexistent player.");
    return found->second;
}

const QuorpablesSession::StorePtr& QuorpablesSession::getCurrentPlayerStore() const {
    return stores_.at(storeKeyOf(currentPlayerIndex_));
}

// The session's own setters need this check even though finalize freezes the stores: they use
// native puts, which an immutable store still accepts. The operation name goes into the error
// text.
void QuorpablesSession::checkNotFinalized(const char* operation) const {
    if (finalized_)
        throw Exception(std::string("QuorpablesSession::") + operation + ". session already finalized");
}

void QuorpablesSession::setGlobal(const std::string& key, const std::string& value) {
    checkNotFinalized("setGlobal");
    getGlobalStore()->putString(key, value);
}

void QuorpablesSession::setForCurrentPlayer(const std::string& key, const std::string& value) {
    checkNotFinalized("setForCurrentPlayer");
    getCurrentPlayerStore()->putString(key, value);
}

// The reading methods make no finalized check, so values stay readable after the session was
// posted.
std::string QuorpablesSession::getGlobalWithDefault(const std::string& key, const std::string& fallback) const {
    return getForPlayerWithDefault(QuorpablesStoreNames::GLOBAL, key, fallback);
}

std::string QuorpablesSession::getForCurrentPlayerWithDefault(const std::string& key,
                                                              const std::string& fallback) const {
    return getForPlayerWithDefault(storeKeyOf(currentPlayerIndex_), key, fallback);
}

std::string QuorpablesSession::getForPlayerIndexWithDefault(uint32_t index, const std::string& key,
                                                            const std::string& fallback) const {
    return getForPlayerWithDefault(storeKeyOf(index), key, fallback);
}

// The fallback covers only a key missing from an existing store. The store itself must exist: for
// an unknown player index, at throws std::out_of_range.
std::string QuorpablesSession::getForPlayerWithDefault(const std::string& storeKey, const std::string& key,
                                                       const std::string& fallback) const {
    const auto& store = stores_.at(storeKey);
    // The key is tested first because getValue answers a missing one with the type's default,
    // which could not be told from a stored empty string. A stored empty string is returned as it
    // is, not replaced by the fallback.
    return store->hasValueForKey(key) ? store->getValue<std::string>(key) : fallback;
}

// Counts the mapping's entries, the current user included, since the constructor enters them
// there.
uint64_t QuorpablesSession::getNumberOfPlayers() const {
    return stores_.at(QuorpablesStoreNames::PLAYER_MAPPING)->size();
}

// The ids come in the hash table's order, which is unspecified, so a position in this list is not
// a player index.
std::vector<std::string> QuorpablesSession::getUserIds() const {
    std::vector<std::string> ids;
    for (const auto& [user, index] : stores_.at(QuorpablesStoreNames::PLAYER_MAPPING)->getValues())
        ids.push_back(user);
    return ids;
}

std::vector<std::string> QuorpablesSession::getAssetIds() const {
    std::vector<std::string> ids;
    // The store maps a script's asset key to the id the asset system gave; only the ids are
    // returned, in no particular order.
    for (const auto& [key, id] : stores_.at(QuorpablesStoreNames::DYNAMIC_ASSET)->getValues())
        ids.push_back(id.getAsString());
    return ids;
}

// A prefab is used as it stands, and any other asset is converted by the asset system. The result
// is never null, as both failures throw.
std::shared_ptr<Primitives::Prefab> QuorpablesSession::createPrefabOrThrow(
    const std::shared_ptr<Primitives::Asset>& asset) const {
    if (!asset)
        throw Exception("QuorpablesSession::saveAsset. Input asset is empty");
    if (asset->getTypeName() == Primitives::Prefab::typeNameString)
        if (auto prefab = std::dynamic_pointer_cast<Primitives::Prefab>(asset))
            return prefab;
    auto prefab = assetsOf(scene_).createPrefabFromAsset(asset);
    if (!prefab)
        throw Exception("QuorpablesSession::saveAsset. Unable to create prefab from asset");
    return prefab;
}

// Replaces whatever the key held before. The conversion runs ahead of the removal, so an asset
// that cannot become a prefab throws while the old entry is still in place.
void QuorpablesSession::saveAsset(const std::shared_ptr<Primitives::Asset>& asset, const std::string& key) {
    checkNotFinalized("saveAsset");
    auto prefab = createPrefabOrThrow(asset);
    removeAsset(key);
    // All assets share the session key, so each upload draws its own IV to keep their encryption
    // distinct.
    const std::string iv = generateSecureRandomString(IV_SIZE);
    // The id returned here is recorded without waiting for the upload's outcome, which the
    // callbacks only log. They capture nothing from the session, so unlike the download callback
    // they need no token.
    const std::string id = assetsOf(scene_).uploadAsset(
        prefab, sessionKey(), iv, assetBatchId_, true, static_cast<RemoteType>(ASSET_TYPE),
        [](const std::string& uploaded, const std::string&, const std::vector<uint8_t>&) {
            BV_LOG_INFO("Quorpables: Upload succeeded for asset: %s", uploaded.c_str());
        },
        [](const std::string& text) { BV_LOG_INFO("Quorpables: Upload failed for asset: %s", text.c_str()); });
    // An empty id means nothing was submitted. Neither an IV nor a store entry is written, and as
    // the old entry was removed above, the key is left without an asset.
    if (id.empty()) {
        BV_LOG_WARNING("Asset failed to upload. It is possible no remote asset listener is set");
        return;
    }
    BV_LOG_INFO("Quorpables: Submitted asset upload with id: %s", id.c_str());
    // The IV is filed under the asset id, not the script's key, because the constructor of the
    // next session looks it up by id.
    encryption_->mutable_iv_store()->insert({id, iv});
    stores_.at(QuorpablesStoreNames::DYNAMIC_ASSET)->putString(key, id);
}

void QuorpablesSession::removeAsset(const std::string& key) {
    checkNotFinalized("removeAsset");
    const auto& assets = stores_.at(QuorpablesStoreNames::DYNAMIC_ASSET);
    if (!assets->hasValueForKey(key))
        return;
    // The id is copied out before the entry goes, because it is still needed to erase the matching
    // IV. Only the session's records change; the asset system is not told.
    const std::string id = assets->getValue<std::string>(key);
    assets->remove(key);
    encryption_->mutable_iv_store()->erase(id);
}

// True only when the key is recorded and the asset system has that asset. An unknown key gives an
// empty id, which ends the test before the asset system is asked.
bool QuorpablesSession::hasAsset(const std::string& key) const {
    const auto& assets = stores_.at(QuorpablesStoreNames::DYNAMIC_ASSET);
    const std::string id = assets->hasValueForKey(key) ? assets->getValue<std::string>(key) : std::string();
    return !id.empty() && assetsOf(scene_).hasAsset(id);
}

// An unknown key is passed on as an empty id, so the asset system decides what is returned for it.
std::shared_ptr<Primitives::Asset> QuorpablesSession::getAsset(const std::string& key) const {
    const auto& assets = stores_.at(QuorpablesStoreNames::DYNAMIC_ASSET);
    const std::string id = assets->hasValueForKey(key) ? assets->getValue<std::string>(key) : std::string();
    return assetsOf(scene_).getAsset(id);
}

// When this is off, composeLensMetadata returns an empty payload; finalize still posts the request
// and closes the session.
void QuorpablesSession::setShouldAttachToQuor(bool attach) {
    checkNotFinalized("setShouldAttachToQuor");
    attach_ = attach;
}

// Overrides the form that createStore picked while loading; the last value set before finalize
// counts.
void QuorpablesSession::setShouldWriteAsBytes(bool asBytes) {
    checkNotFinalized("setShouldWriteAsBytes");
    writeAsBytes_ = asBytes;
}

void QuorpablesSession::setFocusPoint(const glm::vec2& point) {
    checkNotFinalized("setFocusPoint");
    focusPoint_ = point;
}

void QuorpablesSession::setFocusPointWidth(float width) {
    checkNotFinalized("setFocusPointWidth");
    focusPointWidth_ = width;
}

// The delegate is looked up and locked on each call, as the lens holds it weakly. Saving an asset
// always needs it, while construction needs it only when no key was supplied.
std::string QuorpablesSession::generateSecureRandomString(uint64_t count) const {
    const auto& lens = scene_ ? servicesOf(scene_)->getLensContext() : nullptr;
    auto delegate = lens && lens->delegates ? lens->delegates->getCryptographyDelegate().lock() : nullptr;
    if (!delegate)
        throw Exception("Crypto delegate is not set");
    return delegate->secureRandomBytes(count);
}

// Exports every store, other players' included, under its table key, so players are written under
// their decimal index. In text form, a value that has no text makes the whole call throw.
QuorpablesSession::SessionData QuorpablesSession::getSessionDataProto() const {
    SessionData data;
    auto& players = *data.mutable_player_data();
    for (const auto& [key, store] : stores_) {
        if (writeAsBytes_)
            serializeToBytes(players[key], store);
        else
            serializeToMap(players[key], store);
    }
    return data;
}

UriData QuorpablesSession::composeLensMetadata() const {
    if (!attach_)
        return UriData::empty();
    SessionData sessionData = getSessionDataProto();
    velmo::lenses::quorpable::QuorpableMessage message;
    const auto& lens = scene_ ? servicesOf(scene_)->getLensContext() : nullptr;
    message.set_effect_id(lens ? lens->lensId : std::string());
    message.set_asset_batch_id(assetBatchId_);
    // The key and the IVs travel with the stores, because a session built from this message needs
    // both to download the assets.
    auto& quorpable = *message.mutable_quorpable();
    *quorpable.mutable_session_data() = std::move(sessionData);
    *quorpable.mutable_encryption_data() = *encryption_;
    const auto assetIds = getAssetIds();
    for (const auto& id : assetIds)
        message.add_media()->set_key(id);
    BV_LOG_INFO("Quorpables: attaching %zd assets\n", assetIds.size());
    for (const auto& user : getUserIds())
        message.add_user_ids(user);
    message.set_focus_point_x(focusPoint_.x);
    message.set_focus_point_y(focusPoint_.y);
    message.set_focus_point_width(focusPointWidth_);
    // A lens launched from an earlier session continues it: the session id is kept and the depth
    // grows by one, so depth 3 becomes 4. Otherwise this is the first link, with depth 1 and no
    // session id set. The shared default instance counts as no launch data.
    const auto* launch = launchDataOf(scene_);
    if (launch && launch != &velmo::lenses::LaunchData::default_instance() && launch->has_quorpable()) {
        quorpable.set_session_id(launch->quorpable().session_id());
        quorpable.set_session_depth(launch->quorpable().session_depth() + 1);
    } else {
        quorpable.set_session_depth(1);
    }
    UriData payload = UriData::fromProtobufMessage(message);
    BV_LOG_INFO("Quorpables: message size : %zd\n", payload.getDataBuffer().second);
    return payload;
}

// Closes the session. A failed start is only logged and the data is still sent; a second call logs
// a warning and sends nothing.
void QuorpablesSession::finalize(const std::string& uri) {
    if (didInitFail())
        BV_LOG_WARNING("Quorpables: session init had failed still finalizing\n");
    if (finalized_) {
        BV_LOG_WARNING("Quorpables: session already finalized\n");
        return;
    }
    // Composed before any state changes, so a value that cannot be serialized throws while the
    // session is still open and editable.
    UriData payload = composeLensMetadata();
    BV_LOG_INFO("Quorpables: sending session\n");
    auto request = std::make_shared<UriRequest>(uri, Infrastructure::UriSystem::Post, std::move(payload),
                                                QuorpablesSessionConstants::REQUEST_KIND, nullptr);
    if (auto* uris = scene_ ? servicesOf(scene_)->getSystem<Infrastructure::UriSystem>() : nullptr)
        uris->performRequest(request);
    // The flag stops the session's own setters. Freezing the stores stops scripts that still hold
    // a store from an earlier getter and would write to it directly.
    finalized_ = true;
    for (auto& [key, store] : stores_)
        store->setImmutable(true);
}

// Includes isReady, so the text can differ between two calls as downloads complete, with no change
// made to the session.
std::string QuorpablesSession::toString() const {
    const std::string tail = ", focusPoint: vec2(" + NumberText::fixed(focusPoint_.x) + ", " +
                             NumberText::fixed(focusPoint_.y) +
                             "), focusPointWidth: " + NumberText::fixed(focusPointWidth_);
    return std::string("QuorpablesSession isReady: ") + (isReady() ? "true" : "false") +
           ", numberOfPlayers: " + std::to_string(getNumberOfPlayers()) +
           ", currentPlayerIndex: " + std::to_string(currentPlayerIndex_) +
           ", shouldAttachToQuor: " + (attach_ ? "true" : "false") + tail;
}

// Exposes the session to scripts at INTERNAL visibility. Finalize is not bound, so scripts prepare
// the session and native code decides when it is sent.
void QuorpablesSession::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    using S = QuorpablesSession;
    binder.beginClass<S, ScriptObject>("QuorpablesSession", INTERNAL);
    binder.addExternalMethod(
        "getGlobalStore", [](S& s) { return s.getGlobalStore(); }, INTERNAL);
    binder.addExternalMethod(
        "getPlayerStore", [](S& s, int32_t index) { return s.getPlayerStore(index); }, INTERNAL);
    binder.addExternalMethod(
        "getCurrentPlayerStore", [](S& s) { return s.getCurrentPlayerStore(); }, INTERNAL);
    // The count and the index are handed over as double, the number type of JavaScript, which
    // holds integers exactly up to 2^53.
    binder.addExternalMethod(
        "getNumberOfPlayers", [](S& s) { return static_cast<double>(s.getNumberOfPlayers()); }, INTERNAL);
    binder.addExternalMethod(
        "getCurrentPlayerIndex", [](S& s) { return static_cast<double>(s.getCurrentPlayerIndex()); }, INTERNAL);
    binder.addExternalMethod(
        "saveAsset", [](S& s, std::shared_ptr<Primitives::Asset> asset, std::string key) { s.saveAsset(asset, key); },
        INTERNAL);
    binder.addExternalMethod(
        "hasAsset", [](S& s, std::string key) { return s.hasAsset(key); }, INTERNAL);
    binder.addExternalMethod(
        "getAsset", [](S& s, std::string key) { return s.getAsset(key); }, INTERNAL);
    binder.addExternalMethod(
        "removeAsset", [](S& s, std::string key) { s.removeAsset(key); }, INTERNAL);
    binder.addExternalMethod(
        "isReady", [](S& s) { return s.isReady(); }, INTERNAL);
    // Property writes go through the checked setters, so assigning one after finalize throws,
    // while reading it still works.
    binder.addProperty(
        "shouldAttachToQuor", [](S& s) { return s.getShouldAttachToQuor(); },
        [](S& s, bool attach) { s.setShouldAttachToQuor(attach); }, INTERNAL);
    binder.addProperty(
        "shouldWriteAsBytes", [](S& s) { return s.getShouldWriteAsBytes(); },
        [](S& s, bool asBytes) { s.setShouldWriteAsBytes(asBytes); }, INTERNAL);
    binder.addProperty(
        "focusPoint", [](S& s) { return s.getFocusPoint(); }, [](S& s, glm::vec2 point) { s.setFocusPoint(point); },
        INTERNAL);
    binder.addProperty(
        "focusPointWidth", [](S& s) { return s.getFocusPointWidth(); },
        [](S& s, float width) { s.setFocusPointWidth(width); }, INTERNAL);
    binder.addExternalMethod(
        "setGlobal", [](S& s, std::string key, std::string value) { s.setGlobal(key, value); }, INTERNAL);
    binder.addExternalMethod(
        "setForCurrentPlayer", [](S& s, std::string key, std::string value) { s.setForCurrentPlayer(key, value); },
        INTERNAL);
    binder.addExternalMethod(
        "getGlobal", [](S& s, std::string key) { return s.getGlobal(key); }, INTERNAL);
    binder.addExternalMethod(
        "getForCurrentPlayer", [](S& s, std::string key) { return s.getForCurrentPlayer(key); }, INTERNAL);
    binder.addExternalMethod(
        "getForPlayer", [](S& s, uint32_t index, std::string key) { return s.getForPlayerIndex(index, key); },
        INTERNAL);
    binder.addExternalMethod(
        "getGlobalWithDefault",
        [](S& s, std::string key, std::string fallback) { return s.getGlobalWithDefault(key, fallback); }, INTERNAL);
    binder.addExternalMethod(
        "getForCurrentPlayerWithDefault",
        [](S& s, std::string key, std::string fallback) { return s.getForCurrentPlayerWithDefault(key, fallback); },
        INTERNAL);
    binder.addExternalMethod(
        "getForPlayerWithDefault",
        [](S& s, uint32_t index, std::string key, std::string fallback) {
            return s.getForPlayerIndexWithDefault(index, key, fallback);
        },
        INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel

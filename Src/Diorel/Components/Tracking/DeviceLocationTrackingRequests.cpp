// The location-marker component's two network steps: the marker-metadata request through
// the host's URI delegate and the chunk download through the scene's asset system. Each
// retries once; host answers move to the scene's thread before they touch the component.

#include <ctime>
#include <limits>
#include <mutex>

#include "Src/Common/DelegateSet.h"
#include "Src/Common/IArchiveFileSystem.h"
#include "Src/Common/Log.h"
#include "Src/Common/SafeCallbackHolder.h"
#include "Src/Common/UriDelegate.h"
#include "Src/Diorel/Components/Tracking/DeviceLocationTrackingComponent.h"
#include "Src/Diorel/Core/Events/EventManager.h"
#include "Src/Diorel/Infrastructure/AssetSystem.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Primitives/LocationAsset.h"
#include "Src/Diorel/Primitives/MarkerAsset.h"
#include "Src/Diorel/Resources/MarkerProvider.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/Serialization/FileLocation.h"
#include "lenses/location_marker_metadata.pb.h"

namespace BV::Diorel::Components {

namespace {
// A function-local static is built on first use, and the language makes that thread-safe, so the
// host can be set even while other globals are still being initialised.
std::mutex& hostMutex() {
    static std::mutex mutex;
    return mutex;
}
// Hands out a reference to the shared string, so callers must hold hostMutex() for as long as they
// read or write through it.
std::string& hostSetting() {
    static std::string host;
    return host;
}

// Gives date, T, time and the offset from UTC without a colon, such as +0200; with a four-digit
// year that makes 24 characters, well within the buffer.
std::string localTimestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // Fills the caller's own struct, whereas localtime would return a static one that other
    // threads can overwrite.
    localtime_r(&now, &local);
    char text[64] = {};
    // strftime returns 0 when the text does not fit and leaves the buffer unspecified; building
    // the string from the returned size then gives an empty string.
    const std::size_t size = std::strftime(text, sizeof(text), "%FT%T%z", &local);
    return std::string(text, size);
}

// A server value counts when it is set and fits the component's signed 32-bit
// field; a larger one would turn negative there, so it keeps the value in force.
bool overrideFits(std::uint32_t value, std::int64_t maximum) {
    // Zero is what an unset field reads as. Both sides are compared as 64-bit signed numbers:
    // 3000000000 stays positive here and fails against 2147483647, while a cast to 32 bits would
    // first have made it -1294967296.
    return value != 0 && static_cast<std::int64_t>(value) <= maximum;
}

// The usage types the selector knows.
std::optional<int> usageTypeOf(int value) {
    // Takes a plain int because the message may carry a number that this build's enum does not
    // name; such a value gives nullopt, and the caller skips the entry.
    switch (value) {
        case velmo::lenses::LocationMarkerMetadata::NORMAL: return OE::NFT::MarkerUsage::NORMAL;
        case velmo::lenses::LocationMarkerMetadata::MODERATION: return OE::NFT::MarkerUsage::MODERATION;
        default: return std::nullopt;
    }
}

// The asset system answers a downloaded file as the root of an archive at that file; the
// marker model is the file itself.
std::string chunkFilePath(const std::string& path) {
    constexpr std::string_view ROOT_SUFFIX = "@@";
    // Both ends must match before anything is cut. With a prefix of 6 characters and a path of 20,
    // the 12 characters from index 6 are kept, which drops the prefix and the two closing signs.
    // Other paths pass through unchanged.
    if (isArchivePath(path) && path.ends_with(ROOT_SUFFIX))
        return path.substr(ArchivePaths::PREFIX.size(), path.size() - ArchivePaths::PREFIX.size() - ROOT_SUFFIX.size());
    return path;
}

using Self = DeviceLocationTrackingComponent;
std::shared_ptr<Self> lockComponent(const std::weak_ptr<Serialization::SerializableWithUID>& weak) {
    // Gives null when the component is gone. Otherwise the returned pointer keeps it alive for the
    // whole handler, even if a callback releases the last other reference.
    return std::dynamic_pointer_cast<Self>(weak.lock());
}
}  // namespace

void DeviceLocationTrackingComponent::setMarkerMetadataHost(std::string host) {
    const std::lock_guard lock(hostMutex());
    hostSetting() = std::move(host);
}

std::string DeviceLocationTrackingComponent::markerMetadataEndpoint() {
    const std::lock_guard lock(hostMutex());
    // The joined string is built before the lock is released, so a concurrent
    // setMarkerMetadataHost cannot change the host halfway through the copy.
    return hostSetting() + LocationTrackingDefaults::MARKER_METADATA_PATH;
}

void DeviceLocationTrackingComponent::requestMarkerMetadataListIfRequired(MarkerMetadataCallback callback,
                                                                          int retryCount) {
    // The state decides whether a request is needed at all. While one is running, or after a final
    // failure, the call ends here and its callback is not kept.
    switch (state_) {
        case LocationDataState::MetadataRequested:
        case LocationDataState::Failed: return;
        case LocationDataState::MetadataLoaded:
        case LocationDataState::MarkerRequested:
        case LocationDataState::MarkerLoaded:
            // The metadata is already there, so the callback runs inside this call, before it
            // returns.
            if (callback)
                callback();
            return;
        case LocationDataState::Idle: break;
    }
    // Set before the request leaves: handleMetadataResponse drops an answer that does not find
    // this state, and a host may answer before performRequest returns.
    state_ = LocationDataState::MetadataRequested;
    const Clock::time_point requestTime = now();
    const std::string endpoint = markerMetadataEndpoint();

    velmo::lenses::LocationMarkerMetadataRequest message;
    // A component without a location sends an empty identifier.
    message.set_locationid(location_ ? location_->getLocationId() : std::string());
    message.set_localtimestamp(localTimestamp());

    // The host answers on any thread: the answer is queued for the scene's thread, where it
    // runs only while this component is still alive.
    Scene* scene = getScene();
    // Looked up now, while still in the caller's thread, so that the host's thread does not have
    // to go through the scene.
    Events::EventManager* events = scene ? servicesOf(scene)->getEventManager() : nullptr;
    const std::weak_ptr<Serialization::SerializableWithUID> self = weak_from_this();
    auto handler = [self, events, callback, retryCount, endpoint, requestTime](UriResponse&& response) {
        // The response is moved into a shared object so that copies of this closure share one
        // body, which matters because std::function requires a copyable callable.
        auto work = [self, callback, retryCount, endpoint, requestTime,
                     answer = std::make_shared<UriResponse>(std::move(response))] {
            if (auto component = lockComponent(self))
                component->handleMetadataResponse(*answer, callback, retryCount, endpoint, requestTime);
        };
        if (events)
            events->addCallback(std::move(work));
        else
            work();
    };
    auto request = std::make_shared<UriRequest>(endpoint, "POST", UriData::fromProtobufMessage(message), 0,
                                                callbackHolder_->makeSafeCallback(std::move(handler)));

    BV_LOG_INFO("[DLTC] Loading marker metadata from %s\n", endpoint.c_str());
    const LensContext* lens = scene ? servicesOf(scene)->getLensContext().get() : nullptr;
    // The delegate is held weakly; locking it keeps it alive during performRequest. A missing
    // scene, lens context, delegate set or delegate all end with a null host.
    if (auto host = lens && lens->delegates ? lens->delegates->getUriDelegate().lock() : nullptr) {
        host->performRequest(request);
        return;
    }
    BV_LOG_ERROR("[DLTC] Could not retrieve UriDelegate when attempting to load %s\n", endpoint.c_str());
    // With no delegate to send through, the step fails at once and does not use up a retry first.
    handleDownloadFailed();
}

void DeviceLocationTrackingComponent::handleMetadataResponse(const UriResponse& response,
                                                             const MarkerMetadataCallback& callback, int retryCount,
                                                             const std::string& endpoint,
                                                             Clock::time_point requestTime) {
    // An answer for a location that was replaced since is no longer wanted.
    if (state_ != LocationDataState::MetadataRequested)
        return;
    // One signed 32-bit value serves both the log format and the integer overload of setAnalytics.
    const auto code = static_cast<std::int32_t>(response.code);
    setAnalytics("LAR_marker_metadata_request_status_code", code);
    // Every 2xx code counts as success. A 204 with no body therefore passes here, yields no chunks
    // below and ends as a failed download.
    if (response.code < 200 || response.code > 299) {
        setAnalyticsDuration("LAR_marker_metadata_request_failure_latency", requestTime);
        // The first attempt has retryCount 0 and asks again with 1; a second failure finds 1 and
        // gives up, so at most two requests go out.
        if (retryCount <= 0) {
            BV_LOG_ERROR("[DLTC] Error %i loading metadata from %s, retrying\n", code, endpoint.c_str());
            // Back to Idle first, because requestMarkerMetadataListIfRequired returns straight
            // away while the state is MetadataRequested.
            state_ = LocationDataState::Idle;
            requestMarkerMetadataListIfRequired(callback, retryCount + 1);
        } else {
            BV_LOG_ERROR("[DLTC] Error %i loading metadata from %s, giving up\n", code, endpoint.c_str());
            setAnalytics("LAR_marker_metadata_request_failure_permanent", std::string("true"));
            handleDownloadFailed();
        }
        return;
    }
    setAnalyticsDuration("LAR_marker_metadata_request_success_latency", requestTime);
    // Must come before SetAvailableMarkers, since parsing replaces selector_ and a list given to
    // the old one would be lost with it.
    const std::vector<OE::NFT::LocationMarkerInfo> chunks = parseMarkerMetadataResponse(response);
    if (chunks.empty()) {
        BV_LOG_ERROR("[DLTC] No markers found for location %s\n", location_ ? location_->getLocationId().c_str() : "");
        handleDownloadFailed();
        return;
    }
    BV_LOG_INFO("[DLTC] Successfully loaded metadata from %s\n", endpoint.c_str());
    // The state and the selector are both ready before the callback runs, so the callback can go
    // straight on to requestMarkerAsset, which turns away earlier states.
    state_ = LocationDataState::MetadataLoaded;
    selector_->SetAvailableMarkers(chunks);
    if (callback)
        callback();
}

// Works in a fixed order: limits first, then a selector built with them, then the chunk list. The
// overrides therefore take effect even when no entry proves usable and the list comes back empty.
std::vector<OE::NFT::LocationMarkerInfo> DeviceLocationTrackingComponent::parseMarkerMetadataResponse(
    const UriResponse& response) {
    velmo::lenses::LocationMarkerMetadataResponse message;
    const auto [data, size] = response.payload.getDataBuffer();
    // The outcome is not tested: a damaged body still counts with the fields
    // read before the damage, and the defaults of whatever it did not reach. A
    // body too long for the parser's int size is not read at all.
    if (size <= static_cast<std::size_t>(std::numeric_limits<int>::max()))
        (void)message.ParseFromArray(data, static_cast<int>(size));

    // Zero means not set and keeps the wait in force, which may come from an earlier response and
    // not only from the default.
    if (message.gpsstabilizationwaitms() != 0) {
        gpsStabilizationWaitMs_ = message.gpsstabilizationwaitms();
        BV_LOG_INFO("[DLTC] Setting gpsStabilizationWaitTime to %i based on override from server\n",
                    static_cast<int>(message.gpsstabilizationwaitms()));
    }
    if (overrideFits(message.maxdistancefromlocationmeters(), std::numeric_limits<std::int32_t>::max())) {
        maxDistanceFromLocation_ = static_cast<std::int32_t>(message.maxdistancefromlocationmeters());
        BV_LOG_INFO("[DLTC] Setting maxDistanceFromLocationMeters to %i based on override from server\n",
                    maxDistanceFromLocation_);
    }
    // Unlike the two members above, the threshold and the switch interval start from their
    // defaults for each response, so an override lasts only as long as the selector built from it.
    double threshold = OE::NFT::LocationDefaults::MODERATION_MARKER_DISTANCE_THRESHOLD_METERS;
    if (message.moderationmarkerdistancethresholdmeters() != 0) {
        threshold = message.moderationmarkerdistancethresholdmeters();
        BV_LOG_INFO("[DLTC] Setting moderationMarkerDistanceThresholdMeters to %i based on override from server\n",
                    static_cast<int>(message.moderationmarkerdistancethresholdmeters()));
    }
    std::int64_t switchInterval = OE::NFT::LocationDefaults::MIN_MARKER_SWITCH_INTERVAL_MS;
    if (message.minmarkerswitchintervalms() != 0) {
        switchInterval = message.minmarkerswitchintervalms();
        BV_LOG_INFO("[DLTC] Setting minMarkerSwitchInterval to %i based on override from server\n",
                    static_cast<int>(message.minmarkerswitchintervalms()));
    }
    if (message.has_filterweights()) {
        BV_LOG_INFO("[DLTC] Setting FilterWeights based on override from server.\n");
        const auto& weights = message.filterweights();
        // The two weight lists are applied only as a pair: if either is empty, the provider keeps
        // the weights it has.
        if (weights.measurementweights().empty()) {
            BV_LOG_ERROR("[DLTC] ExtendedTrackingFilterWeights has no measurementWeights.\n");
        } else if (weights.recursiveweights().empty()) {
            BV_LOG_ERROR("[DLTC] ExtendedTrackingFilterWeights has no recursiveWeights.\n");
        } else if (locationMarker_ && locationMarker_->getProvider()) {
            locationMarker_->getProvider()->setExtendedTrackingFilterWeights(
                {weights.measurementweights().begin(), weights.measurementweights().end()},
                {weights.recursiveweights().begin(), weights.recursiveweights().end()});
        }
    }
    // The previous selector goes away here with its markers and selection, so pointers obtained
    // from getMarkerSelector() before this point are no longer valid.
    selector_ = std::make_unique<OE::NFT::LocationMarkerSelector>(switchInterval, threshold);

    std::vector<OE::NFT::LocationMarkerInfo> chunks;
    // An entry that fails a check is skipped and does not spoil the rest: three entries of which
    // one has no asset give two chunks, in the server's order.
    for (const auto& entry : message.metadata()) {
        if (!entry.has_asset()) {
            BV_LOG_ERROR("[DLTC] Location marker has no asset! This should never happen.\n");
            continue;
        }
        // The radius and centre below are read from the circle, so an entry with another fence, or
        // none at all, has no usable area.
        if (entry.fence_case() != velmo::lenses::LocationMarkerMetadata::kGeocircle) {
            BV_LOG_ERROR("[DLTC] Unhandled marker fence type: %i\n", static_cast<int>(entry.fence_case()));
            continue;
        }
        const std::optional<int> usage = usageTypeOf(entry.usagetype());
        if (!usage) {
            BV_LOG_ERROR("[DLTC] Unhandled usage type: %i\n", static_cast<int>(entry.usagetype()));
            continue;
        }
        OE::NFT::LocationMarkerInfo info;
        info.url = entry.asset().url();
        info.checksum = entry.asset().checksum();
        info.radius = entry.geocircle().radius();
        // A circle without a centre leaves the centre as LocationMarkerInfo initialises it.
        if (entry.geocircle().has_center())
            info.center = {entry.geocircle().center().latitude(), entry.geocircle().center().longitude()};
        info.usageType = *usage;
        chunks.push_back(std::move(info));
    }
    return chunks;
}

void DeviceLocationTrackingComponent::requestMarkerAsset(MarkerAssetCallback callback, int retryCount) {
    // Held by value, so the chunk stays valid in this function whatever happens to the selector.
    // There is no selector before the first metadata response.
    const std::optional<OE::NFT::LocationMarkerInfo> selected =
        selector_ ? selector_->GetSelectedMarker() : std::nullopt;
    // Idle, MetadataRequested and Failed are turned away without a callback. MarkerLoaded is let
    // through so that another chunk can be fetched after the first.
    if (!selected || (state_ != LocationDataState::MetadataLoaded && state_ != LocationDataState::MarkerRequested &&
                      state_ != LocationDataState::MarkerLoaded))
        return;
    state_ = LocationDataState::MarkerRequested;
    markerLocation_ = selected->center;
    // Taken afresh on each attempt, so a reported latency covers one download and not the failed
    // one before it.
    const Clock::time_point requestTime = now();
    Scene* scene = getScene();
    Infrastructure::AssetSystem* assets = scene ? servicesOf(scene)->getSystem<Infrastructure::AssetSystem>() : nullptr;
    const std::weak_ptr<Serialization::SerializableWithUID> self = weak_from_this();
    // The chunk is copied into the closure because the selection may have moved on by the time the
    // file arrives, and the handler needs to know which one this answer belongs to.
    auto success = [self, chunk = *selected, callback, requestTime](const std::string& id, const std::string& path,
                                                                    const std::shared_ptr<Primitives::Asset>& asset) {
        BV_LOG_INFO("[DLTC] Successfully downloaded marker asset with url %s\n", id.c_str());
        if (auto component = lockComponent(self))
            component->handleAssetDownloaded(id, path, asset, chunk, callback, requestTime);
    };
    auto failure = [self, callback, retryCount, requestTime](const std::string& id) {
        if (auto component = lockComponent(self))
            component->handleAssetFailed(id, callback, retryCount, requestTime);
    };
    BV_LOG_INFO("[DLTC] Loading marker asset with url %s\n", selected->url.c_str());
    if (!assets) {
        // A missing asset system takes the ordinary failure path, all within this call: attempt 0
        // fails and starts attempt 1, which fails here too and ends in handleDownloadFailed().
        failure(selected->url);
        return;
    }
    assets->downloadAsset(selected->url, RemoteAssetsDelegate::AssetType::Url, std::move(success), std::move(failure),
                          selected->checksum);
}

// Decides whether the file is still wanted, makes sure it is a marker asset, and only then records
// success and calls back.
void DeviceLocationTrackingComponent::handleAssetDownloaded(const std::string& id, const std::string& path,
                                                            const std::shared_ptr<Primitives::Asset>& asset,
                                                            const OE::NFT::LocationMarkerInfo& chunk,
                                                            const MarkerAssetCallback& callback,
                                                            Clock::time_point requestTime) {
    setAnalyticsDuration("LAR_marker_asset_download_success_latency", requestTime);
    // Read again on arrival. Suppose A was requested, then B was selected and loaded: a late A
    // differs from B and B is already in place, so A is discarded. If B has not arrived yet, A is
    // used in the meantime.
    const std::optional<OE::NFT::LocationMarkerInfo> selected =
        selector_ ? selector_->GetSelectedMarker() : std::nullopt;
    // Having no selection is only logged; the downloaded chunk is still used.
    if (!selected) {
        BV_LOG_ERROR("[DLTC] No marker chunk is currently selected. This should never happen.\n");
    } else if (selected->url != chunk.url && loadedChunkUrl_ == selected->url) {
        BV_LOG_INFO("[DLTC] Asset %s is no longer the chunk we want, discarding\n", chunk.url.c_str());
        setAnalytics("LAR_marker_asset_discarded", std::string("true"));
        return;
    }
    // An asset that already is a marker is used as it is; a marker is built from the path only
    // when this cast gives null.
    auto marker = std::dynamic_pointer_cast<Primitives::MarkerAsset>(asset);
    if (!marker && !path.empty()) {
        // The asset system makes a plain file asset of a downloaded chunk: the chunk is a
        // marker model file, tracked through a file-based marker provider.
        auto provider = std::make_shared<Resources::FileBasedMarkerProvider>(
            getScene(), IO::FileInfo(chunkFilePath(path), "", Serialization::FileLocation::ABSOLUTE));
        marker = std::make_shared<Primitives::MarkerAsset>(getScene(), BV::uid(), provider);
        // The marker exists only because of this download, so it is flagged to stay out of saved
        // scenes.
        marker->setDoNotSave(true);
    }
    // Reached when the asset is no marker and there is no path to build one from. Another download
    // is not tried.
    if (!marker) {
        BV_LOG_ERROR("[DLTC] Unexpected asset type received for asset %s! This should never happen.\n", id.c_str());
        handleDownloadFailed();
        return;
    }
    // State and address are recorded before the callback, so code called from it already sees this
    // chunk as loaded.
    state_ = LocationDataState::MarkerLoaded;
    loadedChunkUrl_ = chunk.url;
    if (callback)
        callback(marker);
}

void DeviceLocationTrackingComponent::handleAssetFailed(const std::string& id, const MarkerAssetCallback& callback,
                                                        int retryCount, Clock::time_point requestTime) {
    setAnalyticsDuration("LAR_marker_asset_download_failure_latency", requestTime);
    if (retryCount <= 0) {
        BV_LOG_ERROR("[DLTC] Failed to load marker asset with url %s, retrying\n", id.c_str());
        // Steps back to the state from which a chunk request starts. The retry asks the selector
        // again, so it may fetch a different chunk from the one named by id if the selection has
        // changed.
        state_ = LocationDataState::MetadataLoaded;
        requestMarkerAsset(callback, retryCount + 1);
    } else {
        BV_LOG_ERROR("[DLTC] Failed to load marker asset with url %s, giving up\n", id.c_str());
        setAnalytics("LAR_marker_asset_download_failure_permanent", std::string("true"));
        handleDownloadFailed();
    }
}

}  // namespace BV::Diorel::Components

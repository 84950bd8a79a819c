// The location-marker component against a URI host that answers canned metadata from its
// own thread and remote assets the test answers: the wait for a settled position, the
// metadata request and its one retry, the server's overrides and the entries it skips,
// the chunk download with its retry and discard rule, the counts written for analytics,
// and what scripts see of it.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Src/Common/AnalyticsManager.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/UriDelegate.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Components/Tracking/DeviceLocationTrackingComponent.h"
#include "Src/Diorel/Components/Tracking/MarkerTrackingComponent.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Infrastructure/tests/RemoteAssetsFake.h"
#include "Src/Diorel/Infrastructure/tests/StoreLens.h"
#include "Src/Diorel/Primitives/LocationAsset.h"
#include "Src/Diorel/Primitives/MarkerAsset.h"
#include "Src/Diorel/Resources/MarkerProvider.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/TrackingData.h"
#include "lenses/location_marker_metadata.pb.h"
#include "testing/engine/LogCapture.h"

using namespace BV::Diorel;
using BV::Diorel::Components::DeviceLocationTrackingComponent;
using BV::Diorel::Components::LocationDataState;
using BV::Diorel::Components::LocationProximityStatus;
using BV::Diorel::Testing::StoreLens;
using Clock = std::chrono::steady_clock;

namespace {

// Keeps every request; answers one from a thread of its own, as a network host does.
class MetadataHost final : public BV::UriDelegate {
public:
    // Only stores the request, so the test decides when it is answered. The lock is needed because
    // answers run on another thread, from which the component could ask again.
    void performRequest(const std::shared_ptr<BV::UriRequest>& request) override {
        const std::lock_guard lock(mutex);
        requests.push_back(request);
    }
    void unsubscribe(const std::string&) override {}
    std::string subscribe(const std::shared_ptr<BV::UriRequest>& request) override { return {}; }

    void answer(std::size_t index, std::uint32_t code, const std::string& body) {
        // The request is copied out under the lock and the lock is released before the callback
        // runs. If the callback made a new request while the lock was held, performRequest() would
        // block on it and join() below would never return.
        std::shared_ptr<BV::UriRequest> request;
        {
            const std::lock_guard lock(mutex);
            request = requests.at(index);
        }
        // join() makes the answer complete before this returns, although the callback ran on a
        // different thread than the test's.
        std::thread([request, code, body] {
            BV::UriResponse response;
            response.code = code;
            response.payload = BV::UriData::copy(body.data(), body.size());
            (*request->callback)(std::move(response));
        }).join();
    }
    // Decodes the protobuf payload of a stored request; at() throws when there were fewer requests
    // than the index needs.
    velmo::lenses::LocationMarkerMetadataRequest sent(std::size_t index) {
        const std::lock_guard lock(mutex);
        const auto [data, size] = requests.at(index)->payload.getDataBuffer();
        velmo::lenses::LocationMarkerMetadataRequest message;
        EXPECT_TRUE(message.ParseFromArray(data, static_cast<int>(size)));
        return message;
    }
    std::size_t count() {
        const std::lock_guard lock(mutex);
        return requests.size();
    }

    std::mutex mutex;
    std::vector<std::shared_ptr<BV::UriRequest>> requests;
};

// A tracking frame without faces or expressions. Its public `data` is filled by
// LocationLens::frame() with the position and the detector state.
class Frame final : public Infrastructure::ITrackingFrame {
public:
    std::int32_t getCameraType() const override { return 1; }
    std::size_t getFaceCount() const override { return 0; }
    std::optional<Infrastructure::ExpressionState> getExpression(std::size_t, std::int32_t) const override {
        return std::nullopt;
    }
    const BV::TrackingData* getTrackingData() const override { return &data; }
    BV::TrackingData data;
};

struct Chunk {
    std::string url;
    double latitude;
    double longitude;
    double radius;
    // The default 0 is a usage the component accepts; a test passes 2 to get an entry that it
    // skips.
    int usage = 0;
};

// Builds the server's answer with one circular fence for each chunk, in the given order. The cast
// lets a test send a usage number the component does not handle.
velmo::lenses::LocationMarkerMetadataResponse response(const std::vector<Chunk>& chunks) {
    velmo::lenses::LocationMarkerMetadataResponse message;
    for (const Chunk& chunk : chunks) {
        auto* entry = message.add_metadata();
        entry->mutable_asset()->set_url(chunk.url);
        entry->mutable_asset()->set_checksum("sum-" + chunk.url);
        entry->mutable_geocircle()->set_radius(chunk.radius);
        entry->mutable_geocircle()->mutable_center()->set_latitude(chunk.latitude);
        entry->mutable_geocircle()->mutable_center()->set_longitude(chunk.longitude);
        entry->set_usagetype(static_cast<velmo::lenses::LocationMarkerMetadata::UsageType>(chunk.usage));
    }
    return message;
}

// The two centres are 0.01 degrees of latitude apart, about 1112 m, so a position at one of them
// leaves no doubt about the nearest chunk.
const Chunk NEAR_A{"https://chunks/a", 10.0, 10.0, 100.0};
const Chunk NEAR_B{"https://chunks/b", 10.01, 10.0, 100.0};

// Holds a lens with one location component on its first root object, a host and remote assets that
// the test answers, and a clock that moves only in frame(). host, remote and manager stand above
// lens, because delegates() reads the first two during its initialisation and the effect is given
// a plain pointer to the third.
struct LocationLens {
    explicit LocationLens(bool withHost = true) : lens(delegates(withHost)) {
        BV::Diorel::Testing::cacheFolders();
        lens.open(nullptr, 25);
        lens.effect().setAnalyticsManager(&manager);
        object = lens.scene->addSceneObject("place");
        object->addComponent(component);
        // Replaces real time, so waits of seconds are tested without sleeping. The lambda reads
        // `now` through this fixture, which therefore has to stay where it was constructed.
        component->setClock([this] { return now; });
        // The component is woken and started by hand only if adding it to the scene has not done
        // so already; awake must come before start.
        if (!component->isAwake())
            component->awake();
        if (!component->isStarted())
            component->start();
        // The handlers only append a word to the global log, which frame() reads and empties.
        lens.run(
            "globalThis.log = [];"
            "var c = scene.getRootObject(0).getComponent('Component.DeviceLocationTrackingComponent');"
            "c.onLocationDataDownloaded = function () { log.push('downloaded'); };"
            "c.onLocationDataDownloadFailed = function () { log.push('failed'); };");
    }
    BV::EffectDelegates delegates(bool withHost) {
        BV::EffectDelegates d;
        if (withHost)
            d.uri = host;
        d.remoteAssets = remote;
        return d;
    }
    void setLocation(const std::string& id) {
        // Makes a new asset object on each call, so a repeated id gives a different object for the
        // same place.
        component->setLocation(std::make_shared<Primitives::LocationAsset>(lens.scene.get(), id));
    }
    // One frame after `ms` more milliseconds, with the position (unusable when not given),
    // then the scene's queued work; what the script callbacks logged.
    std::string frame(std::int64_t ms, std::optional<std::pair<double, double>> position = std::nullopt,
                      bool detectorReady = false) {
        // Time moves before the update, so the component sees the new time and the new position
        // together.
        now += std::chrono::milliseconds(ms);
        Frame data;
        // Gives three cases: a real position, no data at all, or, with withZero set, data marked
        // available whose coordinates are exactly (0, 0).
        data.data.locationTrackingData.isDataAvailable = position.has_value() || withZero;
        if (position) {
            data.data.locationTrackingData.latitude = position->first;
            data.data.locationTrackingData.longitude = position->second;
        } else {
            data.data.locationTrackingData.latitude = 0.0;
            data.data.locationTrackingData.longitude = 0.0;
        }
        data.data.naturalFeatureTrackingData.isDetectorReady = detectorReady;
        // The tracking system is given the address of a local frame for the scene update and is
        // reset to null afterwards, so that it does not keep a pointer to an object that ends with
        // this function.
        lens.scene->getSystem<Infrastructure::TrackingSystem>()->update(&data);
        lens.scene->update();
        lens.scene->getSystem<Infrastructure::TrackingSystem>()->update(nullptr);
        lens.runCallbacks();
        // splice(0) empties the log as it is read, so each frame returns only its own callbacks.
        return lens.eval("log.splice(0).join('|')");
    }
    // The host's callback runs on its own thread; the dispatch afterwards lets work it queued for
    // the lens take effect before the test checks anything.
    void answer(std::size_t index, std::uint32_t code, const std::string& body) {
        host->answer(index, code, body);
        lens.runCallbacks();
    }
    void answerDownload(std::size_t index, bool success, const std::string& path = {}) {
        // Without a path a file named chunk.bin is written and used, even for a failed answer.
        // Tests that compare the active chunks pass a path of their own.
        remote->answer(index, success, path.empty() ? lens.folder.write("chunk.bin", "model") : path);
        lens.runCallbacks();
    }
    // The value and count of a lens analytics event; "-" and 0 when it was never set.
    std::pair<std::string, int> analytics(const std::string& name) {
        for (const auto& record : manager.getLensEventsVector())
            if (record.name == name)
                return {record.value, record.count};
        return {"-", 0};
    }
    bool logged(const BV::Testing::LogCapture& capture, const std::string& text) const {
        for (const std::string& line : capture.lines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    std::shared_ptr<MetadataHost> host = std::make_shared<MetadataHost>();
    std::shared_ptr<BV::Diorel::Testing::FakeRemoteAssets> remote =
        std::make_shared<BV::Diorel::Testing::FakeRemoteAssets>();
    BV::AnalyticsManager manager;
    StoreLens lens;
    std::shared_ptr<SceneObject> object;
    std::shared_ptr<DeviceLocationTrackingComponent> component = std::make_shared<DeviceLocationTrackingComponent>();
    // The starting point is arbitrary; only the milliseconds added by frame() count.
    Clock::time_point now = Clock::now();
    bool withZero = false;
};

const std::pair<double, double> AT_A{10.0, 10.0};
const std::pair<double, double> AT_B{10.01, 10.0};

}  // namespace

TEST(DeviceLocationTracking, AsksForTheMarkersOfANewPlaceAndWaitsForASettledPosition) {
    LocationLens s;
    s.setLocation("place-1");
    ASSERT_EQ(s.host->count(), 1u) << "a new place asks at once";
    const auto sent = s.host->sent(0);
    EXPECT_EQ(sent.locationid(), "place-1");
    EXPECT_TRUE(std::regex_match(sent.localtimestamp(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4})")))
        << sent.localtimestamp();
    EXPECT_EQ(s.host->requests[0]->method, "POST");
    EXPECT_TRUE(s.host->requests[0]->uri.ends_with("/marker-metadata/markers"));
    EXPECT_EQ(s.component->getState(), LocationDataState::MetadataRequested);
    // This is a new asset object with the same id, so it is the id that decides whether a place is
    // new.
    s.setLocation("place-1");
    EXPECT_EQ(s.host->count(), 1u) << "the same place keeps its request";
    s.answer(0, 200, response({NEAR_A}).SerializeAsString());
    EXPECT_EQ(s.component->getState(), LocationDataState::MetadataLoaded) << "no position yet: nothing selected";

    // Tests the difference between no data and a position of (0, 0): both must count as no usable
    // position.
    s.withZero = true;  // available, but exactly (0, 0)
    // The test clock has stood still until now, so the three frames fall at 1999, 2000 and 2100
    // ms. The wait of 2000 ms ends exactly on the second, and the third must not record the event
    // again.
    s.frame(1999);
    EXPECT_EQ(s.analytics("LAR_location_cannot_be_determined").second, 0) << "inside the stabilisation wait";
    s.frame(1);
    s.frame(100);
    EXPECT_EQ(s.analytics("LAR_location_cannot_be_determined"), std::make_pair(std::string("true"), 1))
        << "the modal is asked for once";
    EXPECT_EQ(s.analytics("LAR_session_start").first, "true");
    EXPECT_TRUE(s.remote->requests.empty());
    // -1 stands for no known distance, which is why the proximity is Unknown and not OutOfRange.
    EXPECT_EQ(s.component->getDistanceToLocation(), -1);
    EXPECT_EQ(s.component->getLocationProximityStatus(), LocationProximityStatus::Unknown);

    // The metadata has been loaded since before the wait, so the first usable position is all that
    // was missing for the download.
    s.frame(16, AT_A);
    ASSERT_EQ(s.remote->requests.size(), 1u) << "a usable position selects the chunk";
    EXPECT_EQ(s.remote->requests[0].id, NEAR_A.url);
}

TEST(DeviceLocationTracking, ProximityFollowsTheDistanceToTheChunkCentre) {
    LocationLens s;
    s.setLocation("place-1");
    auto message = response({NEAR_A});
    // The limit is compared with the truncated distance: 1112.015 m becomes 1112, which does not
    // exceed 1112 and so is within range.
    message.set_maxdistancefromlocationmeters(1112);  // exactly the distance below: still within range
    s.answer(0, 200, message.SerializeAsString());
    // 0.01 degrees of latitude north of the centre: 1112.015 m, truncated.
    s.frame(2000, std::make_pair(10.01, 10.0));
    EXPECT_EQ(s.component->getDistanceToLocation(), 1112);
    EXPECT_EQ(s.component->getLocationProximityStatus(), LocationProximityStatus::WithinRange);
    EXPECT_EQ(s.analytics("LAR_location_out_of_range").second, 0);
    // 0.0101 degrees is about 1123 m, which is past the limit of 1112.
    s.frame(16, std::make_pair(10.0101, 10.0));
    EXPECT_EQ(s.component->getLocationProximityStatus(), LocationProximityStatus::OutOfRange)
        << s.component->getDistanceToLocation();
    EXPECT_EQ(s.analytics("LAR_location_out_of_range").first, "true");
}

TEST(DeviceLocationTracking, WithoutAUriDelegateItFailsAtOnceAndTellsTheScriptOnce) {
    LocationLens s(false);
    // Created before the location is set, so that it catches the line logged during that call.
    BV::Testing::LogCapture capture;
    s.setLocation("place-1");
    EXPECT_EQ(s.component->getState(), LocationDataState::Failed);
    // The state is Failed as soon as the location is set, but the script hears of it in the next
    // frame.
    EXPECT_EQ(s.frame(2000, AT_A), "failed");
    EXPECT_TRUE(s.logged(capture, "[DLTC] Could not retrieve UriDelegate when attempting to load "));
    EXPECT_EQ(s.frame(16, AT_A), "") << "Failed asks for nothing more";

    // The one-time report belongs to the place and not to the component, so a different id may
    // report again.
    s.setLocation("place-2");
    EXPECT_EQ(s.frame(16, AT_A), "failed") << "a new place starts over, and fails again";
}

TEST(DeviceLocationTracking, RetriesTheMetadataOnceThenLoadsAndTracksTheNearestChunk) {
    LocationLens s;
    s.setLocation("place-1");
    EXPECT_EQ(s.component->getTrackingRequirement(), 0x800u) << "no chunk yet: location only";
    // Ends the stabilisation wait and leaves a usable position behind, so the metadata answer
    // below can select a chunk without another frame.
    s.frame(2000, AT_A);
    s.answer(0, 503, "");
    ASSERT_EQ(s.host->count(), 2u) << "the retry follows at once";
    EXPECT_EQ(s.component->getState(), LocationDataState::MetadataRequested);
    s.answer(1, 200, response({NEAR_A, NEAR_B}).SerializeAsString());
    // The event was written for both answers, 503 and then 200: the count is 2 and the value is
    // the latest one.
    EXPECT_EQ(s.analytics("LAR_marker_metadata_request_status_code"), std::make_pair(std::string("200"), 2));

    // Only chunk a is downloaded, although the metadata lists b too, because the position is at
    // the centre of a.
    ASSERT_EQ(s.remote->requests.size(), 1u);
    EXPECT_EQ(s.remote->requests[0].id, NEAR_A.url);
    EXPECT_EQ(s.component->getState(), LocationDataState::MarkerRequested);
    s.frame(16, AT_A);
    EXPECT_EQ(s.remote->requests.size(), 1u) << "an unchanged selection downloads nothing";
    EXPECT_EQ(s.component->getDistanceToLocation(), 0);
    EXPECT_EQ(s.component->getLocationProximityStatus(), LocationProximityStatus::WithinRange);

    // The file gets its own name so that the provider's active chunks can be compared with this
    // exact path.
    const std::string chunkFile = s.lens.folder.write("chunk-a.bin", "model");
    s.answerDownload(0, true, chunkFile);
    EXPECT_EQ(s.component->getState(), LocationDataState::MarkerLoaded);
    auto internal = s.component->getInternalMarkerTrackingComponent();
    ASSERT_NE(internal, nullptr);
    EXPECT_TRUE(internal->isInternal());
    EXPECT_TRUE(internal->getInvertTransform());
    EXPECT_FALSE(internal->getAutoEnableWhenTracking());
    ASSERT_EQ(internal->getMarker(), s.component->getLocationMarkerAsset());
    // The cast to a reference throws if the marker has another kind of provider, so no null check
    // is needed.
    const auto& provider = dynamic_cast<Resources::LocationMarkerProvider&>(*internal->getMarker()->getProvider());
    EXPECT_EQ(provider.getActiveChunks(), std::set<std::string>{chunkFile});
    // The earlier 0x800 is kept and the bit 0x20 is added once a chunk is loaded.
    EXPECT_EQ(s.component->getTrackingRequirement(), 0x820u) << "the location marker fuses with device motion";
    BV::TrackingParameters parameters;
    s.component->updateTrackingParameters(parameters);
    EXPECT_EQ(parameters.locationParameters->distanceFilterMeters, 0.0);
    EXPECT_EQ(parameters.locationParameters->locationUpdateIntervalMillis, 0);
    EXPECT_EQ(parameters.locationParameters->desiredAccuracy, 1);

    // A finished download is not reported until the detector is ready, so the state is already
    // MarkerLoaded while the script has heard nothing.
    EXPECT_EQ(s.frame(16, AT_A, false), "") << "the detector is not ready yet";
    EXPECT_EQ(s.frame(16, AT_A, true), "downloaded");
    EXPECT_EQ(s.frame(16, AT_A, true), "");
    EXPECT_EQ(s.frame(16, AT_A, true), "");
    // Three frames had a ready detector, but both the callback and this count belong to the
    // download and not to the frame.
    EXPECT_EQ(s.analytics("LAR_marker_download_count"), std::make_pair(std::string("1"), 1))
        << "one download counted once";
}

TEST(DeviceLocationTracking, GivesUpAfterOneRetryOfEachStep) {
    {
        // Both metadata requests fail here. The block has its own lens, so request indexes and
        // analytics counts start from zero again.
        LocationLens s;
        s.setLocation("place-1");
        s.frame(2000, AT_A);
        s.answer(0, 500, "");
        // The first failure is followed by the retry and is not told to the script; only the
        // second one is final.
        EXPECT_EQ(s.frame(0, AT_A), "");
        s.answer(1, 404, "");
        EXPECT_EQ(s.component->getState(), LocationDataState::Failed);
        EXPECT_EQ(s.frame(16, AT_A), "failed");
        EXPECT_EQ(s.host->count(), 2u) << "no third request";
        EXPECT_EQ(s.analytics("LAR_marker_metadata_request_failure_permanent").first, "true");
        // The value is the code of the last answer, 404, and the count covers the 500 before it as
        // well.
        EXPECT_EQ(s.analytics("LAR_marker_metadata_request_status_code"), std::make_pair(std::string("404"), 2));
    }
    {
        // The metadata succeeds at once here, so the two failures are those of the download, which
        // has a retry of its own.
        LocationLens s;
        s.setLocation("place-1");
        s.frame(2000, AT_A);
        s.answer(0, 200, response({NEAR_A}).SerializeAsString());
        s.frame(16, AT_A);
        s.answerDownload(0, false);
        ASSERT_EQ(s.remote->requests.size(), 2u) << "the download is tried once more at once";
        EXPECT_EQ(s.component->getState(), LocationDataState::MarkerRequested);
        s.answerDownload(1, false);
        EXPECT_EQ(s.component->getState(), LocationDataState::Failed);
        EXPECT_EQ(s.frame(16, AT_A), "failed");
        EXPECT_EQ(s.remote->requests.size(), 2u);
        EXPECT_EQ(s.analytics("LAR_marker_asset_download_failure_permanent").first, "true");
    }
}

TEST(DeviceLocationTracking, AnswersWithoutUsableChunksFailWithTheirReasons) {
    // Three entries, each skipped for a different reason: a usage of 2, no asset at all, and an
    // asset without a fence. As none is left, the answer ends like an empty list.
    velmo::lenses::LocationMarkerMetadataResponse skipped = response({{"https://u", 1, 1, 1, 2}});
    skipped.add_metadata();  // no asset
    skipped.add_metadata()->mutable_asset()->set_url("https://no-fence");
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::string> lines;
    };
    // An empty body is a valid protobuf message without fields, whereas the corrupt one cannot be
    // parsed; both end with no markers and the same log line.
    const Case cases[] = {
        {"skipped entries",
         skipped.SerializeAsString(),
         {"[DLTC] Unhandled usage type: 2", "[DLTC] Location marker has no asset! This should never happen.",
          "[DLTC] Unhandled marker fence type: 0", "[DLTC] No markers found for location place-1"}},
        {"empty list", "", {"[DLTC] No markers found for location place-1"}},
        {"corrupt body", "\xff\xff\xff\xff not a message", {"[DLTC] No markers found for location place-1"}},
    };
    for (const Case& c : cases) {
        LocationLens s;
        BV::Testing::LogCapture capture;
        s.setLocation("place-1");
        s.frame(2000, AT_A);
        s.answer(0, 200, c.body);
        EXPECT_EQ(s.component->getState(), LocationDataState::Failed) << c.name;
        // No time passes and no position is given, so the report of a failure depends on neither.
        EXPECT_EQ(s.frame(0), "failed") << c.name;
        for (const std::string& line : c.lines)
            EXPECT_TRUE(s.logged(capture, line)) << c.name << ": " << line;
        // None of these answers carries an override, so the default wait of 2000 ms must still be
        // in force.
        EXPECT_EQ(s.component->getGpsStabilizationWaitMs(), 2000) << c.name;
    }
}

// A body cut short still counts with what was read before the damage: its
// markers and overrides, and the defaults for the rest.
TEST(DeviceLocationTracking, ADamagedAnswerKeepsWhatWasReadBeforeTheDamage) {
    LocationLens s;
    BV::Testing::LogCapture capture;
    s.setLocation("place-1");
    s.frame(2000, AT_A);
    auto message = response({NEAR_A});
    message.set_gpsstabilizationwaitms(2500);
    // The complete message is serialized first and the damage added at the end, so the marker and
    // the override have already been read when parsing fails.
    std::string body = message.SerializeAsString();
    // 0A is the tag of field 1 with a length-delimited value, and 7F is its length, 127, with
    // nothing after it.
    body += "\x0a\x7f";  // a marker entry that claims 127 more bytes than there are
    s.answer(0, 200, body);
    EXPECT_EQ(s.component->getState(), LocationDataState::MarkerRequested);
    // The override was read before the damage and applies; the selector values below were not sent
    // and stay at 5000 and 3000.
    EXPECT_EQ(s.component->getGpsStabilizationWaitMs(), 2500);
    ASSERT_NE(s.component->getMarkerSelector(), nullptr);
    EXPECT_EQ(s.component->getMarkerSelector()->moderationMarkerDistanceThresholdMeters, 5000.0);
    EXPECT_EQ(s.component->getMarkerSelector()->minMarkerSwitchInterval, 3000);
}

TEST(DeviceLocationTracking, ServerOverridesApplyWhenSet) {
    // Each row pairs the four values sent with the four settings expected. The types differ on
    // purpose: the wait and interval are 64-bit and the threshold is a double, so large unsigned
    // values fit, but the distance is a signed 32-bit number. 0x80000000 is 2147483648, one more
    // than that type can hold, so the default of 1000 stays.
    struct Case {
        const char* name;
        std::uint32_t wait, distance, threshold, interval;
        std::int64_t expectedWait;
        std::int32_t expectedDistance;
        double expectedThreshold;
        std::int64_t expectedInterval;
    };
    const Case cases[] = {
        {"zeros keep the defaults", 0, 0, 0, 0, 2000, 1000, 5000.0, 3000},
        {"values in range", 2500, 50, 700, 4000, 2500, 50, 700.0, 4000},
        // Only the distance is a signed 32-bit setting, which a larger value would turn negative.
        {"past int32", 0xFFFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0x80000000u, 0xFFFFFFFF, 1000, 4294967295.0, 0x80000000},
        {"a wait past a minute", 60001, 1, 1, 1, 60001, 1, 1.0, 1},
    };
    for (const Case& c : cases) {
        LocationLens s;
        s.setLocation("place-1");
        s.frame(2000, AT_A);
        auto message = response({NEAR_A});
        message.set_gpsstabilizationwaitms(c.wait);
        message.set_maxdistancefromlocationmeters(c.distance);
        message.set_moderationmarkerdistancethresholdmeters(c.threshold);
        message.set_minmarkerswitchintervalms(c.interval);
        message.mutable_filterweights()->add_measurementweights(0.5);  // no recursive weights: not applied
        s.answer(0, 200, message.SerializeAsString());
        // Unusual settings must not stop the loading: the position is at the chunk's centre, so
        // even a maximum distance of 1 allows the download.
        EXPECT_EQ(s.component->getState(), LocationDataState::MarkerRequested) << c.name;
        EXPECT_EQ(s.component->getGpsStabilizationWaitMs(), c.expectedWait) << c.name;
        EXPECT_EQ(s.component->getMaxDistanceFromLocationMeters(), c.expectedDistance) << c.name;
        ASSERT_NE(s.component->getMarkerSelector(), nullptr);
        EXPECT_EQ(s.component->getMarkerSelector()->moderationMarkerDistanceThresholdMeters, c.expectedThreshold)
            << c.name;
        EXPECT_EQ(s.component->getMarkerSelector()->minMarkerSwitchInterval, c.expectedInterval) << c.name;
    }
}

TEST(DeviceLocationTracking, ALateDownloadIsDiscardedOnlyWhenTheWantedChunkIsAlreadyLoaded) {
    // A requested, B requested, B arrives, then A: A is dropped.
    {
        LocationLens s;
        s.setLocation("place-1");
        s.frame(2000, AT_A);
        s.answer(0, 200, response({NEAR_A, NEAR_B}).SerializeAsString());
        s.frame(16, AT_A);
        // 3100 ms is more than the default minimum of 3000 ms between marker switches, so the
        // selection may move to b. With a shorter step it could stay on a.
        s.frame(3100, AT_B);
        // Moving the selection does not cancel the first download, so both are open and can be
        // answered in either order.
        ASSERT_EQ(s.remote->requests.size(), 2u);
        EXPECT_EQ(s.remote->requests[1].id, NEAR_B.url);
        s.answerDownload(1, true, s.lens.folder.write("b.bin", "b"));
        EXPECT_EQ(s.component->getState(), LocationDataState::MarkerLoaded);
        // The wanted chunk b is already loaded, so a would replace the right chunk with the wrong
        // one and is dropped.
        s.answerDownload(0, true, s.lens.folder.write("a.bin", "a"));
        EXPECT_EQ(s.analytics("LAR_marker_asset_discarded").first, "true");
        const auto& provider = dynamic_cast<Resources::LocationMarkerProvider&>(
            *s.component->getInternalMarkerTrackingComponent()->getMarker()->getProvider());
        EXPECT_EQ(provider.getActiveChunks(), std::set<std::string>{s.lens.folder.file("b.bin")});
    }
    // A requested, the selection moves to B, A arrives first: A is used, then B.
    {
        LocationLens s;
        s.setLocation("place-1");
        s.frame(2000, AT_A);
        s.answer(0, 200, response({NEAR_A, NEAR_B}).SerializeAsString());
        s.frame(16, AT_A);
        s.frame(3100, AT_B);
        // Here b is wanted but not loaded yet, so a is used for the time being: some chunk is
        // better than none.
        s.answerDownload(0, true, s.lens.folder.write("a.bin", "a"));
        EXPECT_EQ(s.analytics("LAR_marker_asset_discarded").first, "-");
        const auto& provider = dynamic_cast<Resources::LocationMarkerProvider&>(
            *s.component->getInternalMarkerTrackingComponent()->getMarker()->getProvider());
        EXPECT_EQ(provider.getActiveChunks(), std::set<std::string>{s.lens.folder.file("a.bin")});
        s.answerDownload(1, true, s.lens.folder.write("b.bin", "b"));
        // Read through the reference taken before b arrived: the marker keeps its provider, and
        // the set of chunks in it is replaced, not extended.
        EXPECT_EQ(provider.getActiveChunks(), std::set<std::string>{s.lens.folder.file("b.bin")});
        // Measured to the centre of b, where the last frame placed the device; to a it would be
        // about 1112 m.
        EXPECT_EQ(s.component->getDistanceToLocation(), 0);
    }
}

TEST(DeviceLocationTracking, TheFoundCallbackIsReadWithoutMakingTheInternalComponent) {
    // This component belongs to no scene object. The getters must answer null without trying to
    // make the internal component, while the setter needs one to store the callback in and has to
    // throw.
    DeviceLocationTrackingComponent bare;
    EXPECT_EQ(bare.getOnLocationFoundCallback(), nullptr);
    EXPECT_EQ(bare.getOnLocationLostCallback(), nullptr);
    EXPECT_EQ(bare.getInternalMarkerTrackingComponent(), nullptr);
    EXPECT_THROW(bare.setOnLocationFoundCallback(nullptr), BV::Exception) << "no scene object to make it on";

    LocationLens s;
    const auto& adopted = s.component->getInternalMarkerTrackingComponent();
    ASSERT_NE(adopted, nullptr) << "made on awake";
    // Exactly one marker component may exist on the object, as a second location component shares
    // it.
    EXPECT_EQ(s.object->getComponents(Components::MarkerTrackingComponent::typeNameString).size(), 1u);
    auto second = std::make_shared<DeviceLocationTrackingComponent>();
    s.object->addComponent(second);
    EXPECT_EQ(second->getInternalMarkerTrackingComponent(), adopted) << "an existing one is adopted";
}

// A copy tracks with the marker-tracking component of its own object: the
// source's would move the source's object.
TEST(DeviceLocationTracking, ACopyTracksWithAMarkerComponentOfItsOwnObject) {
    LocationLens s;
    auto target = s.lens.scene->addSceneObject("copy");
    auto* clone = dynamic_cast<DeviceLocationTrackingComponent*>(s.component->copy(target.get(), nullptr));
    ASSERT_NE(clone, nullptr);
    // The internal component is made on awake, so the copy has to be awake before it is compared.
    if (!clone->isAwake())
        clone->awake();
    const auto& own = clone->getInternalMarkerTrackingComponent();
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, s.component->getInternalMarkerTrackingComponent());
    EXPECT_EQ(target->getComponents(Components::MarkerTrackingComponent::typeNameString).size(), 1u);
    EXPECT_EQ(s.object->getComponents(Components::MarkerTrackingComponent::typeNameString).size(), 1u);
}

TEST(DeviceLocationTracking, AnAnswerAfterTheComponentIsGoneChangesNothing) {
    LocationLens s;
    s.setLocation("place-1");
    s.frame(2000, AT_A);
    // Keeps the request and its callback alive, as a slow host would, while the references below
    // are dropped.
    auto request = s.host->requests.at(0);
    // All three are reset because the object and the scene can hold the component too; a reference
    // left over would keep it alive and the callback would find it.
    s.object.reset();
    s.component.reset();
    s.lens.scene.reset();
    BV::UriResponse answer;
    answer.code = 200;
    EXPECT_FALSE((*request->callback)(std::move(answer))) << "the holder went with the component";
}

TEST(DeviceLocationTracking, ScriptsSeeTheirLevelsMembersAndAReadOnlyProximity) {
    for (const int level : {25, 100}) {
        LocationLens s;
        // The fixture opened its scene at level 25, so it is closed and opened again at the level
        // under test. The fixture's own object and component belong to the old scene, which is why
        // new ones are made here.
        s.lens.scene.reset();
        s.lens.open(nullptr, level);
        auto object = s.lens.scene->addSceneObject("place");
        auto component = std::make_shared<DeviceLocationTrackingComponent>();
        object->addComponent(component);
        const std::string get =
            "var c = scene.getRootObject(0).getComponent('Component.DeviceLocationTrackingComponent');";
        // Gives one digit for each name, in order. At level 100 the first, location, and the last,
        // isMarkerTracking, are hidden and the rest remain.
        EXPECT_EQ(s.lens.run(get + "return ['location', 'onLocationDataDownloaded', 'onLocationDataDownloadFailed',"
                                   "'onLocationFound', 'onLocationLost', 'locationProximityStatus',"
                                   "'distanceToLocation', 'isTracking', 'isMarkerTracking']"
                                   ".map(function (n) { return n in c ? 1 : 0; }).join('');"),
                  level == 25 ? "111111111" : "011111110")
            << level;
        EXPECT_EQ(s.lens.run("return [LocationProximityStatus.Unknown, LocationProximityStatus.WithinRange,"
                             "LocationProximityStatus.OutOfRange].join();"),
                  "0,1,2");
        EXPECT_EQ(s.lens.run(get + "return c.distanceToLocation + ',' + c.locationProximityStatus;"), "-1,0");
        EXPECT_EQ(s.lens.run(get + "return c.onLocationFound == null;"), "true");
        // Calling the property after setting it shows that reading gives back the script's own
        // function.
        EXPECT_EQ(s.lens.run(get + "c.onLocationLost = function () { return 7; }; return c.onLocationLost();"), "7");
        EXPECT_NE(component->getInternalMarkerTrackingComponent()->getOnMarkerLostCallback(), nullptr)
            << "the internal component holds it";
        // The 'no' is returned only if the assignment goes through, so the error text proves that
        // the property refuses writes.
        EXPECT_EQ(s.lens.run(get + "c.locationProximityStatus = 2; return 'no';"), "ERROR: Property is read-only");
        EXPECT_EQ(s.lens.run(get + "return c.isTracking();"), "false");
    }
}

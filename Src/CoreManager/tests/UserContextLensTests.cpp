// A lens script run through the facade that asks for the user's data, the place and weather of the frames, the
// user's friends, a friend's location and the weather there. A fake host answers the friend, location and weather
// requests with canned lens schema messages from its own threads; what the script stores matches them.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Src/Common/ImageProcessingConfig.h"
#include "Src/Common/PersistenceDelegate.h"
#include "Src/Common/UriDelegate.h"
#include "Src/CoreManager/CoreManager.h"
#include "Src/Diorel/Infrastructure/PersistentStorageSystem.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/ScriptObjects/GeneralDataStore.h"
#include "Src/Effects/EffectsManager.h"
#include "Src/Effects/Scene/DiorelComplexEffect.h"
#include "Src/Effects/Scene/DiorelHost.h"
#include "Src/Effects/Scene/LensArchiveWriter.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/TrackingData.h"
#include "lenses/user_data.pb.h"
#include "lenses/user_location_info.pb.h"
#include "lenses/weather.pb.h"
#include "testing/base/TempFolder.h"
#include "lns/ZFileSystem.h"
#include "testing/gl/GLTestContext.h"

namespace BV {
namespace {

// The image, its stride and the camera config all use this size: 16 x 16 pixels of four bytes make
// a 1024-byte buffer with rows of 64 bytes.
constexpr int WIDTH = 16;
constexpr int HEIGHT = 16;

// Answers every request on a thread of its own with the canned message of its address.
class CannedHost final : public UriDelegate {
public:
    // A std::thread destroyed while still joinable terminates the process, so the answers still
    // running are waited for here.
    ~CannedHost() override { joinAll(); }
    // The address is noted and the thread started under one lock, which keeps uris in the order
    // the requests arrive. The payload is built on the calling thread, in the capture. The new
    // thread owns that string and a share of the request, and touches no member of the host.
    void performRequest(const std::shared_ptr<UriRequest>& request) override {
        const std::lock_guard lock(mutex_);
        uris.push_back(request->uri);
        threads_.emplace_back([request, payload = answerFor(request->uri)] {
            UriResponse response;
            response.code = 200;
            response.payload = UriData::copy(payload.data(), payload.size());
            (*request->callback)(std::move(response));
        });
    }
    void unsubscribe(const std::string&) override {}
    std::string subscribe(const std::shared_ptr<UriRequest>&) override { return {}; }
    // The list is swapped out under the lock and joined without it. A callback may send a further
    // request, and performRequest needs mutex_: holding the lock while joining would leave both
    // threads waiting for each other. A thread added after the swap stays in threads_ for the next
    // call, and with nothing pending the call returns at once.
    void joinAll() {
        std::vector<std::thread> threads;
        {
            const std::lock_guard lock(mutex_);
            threads.swap(threads_);
        }
        for (auto& thread : threads)
            thread.join();
    }

    // The test compares this after its last joinAll.
    std::vector<std::string> uris;

private:
    // The two friend addresses are matched exactly and any other address gets the weather message.
    // A misspelt address would therefore still be answered, and only the test's check of uris
    // would reveal it.
    static std::string answerFor(const std::string& uri) {
        if (uri == "app://friendsystem/requestAllFriends") {
            velmo::lenses::UserDataList list;
            // One friend is enough: the script asks for the location of friends[0], and joining a
            // single name gives "fay" with no comma.
            auto* friendEntry = list.add_user_data();
            friendEntry->set_user_id("friend-1");
            friendEntry->set_username("fay");
            return list.SerializeAsString();
        }
        if (uri == "app://friendsystem/requestLocationForUser") {
            velmo::lenses::UserLocationInfo info;
            info.set_locality("Wellington");
            info.mutable_latlng()->set_lat(-41.29);
            info.mutable_latlng()->set_lng(174.78);
            return info.SerializeAsString();
        }
        velmo::lenses::CurrentWeatherRequestResponse weather;
        // The script reads Celsius, so the value is converted on the way: (212 - 32) * 5 / 9 =
        // 100, which a float holds exactly.
        weather.mutable_weather()->set_temperature_f(212.0f);
        // The two condition texts differ on purpose of the check: the script stores the localized
        // one, so "RAINY" in the store would mean the wrong field was read.
        weather.mutable_weather()->set_weather_condition_en("RAINY");
        weather.mutable_weather()->set_weather_condition_localized("Rain");
        return weather.SerializeAsString();
    }

    std::mutex mutex_;
    std::vector<std::thread> threads_;
};

// A first run of the lens: its stores start empty.
class EmptyPersistence final : public PersistenceDelegate {
public:
    // The answer comes before the call returns, on the caller's own thread, so joinAll has nothing
    // to wait for here.
    void getPersistentStore(const std::string&, Common::Callable<void(const std::string&)> done) override {
        done(std::string());
    }
    // Saved bytes are dropped, which is why the test reads the values back from the scene's cached
    // store.
    void savePersistentStore(const std::string&, const std::vector<std::uint8_t>&) override {}
};

// The host's tracking data of every frame: the user's record, a place and its weather.
struct PlaceAndUser : TrackingDataConsumer {
    // The fields are written anew on each call that brings data. The user map is replaced as a
    // whole, not merged, so it holds just the one entry afterwards.
    void onTrackingData(TrackingData* data) override {
        if (!data)
            return;
        UserDataMap user;
        user["username"] = Any("canned-user");
        data->userTrackingData.userDataMap = std::move(user);
        // The availability flags are set along with the values they cover, for the location, the
        // geo data and the weather inside it.
        data->locationTrackingData.isDataAvailable = true;
        data->locationTrackingData.altitude = 12.5;
        data->geoTrackingData.isGeoDataAvailable = true;
        data->geoTrackingData.weatherTrackingData.isWeatherDataAvailable = true;
        // This is the name the script's requestCity receives. It differs from the friend's
        // "Wellington", so a mix-up of the two places would show in the store.
        data->geoTrackingData.weatherTrackingData.locationName = "Harbour";
    }
};

// The first three requests are met from the frames' tracking data and reach no host address. The
// other three are nested, each sent from the answer to the one before, which fixes their order.
// Both error handlers write the same key, so one look at 'failure' covers the location and the
// weather step.
constexpr const char* SCRIPT = R"(
// The lens's store, read when an answer comes (it is installed once the lens has turned on).
function store() { return global.persistentStorageSystem.store; }
userContextSystem.requestUsername(function (name) { store().putString('username', name); });
userContextSystem.requestAltitudeInMeters(function (meters) { store().putDouble('altitude', meters); });
userContextSystem.requestCity(function (city) { store().putString('city', city); });
userContextSystem.getAllFriends(function (friends) {
    store().putString('friends', friends.map(function (f) { return f.userName; }).join());
    locationSystem.requestLocationOfUser(friends[0], function (info) {
        store().putString('locality', info.locality);
        weatherSystem.requestWeatherForUser(info, function (weather) {
            store().putFloat('celsius', weather.temperatureInCelsius);
            store().putString('condition', weather.currentConditionLocalized);
        }, function (message) { store().putString('failure', message); });
    }, function (message) { store().putString('failure', message); });
});
)";

TEST(UserContextLens, AScriptStoresWhatTheHostAndTheFramesAnswer) {
    if (!Testing::GLTestContext::available())
        GTEST_SKIP() << "no headless OpenGL context on this machine";
    Testing::GLTestContext context;
    QuorTesting::TempFolder folder;
    const std::string archive = (std::filesystem::path(folder.path()) / "context.lns").string();
    Diorel::Infrastructure::SceneLensDescription description;
    description.scripts = {{"scripts/context.js", SCRIPT, {}}};
    Diorel::Infrastructure::writeSceneLensArchive(description,
                                                  (std::filesystem::path(folder.path()) / "context").string(), archive);

    auto host = std::make_shared<CannedHost>();
    auto tracking = std::make_shared<PlaceAndUser>();
    auto persistence = std::make_shared<EmptyPersistence>();
    CoreManager core(context.get(), 0, nullptr, nullptr, ResourcesInitMode{1});
    // The delegates and the tracking consumer are in place before useComplexEffect, so they are
    // there when the lens loads and its script makes its first requests.
    core.setUriDelegate(host);
    core.setPersistenceDelegate(persistence);
    core.addTrackingDataConsumer(tracking);
    auto lens = std::make_shared<ComplexEffectDescriptor>();
    lens->id = "context";
    lens->path = ZFileSystem::adoptPath(archive);
    // The effect is fetched below before any frame has run, so the load can't be left to finish
    // later.
    lens->blockingLoad = true;
    lens->visibility = 25;
    core.useComplexEffect(lens);

    std::vector<std::uint8_t> bytes(WIDTH * HEIGHT * 4, 128);
    // The pixels belong to the vector, hence the deallocator that does nothing. The vector is
    // declared first and so outlives the image.
    ImageObjC image(bytes.data(), WIDTH, HEIGHT, WIDTH * 4, ColorSpace::RGBA, ImageBase::doNothingDeallocator);
    auto config = std::make_shared<ImageProcessingConfig>(
        CameraInfo(CameraType::Front, 10.0f, {WIDTH, HEIGHT}, RectTransform(0)));
    // The cast gives null when there is no effect or one of another kind, and the assertion then
    // stops the test before the pointer is used.
    auto effect = std::dynamic_pointer_cast<Diorel::Infrastructure::DiorelComplexEffect>(core.getComplexEffect());
    ASSERT_TRUE(effect);
    // Each answer takes a frame to reach the scene's queue and one more for the request it leads to.
    for (int i = 0; i < 12; ++i) {
        // Three chained requests at two frames each need about six frames, so twelve leave room to
        // spare.
        core.processFrameToTexture(&image, Timestamp{}, false, config);
        // Waiting here means the answers to this frame's requests have been delivered before the
        // next frame starts, so the number of frames needed doesn't depend on thread timing.
        host->joinAll();
    }
    const auto store = effect->getHost()
                           ->getScene()
                           ->getSystem<BV::Diorel::Infrastructure::PersistentStorageSystem>()
                           ->getCachedPersistentStore();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->getValue<std::string>("username"), "canned-user");
    // 12.5 has an exact binary form, so plain equality works for the double.
    EXPECT_EQ(store->getValue<double>("altitude"), 12.5);
    EXPECT_EQ(store->getValue<std::string>("city"), "Harbour");
    EXPECT_EQ(store->getValue<std::string>("friends"), "fay");
    EXPECT_EQ(store->getValue<std::string>("locality"), "Wellington");
    EXPECT_EQ(store->getValue<float>("celsius"), 100.0f);
    EXPECT_EQ(store->getValue<std::string>("condition"), "Rain");
    // A missing value alone wouldn't tell why the chain broke; this key would hold the message of
    // the step that failed.
    EXPECT_FALSE(store->hasValueForKey("failure"));
    // Comparing the whole vector also catches a repeated request or an extra one.
    EXPECT_EQ(host->uris, (std::vector<std::string>{"app://friendsystem/requestAllFriends",
                                                    "app://friendsystem/requestLocationForUser",
                                                    "app://weathersystem/requestCurrentCondition"}));
    core.removeTrackingDataConsumer(tracking);
}

}  // namespace
}  // namespace BV

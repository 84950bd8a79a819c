/*
 * Checks that a DelegateSet built from a ComplexEffect hands on the effect's delegates, analytics
 * manager, and recording, transcoding and camera state, and that it refuses a null effect. Further
 * tests cover the lookup of device names, the target device class and the string pool. The device
 * class outlives a single test, so the test that changes it puts the starting value 2 back.
 */
#include "Src/Common/AnalyticsDelegate.h"
#include "Src/Common/AnalyticsManager.h"
#include "Src/Common/DelegateSet.h"
#include "Src/Common/DeviceProperties.h"
#include "Src/Common/Environment.h"
#include "Src/Common/Exceptions.h"
#include "Src/Common/StringPool.h"

#include <gtest/gtest.h>

#include <thread>

namespace BV {
// Host delegate kinds only exist as declarations in the engine; tests make two.
class UriDelegate {};
class GamesClientFactory {};
}  // namespace BV

using namespace BV;

TEST(DelegateSet, NullEffectFails) {
    try {
        DelegateSet set(nullptr);
        // Reached only when the constructor accepts the null pointer without throwing.
        ADD_FAILURE();
    } catch (const Exception& error) {
        EXPECT_STREQ(error.what(), "complexEffectArg cannot be nullptr");
    }
}

TEST(DelegateSet, HandsOnTheEffectsDelegatesAndState) {
    // The strong `games` member keeps the factory alive as long as the source, so the weak pointer
    // handed out can still be locked; the codec factory is an empty weak pointer and must arrive
    // expired.
    struct Source : IEffectDelegateSource {
        std::weak_ptr<VideoCodecFactory> getVideoCodecFactory() const override { return {}; }
        std::weak_ptr<GamesClientFactory> getGamesClientFactory() const override { return games; }
        std::shared_ptr<GamesClientFactory> games = std::make_shared<GamesClientFactory>();
    };
    auto uri = std::make_shared<UriDelegate>();
    auto source = std::make_shared<Source>();
    EffectDelegates delegates;
    delegates.uri = uri;
    ComplexEffect effect(delegates, source, 42u);
    AnalyticsManager manager;
    effect.setAnalyticsManager(&manager);
    effect.setRecordingState(2);
    effect.setCameraType(CameraType::Back);
    effect.transcodingToVideo = true;

    DelegateSet set(&effect);
    EXPECT_EQ(set.getUriDelegate().lock(), uri);
    EXPECT_TRUE(set.getCameraDelegate().expired());  // the host set none
    EXPECT_EQ(set.getGamesClientFactory().lock(), source->games);
    EXPECT_TRUE(set.getVideoCodecFactory().expired());
    EXPECT_EQ(set.getAnalyticsManager(), &manager);
    EXPECT_TRUE(set.isRecording());
    EXPECT_EQ(set.getRecordingState(), 2);
    EXPECT_TRUE(set.isTranscodingToVideo());
    EXPECT_EQ(set.getCameraType(), CameraType::Back);
    EXPECT_EQ(set.getLensApiBinder(), nullptr);
    // `delegates` and `effect` are still alive here, so the expiry also shows that neither of them
    // holds a strong reference.
    uri.reset();
    EXPECT_TRUE(set.getUriDelegate().expired());  // held weakly: the host decides the lifetime

    // Without delegates or a source but with the same number 42, the first value drawn is the
    // same, so it does not depend on what the host supplied.
    ComplexEffect same(EffectDelegates{}, nullptr, 42u);
    EXPECT_EQ((*effect.reproducibleGenerator())(), (*same.reproducibleGenerator())());
}

TEST(DeviceProperties, ModelAndVendorTablesMatchExactly) {
    // Unknown names give 0 and case counts. "Pixel 2" must give 5 and not the 6 of the longer
    // "Pixel 2 XL", while two names may share a number, as with 7.
    const std::pair<const char*, int> models[] = {{"Pixel 2", 5},    {"pixel 2", 0},   {"Pixel 2 XL", 6},
                                                  {"ASUS_T00J", 7},  {"ASUS_T00F", 7}, {"iPad", 9},
                                                  {"TRT-LX1", 13},   {"", 0}};
    for (auto [name, number] : models)
        EXPECT_EQ(DeviceProperties::deviceModelFromName(name), number) << name;
    EXPECT_EQ(DeviceProperties::deviceVendorFromName("motorola"), 1);
    EXPECT_EQ(DeviceProperties::deviceVendorFromName("LGE"), 2);
    EXPECT_EQ(DeviceProperties::deviceVendorFromName("lge"), 0);
    EXPECT_EQ(DeviceProperties::deviceModel(), 0);  // this platform names no model
    EXPECT_EQ(DeviceProperties::osVersion(), VersionNumber({0, 0, 0, 0}));
    EXPECT_THROW(DeviceProperties::getSdkVersion(), Exception);
    EXPECT_EQ(Environment::coreVersion(), 134);
    auto accessor = DeviceOrientationAccessorFactory::getDeviceOrientationAccessor();
    EXPECT_EQ(accessor->deviceOrientation(), 0);
    EXPECT_FALSE(accessor->isAvailable());
}

TEST(DeviceProperties, TargetDeviceClassIsSeenAcrossThreads) {
    EXPECT_EQ(Environment::deviceClass(), 2);
    // The join makes the write happen before the read below.
    std::thread([] { DeviceProperties::setTargetDeviceClass(5); }).join();
    EXPECT_EQ(Environment::deviceClass(), 5);
    DeviceProperties::setTargetDeviceClass(2);
}

TEST(StringPool, EqualTextsShareOneEntry) {
    auto& pool = Detail::stringPoolInstance();
    EXPECT_EQ(&pool, &Detail::stringPoolInstance());
    const std::string& a = pool.intern("pooled-text");
    // Built at run time, so equal addresses cannot come from the compiler merging two equal
    // literals.
    const std::string& b = pool.intern(std::string("pooled-") + "text");
    EXPECT_EQ(&a, &b);
    EXPECT_NE(&pool.intern("other"), &a);
}

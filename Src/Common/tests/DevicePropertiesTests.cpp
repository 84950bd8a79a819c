/*
 * Checks the device name tables, the answers given on a platform without device data, the target
 * device class across threads, and the string pool. The class set in one test stays set
 * afterwards, so that test restores the value 2 it expects at its start.
 */
#include "Src/Common/DeviceProperties.h"
#include "Src/Common/Environment.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/internal/StringPool.h"

#include <gtest/gtest.h>

#include <thread>

using namespace BV;

TEST(DeviceProperties, ModelAndVendorTablesMatchExactly) {
    // A name has to match as a whole and in case: "pixel 2" falls to 0, the answer for an unknown
    // or empty name.
    const std::pair<const char*, int> models[] = {{"Pixel 2", 5},   {"pixel 2", 0}, {"Pixel 2 XL", 6}, {"ASUS_T00J", 7},
                                                  {"ASUS_T00F", 7}, {"iPad", 9},    {"TRT-LX1", 13},   {"", 0}};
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
    std::thread([] { DeviceProperties::setTargetDeviceClass(5); }).join();
    EXPECT_EQ(Environment::deviceClass(), 5);
    // Leaves the class as the first check of this test expects it, which matters when the tests
    // are repeated in one process.
    DeviceProperties::setTargetDeviceClass(2);
}

TEST(StringPool, EqualTextsShareOneEntry) {
    auto& pool = Detail::stringPoolInstance();
    EXPECT_EQ(&pool, &Detail::stringPoolInstance());
    const std::string& a = pool.intern("pooled-text");
    const std::string& b = pool.intern(std::string("pooled-") + "text");
    // Addresses are compared, since equal text alone would not prove a shared entry.
    EXPECT_EQ(&a, &b);
    EXPECT_NE(&pool.intern("other"), &a);
}

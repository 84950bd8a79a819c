#pragma once
// The device for tests, with the validation layers on: a test fails on any message.

#include "platform/metal/MetalDevice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace Mtl::Testing {

inline std::shared_ptr<Device> validatedDevice() {
    setenv("QUOR_VULKAN_VALIDATION", "1", 0);
    return Device::systemDefault();
}

class MetalTest : public ::testing::Test {
protected:
    void SetUp() override {
        device = validatedDevice();
        if (!device)
            GTEST_SKIP() << "no Vulkan device";
        messagesBefore = Device::validationMessageCount();
    }
    void TearDown() override {
        EXPECT_EQ(Device::validationMessageCount(), messagesBefore) << Device::lastValidationMessage();
    }
    std::shared_ptr<Device> device;
    std::uint64_t messagesBefore = 0;
};

}  // namespace Mtl::Testing

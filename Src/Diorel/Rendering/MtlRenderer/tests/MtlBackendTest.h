#pragma once
// The Metal back end's test fixture: the Vulkan device with validation on (any
// message fails the test), a headless GL context for the textures shared with
// OpenGL, and the Metal shared resources current.

#include "Src/Common/ExceptionBase.h"
#include "platform/metal/MetalDevice.h"
#include "testing/gl/GLTestContext.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace BV::Testing {

class MtlBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("QUOR_VULKAN_VALIDATION", "1", 0);
        if (!Mtl::Device::systemDefault())
            GTEST_SKIP() << "no Vulkan device";
        messagesBefore = Mtl::Device::validationMessageCount();
    }
    void TearDown() override {
        EXPECT_EQ(Mtl::Device::validationMessageCount(), messagesBefore) << Mtl::Device::lastValidationMessage();
    }
    std::uint64_t messagesBefore = 0;
};

#ifndef BV_THROWN_MESSAGE
// The message of the exception `statement` throws, or "" when it throws none.
#define BV_THROWN_MESSAGE(statement)        \
    [&]() -> std::string {                  \
        try {                               \
            statement;                      \
        } catch (const std::exception& e) { \
            return e.what();                \
        }                                   \
        return {};                          \
    }()
#endif

}  // namespace BV::Testing

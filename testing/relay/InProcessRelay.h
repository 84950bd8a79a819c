// The relay service run in this process on its own thread, with a private
// socket folder and the system log captured, for tests that watch its routing
// and read its log lines. A fixture that keeps clients drops them in its own
// TearDown before calling this one, so none outlives the relay.
#pragma once
#include <thread>

#include <gtest/gtest.h>

#include "assistant/Assistant.h"
#include "platform/coremediaio/CoreFoundation.h"
#include "testing/base/SystemLogCapture.h"
#include "testing/base/TempSocketFolder.h"

namespace QuorTesting {

class InProcessRelayTest : public ::testing::Test {
protected:
    static constexpr const char* SERVICE_NAME = "com.quor.AssistantService";

    void SetUp() override {
        service = VCam::Infrastructure::Builders::createAssistantService(SERVICE_NAME);
        ASSERT_TRUE(service);
        runner = std::thread([this] { service->startServiceSync(); });
    }
    void TearDown() override {
        CFRunLoopStop(CFRunLoopGetMain());
        if (runner.joinable())
            runner.join();
        service.reset();
    }

    SystemLogCapture log;
    TempSocketFolder folder;
    VCam::Infrastructure::AssistantService service;
    std::thread runner;
};

}  // namespace QuorTesting

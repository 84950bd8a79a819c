// The engine logger's capture: a logger handed out while one capture was alive
// (a worker thread takes it for each line) writes into that capture's own lines
// only, also after the capture is gone and another lives in its place.

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Src/Common/Log.h"
#include "Src/Common/Logging.h"
#include "testing/engine/LogCapture.h"

using BV::Testing::LogCapture;

TEST(LogCaptureTest, ALoggerTakenFromAGoneCaptureWritesIntoNoLaterCapture) {
    // One storage for both captures, so the later one lives where the first did.
    alignas(LogCapture) unsigned char storage[sizeof(LogCapture)];
    auto* first = new (storage) LogCapture;
    std::shared_ptr<BV::Logger> held = BV::Logger::sharedLogger();
    first->~LogCapture();

    auto* second = new (storage) LogCapture;
    held->log(false, BV::LogType::ERROR, __FILE__, __func__, __LINE__, "late\n");
    BV_LOG_ERROR("second\n");
    EXPECT_EQ(second->lines(), (std::vector<std::string>{"second\n"}));
    second->~LogCapture();
}

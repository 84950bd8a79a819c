#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "Src/Common/Profiling/ProfilingEngine.h"
#include "Src/Common/tests/Profiling/ProfilingTestSupport.h"
#include "testing/base/TempFolder.h"
#include "testing/engine/LogCapture.h"

using namespace BV;

namespace {

std::vector<std::byte> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::byte> bytes(chars.size());
    std::memcpy(bytes.data(), chars.data(), chars.size());
    return bytes;
}

// Every chunk of a ".plog" file parsed back into its records; false when the file is not a
// clean sequence of whole chunks of whole records.
bool parseSessionFile(const std::string& path, std::vector<Testing::ParsedRecord>& records) {
    const std::vector<std::byte> bytes = readFile(path);
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (at + 4 > bytes.size())
            return false;
        std::uint32_t length = 0;
        std::memcpy(&length, bytes.data() + at, 4);
        at += 4;
        if (at + length > bytes.size())
            return false;
        std::vector<std::byte> chunk(bytes.begin() + at, bytes.begin() + at + length);
        if (!Testing::parseRecords(chunk, records))
            return false;
        at += length;
    }
    return true;
}

// A private engine: its own daemon writes its session files, as the global engine's does.
class SessionFiles : public ::testing::Test {
protected:
    // One scope recorded on its own thread, then the session closed; returns once the
    // daemon has handled everything (its answers come in queue order).
    void recordSession(const char* scope) {
        engine.enableFilter("FramesCPU");
        std::thread thread([&] {
            engine.enableProfilingOnThread();
            engine.startScope(true, scope, std::strlen(scope));
            engine.endScope(true, scope, std::strlen(scope));
            engine.threadProfilingFinished();
        });
        thread.join();
        engine.endSession();
        engine.sync();
        auto done = engine.removeStatsReader("nobody");
        ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        engine.disableFilter("FramesCPU");
    }

    static bool holdsText(const std::string& path, const std::string& text) {
        std::vector<Testing::ParsedRecord> records;
        EXPECT_TRUE(parseSessionFile(path, records)) << path;
        for (const auto& record : records)
            for (const auto& field : record.fields)
                if (field.text == text)
                    return true;
        return false;
    }

    QuorTesting::TempFolder folder;
    ProfilingEngine engine;
};

}  // namespace

// The output path is a folder that does not exist yet: it is made, and the time-stamped
// file in it holds every buffer as one chunk.
TEST_F(SessionFiles, EveryBufferBecomesAChunkOfATimeStampedFileInTheOutputFolder) {
    const std::string output = folder.path() + "/sessions/";
    engine.setOutputPath(output);
    recordSession("measured");
    const std::string path = engine.sessionFilePath();
    EXPECT_TRUE(path.starts_with(output + "ProfilingEngine")) << path;
    EXPECT_TRUE(path.ends_with(".plog"));
    EXPECT_TRUE(holdsText(path, "measured"));
}

TEST_F(SessionFiles, AFixedNameIsTruncatedByTheNextSession) {
    engine.setOutputPath(folder.path() + "/");
    engine.setOutputFileName("fixed.plog");
    recordSession("first");
    EXPECT_EQ(engine.sessionFilePath(), folder.path() + "/fixed.plog");
    recordSession("second");
    EXPECT_EQ(engine.sessionFilePath(), folder.path() + "/fixed.plog");
    EXPECT_TRUE(holdsText(folder.path() + "/fixed.plog", "second"));
    EXPECT_FALSE(holdsText(folder.path() + "/fixed.plog", "first"));
}

// Two sessions opened within one second would share their time-stamped name: the second
// takes another, and the first run stays.
TEST_F(SessionFiles, TimeStampedSessionsNeverOverwriteOneAnother) {
    engine.setOutputPath(folder.path() + "/");
    recordSession("first");
    const std::string first = engine.sessionFilePath();
    recordSession("second");
    const std::string second = engine.sessionFilePath();
    EXPECT_NE(first, second);
    EXPECT_TRUE(holdsText(first, "first"));
    EXPECT_TRUE(holdsText(second, "second"));
}

// An output folder that cannot be made drops the buffers and logs the path.
TEST_F(SessionFiles, AnOutputFolderThatCannotBeMadeWritesNothing) {
    const std::string blocker = folder.write("file", "not a folder");
    engine.setOutputPath(blocker + "/sessions/");
    BV::Testing::LogCapture log;
    recordSession("dropped");
    EXPECT_TRUE(engine.sessionFilePath().empty());
    EXPECT_GE(log.count("ProfileLog: Failed to create " + blocker + "/sessions/"), 1u);
}

// Without File in the mode (stats only) the daemon opens no file and makes no folder.
TEST_F(SessionFiles, AModeWithoutFileWritesNoFile) {
    engine.removeRunningMode(ProfilingEngineBackendType::File);
    engine.addRunningMode(ProfilingEngineBackendType::StatsOnly);
    engine.setOutputPath(folder.path() + "/sessions/");
    recordSession("unwritten");
    EXPECT_TRUE(engine.sessionFilePath().empty());
    EXPECT_FALSE(std::filesystem::exists(folder.path() + "/sessions"));
}

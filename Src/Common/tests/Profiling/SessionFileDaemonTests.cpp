/*
 * Records short sessions through a private engine and checks the files its
 * SessionFileProfilingDaemon leaves in a temporary folder. The fixture sets the root folder and
 * registers a factory that also keeps a pointer to the daemon. recordSession() runs a whole
 * session and blocks until the daemon has caught up, so a test may then ask for sessionFilePath()
 * and parse the file. Parsing undoes the chunk framing here and leaves the records to
 * parseRecords.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "Src/Common/Profiling/ProfilingEngine.h"
#include "Src/Common/Profiling/SessionFileProfilingDaemon.h"
#include "Src/Common/tests/Profiling/ProfilingTestSupport.h"
#include "testing/base/TempFolder.h"
#include "testing/engine/LogCapture.h"

using namespace BV;

namespace {

std::vector<std::byte> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first argument matter: without them this line would declare
    // a function instead of a vector.
    std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::byte> bytes(chars.size());
    std::memcpy(bytes.data(), chars.data(), chars.size());
    return bytes;
}

// Every chunk of a ".plog" file parsed back into its records; false when the file is not a
// clean sequence of whole chunks of whole records.
bool parseSessionFile(const std::string& path, std::vector<Testing::ParsedRecord>& records) {
    // An empty file parses as true with no records, so callers also check for the records they
    // expect.
    const std::vector<std::byte> bytes = readFile(path);
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (at + 4 > bytes.size())
            return false;
        std::uint32_t length = 0;
        // A chunk is a 4-byte length followed by that many bytes: a 32-byte payload occupies 36
        // bytes, and the next chunk starts right after it.
        std::memcpy(&length, bytes.data() + at, 4);
        at += 4;
        if (at + length > bytes.size())
            return false;
        // Chunks are parsed separately, so a record split across two of them makes the parse fail.
        std::vector<std::byte> chunk(bytes.begin() + at, bytes.begin() + at + length);
        if (!Testing::parseRecords(chunk, records))
            return false;
        at += length;
    }
    return true;
}

class SessionFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ProfilingSessionFiles::setRootFolder(folder.path() + "/profiling");
        engine.registerDaemonFactory([this] {
            auto made = std::make_unique<SessionFileProfilingDaemon>();
            // The engine receives ownership; this pointer merely observes the daemon and stays
            // null until the factory has run.
            daemon = made.get();
            return made;
        });
    }
    void TearDown() override { ProfilingSessionFiles::setRootFolder(""); }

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
        // Joining before endSession() puts the scope's records ahead of the end of the session.
        thread.join();
        engine.endSession();
        engine.sync();
        // No reader of this name is added here. The call is made for its future, which becomes
        // ready once the daemon has worked through what was queued before it.
        auto done = engine.removeStatsReader("nobody");
        // A fatal assertion in a helper returns from the helper alone, so the calling test goes on
        // after a timeout.
        ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        engine.disableFilter("FramesCPU");
    }

    // Members are destroyed in reverse order, so the engine is gone before the folder it writes
    // into.
    QuorTesting::TempFolder folder;
    ProfilingEngine engine;
    SessionFileProfilingDaemon* daemon = nullptr;
};

}  // namespace

TEST_F(SessionFiles, EveryBufferBecomesAChunkOfTheSessionFile) {
    engine.setOutputPath("sessions/");
    recordSession("measured");
    ASSERT_NE(daemon, nullptr);
    const std::string path = daemon->sessionFilePath();
    EXPECT_TRUE(path.starts_with(folder.path() + "/profiling/sessions/ProfilingEngine")) << path;
    EXPECT_TRUE(path.ends_with(".plog"));
    std::vector<Testing::ParsedRecord> records;
    ASSERT_TRUE(parseSessionFile(path, records));
    bool found = false;
    for (const auto& record : records)
        for (const auto& field : record.fields)
            found = found || field.text == "measured";
    EXPECT_TRUE(found);
}

TEST_F(SessionFiles, AFixedNameNeverOverwritesAnEarlierSession) {
    engine.setOutputFileName("fixed.plog");
    recordSession("first");
    // The path is fetched between the sessions because the daemon reports a different one after
    // the next session.
    const std::string first = daemon->sessionFilePath();
    recordSession("second");
    const std::string second = daemon->sessionFilePath();
    EXPECT_EQ(first, folder.path() + "/profiling/fixed.plog");
    EXPECT_EQ(second, folder.path() + "/profiling/fixed-1.plog");
    std::vector<Testing::ParsedRecord> records;
    // Parsing the first file after the second session shows that its records survived.
    ASSERT_TRUE(parseSessionFile(first, records));
    ASSERT_FALSE(records.empty());
}

TEST_F(SessionFiles, OnlyTheNewestSessionFilesAreKept) {
    // Three sessions more than the limit are recorded, so older files have to be removed for the
    // count below to hold.
    for (std::size_t i = 0; i < ProfilingSessionFiles::MAX_FILES + 3; ++i)
        recordSession("again");
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path() + "/profiling"))
        files += entry.path().extension() == ".plog" ? 1 : 0;
    EXPECT_EQ(files, ProfilingSessionFiles::MAX_FILES);
    EXPECT_TRUE(std::filesystem::exists(daemon->sessionFilePath())) << "the newest stays";
}

TEST_F(SessionFiles, OutputPathsCannotLeaveTheProfilingFolder) {
    engine.setOutputPath("../../escaped/");
    engine.setOutputFileName("../../escaped.plog");
    BV::Testing::LogCapture log;
    // This also requires the daemon to answer within the timeout when it opens no file.
    recordSession("kept");
    EXPECT_FALSE(std::filesystem::exists(folder.path() + "/escaped"));
    EXPECT_FALSE(std::filesystem::exists(folder.path() + "/escaped.plog"));
    EXPECT_TRUE(daemon->sessionFilePath().empty());
}

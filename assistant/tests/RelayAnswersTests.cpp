// The application's writer tells whether the relay answers: missing, gone, stuck or never
// answering, and back.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommunicationServiceClient/IVirtualCamService.h"
#include "platform/xpc/XpcLinux.h"
#include "testing/base/TempSocketFolder.h"
#include "testing/relay/RelayClients.h"
#include "testing/relay/RelayProcess.h"

namespace {

using namespace QuorTesting;
using Answers = std::vector<bool>;

class RelayAnswersTest : public ::testing::Test {
protected:
    void startOutput() {
        output = VCam::Builders::createVirtualCamService(L"");
        output->setRelayCallback([this](bool a) { answers.update([&](Answers& s) { s.push_back(a); }); });
        ASSERT_TRUE(output->start([](bool, const std::string&) {}));
    }
    bool lastIs(bool value) {
        return answers.waitFor([&](const Answers& s) { return !s.empty() && s.back() == value; });
    }

    TempSocketFolder folder;
    const std::string socketPath = Platform::Xpc::serviceSocketPath("com.quor.AssistantService", false);
    Recorder<Answers> answers;  // outlives the output and its threads
    std::shared_ptr<VCam::IVirtualCamService> output;
};

// A socket on the relay's path that takes no connection (room left in its queue): a
// connection is made and nothing ever answers on it.
class SilentListener {
public:
    explicit SilentListener(const std::string& path) {
        fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 64) == 0;
    }
    ~SilentListener() { ::close(fd); }
    int fd = -1;
    bool bound = false;
};

TEST_F(RelayAnswersTest, ItIsToldOnceThatNoRelayAnswersAndAgainWhenOneComesAndGoes) {
    startOutput();
    ASSERT_TRUE(lastIs(false));
    auto relay = std::make_unique<RelayProcess>(QUOR_RELAY_BINARY);
    ASSERT_TRUE(relay->ready());
    ASSERT_TRUE(lastIs(true));
    EXPECT_EQ(relay->stop(), 0);
    ASSERT_TRUE(lastIs(false));
    relay = std::make_unique<RelayProcess>(QUOR_RELAY_BINARY);
    ASSERT_TRUE(lastIs(true));
    EXPECT_EQ(answers.snapshot(), (Answers{false, true, false, true})) << "one report for each change";
}

// A relay that holds its socket but does not answer is no relay for other programs.
TEST_F(RelayAnswersTest, ARelayThatIsStuckOrNeverAnswersCountsAsNotAnswering) {
    {
        SCOPED_TRACE("stuck");
        RelayProcess relay(QUOR_RELAY_BINARY);
        ASSERT_TRUE(relay.ready());
        startOutput();
        ASSERT_TRUE(lastIs(true));
        relay.signal(SIGSTOP);
        EXPECT_TRUE(lastIs(false));
        relay.signal(SIGCONT);
        EXPECT_TRUE(lastIs(true));
        output.reset();
    }
    {
        SCOPED_TRACE("never answers");
        auto silent = std::make_unique<SilentListener>(socketPath);
        ASSERT_TRUE(silent->bound);
        answers.update([](Answers& s) { s.clear(); });
        startOutput();
        EXPECT_TRUE(lastIs(false));
        EXPECT_EQ(answers.snapshot(), Answers{false});
        silent.reset();
        RelayProcess relay(QUOR_RELAY_BINARY);
        ASSERT_TRUE(relay.ready());
        EXPECT_TRUE(lastIs(true));
        output.reset();
    }
}

}  // namespace

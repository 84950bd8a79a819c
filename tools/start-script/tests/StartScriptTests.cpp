// tools/start.sh with stand-ins for the application and the catalogue (tests/standins) and
// the real relay. Each case runs again in a process namespace of its own, where the copies
// of the application that other programs of this machine run are not seen.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/base/Eventually.h"
#include "testing/base/TempFolder.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* ISOLATED_ENV = "QUOR_START_SCRIPT_TEST_ISOLATED";
constexpr const char* SERVICE = "com.quor.AssistantService";

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A program run with its standard output and error in files; waited for by the owner.
struct Spawned {
    pid_t pid = -1;
    fs::path out, err;
    int status = -1;  // the exit status once it ended (128 + signal when killed)

    bool ended() {
        if (pid <= 0)
            return true;
        int wstatus = 0;
        if (::waitpid(pid, &wstatus, WNOHANG) != pid)
            return false;
        status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
        pid = -1;
        return true;
    }
    std::string output() const { return readFile(out) + readFile(err); }
};

Spawned spawn(const std::vector<std::string>& words, const fs::path& logs, const std::string& name) {
    Spawned run;
    run.out = logs / (name + ".out");
    run.err = logs / (name + ".err");
    run.pid = ::fork();
    if (run.pid == 0) {
        ::setpgid(0, 0);  // signals to the test's group do not reach it
        const int out = ::open(run.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(run.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::dup2(err, 2);
        const int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        std::vector<char*> argv;
        for (const std::string& w : words)
            argv.push_back(const_cast<char*>(w.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return run;
}

class StartScript : public ::testing::Test {
protected:
    // Outside the namespace: runs this case again inside one and takes its verdict; true
    // there. Inside: prepares the build folder of stand-ins and the folders the script uses.
    bool outside() {
        if (std::getenv(ISOLATED_ENV)) {
            prepare();
            return false;
        }
        const std::string self = fs::read_symlink("/proc/self/exe");
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
        std::vector<std::string> words = {"unshare", "--pid", "--fork", "--mount-proc"};
        if (::geteuid() != 0)
            words.insert(words.begin() + 1, {"--user", "--map-root-user"});
        if (!namespacesWork(words)) {
            [] { GTEST_SKIP() << "no process namespace can be made here (unshare)"; }();
            return true;
        }
        // A shell is the namespace's first process: it reaps what the scripts leave behind
        // (their relay and catalogue, which outlive them), so that no ended one lingers.
        words.insert(words.end(), {"bash", "-c", "\"$@\" & wait $!", "init", self, filter});
        ::setenv(ISOLATED_ENV, "1", 1);
        Spawned inner = spawn(words, folder.path(), "inner");
        ::unsetenv(ISOLATED_ENV);
        EXPECT_TRUE(QuorTesting::eventually([&] { return inner.ended(); }, std::chrono::minutes(4)));
        EXPECT_EQ(inner.status, 0) << inner.output();
        return true;
    }

    bool namespacesWork(std::vector<std::string> words) {
        words.push_back("true");
        Spawned probe = spawn(words, folder.path(), "probe");
        return QuorTesting::eventually([&] { return probe.ended(); }) && probe.status == 0;
    }

    void prepare() {
        for (const char* program : {"app/Main/QuorCamera", "tools/demo-catalogue/demo-catalogue"}) {
            fs::create_directories((build / program).parent_path());
            fs::copy_file(fs::path(QUOR_START_SCRIPT_STANDINS) / fs::path(program).filename(), build / program);
        }
        fs::create_directories(build / "assistant");
        fs::create_symlink(QUOR_RELAY_BINARY, build / "assistant/QuorAssistantServiceServer");
        fs::create_directory(sockets);
        fs::permissions(sockets, fs::perms::owner_all);
        fs::create_directory(records);
        fs::create_directory(zombies);
        ::setenv("QUOR_XPC_SOCKET_DIR", sockets.c_str(), 1);
        ::setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
        ::setenv("STANDIN_DIR", records.c_str(), 1);
        ::unsetenv("STANDIN_DECOY");
    }

    Spawned startScript(const std::string& name) {
        return spawn({"bash", QUOR_START_SCRIPT_PATH, build.string()}, home, name);
    }
    bool finishes(Spawned& run) {
        return QuorTesting::eventually([&] { return run.ended(); });
    }

    // What each stand-in application did: its record's lines.
    std::vector<std::vector<std::string>> apps() {
        std::vector<std::vector<std::string>> result;
        for (const auto& entry : fs::directory_iterator(records)) {
            std::vector<std::string> lines;
            std::istringstream text(readFile(entry.path()));
            for (std::string line; std::getline(text, line);)
                lines.push_back(line);
            result.push_back(lines);
        }
        return result;
    }
    size_t appsThat(const std::string& line) {
        const auto all = apps();
        return std::count_if(all.begin(), all.end(), [&](const std::vector<std::string>& lines) {
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        });
    }

    sockaddr_un relayAddress() const {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s/%s", sockets.c_str(), SERVICE);
        return address;
    }
    // Never waits: a listener whose queue of connections is full does not count.
    bool relayListens() {
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const sockaddr_un address = relayAddress();
        const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return connected;
    }
    // Connections to the relay until its queue of them is full (it takes none while stopped).
    std::vector<int> fillRelayQueue() {
        std::vector<int> waiting;
        const sockaddr_un address = relayAddress();
        while (waiting.size() < 4096) {
            const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                EXPECT_EQ(errno, EAGAIN) << std::strerror(errno);
                ::close(fd);
                break;
            }
            waiting.push_back(fd);
        }
        return waiting;
    }
    // A process's state letter as /proc shows it ('T' stopped, 'Z' ended); 0 once it is gone.
    static char stateOf(pid_t pid) {
        const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
        const size_t end = stat.rfind(") ");
        return end == std::string::npos || end + 2 >= stat.size() ? 0 : stat[end + 2];
    }
    static bool gone(pid_t pid) { return stateOf(pid) == 0 || stateOf(pid) == 'Z'; }
    bool stop(pid_t pid) {
        return ::kill(pid, SIGSTOP) == 0 && QuorTesting::eventually([&] { return stateOf(pid) == 'T'; });
    }
    pid_t startedRelay() { return pid_t(std::atol(readFile(sockets / "quor-start.relay").c_str())); }
    // A process named `name` in the relay's place that takes every connection and closes it
    // unanswered (this process is its parent: it is reaped with waitpid). It listens itself,
    // so that the connection names it.
    pid_t closingListener(const char* name) {
        const sockaddr_un address = relayAddress();
        ::unlink(address.sun_path);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::prctl(PR_SET_NAME, name);
            const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
            if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0)
                ::_exit(1);
            for (;;) {
                const int peer = ::accept(fd, nullptr, nullptr);
                if (peer >= 0)
                    ::close(peer);
            }
        }
        return pid > 0 && QuorTesting::eventually([&] { return relayListens(); }) ? pid : -1;
    }
    // The relay's reply to the start's first question (its formats, token 1): the header
    // (magic "QXPC", version 1, a reply, token 1) and an empty dictionary.
    static void replyToTheFormatsQuestion(int fd) {
        char question[256];
        (void)!::recv(fd, question, sizeof question, 0);
        std::string reply(21, '\0');
        const std::uint32_t magic = 0x43505851;
        const std::uint64_t token = 1;
        std::memcpy(reply.data(), &magic, 4);
        reply[4] = 1;
        reply[5] = 2;
        std::memcpy(reply.data() + 8, &token, 8);
        reply[16] = 1;  // a dictionary; its count, 0, follows
        (void)!::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    }
    bool catalogueAnswersFor() { return fs::exists(sockets / "quor-demo-catalogue.env"); }

    // A process named QuorCamera that is not a stand-in application: one that has ended and
    // is not reaped (this process is its parent and does not wait for it), or one that runs
    // (a decoy the stand-ins do not count, as if it ended the moment the script had looked).
    pid_t otherCopy(bool ending) {
        const fs::path program = zombies / "QuorCamera";
        fs::copy_file(ending ? "/bin/true" : "/bin/sleep", program, fs::copy_options::overwrite_existing);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("STANDIN_DECOY", "1", 1);
            ::execl(program.c_str(), program.c_str(), "1000", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return pid;
    }

    QuorTesting::TempFolder folder;
    const fs::path home = folder.path();
    const fs::path build = home / "build";
    const fs::path sockets = home / "xpc";
    const fs::path records = home / "records";
    const fs::path zombies = home / "other";
};

// The README's remedy for a stopped relay: the script run again while a copy runs starts
// the relay that copy needs, and the first script's end stops it with the rest.
TEST_F(StartScript, RunAgainWhileACopyRunsItStartsTheRelayThatCopyLost) {
    if (outside())
        return;
    Spawned first = startScript("first");
    ASSERT_TRUE(QuorTesting::eventually([&] { return appsThat("full") == 1 && relayListens(); })) << first.output();
    ASSERT_EQ(::kill(startedRelay(), SIGTERM), 0);
    ASSERT_TRUE(QuorTesting::eventually([&] { return !relayListens(); }));

    Spawned second = startScript("second");
    ASSERT_TRUE(finishes(second));
    EXPECT_EQ(second.status, 0) << second.output();
    EXPECT_NE(second.output().find("its frame relay had stopped and runs again"), std::string::npos) << second.output();
    EXPECT_TRUE(relayListens());
    EXPECT_EQ(appsThat("forward"), 1u);

    ::kill(first.pid, SIGTERM);
    ASSERT_TRUE(finishes(first));
    EXPECT_EQ(appsThat("ended"), 1u);
    EXPECT_FALSE(relayListens()) << first.output();
    EXPECT_FALSE(catalogueAnswersFor());
}

// The window's remedy for a relay that no longer answers (stopped, its queue of connections full
// or not): the script run again ends the relay it started and starts a new one.
TEST_F(StartScript, RunAgainWhileACopyRunsItReplacesTheRelayItStartedThatNoLongerAnswers) {
    if (outside())
        return;
    Spawned first = startScript("first");
    ASSERT_TRUE(QuorTesting::eventually([&] { return appsThat("full") == 1 && relayListens(); })) << first.output();
    for (const bool queueFull : {false, true}) {
        SCOPED_TRACE(queueFull ? "stopped, its queue full" : "stopped");
        const pid_t stuck = startedRelay();
        ASSERT_TRUE(stop(stuck));
        const std::vector<int> waiting = queueFull ? fillRelayQueue() : std::vector<int>{};
        Spawned again = startScript(queueFull ? "third" : "second");
        ASSERT_TRUE(finishes(again));
        for (const int fd : waiting)
            ::close(fd);
        EXPECT_EQ(again.status, 0) << again.output();
        ASSERT_NE(again.output().find("(process " + std::to_string(stuck) + ") is stopped: it is ended"),
                  std::string::npos)
            << again.output();
        ASSERT_NE(again.output().find("its frame relay did not answer and runs anew"), std::string::npos)
            << again.output();
        EXPECT_TRUE(QuorTesting::eventually([&] { return gone(stuck); }));
        const pid_t relay = startedRelay();
        EXPECT_NE(relay, stuck);
        EXPECT_FALSE(gone(relay));
        EXPECT_TRUE(relayListens());
    }
    EXPECT_EQ(appsThat("forward"), 2u);

    ::kill(first.pid, SIGTERM);
    ASSERT_TRUE(finishes(first));
    EXPECT_FALSE(relayListens()) << first.output();
}

// A relay the script did not start (by hand, or systemd's) that no longer answers is left as it
// is, at a start as when a copy runs, and the user is told how to end it.
TEST_F(StartScript, ARelayItDidNotStartThatNoLongerAnswersIsLeftAndTheUserToldHowToEndIt) {
    if (outside())
        return;
    Spawned other = spawn({QUOR_RELAY_BINARY}, home, "other-relay");
    ASSERT_TRUE(QuorTesting::eventually([&] { return relayListens(); })) << other.output();
    const std::string pid = std::to_string(other.pid);
    const std::string told = "(process " + pid + ") is stopped, and this script did not start it: end it (kill -TERM " +
                             pid + "; kill -CONT " + pid + "), then run ";
    ASSERT_TRUE(stop(other.pid));
    Spawned run = startScript("run");
    ASSERT_TRUE(finishes(run));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output().find(told), std::string::npos) << run.output();
    EXPECT_TRUE(apps().empty()) << "no application started";

    ASSERT_EQ(::kill(other.pid, SIGCONT), 0);
    Spawned first = startScript("first");
    ASSERT_TRUE(QuorTesting::eventually([&] { return appsThat("full") == 1; })) << first.output();
    ASSERT_TRUE(stop(other.pid));
    Spawned again = startScript("again");
    ASSERT_TRUE(finishes(again));
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.output().find(told), std::string::npos) << again.output();
    EXPECT_EQ(appsThat("forward"), 1u);
    EXPECT_EQ(stateOf(other.pid), 'T') << "left as it was";

    ::kill(first.pid, SIGTERM);
    ASSERT_TRUE(finishes(first));
    ::kill(other.pid, SIGKILL);
    ::waitpid(other.pid, nullptr, 0);
}

// A listener in the relay's place that takes every connection and closes it unanswered is no
// relay that answers: one this script did not start is named and left (the start ends with 1 and
// starts nothing), and one it started is ended and replaced, as one that no longer answers is.
TEST_F(StartScript, AListenerThatClosesEveryConnectionUnansweredIsNamedOrReplaced) {
    if (outside())
        return;
    const pid_t other = closingListener("closer");
    ASSERT_GT(other, 0);
    Spawned run = startScript("run");
    ASSERT_TRUE(finishes(run));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output().find("(process " + std::to_string(other) + ", closer) closes every connection unanswered"),
              std::string::npos)
        << run.output();
    EXPECT_TRUE(apps().empty()) << "no application started";
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);

    Spawned first = startScript("first");
    ASSERT_TRUE(QuorTesting::eventually([&] { return appsThat("full") == 1 && relayListens(); })) << first.output();
    const pid_t relay = startedRelay();
    ASSERT_EQ(::kill(relay, SIGKILL), 0);
    ASSERT_TRUE(QuorTesting::eventually([&] { return gone(relay); }));
    // In the started relay's place, under its name: as if it had begun to close every connection.
    const pid_t closing = closingListener("QuorAssistantSe");
    ASSERT_GT(closing, 0);
    std::ofstream(sockets / "quor-start.relay") << closing << "\n";
    Spawned again = startScript("again");
    ASSERT_TRUE(finishes(again));
    EXPECT_EQ(again.status, 0) << again.output();
    EXPECT_NE(again.output().find("(process " + std::to_string(closing) +
                                  ") closes every connection unanswered: it is ended and a new one started"),
              std::string::npos)
        << again.output();
    EXPECT_NE(again.output().find("its frame relay did not answer and runs anew"), std::string::npos) << again.output();
    EXPECT_TRUE(QuorTesting::eventually([&] { return gone(closing); }));
    ::waitpid(closing, nullptr, 0);
    EXPECT_NE(startedRelay(), closing);
    EXPECT_TRUE(relayListens());

    ::kill(first.pid, SIGTERM);
    ASSERT_TRUE(finishes(first));
    EXPECT_FALSE(relayListens()) << first.output();
}

// A copy that ends while the start looks at it (a start a moment after a Quit) is passed over
// without a word from the shell about the process files it left.
TEST_F(StartScript, ACopyThatEndsWhileTheStartLooksAtItIsPassedOverQuietly) {
    if (outside())
        return;
    // The kept catalogue's address, so that the start looks into each copy's settings for it.
    fs::create_directories(home / "state/quor-camera/demo-catalogue");
    std::ofstream(home / "state/quor-camera/demo-catalogue/port") << 1;
    // A listener in the relay's place: the copy ends while the start waits for its answer.
    const int listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const sockaddr_un address = relayAddress();
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    const pid_t copy = otherCopy(false);
    Spawned run = startScript("run");
    int asked = -1;
    ASSERT_TRUE(QuorTesting::eventually([&] { return (asked = ::accept(listener, nullptr, nullptr)) >= 0; }));
    ::kill(copy, SIGKILL);
    ::waitpid(copy, nullptr, 0);
    replyToTheFormatsQuestion(asked);  // the start goes on
    ::close(asked);
    ASSERT_TRUE(QuorTesting::eventually([&] { return appsThat("full") == 1; })) << run.output();
    ::kill(run.pid, SIGTERM);
    ASSERT_TRUE(finishes(run));
    ::close(listener);
    EXPECT_EQ(run.output().find("/environ"), std::string::npos) << run.output();
}

// A start just after a Quit: the copy that is ending is not taken for a running one, and the
// start is a whole one (its relay, its catalogue, the application with the catalogue's
// settings), which the script's end ends again.
TEST_F(StartScript, ACopyThatIsEndingIsNotTakenForARunningOne) {
    if (outside())
        return;
    const pid_t ending = otherCopy(true);
    ASSERT_TRUE(QuorTesting::eventually(
        [&] { return readFile("/proc/" + std::to_string(ending) + "/stat").find(") Z") != std::string::npos; }));
    Spawned run = startScript("run");
    ASSERT_TRUE(QuorTesting::eventually([&] { return appsThat("full") == 1; })) << run.output();
    const auto all = apps();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0][1].rfind("server=http://127.0.0.1:", 0), 0u) << all[0][1];
    EXPECT_EQ(run.output().find("already runs"), std::string::npos) << run.output();
    EXPECT_TRUE(relayListens());
    ::waitpid(ending, nullptr, 0);  // it has ended by now

    ::kill(run.pid, SIGTERM);
    ASSERT_TRUE(finishes(run));
    EXPECT_EQ(appsThat("ended"), 1u);
    EXPECT_FALSE(relayListens());
}

// The copy a start found may end before the start's own application looks: that application
// then runs as the copy, and the script's end (a signal to it) ends it all the same.
TEST_F(StartScript, TheEndOfAStartThatFoundACopyEndsTheApplicationItStarted) {
    if (outside())
        return;
    const pid_t decoy = otherCopy(false);
    Spawned run = startScript("run");
    ASSERT_TRUE(QuorTesting::eventually([&] { return appsThat("full") == 1; })) << run.output();
    ::kill(run.pid, SIGTERM);
    ASSERT_TRUE(finishes(run));
    EXPECT_TRUE(QuorTesting::eventually([&] { return appsThat("ended") == 1; })) << run.output();
    ::kill(decoy, SIGKILL);
    ::waitpid(decoy, nullptr, 0);
}

// Two starts at once (a double click): one copy runs, and the other start says so.
TEST_F(StartScript, OfTwoStartsAtOnceOneRunsTheCopyAndTheOtherSaysItRuns) {
    if (outside())
        return;
    ::setenv("STANDIN_CATALOGUE_DELAY", "0.5", 1);  // both wait while the catalogue starts
    Spawned one = startScript("one");
    Spawned other = startScript("other");
    ASSERT_TRUE(QuorTesting::eventually([&] { return one.ended() || other.ended(); }));
    Spawned& gaveWay = one.pid < 0 ? one : other;
    Spawned& runs = one.pid < 0 ? other : one;
    EXPECT_EQ(gaveWay.status, 1) << gaveWay.output();
    EXPECT_NE(gaveWay.output().find("Quor Camera already runs"), std::string::npos) << gaveWay.output();
    EXPECT_EQ(appsThat("full"), 1u);
    ::kill(runs.pid, SIGTERM);
    ASSERT_TRUE(finishes(runs));
    EXPECT_FALSE(relayListens());
}

}  // namespace

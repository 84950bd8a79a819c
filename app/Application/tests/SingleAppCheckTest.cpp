#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSystemSemaphore>
#include <atomic>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/Application/SingleAppCheck.h"
#include "app/Application/internal/SingleAppCheckInspection.h"
#include "testing/base/Eventually.h"
#include "testing/base/TempFolder.h"

using VCam::SingleAppCheck;
using VCam::SingleAppCheckInspection;

namespace {
// The system keys that segment and semaphore key files map to while a test forces
// one; -1 leaves the mapping to the C library.
std::atomic<key_t> forcedSegmentKey{-1};
std::atomic<key_t> forcedSemaphoreKey{-1};
}  // namespace

// Interposes the C library's key derivation for this test program, so a test can put
// a segment or a semaphore exactly where the next key file will point.
extern "C" key_t ftok(const char* path, int projectId) {
    using Ftok = key_t (*)(const char*, int);
    static const auto real = reinterpret_cast<Ftok>(::dlsym(RTLD_NEXT, "ftok"));
    const key_t segment = forcedSegmentKey.load();
    if (segment != -1 && std::strstr(path, "qipc_sharedmemory_"))
        return segment;
    const key_t semaphore = forcedSemaphoreKey.load();
    if (semaphore != -1 && std::strstr(path, "qipc_systemsem_"))
        return semaphore;
    return real(path, projectId);
}

namespace {

QString uniqueKey(const char* test) { return QStringLiteral("SingleAppCheckTest %1 %2").arg(test).arg(::getpid()); }

// A copy of sleep under a name of its own, run as a child process.
class NamedProcess {
public:
    NamedProcess(const QString& folder, const QString& name) {
        path_ = folder + "/" + name;
        if (!QFile::exists(path_))
            QFile::copy("/bin/sleep", path_);
        QFile::setPermissions(path_, QFile::ReadOwner | QFile::ExeOwner);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl(path_.toLocal8Bit().constData(), "sleep", "60", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // The child runs the copy once its exe link names it.
        QuorTesting::eventually(
            [&] { return QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid_)).endsWith("/" + name); });
    }
    ~NamedProcess() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    qint64 pid() const { return pid_; }
    // Leaves a zombie until the destructor reaps it.
    void killWithoutReaping() {
        ::kill(pid_, SIGKILL);
        QuorTesting::eventually([&] {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid_));
            return stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z ");
        });
    }

private:
    QString path_;
    pid_t pid_ = -1;
};

}  // namespace

TEST(SingleAppCheckKeys, SameTextSameKeysAndSaltsDiffer) {
    const QString memory = SingleAppCheck::generateKeyHash("Quor Camera", "sharedMem");
    EXPECT_EQ(memory, SingleAppCheck::generateKeyHash("Quor Camera", "sharedMem"));
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{40}$").match(memory).hasMatch()) << memory.toStdString();
    EXPECT_NE(memory, SingleAppCheck::generateKeyHash("Quor Camera", "memLock"));
    // SHA-1 of "abc" followed by an empty salt.
    EXPECT_EQ(SingleAppCheck::generateKeyHash("abc", ""), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(SingleAppCheck::userKey("Quor Camera"), "Quor Camera uid " + QString::number(::getuid()));
}

TEST(SingleAppCheckProcesses, AnOlderCopyOfTheNameCountsItselfAndYoungerOnesDoNot) {
    QuorTesting::TempFolder folder;
    const QString copies = QString::fromStdString(folder.path());
    const QString name = QStringLiteral("sac-%1").arg(::getpid());
    NamedProcess older(copies, name);
    // The only copy looking for itself finds nothing.
    EXPECT_FALSE(SingleAppCheckInspection::isProcessRunning(name, older.pid()));
    NamedProcess younger(copies, name);
    EXPECT_TRUE(SingleAppCheckInspection::isProcessRunning(name, younger.pid()));
    EXPECT_FALSE(SingleAppCheckInspection::isProcessRunning(name, older.pid()));
    EXPECT_FALSE(SingleAppCheckInspection::isProcessRunning(name + "x", younger.pid()));
    // A killed copy that nobody has reaped yet runs no more.
    older.killWithoutReaping();
    EXPECT_FALSE(SingleAppCheckInspection::isProcessRunning(name, younger.pid()));
}

// A process table of our own: each entry with its executable link (none for a
// process that is exiting), command name, state and start time.
void addProcess(const QString& root, int pid, const QString& exe, const QString& comm, char state, int start) {
    const QString dir = QStringLiteral("%1/%2").arg(root).arg(pid);
    QDir().mkpath(dir);
    if (!exe.isEmpty())
        QFile::link(exe, dir + "/exe");
    QFile commFile(dir + "/comm");
    commFile.open(QIODevice::WriteOnly);
    commFile.write(comm.toUtf8() + "\n");
    QFile statFile(dir + "/stat");
    statFile.open(QIODevice::WriteOnly);
    // pid (comm) state, then fields 4 to 21, then the start time (field 22).
    QByteArray fields = QByteArray::number(pid) + " (" + comm.toUtf8() + ") " + state;
    for (int field = 4; field <= 21; ++field)
        fields += " 0";
    fields += " " + QByteArray::number(start) + " 0 0\n";
    statFile.write(fields);
}

TEST(SingleAppCheckProcesses, ACopyThatIsExitingOrGoneDoesNotCount) {
    QuorTesting::TempFolder folder;
    const QString root = QString::fromStdString(folder.path());
    const QString name = QStringLiteral("QuorCamera-test-1234");
    addProcess(root, 100, "/opt/quor/" + name, name.left(15), 'S', 500);  // ourselves
    // Exiting: its memory is released, so its link reads nothing; its command
    // name is cut to the 15 characters every copy of a longer name shares.
    addProcess(root, 50, "", name.left(15), 'R', 400);
    // Gone between listing and reading: its link still reads, its status does not.
    addProcess(root, 60, "/opt/quor/" + name, name.left(15), 'S', 400);
    QFile::remove(root + "/60/stat");
    EXPECT_FALSE(SingleAppCheckInspection::isProcessRunning(name, 100, root));
    addProcess(root, 70, "/opt/quor/" + name + " (deleted)", name.left(15), 'S', 400);
    EXPECT_TRUE(SingleAppCheckInspection::isProcessRunning(name, 100, root));
}

TEST(SingleAppCheckProcesses, AnOlderCopyInZombieOrDeadStateDoesNotCountThoughItsLinkReads) {
    QuorTesting::TempFolder folder;
    const QString root = QString::fromStdString(folder.path());
    const QString name = QStringLiteral("QuorCamera");
    addProcess(root, 100, "/opt/quor/" + name, name, 'S', 500);
    addProcess(root, 50, "/opt/quor/" + name, name, 'Z', 400);
    addProcess(root, 60, "/opt/quor/" + name, name, 'X', 400);
    EXPECT_FALSE(SingleAppCheckInspection::isProcessRunning(name, 100, root));
    addProcess(root, 70, "/opt/quor/" + name, name, 'S', 400);
    EXPECT_TRUE(SingleAppCheckInspection::isProcessRunning(name, 100, root)) << "a sleeping older copy runs";
}

TEST(SingleAppCheckProcesses, OfTwoCopiesStartedInOneTickTheLowerPidRuns) {
    QuorTesting::TempFolder folder;
    const QString root = QString::fromStdString(folder.path());
    const QString name = QStringLiteral("QuorCamera");
    addProcess(root, 100, "/opt/quor/" + name, name, 'S', 500);
    addProcess(root, 90, "/opt/quor/" + name, name, 'S', 500);
    EXPECT_TRUE(SingleAppCheckInspection::isProcessRunning(name, 100, root)) << "the higher pid gives way";
    EXPECT_FALSE(SingleAppCheckInspection::isProcessRunning(name, 90, root)) << "the lower pid runs";
}

TEST(SingleAppCheckSegment, SecondHolderRefusedUntilTheFirstStops) {
    const QString key = uniqueKey("segment");
    auto first = std::make_unique<SingleAppCheck>(key, "no-such-executable-name");
    ASSERT_TRUE(first->tryToRun());
    EXPECT_FALSE(first->isAnotherRunning());
    SingleAppCheck second(key, "no-such-executable-name");
    EXPECT_TRUE(second.isAnotherRunning());
    EXPECT_FALSE(second.tryToRun());
    first->stop();
    {
        SingleAppCheck third(key, "no-such-executable-name");
        EXPECT_TRUE(third.tryToRun()) << "stop gives the segment up";
    }
    first.reset();
    SingleAppCheck fourth(key, "no-such-executable-name");
    EXPECT_TRUE(fourth.tryToRun()) << "so does the end of the one that held it";
}

TEST(SingleAppCheckSegment, KilledHolderLeavesNothingInTheWay) {
    const QString key = uniqueKey("killed");
    const pid_t child = ::fork();
    if (child == 0) {
        SingleAppCheck check(key, "no-such-executable-name");
        const bool ran = check.tryToRun();
        ::kill(::getpid(), SIGKILL);  // no detach, no clean-up
        ::_exit(ran ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    {
        SingleAppCheck next(key, "no-such-executable-name");
        EXPECT_TRUE(next.tryToRun());
    }
    // The killed holder's lock outlives it, and later runs would meet it under a key
    // file that reuses its inode: taking it over removes it with this object.
    QSystemSemaphore leftover(SingleAppCheck::generateKeyHash(SingleAppCheck::userKey(key), "memLock"), 1,
                              QSystemSemaphore::Create);
}

TEST(SingleAppCheckSegment, ChecksStartedTogetherLetOneRun) {
    const QString key = uniqueKey("together");
    constexpr int COPIES = 6;
    int goPipe[2], resultPipe[2], releasePipe[2];
    ASSERT_EQ(::pipe(goPipe), 0);
    ASSERT_EQ(::pipe(resultPipe), 0);
    ASSERT_EQ(::pipe(releasePipe), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < COPIES; ++i) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(goPipe[1]);
            ::close(releasePipe[1]);
            char byte;
            [[maybe_unused]] auto ignored = ::read(goPipe[0], &byte, 1);  // all start at once
            {
                SingleAppCheck check(key, "no-such-executable-name");
                byte = check.tryToRun() ? 'y' : 'n';
                ignored = ::write(resultPipe[1], &byte, 1);
                ::close(resultPipe[1]);
                ignored = ::read(releasePipe[0], &byte, 1);  // holds the segment until all have tried
            }                                                // released, so no segment outlives the test
            ::_exit(0);
        }
        children.push_back(child);
    }
    ::close(goPipe[0]);
    ::close(resultPipe[1]);  // with each child's own closed once it answered, one that died ends the reading
    ::close(goPipe[1]);      // end of file: go
    int running = 0;
    for (int i = 0; i < COPIES; ++i) {
        char byte = 0;
        ASSERT_EQ(::read(resultPipe[0], &byte, 1), 1);
        running += byte == 'y' ? 1 : 0;
    }
    ::close(releasePipe[1]);
    for (const pid_t child : children)
        ::waitpid(child, nullptr, 0);
    EXPECT_EQ(running, 1);
}

TEST(SingleAppCheckSegment, SegmentLeftUnderTheSameSystemKeyDoesNotBlockTheStart) {
    // What a copy killed long ago leaves behind: its segment, held by nobody, whose
    // key file is gone; a new key file maps onto the same system key.
    const key_t key = 0x6a000000 | (::getpid() & 0xffffff);
    const int left = ::shmget(key, 8, IPC_CREAT | IPC_EXCL | 0600);
    ASSERT_GE(left, 0) << std::strerror(errno);
    forcedSegmentKey = key;
    const QString name = uniqueKey("collision");
    {
        SingleAppCheck check(name, "no-such-executable-name");
        EXPECT_TRUE(check.tryToRun());
        SingleAppCheck second(name, "no-such-executable-name");
        EXPECT_FALSE(second.tryToRun());
    }
    forcedSegmentKey = -1;
    ::shmctl(::shmget(key, 0, 0600), IPC_RMID, nullptr);
}

// A key is made of the key file's inode number, and a file that reuses the inode of
// a removed one meets a semaphore left under that number: every semaphore key file
// of a process can come to name one and the same semaphore. The check then waits
// for a lock it holds itself unless it takes no lock but its own.
TEST(SingleAppCheckSegment, SemaphoreKeyFilesNamingOneSemaphoreDoNotHangTheCheck) {
    const key_t key = 0x6b000000 | (::getpid() & 0xffffff);
    const QString name = uniqueKey("shared-semaphore");
    const pid_t child = ::fork();
    if (child == 0) {
        forcedSemaphoreKey = key;
        bool ran = false;
        {
            SingleAppCheck check(name, "no-such-executable-name");
            ran = check.tryToRun();
        }
        ::_exit(ran ? 0 : 1);
    }
    // A hang shows as a child still waiting once the generous bound has passed.
    int status = 0;
    pid_t ended = 0;
    QuorTesting::eventually([&] { return (ended = ::waitpid(child, &status, WNOHANG)) != 0; });
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ::semctl(::semget(key, 0, 0600), 0, IPC_RMID);
    ASSERT_EQ(ended, child) << "the check waits for itself";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

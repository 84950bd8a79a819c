#include "app/Application/SingleAppCheck.h"
#include "app/Application/internal/SingleAppCheckInspection.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include <unistd.h>

namespace VCam {
namespace {

class LockHolder {
public:
    explicit LockHolder(QSystemSemaphore& lock) : lock_(lock) { lock_.acquire(); }
    ~LockHolder() { lock_.release(); }

private:
    QSystemSemaphore& lock_;
};

// A segment object under the file name Qt gives the key, but without the system
// semaphore of its own that Qt takes inside every call: the check's lock already
// serialises each access, and a second semaphore taken inside it deadlocks once both
// key files name one semaphore (a key is made of a file's inode number, and a new
// file may reuse the number of a removed one whose semaphore is still there).
// Such an object refuses every call after a create, so each attempt takes a new one.
std::unique_ptr<QSharedMemory> segmentObject(const QString& key) {
    auto memory = std::make_unique<QSharedMemory>(key);
    memory->setNativeKey(memory->nativeKey());
    return memory;
}

// The file name of the executable a process runs. A process whose link cannot
// be read has no program image any more (it is exiting and has released its
// memory) or never had one (a kernel thread): it runs no copy.
QString processName(const QString& procDir) {
    const QString target = QFileInfo(procDir + QStringLiteral("/exe")).symLinkTarget();
    if (target.isEmpty())
        return {};
    QString name = QFileInfo(target).fileName();
    name.remove(QStringLiteral(" (deleted)"));
    return name;
}

struct ProcessStat {
    char state = '?';
    qint64 startTime = -1;  // clock ticks since boot
};

ProcessStat readStat(const QString& procDir) {
    QFile stat(procDir + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = stat.readAll();
    const int end = text.lastIndexOf(')');  // the command name may hold spaces and parentheses
    if (end < 0)
        return {};
    const QList<QByteArray> fields = text.mid(end + 2).split(' ');
    constexpr int START_TIME_INDEX = 19;  // field 22, counted from the state (field 3)
    ProcessStat result;
    if (!fields.isEmpty() && !fields[0].isEmpty())
        result.state = fields[0][0];
    if (fields.size() > START_TIME_INDEX)
        result.startTime = fields[START_TIME_INDEX].toLongLong();
    return result;
}

}  // namespace

QString SingleAppCheck::generateKeyHash(const QString& key, const QString& salt) {
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(key.toUtf8());
    hash.addData(salt.toUtf8());
    return QString::fromLatin1(hash.result().toHex());
}

QString SingleAppCheck::userKey(const QString& key) {
    return key + QStringLiteral(" uid ") + QString::number(::getuid());
}

bool SingleAppCheck::isProcessRunning(const QString& executableName, qint64 ownPid, const QString& procRoot) {
    const uid_t uid = ::getuid();
    const qint64 ownStart = readStat(procRoot + QStringLiteral("/") + QString::number(ownPid)).startTime;
    const QStringList entries = QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric || pid == ownPid)
            continue;
        const QString dir = procRoot + QStringLiteral("/") + entry;
        struct stat info {};
        if (::stat(QFile::encodeName(dir).constData(), &info) != 0 || info.st_uid != uid)
            continue;
        if (processName(dir) != executableName)
            continue;
        const ProcessStat stat = readStat(dir);
        if (stat.state == 'Z' || stat.state == 'X' || stat.startTime < 0)
            continue;  // a killed copy not yet reaped, or one gone meanwhile, runs no more
        // Of two copies started together only the younger gives way, so one of them runs.
        const qint64 start = stat.startTime;
        if (ownStart < 0 || start < ownStart || (start == ownStart && pid < ownPid))
            return true;
    }
    return false;
}

bool SingleAppCheckInspection::isProcessRunning(const QString& executableName, qint64 ownPid, const QString& procRoot) {
    return SingleAppCheck::isProcessRunning(executableName, ownPid, procRoot);
}

SingleAppCheck::SingleAppCheck(const QString& key, const QString& executableName)
    : executableName_(executableName),
      memoryKey_(generateKeyHash(userKey(key), QStringLiteral("sharedMem"))),
      memory_(segmentObject(memoryKey_)),
      lock_(generateKeyHash(userKey(key), QStringLiteral("memLock")), 1, QSystemSemaphore::Open) {
    LockHolder holder(lock_);
    // Attaching and detaching a segment left by a crashed copy lets the system remove it.
    segmentObject(memoryKey_)->attach(QSharedMemory::ReadWrite);
}

SingleAppCheck::~SingleAppCheck() { stop(); }

bool SingleAppCheck::isAnotherRunning() {
    if (memory_->isAttached())
        return false;
    if (isProcessRunning(executableName_, ::getpid()))
        return true;
    LockHolder holder(lock_);
    // A new object each time: this one may have tried a create already.
    const bool attached = segmentObject(memoryKey_)->attach(QSharedMemory::ReadWrite);
    return attached;
}

bool SingleAppCheck::tryToRun() {
    if (isAnotherRunning())
        return false;
    bool created = false;
    {
        LockHolder holder(lock_);
        created = createSegment();
    }
    if (!created) {
        stop();
        return false;
    }
    return true;
}

bool SingleAppCheck::createSegment() {
    // The system key of a segment keeps only 16 bits of its key file's inode, so a
    // fresh key file can land on the key of a segment that a copy killed long ago
    // left behind. Nobody holds such a segment: attaching and detaching it lets the
    // system remove it, and the next attempt finds the key free. A segment that a
    // running copy holds stays, and every attempt fails.
    constexpr int ATTEMPTS = 4;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        auto segment = segmentObject(memoryKey_);
        if (segment->create(8, QSharedMemory::ReadWrite)) {
            memory_ = std::move(segment);
            return true;
        }
        // Destroying the attached object detaches it.
        if (segment->error() != QSharedMemory::AlreadyExists ||
            !segmentObject(memoryKey_)->attach(QSharedMemory::ReadWrite))
            return false;
    }
    return false;
}

void SingleAppCheck::stop() {
    LockHolder holder(lock_);
    if (memory_->isAttached())
        memory_->detach();
}

}  // namespace VCam

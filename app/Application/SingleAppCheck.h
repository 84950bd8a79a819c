#pragma once
// Whether another copy of the application runs for this user, and marking
// this process as the running one while the object lives: a scan of this
// user's processes for the executable name, and a named shared-memory segment
// held by the running copy, every access to it serialised by a named
// semaphore. The keys carry the user id, so users do not see each other.

#include <QSharedMemory>
#include <QString>
#include <QSystemSemaphore>
#include <memory>

namespace VCam {

class SingleAppCheck {
public:
    SingleAppCheck(const QString& key, const QString& executableName);
    ~SingleAppCheck();
    SingleAppCheck(const SingleAppCheck&) = delete;
    SingleAppCheck& operator=(const SingleAppCheck&) = delete;

    bool isAnotherRunning();
    // True when this process may run; it then holds the segment.
    bool tryToRun();
    void stop();

    // SHA-1 of key and salt, 40 lowercase hexadecimal digits.
    static QString generateKeyHash(const QString& key, const QString& salt);
    // The key text with this user's id, so one user's copy never blocks another's.
    static QString userKey(const QString& key);

private:
    friend struct SingleAppCheckInspection;
    // Whether a process of this user, started before `ownPid`, runs an executable named
    // `executableName`: of two copies started at once, the older one runs.
    // `procRoot` is the process table to read.
    static bool isProcessRunning(const QString& executableName, qint64 ownPid,
                                 const QString& procRoot = QStringLiteral("/proc"));
    // Creates and holds the segment; call with the semaphore held.
    bool createSegment();

    QString executableName_;
    QString memoryKey_;
    // The segment this copy holds once it runs.
    std::unique_ptr<QSharedMemory> memory_;
    QSystemSemaphore lock_;
};

}  // namespace VCam

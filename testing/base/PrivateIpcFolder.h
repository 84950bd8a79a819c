#pragma once
// A temporary folder of the test's own for the key files of System V objects
// (Qt's shared memory and system semaphores key theirs by a file there), and
// the objects themselves removed at the end. A process that a test kills
// leaves its objects behind for good; since a key is made of a file's inode
// number, a later run whose file reuses that inode would meet them.

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "testing/base/TempFolder.h"

namespace QuorTesting {

class PrivateIpcFolder {
public:
    // `projectId` is the second argument the key files are given to ftok ('Q' for Qt).
    explicit PrivateIpcFolder(int projectId = 'Q') : projectId_(projectId) {}
    ~PrivateIpcFolder() {
        restoreTemporaryFolder();
        removeObjects();
    }
    PrivateIpcFolder(const PrivateIpcFolder&) = delete;
    PrivateIpcFolder& operator=(const PrivateIpcFolder&) = delete;

    const std::string& path() const { return folder_.path(); }

    // Points $TMPDIR of this process (and the children it starts from now on) at the folder.
    void useAsTemporaryFolder() {
        if (!redirected_) {
            const char* value = std::getenv("TMPDIR");
            previous_ = value ? std::optional<std::string>(value) : std::nullopt;
            redirected_ = true;
        }
        ::setenv("TMPDIR", folder_.path().c_str(), 1);
    }

    // Removes every semaphore set and shared-memory segment keyed by a file of the
    // folder. Call once nothing uses them any more.
    void removeObjects() const {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder_.path(), error)) {
            const key_t key = ::ftok(entry.path().c_str(), projectId_);
            if (key == -1)
                continue;
            const int semaphores = ::semget(key, 0, 0);
            if (semaphores >= 0)
                ::semctl(semaphores, 0, IPC_RMID);
            const int segment = ::shmget(key, 0, 0);
            if (segment >= 0)
                ::shmctl(segment, IPC_RMID, nullptr);
        }
    }

private:
    void restoreTemporaryFolder() {
        if (!redirected_)
            return;
        if (previous_)
            ::setenv("TMPDIR", previous_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        redirected_ = false;
    }

    TempFolder folder_;
    int projectId_;
    bool redirected_ = false;
    std::optional<std::string> previous_;  // TMPDIR before, none when it was unset
};

}  // namespace QuorTesting

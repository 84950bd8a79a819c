/*
 * Keeps one process-wide maker behind a mutex and calls it to create detection services; the
 * result is null while no maker is installed.
 */
#include "Src/Diorel/Infrastructure/IObjectDetectionService.h"

#include <mutex>

namespace BV::Diorel::Infrastructure {

namespace {
std::mutex& makerMutex() {
    static std::mutex mutex;
    return mutex;
}
ObjectDetectionServiceMaker& maker() {
    static ObjectDetectionServiceMaker installed;
    return installed;
}
}  // namespace

void registerObjectDetectionServiceMaker(ObjectDetectionServiceMaker made) {
    std::lock_guard lock(makerMutex());
    maker() = std::move(made);
}

std::unique_ptr<IObjectDetectionService> makeObjectDetectionService() {
    ObjectDetectionServiceMaker copy;
    {
        // Only the copy is made under the lock: a maker that registers another one while running
        // would otherwise deadlock.
        std::lock_guard lock(makerMutex());
        copy = maker();
    }
    return copy ? copy() : nullptr;
}

}  // namespace BV::Diorel::Infrastructure

#include "platform/accel/SerialBlas.h"

namespace accel {

std::mutex& serialBlasLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace accel

/*
 * Writes the stored message once for each level that is both in the mask and switched on, then
 * ignores later calls.
 */
#include "Src/Diorel/Infrastructure/LogOnce.h"

#include "Src/Common/Log.h"

namespace BV::Diorel::Infrastructure {

void LogOnce::logOnce() {
    if (done_)
        return;
    for (unsigned level : {LogType::ERROR, LogType::WARNING, LogType::INFO, LogType::DEBUG}) {
        if ((levels_ & level) != 0 && BV_LOG_IS_ON(level))
            BVLogF(level != LogType::ERROR, level, __FILE__, __PRETTY_FUNCTION__, __LINE__, "LogOnce Info: %s \n",
                   message_.c_str());
    }
    // The user level is written whatever the mask says.
    if ((levels_ & LogType::USER) != 0)
        BVLogF(true, LogType::USER, "", "", static_cast<unsigned>(-1), "LogOnce Info: %s \n", message_.c_str());
    // Set even when no level was on, so switching a level on later does not bring the message out.
    done_ = true;
}

}  // namespace BV::Diorel::Infrastructure

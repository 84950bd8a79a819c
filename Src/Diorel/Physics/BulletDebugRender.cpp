#include "Src/Diorel/Physics/BulletDebugRender.h"

#include "Src/Common/Log.h"

namespace BV::Diorel::Components::Physics {

namespace {
// Bullet's warnings carry a fixed place in the engine log, the same in every build.
constexpr const char* LOG_SOURCE = "Src/Diorel/Physics/BulletDebugRender";
constexpr const char* LOG_FUNCTION =
    "virtual void BV::Diorel::Components::Physics::BulletDebugRender::reportErrorWarning(const char *)";
constexpr unsigned LOG_LINE = 21;
}  // namespace

void BulletDebugRender::reportErrorWarning(const char* warning) {
    if (BV_LOG_IS_ON(LogType::WARNING))
        BVLogF(true, LogType::WARNING, LOG_SOURCE, LOG_FUNCTION, LOG_LINE, "%s", warning);
}

}  // namespace BV::Diorel::Components::Physics

#include "Src/Diorel/Physics/BulletDebugRender.h"

#include "Src/Common/Log.h"

namespace BV::Diorel::Components::Physics {

void BulletDebugRender::reportErrorWarning(const char* warning) { BV_LOG_WARNING("%s", warning); }

}  // namespace BV::Diorel::Components::Physics

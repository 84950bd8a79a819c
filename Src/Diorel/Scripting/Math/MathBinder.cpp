#include "Src/Diorel/Scripting/Math/MathBinder.h"

#include "Src/Common/Randomizer.h"
#include "Src/Diorel/Scripting/Binder.h"

namespace BV::CommonBinder::MathBinder {
namespace {
using Diorel::Infrastructure::VisibilityLevel::PUBLIC;

}  // namespace

float drawRandom() {
    const std::uint32_t u = Randomizer::getReproducibleGenerator()();
    return static_cast<float>(u) * 0x1p-32f;
}

void bindScript(Diorel::Scripting::Binder& binder) {
    binder.beginScope("Math", PUBLIC);
    binder.addNativeFunction(
        "random", [] { return drawRandom(); }, PUBLIC);
    binder.endScope();
    Detail::bindVectors(binder);
    Detail::bindQuat(binder);
    Detail::bindMatrices(binder);
}

}  // namespace BV::CommonBinder::MathBinder

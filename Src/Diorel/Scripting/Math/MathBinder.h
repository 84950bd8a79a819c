#pragma once
// The maths API of lens scripts: Math.random, the value classes vec2, vec3,
// vec4, vec4b, quat, mat2, mat3 and mat4 with their static tables, and the
// older global maths functions at the internal level.
#include <functional>
#include <random>

namespace BV::Diorel::Scripting {
class Binder;
}

namespace BV::CommonBinder::MathBinder {

void bindScript(Diorel::Scripting::Binder& binder);

// The generator the running lens apply made active on the calling thread;
// throws BV::Exception when there is none. Math.random draws from it.
using ReproducibleGeneratorSource = std::function<std::mt19937&()>;
void setReproducibleGeneratorSource(ReproducibleGeneratorSource source);
// Draws one value in [0, 1] from the current generator.
float drawRandom();

namespace Detail {
void bindVectors(Diorel::Scripting::Binder& binder);
void bindQuat(Diorel::Scripting::Binder& binder);
void bindMatrices(Diorel::Scripting::Binder& binder);
}  // namespace Detail

}  // namespace BV::CommonBinder::MathBinder

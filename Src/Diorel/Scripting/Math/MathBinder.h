#pragma once
// The maths API of lens scripts: Math.random, the value classes vec2, vec3,
// vec4, vec4b, quat, mat2, mat3 and mat4 with their static tables, and the
// older global maths functions at the internal level.
namespace BV::Diorel::Scripting {
class Binder;
}

namespace BV::CommonBinder::MathBinder {

void bindScript(Diorel::Scripting::Binder& binder);

// Draws one value in [0, 1] from the reproducible generator of the lens
// apply running on this thread (BV::Exception when there is none).
float drawRandom();

namespace Detail {
void bindVectors(Diorel::Scripting::Binder& binder);
void bindQuat(Diorel::Scripting::Binder& binder);
void bindMatrices(Diorel::Scripting::Binder& binder);
}  // namespace Detail

}  // namespace BV::CommonBinder::MathBinder

#pragma once
// In-place broadcast arithmetic of a smaller float buffer into a larger one:
// out += in, out -= in, out *= in, out /= in. `axis` picks the broadcast
// direction (1, -1 or 3). Shapes whose sizes do not divide are refused.

#include "dnn/Buffer.h"

namespace dnn {
class Workspace;
namespace Math {

template <class T>
void Plus(const Buffer& in, int axis, Buffer* out, Workspace* workspace);
template <class T>
void Minus(const Buffer& in, int axis, Buffer* out, Workspace* workspace);
template <class T>
void Dot(const Buffer& in, int axis, Buffer* out, Workspace* workspace);
template <class T>
void Div(const Buffer& in, int axis, Buffer* out, Workspace* workspace);

}  // namespace Math
}  // namespace dnn

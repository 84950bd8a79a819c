#pragma once
// Per-point quantities of direct alignment travel four points at a time: one
// 16-byte aligned packet holds one value of four consecutive points. Work
// buffers are caller-owned lists of packets that only grow.

#include <Eigen/Core>
#include <vector>

namespace OE::Direct {

using Packet = Eigen::Array4f;
using WorkBuffer = std::vector<Packet>;

// The low three bits of a level code are the pyramid level.
inline int LevelOf(unsigned long long levelCode) { return static_cast<int>(levelCode & 7u); }

namespace LevelCode {
// Added to a level code, selects a planar warp's reference side.
constexpr unsigned long long REFERENCE_SIDE = 8;
}  // namespace LevelCode

}  // namespace OE::Direct

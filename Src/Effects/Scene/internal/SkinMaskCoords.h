#pragma once
// The retouch's skin mask coordinates of the tracked landmarks (see SkinMaskCoords.cpp).

#include <vector>

namespace BV::Diorel::Infrastructure {

// Two mask coordinates (u, v) per landmark of the face mesh, in landmark order.
std::vector<float> skinMaskCoords();

}  // namespace BV::Diorel::Infrastructure

#pragma once
// The retouch's skin mask coordinates of the tracked landmarks (see SkinMaskCoords.cpp).

#include <vector>

namespace BV::Diorel::Infrastructure {

// The v coordinate of the skin itself, between the features (0) and the nose's tip (1).
constexpr float SKIN_V = 0.5f;

// Two mask coordinates (u, v) per landmark of the face mesh, in landmark order.
std::vector<float> skinMaskCoords();

}  // namespace BV::Diorel::Infrastructure

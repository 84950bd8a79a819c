#pragma once
// The face a warm-up frame's copy holds when the scene sees none, so that the visuals
// that follow a face (masks, retouching, eye colour) draw in it too: a full tracked set's
// points (face, forehead, both irises) in a picture of the given size.

#include "Src/Diorel/Rendering/FlatScene.h"

#include <cstdint>

namespace BV::Diorel::SceneRendering {

// Rewrites `face`, its lists keeping their storage.
void makeWarmUpFace(Rendering::FlatLandmarks& face, std::uint32_t width, std::uint32_t height);

}  // namespace BV::Diorel::SceneRendering

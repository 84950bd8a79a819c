#pragma once
// The components that deform a mesh visual's mesh: the skin with its bone objects, the
// blend-shapes component with its own weights, and the vertex cache with its playback.

#include "Src/Diorel/Components/Animation/BlendShapes.h"
#include "Src/Diorel/Components/Animation/Skin.h"
#include "Src/Diorel/Components/Animation/VertexCache.h"

#pragma once
// Tracking users are a scene-core interface (the scene's own script object is one); the
// systems and components above the core keep reaching it here.
#include "Src/Diorel/Core/IUseTracking.h"

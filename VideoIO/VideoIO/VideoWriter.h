#pragma once
// The video writer interface; the scene layer records lens textures through it too.

#include "Src/Common/Video/VideoWriter.h"

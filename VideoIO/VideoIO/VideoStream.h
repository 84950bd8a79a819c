#pragma once
// The video stream interface; the scene layer plays lens videos through it too.

#include "Src/Common/Video/VideoStream.h"

#pragma once
// The two ways FAST-9 detection runs: 16 centres a step with the baseline
// vectors, or 32 a step where the processor has AVX2 (fast9_detect takes the
// wider one when it can). Both give the same corners.

#include "src/OE/Image/Fast9.h"

namespace OE::Fast9Paths {

// Whether this processor runs the 32-wide path.
bool hasWide();
// fast9_detect, on the 32-wide path when `wide` and the processor has it.
fast9_xy* detect(const unsigned char* image, int width, int height, int stride, int threshold, int* count, bool wide);

}  // namespace OE::Fast9Paths

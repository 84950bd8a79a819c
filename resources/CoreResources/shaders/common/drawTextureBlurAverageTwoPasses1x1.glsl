// Average of 1 samples along uniStep; run once per axis.
#define BLUR_HALF 0
#define BLUR_ONE_AXIS
#include "shaders/common/drawTextureBlurAverageBody.glsl"

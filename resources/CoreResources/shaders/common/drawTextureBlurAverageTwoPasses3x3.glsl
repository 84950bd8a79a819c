// Average of 3 samples along uniStep; run once per axis.
#define BLUR_HALF 1
#define BLUR_ONE_AXIS
#include "shaders/common/drawTextureBlurAverageBody.glsl"

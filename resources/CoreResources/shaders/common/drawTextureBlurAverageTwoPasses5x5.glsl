// Average of 5 samples along uniStep; run once per axis.
#define BLUR_HALF 2
#define BLUR_ONE_AXIS
#include "shaders/common/drawTextureBlurAverageBody.glsl"

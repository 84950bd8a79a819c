// Average of a 1x1 box of samples stepping by uniStep.
#define BLUR_HALF 0
#include "shaders/common/drawTextureBlurAverageBody.glsl"

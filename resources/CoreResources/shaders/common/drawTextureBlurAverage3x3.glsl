// Average of a 3x3 box of samples stepping by uniStep.
#define BLUR_HALF 1
#include "shaders/common/drawTextureBlurAverageBody.glsl"

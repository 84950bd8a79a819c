// Average of a 5x5 box of samples stepping by uniStep.
#define BLUR_HALF 2
#include "shaders/common/drawTextureBlurAverageBody.glsl"

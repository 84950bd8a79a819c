#version 100
// A 5x5 binomial blur of "mainTexture" in two dimensions.
#define BINOMIAL_BLUR_RADIUS 2
#include <depth/binomial_blur_2d.glsl>

#version 100
// A 7x7 binomial blur of "mainTexture" in two dimensions.
#define BINOMIAL_BLUR_RADIUS 3
#include <depth/binomial_blur_2d.glsl>

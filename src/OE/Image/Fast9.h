#pragma once
// FAST-9 corners: the 9-of-16 segment test on the radius-3 Bresenham circle,
// its strength score and 8-neighbour non-maximum suppression. Plain C-style
// functions over an 8-bit area (pointer to its first pixel, width, height,
// row stride in bytes); every returned array is malloc'ed and the caller
// frees it.

#include <cstdint>

struct fast9_xy {
    std::int32_t x;
    std::int32_t y;
};

// Corners in raster order; pixels 3 or more from every edge are tested.
fast9_xy* fast9_detect(const unsigned char* image, int width, int height, int stride, int threshold, int* count);
// One score per corner: the largest threshold at which it is still a corner.
int* fast9_score(const unsigned char* image, int stride, const fast9_xy* corners, int count, int threshold);
int fast9_corner_score(const unsigned char* centre, const int pixel[16], int threshold);
// Survivors in input order (raster order expected) and their scores. With
// count <= 0 returns null, *keptCount 0 and *keptScores null.
fast9_xy* nonmax_suppression(const fast9_xy* corners, const int* scores, int count, int* keptCount, int** keptScores);

#include "src/OE/Image/Fast9.h"

#include <cstdlib>
#include <new>

namespace {

// Circle offsets (column, row), starting 3 rows below the centre.
constexpr int CIRCLE[16][2] = {{0, 3},  {1, 3},   {2, 2},   {3, 1},   {3, 0},  {3, -1}, {2, -2}, {1, -3},
                               {0, -3}, {-1, -3}, {-2, -2}, {-3, -1}, {-3, 0}, {-3, 1}, {-2, 2}, {-1, 3}};

void makeOffsets(int pixel[16], int stride) {
    for (int i = 0; i < 16; ++i)
        pixel[i] = CIRCLE[i][0] + CIRCLE[i][1] * stride;
}

// True when the 16-bit circle mask holds 9 contiguous set bits (wrapping).
inline bool hasArc9(unsigned mask) {
    const unsigned m = mask | (mask << 16);
    const unsigned two = m & (m >> 1);
    const unsigned four = two & (two >> 2);
    const unsigned eight = four & (four >> 4);
    return (eight & (m >> 8)) != 0;
}

// The segment test. Any arc of 9 holds pixel 0 or pixel 8 and at least two
// of the compass pixels 0, 4, 8, 12, so most pixels leave after two reads
// and nearly all after four.
inline bool isCorner(const unsigned char* p, const int pixel[16], int threshold) {
    const int centre = *p;
    const int high = centre + threshold;
    const int low = centre - threshold;
    const int top = p[pixel[0]];
    const int bottom = p[pixel[8]];
    if (top <= high && top >= low && bottom <= high && bottom >= low)
        return false;
    int brightCompass = 0;
    int darkCompass = 0;
    for (int i = 0; i < 16; i += 4) {
        const int v = p[pixel[i]];
        brightCompass += v > high;
        darkCompass += v < low;
    }
    if (brightCompass < 2 && darkCompass < 2)
        return false;
    unsigned bright = 0;
    unsigned dark = 0;
    for (int i = 0; i < 16; ++i) {
        const int v = p[pixel[i]];
        bright |= static_cast<unsigned>(v > high) << i;
        dark |= static_cast<unsigned>(v < low) << i;
    }
    return (brightCompass >= 2 && hasArc9(bright)) || (darkCompass >= 2 && hasArc9(dark));
}

template <class T>
T* allocate(std::size_t count) {
    void* memory = std::malloc(sizeof(T) * (count == 0 ? 1 : count));
    if (memory == nullptr)
        throw std::bad_alloc();
    return static_cast<T*>(memory);
}

}  // namespace

int fast9_corner_score(const unsigned char* centre, const int pixel[16], int threshold) {
    int lower = threshold;
    int upper = 255;
    while (lower != upper && lower != upper - 1) {
        const int b = (lower + upper) / 2;
        if (isCorner(centre, pixel, b))
            lower = b;
        else
            upper = b;
    }
    return lower;
}

fast9_xy* fast9_detect(const unsigned char* image, int width, int height, int stride, int threshold, int* count) {
    int capacity = 512;
    int found = 0;
    fast9_xy* corners = allocate<fast9_xy>(static_cast<std::size_t>(capacity));
    int pixel[16];
    makeOffsets(pixel, stride);
    for (int y = 3; y < height - 3; ++y) {
        const unsigned char* row = image + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 3; x < width - 3; ++x) {
            if (!isCorner(row + x, pixel, threshold))
                continue;
            if (found == capacity) {
                capacity *= 2;
                void* grown = std::realloc(corners, sizeof(fast9_xy) * static_cast<std::size_t>(capacity));
                if (grown == nullptr) {
                    std::free(corners);
                    throw std::bad_alloc();
                }
                corners = static_cast<fast9_xy*>(grown);
            }
            corners[found++] = {x, y};
        }
    }
    *count = found;
    return corners;
}

int* fast9_score(const unsigned char* image, int stride, const fast9_xy* corners, int count, int threshold) {
    int* scores = allocate<int>(static_cast<std::size_t>(count > 0 ? count : 0));
    int pixel[16];
    makeOffsets(pixel, stride);
    for (int n = 0; n < count; ++n)
        scores[n] = fast9_corner_score(image + static_cast<std::ptrdiff_t>(corners[n].y) * stride + corners[n].x, pixel,
                                       threshold);
    return scores;
}

fast9_xy* nonmax_suppression(const fast9_xy* corners, const int* scores, int count, int* keptCount, int** keptScores) {
    *keptCount = 0;
    *keptScores = nullptr;
    if (count <= 0)
        return nullptr;
    fast9_xy* kept = allocate<fast9_xy>(static_cast<std::size_t>(count));
    int* keptScore = allocate<int>(static_cast<std::size_t>(count));

    const int lastRow = corners[count - 1].y;
    int* rowStart = allocate<int>(static_cast<std::size_t>(lastRow) + 1);
    for (int y = 0; y <= lastRow; ++y)
        rowStart[y] = -1;
    int previousRow = -1;
    for (int i = 0; i < count; ++i)
        if (corners[i].y != previousRow) {
            rowStart[corners[i].y] = i;
            previousRow = corners[i].y;
        }

    int pointAbove = 0;
    int pointBelow = 0;
    int n = 0;
    for (int i = 0; i < count; ++i) {
        const int score = scores[i];
        const fast9_xy pos = corners[i];
        bool suppressed =
            (i > 0 && corners[i - 1].x == pos.x - 1 && corners[i - 1].y == pos.y && scores[i - 1] >= score) ||
            (i < count - 1 && corners[i + 1].x == pos.x + 1 && corners[i + 1].y == pos.y && scores[i + 1] >= score);
        if (!suppressed && pos.y > 0 && rowStart[pos.y - 1] != -1) {
            if (corners[pointAbove].y < pos.y - 1)
                pointAbove = rowStart[pos.y - 1];
            for (; corners[pointAbove].y < pos.y && corners[pointAbove].x < pos.x - 1; ++pointAbove) {
            }
            for (int j = pointAbove; corners[j].y < pos.y && corners[j].x <= pos.x + 1; ++j)
                if (scores[j] >= score) {
                    suppressed = true;
                    break;
                }
        }
        if (!suppressed && pos.y < lastRow && rowStart[pos.y + 1] != -1 && pointBelow < count) {
            if (corners[pointBelow].y < pos.y + 1)
                pointBelow = rowStart[pos.y + 1];
            for (; pointBelow < count && corners[pointBelow].y == pos.y + 1 && corners[pointBelow].x < pos.x - 1;
                 ++pointBelow) {
            }
            for (int j = pointBelow; j < count && corners[j].y == pos.y + 1 && corners[j].x <= pos.x + 1; ++j)
                if (scores[j] >= score) {
                    suppressed = true;
                    break;
                }
        }
        if (!suppressed) {
            kept[n] = pos;
            keptScore[n] = score;
            ++n;
        }
    }
    std::free(rowStart);
    *keptCount = n;
    *keptScores = keptScore;
    return kept;
}

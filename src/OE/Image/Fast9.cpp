#include "src/OE/Image/Fast9.h"

#include <cstdlib>
#include <new>

#include "src/OE/Image/Fast9Paths.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define OE_FAST9_AVX2 1
#endif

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
    // Nothing passes from 255 up: a threshold there is its own score (the
    // search below would never end).
    if (lower >= upper)
        return lower;
    while (lower != upper && lower != upper - 1) {
        const int b = (lower + upper) / 2;
        if (isCorner(centre, pixel, b))
            lower = b;
        else
            upper = b;
    }
    return lower;
}

namespace {

#if defined(__SSE2__)
// 0xff in the lanes where some 9 contiguous of the 16 masks are all set.
inline __m128i arc9(const __m128i m[16]) {
    __m128i two[16];
    __m128i four[16];
    for (int i = 0; i < 16; ++i)
        two[i] = _mm_and_si128(m[i], m[(i + 1) & 15]);
    for (int i = 0; i < 16; ++i)
        four[i] = _mm_and_si128(two[i], two[(i + 2) & 15]);
    __m128i any = _mm_setzero_si128();
    for (int i = 0; i < 16; ++i)
        any = _mm_or_si128(any, _mm_and_si128(_mm_and_si128(four[i], four[(i + 4) & 15]), m[(i + 8) & 15]));
    return any;
}

// The segment test for 16 neighbouring centres at once: a bit per corner.
// The compass pixels 0, 4, 8, 12 reject most vectors before the full circle is read.
inline unsigned cornerLanes(const unsigned char* p, const int pixel[16], __m128i threshold) {
    const __m128i centre = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i high = _mm_adds_epu8(centre, threshold);
    const __m128i low = _mm_subs_epu8(centre, threshold);
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi8(-1);
    __m128i bright[16];
    __m128i dark[16];
    auto classify = [&](int i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + pixel[i]));
        // 0xff where v > high, respectively v < low (saturated: never at 255 and 0).
        bright[i] = _mm_xor_si128(_mm_cmpeq_epi8(_mm_subs_epu8(v, high), zero), ones);
        dark[i] = _mm_xor_si128(_mm_cmpeq_epi8(_mm_subs_epu8(low, v), zero), ones);
    };
    __m128i brightCount = zero;
    __m128i darkCount = zero;
    for (int i = 0; i < 16; i += 4) {
        classify(i);
        brightCount = _mm_add_epi8(brightCount, bright[i]);
        darkCount = _mm_add_epi8(darkCount, dark[i]);
    }
    const __m128i candidates = _mm_or_si128(_mm_cmplt_epi8(brightCount, ones), _mm_cmplt_epi8(darkCount, ones));
    if (_mm_movemask_epi8(candidates) == 0)
        return 0;
    for (int i = 0; i < 16; ++i)
        if (i % 4 != 0)
            classify(i);
    const __m128i corners = _mm_and_si128(candidates, _mm_or_si128(arc9(bright), arc9(dark)));
    return static_cast<unsigned>(_mm_movemask_epi8(corners));
}
#endif

#if defined(OE_FAST9_AVX2)
// The segment test for 32 neighbouring centres at once: a bit per corner.
// After the compass pixels, a run counter per lane and polarity walks the
// circle once and a half (25 pixels): an arc of 9 is a run of 9 there.
__attribute__((target("avx2"))) unsigned cornerLanes32(const unsigned char* p, const int pixel[16],
                                                       unsigned char threshold) {
    const __m256i t = _mm256_set1_epi8(static_cast<char>(threshold));
    const __m256i centre = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high = _mm256_adds_epu8(centre, t);
    const __m256i low = _mm256_subs_epu8(centre, t);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i one = _mm256_set1_epi8(1);
    __m256i brightCount = zero;
    __m256i darkCount = zero;
    for (int i = 0; i < 16; i += 4) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + pixel[i]));
        // 0xff where v <= high, respectively v >= low: neither bright nor dark.
        const __m256i notBright = _mm256_cmpeq_epi8(_mm256_subs_epu8(v, high), zero);
        const __m256i notDark = _mm256_cmpeq_epi8(_mm256_subs_epu8(low, v), zero);
        brightCount = _mm256_add_epi8(brightCount, _mm256_andnot_si256(notBright, one));
        darkCount = _mm256_add_epi8(darkCount, _mm256_andnot_si256(notDark, one));
    }
    // Two or more compass pixels of a polarity (counts above one).
    const __m256i candidates = _mm256_or_si256(_mm256_cmpgt_epi8(brightCount, one), _mm256_cmpgt_epi8(darkCount, one));
    if (_mm256_movemask_epi8(candidates) == 0)
        return 0;
    __m256i brightRun = zero, darkRun = zero, longestBright = zero, longestDark = zero;
    for (int k = 0; k < 25; ++k) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + pixel[k & 15]));
        const __m256i notBright = _mm256_cmpeq_epi8(_mm256_subs_epu8(v, high), zero);
        const __m256i notDark = _mm256_cmpeq_epi8(_mm256_subs_epu8(low, v), zero);
        brightRun = _mm256_andnot_si256(notBright, _mm256_add_epi8(brightRun, one));
        darkRun = _mm256_andnot_si256(notDark, _mm256_add_epi8(darkRun, one));
        longestBright = _mm256_max_epu8(longestBright, brightRun);
        longestDark = _mm256_max_epu8(longestDark, darkRun);
    }
    const __m256i eight = _mm256_set1_epi8(8);
    const __m256i arcs =
        _mm256_or_si256(_mm256_cmpgt_epi8(longestBright, eight), _mm256_cmpgt_epi8(longestDark, eight));
    return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_and_si256(candidates, arcs)));
}

bool hasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

class CornerList {
public:
    CornerList() : corners_(allocate<fast9_xy>(static_cast<std::size_t>(capacity_))) {}
    ~CornerList() { std::free(corners_); }
    CornerList(const CornerList&) = delete;
    CornerList& operator=(const CornerList&) = delete;

    void add(int x, int y) {
        if (count_ == capacity_) {
            void* grown = std::realloc(corners_, sizeof(fast9_xy) * static_cast<std::size_t>(capacity_) * 2);
            if (grown == nullptr)
                throw std::bad_alloc();
            corners_ = static_cast<fast9_xy*>(grown);
            capacity_ *= 2;
        }
        corners_[count_++] = {x, y};
    }
    fast9_xy* release(int* count) {
        *count = count_;
        fast9_xy* result = corners_;
        corners_ = nullptr;
        return result;
    }

private:
    int capacity_ = 512;
    int count_ = 0;
    fast9_xy* corners_;
};

}  // namespace

namespace OE::Fast9Paths {

bool hasWide() {
#if defined(OE_FAST9_AVX2)
    return hasAvx2();
#else
    return false;
#endif
}

fast9_xy* detect(const unsigned char* image, int width, int height, int stride, int threshold, int* count, bool wide) {
    CornerList corners;
    int pixel[16];
    makeOffsets(pixel, stride);
    const bool vectors = threshold >= 0 && threshold <= 255;
#if defined(OE_FAST9_AVX2)
    wide = wide && vectors && hasAvx2();
#else
    wide = false;
#endif
#if defined(__SSE2__)
    const __m128i threshold16 = _mm_set1_epi8(static_cast<char>(threshold < 0 ? 0 : threshold > 255 ? 255 : threshold));
#endif
    for (int y = 3; y < height - 3; ++y) {
        const unsigned char* row = image + static_cast<std::ptrdiff_t>(y) * stride;
        int x = 3;
#if defined(OE_FAST9_AVX2)
        if (wide)
            for (; x + 32 <= width - 3; x += 32)
                for (unsigned lanes = cornerLanes32(row + x, pixel, static_cast<unsigned char>(threshold)); lanes != 0;
                     lanes &= lanes - 1)
                    corners.add(x + __builtin_ctz(lanes), y);
#endif
#if defined(__SSE2__)
        if (vectors)
            for (; x + 16 <= width - 3; x += 16)
                for (unsigned lanes = cornerLanes(row + x, pixel, threshold16); lanes != 0; lanes &= lanes - 1)
                    corners.add(x + __builtin_ctz(lanes), y);
#endif
        for (; x < width - 3; ++x)
            if (isCorner(row + x, pixel, threshold))
                corners.add(x, y);
    }
    return corners.release(count);
}

}  // namespace OE::Fast9Paths

fast9_xy* fast9_detect(const unsigned char* image, int width, int height, int stride, int threshold, int* count) {
    return OE::Fast9Paths::detect(image, width, height, stride, threshold, count, true);
}

namespace {

// The score without the search: the segment test at b holds exactly when some
// arc of 9 lies wholly above centre + b (or below centre - b), that is when b
// is below the largest least difference of an arc, S (at most 255). So the
// largest passing b from `threshold` up is S - 1, and a corner failing at
// `threshold` keeps `threshold`, as the search gives.
#if defined(__SSE2__)
// The 16 lanes i of (lo, hi) moved to lanes i - r (wrapping), 0 < r < 8.
template <int R>
inline void rotate(__m128i lo, __m128i hi, __m128i& outLo, __m128i& outHi) {
    outLo = _mm_or_si128(_mm_srli_si128(lo, 2 * R), _mm_slli_si128(hi, 16 - 2 * R));
    outHi = _mm_or_si128(_mm_srli_si128(hi, 2 * R), _mm_slli_si128(lo, 16 - 2 * R));
}

// Least and greatest of each arc of 9 (lanes i..i+8, wrapping), by doubling.
inline void arcExtremes(__m128i lo, __m128i hi, __m128i& least, __m128i& most) {
    __m128i rLo, rHi;
    rotate<1>(lo, hi, rLo, rHi);
    __m128i minLo = _mm_min_epi16(lo, rLo), minHi = _mm_min_epi16(hi, rHi);
    __m128i maxLo = _mm_max_epi16(lo, rLo), maxHi = _mm_max_epi16(hi, rHi);
    rotate<2>(minLo, minHi, rLo, rHi);
    minLo = _mm_min_epi16(minLo, rLo);
    minHi = _mm_min_epi16(minHi, rHi);
    rotate<2>(maxLo, maxHi, rLo, rHi);
    maxLo = _mm_max_epi16(maxLo, rLo);
    maxHi = _mm_max_epi16(maxHi, rHi);
    rotate<4>(minLo, minHi, rLo, rHi);
    minLo = _mm_min_epi16(minLo, rLo);
    minHi = _mm_min_epi16(minHi, rHi);
    rotate<4>(maxLo, maxHi, rLo, rHi);
    maxLo = _mm_max_epi16(maxLo, rLo);
    maxHi = _mm_max_epi16(maxHi, rHi);
    // Lanes i..i+7 so far; lane i+8 is the other half's lane i. Of the 16
    // arcs, the 8 lanes keep the larger least and the smaller greatest of
    // arcs i and i + 8.
    least = _mm_max_epi16(_mm_min_epi16(minLo, hi), _mm_min_epi16(minHi, lo));
    most = _mm_min_epi16(_mm_max_epi16(maxLo, hi), _mm_max_epi16(maxHi, lo));
}

inline int largestLane(__m128i v) {
    v = _mm_max_epi16(v, _mm_srli_si128(v, 8));
    v = _mm_max_epi16(v, _mm_srli_si128(v, 4));
    v = _mm_max_epi16(v, _mm_srli_si128(v, 2));
    return static_cast<std::int16_t>(_mm_cvtsi128_si32(v) & 0xffff);
}
#endif

// The score without the search: the segment test at b holds exactly when some
// arc of 9 lies wholly above centre + b (or below centre - b), that is when b
// is below the largest least difference of an arc, S (at most 255). So the
// largest passing b from `threshold` up is S - 1, and a corner failing at
// `threshold` keeps `threshold`, as the search gives.
int directScore(const unsigned char* p, const int pixel[16], int threshold) {
    const int centre = *p;
#if defined(__SSE2__)
    const __m128i c = _mm_set1_epi16(static_cast<short>(centre));
    const __m128i lo = _mm_sub_epi16(_mm_setr_epi16(p[pixel[0]], p[pixel[1]], p[pixel[2]], p[pixel[3]], p[pixel[4]],
                                                    p[pixel[5]], p[pixel[6]], p[pixel[7]]),
                                     c);
    const __m128i hi = _mm_sub_epi16(_mm_setr_epi16(p[pixel[8]], p[pixel[9]], p[pixel[10]], p[pixel[11]], p[pixel[12]],
                                                    p[pixel[13]], p[pixel[14]], p[pixel[15]]),
                                     c);
    __m128i least, most;
    arcExtremes(lo, hi, least, most);
    const int bright = largestLane(least);
    const int dark = largestLane(_mm_sub_epi16(_mm_setzero_si128(), most));
#else
    int d[16];
    for (int i = 0; i < 16; ++i)
        d[i] = p[pixel[i]] - centre;
    int bright = -256;
    int dark = -256;
    for (int i = 0; i < 16; ++i) {
        int lowest = d[i];
        int highest = d[i];
        for (int j = 1; j < 9; ++j) {
            const int v = d[(i + j) & 15];
            lowest = v < lowest ? v : lowest;
            highest = v > highest ? v : highest;
        }
        bright = lowest > bright ? lowest : bright;
        dark = -highest > dark ? -highest : dark;
    }
#endif
    const int best = (bright > dark ? bright : dark) - 1;
    return best > threshold ? best : threshold;
}

}  // namespace

int* fast9_score(const unsigned char* image, int stride, const fast9_xy* corners, int count, int threshold) {
    int* scores = allocate<int>(static_cast<std::size_t>(count > 0 ? count : 0));
    int pixel[16];
    makeOffsets(pixel, stride);
    for (int n = 0; n < count; ++n)
        scores[n] =
            directScore(image + static_cast<std::ptrdiff_t>(corners[n].y) * stride + corners[n].x, pixel, threshold);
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

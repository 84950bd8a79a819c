/*
 * Turns a coarse segmentation into a soft alpha mask by estimating the pixels between sure
 * foreground and sure background. The body and head entry points each build a trimap of 0, 128 and
 * 255, working on a reduced copy when the image is larger than the given limit. Known regions are
 * first grown into similar colours, then each remaining unknown pixel searches for the foreground
 * and background pair that best explains its colour. The caller's filter smooths the result, known
 * pixels are pinned back to 0 or 255, and a reduced alpha is enlarged to the image's size.
 * GlobalSampler holds the candidates and the best pair per pixel, and its three steps must run in
 * the order initialise, randomSearch, propagate.
 */
#include "ombrels/FaceSegmentation/Matting.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Image/OpenCV/OpenCVUtils.h"
#include "ombrels/FaceSegmentation/internal/MattingRandom.h"
#include "ombrels/FaceSegmentation/internal/NearestSample.h"

namespace BV::Ombrels::FaceSegmentation {

namespace {
constexpr uint8_t BACKGROUND = 0;
constexpr uint8_t UNKNOWN = 128;
constexpr uint8_t FOREGROUND = 255;
// Provisional marks for pixels decided during the current expansion pass. They differ from 0 and
// 255 so that such a pixel does not count as known before the pass ends, which keeps the result
// independent of the scan order.
constexpr uint8_t TO_BACKGROUND = 1;
constexpr uint8_t TO_FOREGROUND = 254;
constexpr int FACE_LANDMARKS = 68;
constexpr int EXPANSION_ITERATIONS = 9;
constexpr float SEARCH_SHRINK = 0.3f;

using internal::MattingRandom;
using internal::NearestSample;

struct Position {
    int32_t x;
    int32_t y;
};

// The best pair found so far for one pixel. The two integers are indexes into the sampler's sorted
// candidate lists, not positions, and the distances are those to the nearest candidate of each
// kind.
struct MattingSample {
    int32_t foreground = 0;
    int32_t background = 0;
    float foregroundDistance = 0.0f;
    float backgroundDistance = 0.0f;
    float cost = 0.0f;
    float alpha = 0.0f;
};

[[noreturn]] void failType(const char* prefix, const cv::Mat& mat) { fail(prefix + std::to_string(mat.type())); }

// The default border value keeps pixels outside the image from eroding it, so a region that
// touches the image edge is not eaten from that side.
cv::Mat erodeWithSmallEllipse(const cv::Mat& mask) {
    cv::Mat eroded;
    cv::erode(mask, eroded, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2, 2)), cv::Point(-1, -1), 1,
              cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    return eroded;
}

// Gathers known pixels that touch an unknown one above, below, left or right. The outermost rows
// and columns are left out so that the four neighbours exist without range checks; an image under
// 3 pixels in either direction gives none.
void collectBoundaryPixels(const cv::Mat& trimap, std::vector<Position>& foreground,
                           std::vector<Position>& background) {
    for (int x = 1; x < trimap.cols - 1; ++x) {
        for (int y = 1; y < trimap.rows - 1; ++y) {
            const uint8_t value = trimap.at<uint8_t>(y, x);
            if (value != FOREGROUND && value != BACKGROUND)
                continue;
            const bool nextToUnknown =
                trimap.at<uint8_t>(y - 1, x) == UNKNOWN || trimap.at<uint8_t>(y + 1, x) == UNKNOWN ||
                trimap.at<uint8_t>(y, x - 1) == UNKNOWN || trimap.at<uint8_t>(y, x + 1) == UNKNOWN;
            if (nextToUnknown)
                (value == FOREGROUND ? foreground : background).push_back({x, y});
        }
    }
}

// Sum of the three channels, 0 to 765. Sorting candidates by it makes nearby indexes similar in
// brightness, which the random search relies on.
int intensity(const cv::Mat& image, Position p) {
    const cv::Vec3b& c = image.at<cv::Vec3b>(p.y, p.x);
    return c[0] + c[1] + c[2];
}

// Holds the image by reference, so the image must outlive the sampler. There is a sample slot for
// every pixel, but initialise fills just the unknown ones.
class GlobalSampler {
public:
    GlobalSampler(const cv::Mat& image, std::vector<Position> foreground, std::vector<Position> background)
        : image_(image),
          foreground_(std::move(foreground)),
          background_(std::move(background)),
          samples_(static_cast<std::size_t>(image.rows) * static_cast<std::size_t>(image.cols)) {}

    MattingSample& sample(Position p) { return samples_[static_cast<std::size_t>(p.y) * image_.cols + p.x]; }
    const std::vector<Position>& foreground() const { return foreground_; }

    // Tests one candidate pair for pixel p and keeps it if it is cheaper. Alpha is the pixel's
    // colour projected onto the line from background to foreground: with f = 200, b = 100 and q =
    // 150 in each channel, it is 15000 / 30000 = 0.5 and the colour error is 0.
    void evaluateSamplePair(Position p, int32_t fi, int32_t bi) {
        MattingSample& s = sample(p);
        const cv::Vec3b& f = image_.at<cv::Vec3b>(foreground_[fi].y, foreground_[fi].x);
        const cv::Vec3b& b = image_.at<cv::Vec3b>(background_[bi].y, background_[bi].x);
        const cv::Vec3b& q = image_.at<cv::Vec3b>(p.y, p.x);
        float numerator = 0.0f;
        float denominator = 0.0f;
        for (int k = 0; k < 3; ++k) {
            const float fb = static_cast<float>(f[k]) - static_cast<float>(b[k]);
            numerator += (static_cast<float>(q[k]) - static_cast<float>(b[k])) * fb;
            denominator += fb * fb;
        }
        // The small term covers a pair of equal colours, where 0 / 0 would otherwise give NaN;
        // alpha is then 0. Clamping handles pixels that lie beyond either end of the line.
        const float alpha = std::clamp(numerator / (denominator + 0.000001f), 0.0f, 1.0f);
        float colourCost = 0.0f;
        for (int k = 0; k < 3; ++k) {
            const float d = static_cast<float>(q[k]) -
                            (alpha * static_cast<float>(f[k]) + (1.0f - alpha) * static_cast<float>(b[k]));
            colourCost += d * d;
        }
        // Each distance is measured relative to the nearest candidate, so the nearest costs about
        // 1 and one twice as far about 2. Candidates are known pixels and p is unknown, so none
        // lies at p itself.
        const float cost = std::sqrt(colourCost) + distance(p, foreground_[fi]) / s.foregroundDistance +
                           distance(p, background_[bi]) / s.backgroundDistance;
        // Strictly cheaper, so on equal cost the earlier pair stays.
        if (cost < s.cost) {
            s.foreground = fi;
            s.background = bi;
            s.cost = cost;
            s.alpha = alpha;
        }
    }

    // Gives every unknown pixel a random starting pair and returns those pixels row by row. Both
    // candidate lists must be non-empty, or the index range would end at -1. The draws depend on
    // the scan order, so changing the loops changes the resulting alpha.
    std::vector<Position> initialise(const cv::Mat& trimap, MattingRandom& random) {
        const NearestSample toForeground(foreground_, trimap.rows);
        const NearestSample toBackground(background_, trimap.rows);
        std::vector<Position> unknown;
        for (int y = 0; y < trimap.rows; ++y) {
            for (int x = 0; x < trimap.cols; ++x) {
                if (trimap.at<uint8_t>(y, x) != UNKNOWN)
                    continue;
                MattingSample& s = sample({x, y});
                s.foreground = random.uniformInt(0, static_cast<int32_t>(foreground_.size()) - 1);
                s.background = random.uniformInt(0, static_cast<int32_t>(background_.size()) - 1);
                s.foregroundDistance = toForeground.distance(x, y);
                s.backgroundDistance = toBackground.distance(x, y);
                // The starting pair has not been evaluated yet. An infinite cost lets the first
                // finite result replace it.
                s.cost = std::numeric_limits<float>::infinity();
                unknown.push_back({x, y});
            }
        }
        return unknown;
    }

    // Tries pairs at random offsets from the best one so far, over a shrinking range, to refine it
    // without testing every combination.
    void randomSearch(const std::vector<Position>& unknown, MattingRandom& random) {
        const auto lastForeground = static_cast<int32_t>(foreground_.size()) - 1;
        const auto lastBackground = static_cast<int32_t>(background_.size()) - 1;
        for (const Position& p : unknown) {
            // With 1000 candidates in the longer list the radii are 1000, 300, 90, 27, 8.1 and
            // 2.43, so six pairs are tried. A list of one candidate still gets one try, because
            // the test comes after the body.
            float radius = static_cast<float>(std::max(foreground_.size(), background_.size()));
            do {
                const float u1 = random.uniformReal();
                const float u2 = random.uniformReal();
                // A reference to the live sample, so an improvement recentres the next try.
                const MattingSample& s = sample(p);
                // Offsets past the list are held at its ends: in a list of 100, index 90 plus 50
                // becomes 99.
                const int32_t fi =
                    std::max(std::min(s.foreground + static_cast<int32_t>(radius * u1), lastForeground), 0);
                const int32_t bi =
                    std::max(std::min(s.background + static_cast<int32_t>(radius * u2), lastBackground), 0);
                evaluateSamplePair(p, fi, bi);
                radius *= SEARCH_SHRINK;
            } while (radius >= 1.0f);
        }
    }

    // Lets good pairs spread between neighbouring unknown pixels. Samples change in place, so a
    // pair can travel several pixels in one pass, and the shuffle keeps that spread from following
    // the scan direction. The caller's vector is left reordered.
    void propagate(std::vector<Position>& unknown, const cv::Mat& trimap, MattingRandom& random) {
        const auto count = static_cast<int32_t>(unknown.size());
        // Each position swaps with itself or a later one: with 5 pixels and i = 3, j is 0 or 1.
        for (int32_t i = 0; i + 1 < count; ++i) {
            const int32_t j = random.uniformInt(0, count - 1 - i);
            if (j != 0)
                std::swap(unknown[static_cast<std::size_t>(i)], unknown[static_cast<std::size_t>(i + j)]);
        }
        for (const Position& p : unknown) {
            for (int y = p.y - 1; y <= p.y + 1; ++y) {
                for (int x = p.x - 1; x <= p.x + 1; ++x) {
                    // Samples of known pixels were never initialised, so their pairs must not be
                    // used.
                    if (x < 0 || y < 0 || x >= trimap.cols || y >= trimap.rows || trimap.at<uint8_t>(y, x) != UNKNOWN)
                        continue;
                    // This can be p's own sample. The indexes are passed by value, so updating the
                    // sample during the call does not disturb them.
                    const MattingSample& neighbour = sample({x, y});
                    evaluateSamplePair(p, neighbour.foreground, neighbour.background);
                }
            }
        }
    }

private:
    static float distance(Position a, Position b) {
        const int dx = a.x - b.x;
        const int dy = a.y - b.y;
        return std::sqrt(static_cast<float>(dx * dx + dy * dy));
    }

    const cv::Mat& image_;
    std::vector<Position> foreground_;
    std::vector<Position> background_;
    std::vector<MattingSample> samples_;
};

cv::Size workingSize(const cv::Mat& image, float scale) {
    return {static_cast<int>(std::round(static_cast<float>(image.cols) * scale)),
            static_cast<int>(std::round(static_cast<float>(image.rows) * scale))};
}

// Brings the longer side to the limit: 4000 by 3000 with a limit of 1000 gives 0.25, hence 1000 by
// 750. A result of 1 or more means that no reduction is needed.
float workingScale(const cv::Mat& image, int mattingMaxSize) {
    return static_cast<float>(mattingMaxSize) / static_cast<float>(std::max(image.cols, image.rows));
}

// The filter's alpha as 8-bit single channel of the trimap's size; known regions pinned.
cv::Mat filterAndPin(const cv::Mat& image, const cv::Mat& alpha, const cv::Mat& trimap,
                     const Matting::GuidedFilter& guidedFilter) {
    cv::Mat filtered = guidedFilter(image, alpha);
    // No scale factor is applied, so a filter that returns floats has to deliver them on the 0 to
    // 255 scale.
    if (filtered.depth() != CV_8U)
        filtered.convertTo(filtered, CV_8U);
    cv::Mat pinned;
    // Comparisons yield masks of 0 and 255, so the two operations act as a selection. A filtered
    // value of 37 becomes 0 in known background, 255 in known foreground, and stays 37 where
    // unknown.
    cv::bitwise_and(filtered, trimap != BACKGROUND, pinned);
    cv::bitwise_or(pinned, trimap == FOREGROUND, pinned);
    return pinned;
}

cv::Mat bodyMattingCore(const cv::Mat& image, const cv::Mat_<float>& landmarks, const cv::Mat& body,
                        const cv::Mat& hair, const Matting::GuidedFilter& guidedFilter) {
    // The thresholds below are fractions of 1, so 8-bit masks would be misread: any value from 1
    // up would count as sure.
    if (body.depth() != CV_32F)
        fail("Wrong bodyAlpha_ depth " + std::to_string(body.depth()));
    if (hair.depth() != CV_32F)
        fail("Wrong hairAlpha_ depth " + std::to_string(hair.depth()));
    const cv::Mat sure = body > 0.9f;
    cv::Mat maybe = body > 0.1f;
    // The first rows as points (x, y): OpenCV refuses a shorter or wider list.
    const cv::Rect face = cv::boundingRect(landmarks.rowRange(0, FACE_LANDMARKS));
    // A tenth of the face box's mean side: a box 200 wide and 240 high gives 22 pixels. The lower
    // bound of 1 keeps the kernel valid for tiny faces.
    const int kernel = std::max(1, static_cast<int>(static_cast<float>(face.height + face.width) * 0.5f * 0.1f));
    cv::Mat nearSure;
    cv::dilate(sure, nearSure, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(kernel, kernel)),
               cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    const cv::Mat hairMask = hair > 0.1f;
    // Weak body pixels count as unknown only near the sure body, which drops stray patches
    // elsewhere. Hair is kept wherever it appears.
    maybe = (maybe & nearSure) | hairMask;
    // Sure pixels are 255 and stay so under the OR, even where hair overlaps them. The AND turns
    // the remaining 255 of the maybe mask into 128, and everything else is 0.
    cv::Mat_<unsigned char> trimap = sure | (maybe & UNKNOWN);
    Matting::expansionOfKnownRegions(image, trimap, EXPANSION_ITERATIONS);
    const cv::Mat defaultAlpha = OpenCVUtils::matAs(body, CV_8U);
    // Hair limits which foreground samples are trusted: an unknown pixel whose chosen sample lies
    // outside the hair mask takes the body's own alpha instead of the estimate.
    const cv::Mat alpha = Matting::globalMatting(image, trimap, defaultAlpha, hairMask);
    return filterAndPin(image, alpha, trimap, guidedFilter);
}

cv::Mat headMattingCore(const cv::Mat& image, cv::Mat_<unsigned char>& trimap,
                        const Matting::GuidedFilter& guidedFilter) {
    if (image.type() != CV_8UC3)
        failType("Wrong image type ", image);
    Matting::expansionOfKnownRegions(image, trimap, EXPANSION_ITERATIONS);
    const cv::Mat allowed(image.size(), CV_8UC1, cv::Scalar(255));
    // The trimap doubles as the default, so when no pair can be formed the unknown pixels enter
    // the filter as 128. Every foreground sample is allowed, so the default is not used for single
    // pixels.
    const cv::Mat alpha = Matting::globalMatting(image, trimap, trimap, allowed);
    return filterAndPin(image, alpha, trimap, guidedFilter);
}
}  // namespace

cv::Mat Matting::globalMatting(const cv::Mat& image, const cv::Mat& trimap, const cv::Mat& defaultAlpha,
                               const cv::Mat& allowedForeground) {
    if (image.type() != CV_8UC3)
        failType("Wrong image_ type ", image);
    if (trimap.type() != CV_8UC1)
        failType("Wrong trimap_ type ", trimap);
    if (defaultAlpha.type() != CV_8UC1)
        failType("Wrong defaultAlpha_ type ", defaultAlpha);
    if (allowedForeground.type() != CV_8UC1)
        failType("Wrong allowedForeground_ type ", allowedForeground);
    if (trimap.size() != image.size() || defaultAlpha.size() != image.size() ||
        allowedForeground.size() != image.size())
        fail("Sizes mismatch");

    std::vector<Position> foreground;
    std::vector<Position> background;
    collectBoundaryPixels(trimap, foreground, background);
    MattingRandom extra;
    // Fixed before the loop, which itself grows the lists: 300 foreground and 200 background
    // boundary pixels bring 500 more. A count above 0 also proves that a known pixel exists, so
    // the endless loop below has something to hit; an entirely unknown trimap skips it.
    const std::size_t extraCount = foreground.size() + background.size();
    for (std::size_t i = 0; i < extraCount; ++i) {
        for (;;) {
            const int32_t x = extra.uniformInt(0, trimap.cols - 1);
            const int32_t y = extra.uniformInt(0, trimap.rows - 1);
            const uint8_t value = trimap.at<uint8_t>(y, x);
            if (value == FOREGROUND) {
                foreground.push_back({x, y});
                break;
            }
            if (value == BACKGROUND) {
                background.push_back({x, y});
                break;
            }
        }
    }
    // Without both kinds there is no pair to evaluate. The returned matrix shares its pixels with
    // the argument.
    if (foreground.empty() || background.empty())
        return defaultAlpha;

    // Ties broken by position so that every library sorts alike.
    const auto byIntensity = [&](Position a, Position b) {
        const int ia = intensity(image, a);
        const int ib = intensity(image, b);
        return ia != ib ? ia < ib : (a.y != b.y ? a.y < b.y : a.x < b.x);
    };
    std::sort(foreground.begin(), foreground.end(), byIntensity);
    std::sort(background.begin(), background.end(), byIntensity);

    GlobalSampler sampler(image, std::move(foreground), std::move(background));
    MattingRandom random;
    // One generator serves all three steps, so adding or removing a draw in one of them alters the
    // steps that follow. The search and propagation also depend on the distances and infinite
    // costs set here.
    std::vector<Position> unknown = sampler.initialise(trimap, random);
    sampler.randomSearch(unknown, random);
    sampler.propagate(unknown, trimap, random);

    // Known pixels keep their 0 or 255 from the copy; the loop overwrites just the unknown ones.
    cv::Mat alpha = trimap.clone();
    for (int y = 0; y < trimap.rows; ++y) {
        for (int x = 0; x < trimap.cols; ++x) {
            if (trimap.at<uint8_t>(y, x) != UNKNOWN)
                continue;
            const MattingSample& s = sampler.sample({x, y});
            const Position chosen = sampler.foreground()[static_cast<std::size_t>(s.foreground)];
            alpha.at<uint8_t>(y, x) = allowedForeground.at<uint8_t>(chosen.y, chosen.x) != 0
                                          ? cv::saturate_cast<uint8_t>(std::nearbyint(s.alpha * 255.0f))
                                          : defaultAlpha.at<uint8_t>(y, x);
        }
    }
    return alpha;
}

// Grows known regions into unknown pixels of similar colour, changing the trimap in place, and
// then returns a thin edge of the known regions to unknown.
void Matting::expansionOfKnownRegions(const cv::Mat& image, cv::Mat_<unsigned char>& trimap, int iterations) {
    if (image.type() != CV_8UC3)
        failType("Wrong img type ", image);
    if (image.size() != trimap.size())
        fail("Sizes mismatch");
    std::vector<Position> unknown;
    for (int x = 0; x < trimap.cols; ++x) {
        for (int y = 0; y < trimap.rows; ++y) {
            if (trimap(y, x) == UNKNOWN)
                unknown.push_back({x, y});
        }
    }
    // Reach grows while colour tolerance shrinks: with 9 iterations the first pass looks 1 pixel
    // away with a limit of 9, the last 9 pixels away with a limit of 1.
    for (int i = 0; i < iterations; ++i) {
        const int radius = i + 1;
        const int colourLimit = iterations - i;
        for (const Position& p : unknown) {
            if (trimap(p.y, p.x) != UNKNOWN)
                continue;
            const cv::Vec3b& colour = image.at<cv::Vec3b>(p.y, p.x);
            bool decided = false;
            // The first match from the top left wins, not the closest one. The flag is needed
            // because the break below leaves just the inner loop.
            for (int j = std::max(0, p.y - radius); j <= std::min(trimap.rows - 1, p.y + radius) && !decided; ++j) {
                for (int k = std::max(0, p.x - radius); k <= std::min(trimap.cols - 1, p.x + radius); ++k) {
                    const uint8_t value = trimap(j, k);
                    if (value != BACKGROUND && value != FOREGROUND)
                        continue;
                    // Limits the square window to a disc: at radius 2 an offset of (2, 1) gives 5
                    // > 4 and is skipped.
                    if ((p.x - k) * (p.x - k) + (p.y - j) * (p.y - j) > radius * radius)
                        continue;
                    const cv::Vec3b& other = image.at<cv::Vec3b>(j, k);
                    int colourDistance = 0;
                    for (int c = 0; c < 3; ++c)
                        colourDistance += (colour[c] - other[c]) * (colour[c] - other[c]);
                    // Both sides are squared, which avoids a root. At a limit of 9, differences of
                    // 5 in each channel give 75 and pass, while 6 in each give 108 and fail.
                    if (colourDistance > colourLimit * colourLimit)
                        continue;
                    trimap(p.y, p.x) = value == FOREGROUND ? TO_FOREGROUND : TO_BACKGROUND;
                    decided = true;
                    break;
                }
            }
        }
        // Marks become real values once the whole pass is over, so the next pass can grow from
        // them.
        for (const Position& p : unknown) {
            unsigned char& value = trimap(p.y, p.x);
            if (value == TO_FOREGROUND)
                value = FOREGROUND;
            else if (value == TO_BACKGROUND)
                value = BACKGROUND;
        }
    }
    // The regions are eroded separately, so where foreground meets background directly a band
    // between them also becomes unknown. Pixels that survive neither erosion are reset, including
    // some that were known on entry.
    const cv::Mat knownForeground = erodeWithSmallEllipse(trimap == FOREGROUND);
    const cv::Mat knownBackground = erodeWithSmallEllipse(trimap == BACKGROUND);
    trimap.setTo(UNKNOWN, (knownForeground == 0) & (knownBackground == 0));
}

cv::Mat Matting::bodyMatting(const cv::Mat& image, const cv::Mat_<float>& landmarks, const cv::Mat& bodyAlpha,
                             const cv::Mat& hairAlpha, int mattingMaxSize, const GuidedFilter& guidedFilter) {
    if (bodyAlpha.size() != image.size() || hairAlpha.size() != image.size())
        fail("Sizes mismatch");
    const float scale = workingScale(image, mattingMaxSize);
    // An image already within the limit is processed at full size; it is never enlarged.
    if (!(scale < 1.0f))
        return bodyMattingCore(image, landmarks, bodyAlpha, hairAlpha, guidedFilter);
    const cv::Size size = workingSize(image, scale);
    cv::Mat smallImage;
    cv::Mat smallBody;
    cv::Mat smallHair;
    cv::resize(image, smallImage, size, 0, 0, cv::INTER_AREA);
    cv::resize(bodyAlpha, smallBody, size, 0, 0, cv::INTER_LINEAR);
    cv::resize(hairAlpha, smallHair, size, 0, 0, cv::INTER_LINEAR);
    // Landmarks are pixel coordinates and must shrink with the image, because the face box
    // measured from them sets the dilation size.
    const cv::Mat_<float> smallLandmarks = landmarks * scale;
    const cv::Mat alpha = bodyMattingCore(smallImage, smallLandmarks, smallBody, smallHair, guidedFilter);
    cv::Mat full;
    cv::resize(alpha, full, image.size(), 0, 0, cv::INTER_LINEAR);
    return full;
}

cv::Mat Matting::headMatting(const cv::Mat& image, const cv::Mat& coarseHead, int mattingMaxSize,
                             const GuidedFilter& guidedFilter) {
    if (coarseHead.type() != CV_8UC1)
        failType("Wrong coarseHead_ type ", coarseHead);
    if (coarseHead.size() != image.size())
        fail("Sizes mismatch");
    // The limits are 0.9 and 0.1 of 255, matching the body's thresholds. Values from 230 up become
    // 255, 26 to 229 become 128, and 25 or less become 0.
    cv::Mat_<unsigned char> trimap = (coarseHead > 229.5) | ((coarseHead > 25.5) & UNKNOWN);
    const float scale = workingScale(image, mattingMaxSize);
    if (!(scale < 1.0f))
        return headMattingCore(image, trimap, guidedFilter);
    const cv::Size size = workingSize(image, scale);
    cv::Mat smallImage;
    cv::Mat_<unsigned char> smallTrimap;
    cv::resize(image, smallImage, size, 0, 0, cv::INTER_AREA);
    // Nearest neighbour keeps the three trimap values intact; interpolation would create others,
    // such as 64 between 0 and 128, that later tests treat as neither known nor unknown.
    cv::resize(trimap, smallTrimap, size, 0, 0, cv::INTER_NEAREST);
    const cv::Mat alpha = headMattingCore(smallImage, smallTrimap, guidedFilter);
    cv::Mat full;
    cv::resize(alpha, full, image.size(), 0, 0, cv::INTER_LINEAR);
    return full;
}

}  // namespace BV::Ombrels::FaceSegmentation

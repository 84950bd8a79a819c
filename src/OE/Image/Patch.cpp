/*
 * Cuts an 8 x 8 template from a grey image and compares it with image blocks or with other
 * patches. Construct copies the pixels and has UpdateStats derive the mean and deviation, which
 * the two zero-mean scores then reuse; code that writes the pixels itself must call UpdateStats
 * before scoring. The radial search runs ScoreNCC over a window of blocks and keeps the best.
 * SubpixelRefine is independent of the patch and works on a grid of scores.
 */
#include "src/OE/Image/Patch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace OE {

namespace {

using PatchConstants::HALF;
using PatchConstants::SIZE;

constexpr int AREA = SIZE * SIZE;

// Subtracting from the image size avoids overflow in x + SIZE. An image narrower than 8 gives a
// negative limit and refuses every x.
void requireBlockInside(const Image<unsigned char, 1>& image, int x, int y, const char* what) {
    if (x < 0 || y < 0 || x > image.width - SIZE || y > image.height - SIZE)
        throw std::out_of_range(std::string(what) + ": block outside the image");
}

// A flat block has no deviation to divide by; its covariance is zero too, so the correlation
// becomes 0.
double deviationOrOne(double deviation) { return deviation == 0.0 ? 1.0 : deviation; }

}  // namespace

bool Patch::Construct(const Image<unsigned char, 1>& image, const Eigen::Vector2d& position) {
    const int X = static_cast<int>(position.x());
    const int Y = static_cast<int>(position.y());
    // Set before the bounds test, so it changes even when the result is false. Position (10.75,
    // 6.25) gives fraction (0.75, 0.25) and a block starting at (6, 2).
    fraction = Eigen::Vector2d(position.x() - X, position.y() - Y);
    // For a width of 20, X may run from 4 to 15.
    if (X - HALF < 0 || Y - HALF < 0 || X >= image.width - HALF || Y >= image.height - HALF)
        return false;
    for (int row = 0; row < SIZE; ++row) {
        const unsigned char* source = image.Row(Y - HALF + row) + (X - HALF);
        for (int col = 0; col < SIZE; ++col)
            pixels[row * SIZE + col] = source[col];
    }
    UpdateStats();
    return true;
}

void Patch::UpdateStats() {
    std::uint32_t sum = 0;
    // At most 64 * 255 * 255 = 4161600, well within 32 bits.
    std::uint32_t sumSquares = 0;
    for (unsigned char p : pixels) {
        sum += p;
        sumSquares += static_cast<std::uint32_t>(p) * p;
    }
    mean = sum * (1.0 / AREA);
    const double variance = sumSquares * (1.0 / AREA) - mean * mean;
    stdDev = std::sqrt(variance > 0.0 ? variance : 0.0);
}

double Patch::ScoreNCC(const Image<unsigned char, 1>& image, int x, int y) const {
    requireBlockInside(image, x, y, "Patch::ScoreNCC");
    std::uint32_t sumPQ = 0;
    std::uint32_t sumQ = 0;
    std::uint32_t sumQQ = 0;
    for (int row = 0; row < SIZE; ++row) {
        const unsigned char* q = image.Row(y + row) + x;
        const unsigned char* p = pixels + row * SIZE;
        for (int col = 0; col < SIZE; ++col) {
            sumPQ += static_cast<std::uint32_t>(p[col]) * q[col];
            sumQ += q[col];
            sumQQ += static_cast<std::uint32_t>(q[col]) * q[col];
        }
    }
    const double meanQ = sumQ * (1.0 / AREA);
    const double varianceQ = sumQQ * (1.0 / AREA) - meanQ * meanQ;
    const double stdDevQ = std::sqrt(varianceQ > 0.0 ? varianceQ : 0.0);
    // Mean of products minus product of means is the covariance. Dividing by both deviations
    // cancels gain and offset, so a block that is a brighter copy still scores 1.
    return (sumPQ * (1.0 / AREA) - meanQ * mean) / (deviationOrOne(stdDevQ) * deviationOrOne(stdDev));
}

double Patch::ScoreZSSD(const Image<unsigned char, 1>& image, int x, int y) const {
    requireBlockInside(image, x, y, "Patch::ScoreZSSD");
    std::uint32_t sumQ = 0;
    for (int row = 0; row < SIZE; ++row)
        for (int col = 0; col < SIZE; ++col)
            sumQ += image.Row(y + row)[x + col];
    const double meanQ = sumQ * (1.0 / AREA);
    double sum = 0.0;
    for (int row = 0; row < SIZE; ++row)
        for (int col = 0; col < SIZE; ++col) {
            const double d = (pixels[row * SIZE + col] - mean) - (image.Row(y + row)[x + col] - meanQ);
            sum += d * d;
        }
    // The divisor is 64 * 255 * 255, which the sum cannot exceed, so 1 means equal up to a
    // constant brightness offset.
    return 1.0 - sum / 4161600.0;
}

double Patch::ScoreSAD(const Patch& other) const {
    std::uint32_t sum = 0;
    for (int i = 0; i < AREA; ++i)
        sum += static_cast<std::uint32_t>(std::abs(pixels[i] - other.pixels[i]));
    // A difference of 51 in every pixel gives 51 / 255 = 0.2.
    return sum / 64.0 / 255.0;
}

double Patch::ScoreSSD(const Patch& other) const {
    std::uint32_t sum = 0;
    for (int i = 0; i < AREA; ++i) {
        const int d = pixels[i] - other.pixels[i];
        sum += static_cast<std::uint32_t>(d * d);
    }
    // The same difference of 51 gives 2601 / 65025 = 0.04.
    return sum / 64.0 / 65025.0;
}

double Patch::SearchRadialBruteForce(const Image<unsigned char, 1>& image, const Eigen::Vector2d& centre, int radius,
                                     Eigen::Vector2d& position) const {
    const int cx = static_cast<int>(centre.x());
    const int cy = static_cast<int>(centre.y());
    const int yBegin = std::max(0, cy - radius - HALF);
    // Last top-left row, inclusive. Centre 20 and radius 2 give blocks 14 to 18, thus points 18 to
    // 22, and the image border trims both ends.
    const int yEnd = std::min(cy + radius + HALF, image.height) - SIZE;
    const int xBegin = std::max(0, cx - radius - HALF);
    const int xEnd = std::min(cx + radius + HALF, image.width) - SIZE;
    double best = PatchConstants::NO_SCORE;
    int bestX = 0;
    int bestY = 0;
    for (int y = yBegin; y <= yEnd; ++y)
        for (int x = xBegin; x <= xEnd; ++x) {
            const double score = ScoreNCC(image, x, y);
            if (score > best) {
                best = score;
                bestX = x;
                bestY = y;
            }
        }
    // Carries the template's own sub-pixel remainder over. If no block was scored this is (4, 4)
    // plus the fraction, so callers must check the score first.
    position = Eigen::Vector2d(bestX + HALF, bestY + HALF) + fraction;
    return best;
}

void SubpixelRefine(const std::vector<double>& scores, int radius, int bestDx, int bestDy, double& outX, double& outY) {
    outX = bestDx;
    outY = bestDy;
    // An entry on the edge lacks a neighbour on one side, and reading it would leave the grid or
    // wrap into another row.
    if (bestDx <= -radius || bestDx >= radius || bestDy <= -radius || bestDy >= radius)
        return;
    const int side = 2 * radius + 1;
    // Radius 2 and offset (1, -1) give 1 * 5 + 3 = 8.
    const std::size_t index = static_cast<std::size_t>((bestDy + radius) * side + (bestDx + radius));
    auto vertex = [&](double a, double b, double c, int offset) {
        // Scores 1, 3, 2 give 2 / 3 - 0.5, a shift of about 0.17 towards the larger neighbour. A
        // best entry no lower than its neighbours moves by at most half a step.
        const double denominator = 2.0 * b - a - c;
        return denominator == 0.0 ? static_cast<double>(offset) : (b - a) / denominator + (offset - 0.5);
    };
    const double best = scores[index];
    outX = vertex(scores[index - 1], best, scores[index + 1], bestDx);
    outY = vertex(scores[index - static_cast<std::size_t>(side)], best, scores[index + static_cast<std::size_t>(side)],
                  bestDy);
}

}  // namespace OE

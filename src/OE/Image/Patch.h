#pragma once
// An 8 x 8 grey template cut around a point, with its statistics and the
// sub-pixel remainder of the point. The block of a patch cut at integer
// (X, Y) covers columns X-4 .. X+3 and rows Y-4 .. Y+3; "the block at (x, y)"
// is the 8 x 8 block whose top-left pixel is (x, y).

#include <Eigen/Core>
#include <cstdint>
#include <vector>

#include "src/OE/Image/Image.h"

namespace OE {

namespace PatchConstants {
constexpr int SIZE = 8;
constexpr int HALF = 4;
// Best score of a search that scored no block.
constexpr double NO_SCORE = -10000.0;
}  // namespace PatchConstants

class Patch {
public:
    Patch() = default;

    // False, with pixels and statistics unchanged, when the block leaves the image.
    bool Construct(const Image<unsigned char, 1>& image, const Eigen::Vector2d& position);
    void UpdateStats();

    // Zero-mean normalised cross-correlation and zero-mean similarity with
    // the block at (x, y); a block outside the image throws std::out_of_range.
    double ScoreNCC(const Image<unsigned char, 1>& image, int x, int y) const;
    double ScoreZSSD(const Image<unsigned char, 1>& image, int x, int y) const;
    // Mean absolute and squared differences, normalised to [0, 1].
    double ScoreSAD(const Patch& other) const;
    double ScoreSSD(const Patch& other) const;

    // Best NCC over the points within `radius` of `centre`; the first of
    // equal maxima in raster order wins. NO_SCORE when nothing was scored.
    double SearchRadialBruteForce(const Image<unsigned char, 1>& image, const Eigen::Vector2d& centre, int radius,
                                  Eigen::Vector2d& position) const;
    // Second-order alignment from the floor of `centre`; the score (0 unless
    // asked for) is the final NCC. Defined in the ESM library (varora_esm),
    // which its callers link.
    double SearchRadialESM(const Image<unsigned char, 1>& image, const Eigen::Vector2d& centre, int radius,
                           Eigen::Vector2d& position, int iterations, bool wantScore) const;

    unsigned char pixels[PatchConstants::SIZE * PatchConstants::SIZE];
    double mean = 0.0;
    double stdDev = 0.0;
    Eigen::Vector2d fraction = Eigen::Vector2d::Zero();
};

// Parabolic sub-pixel refinement of the best entry (dx, dy) of a
// (2r + 1)^2 row-major score grid; the integer offset is kept on an edge of
// the grid and along an axis whose three scores lie on a line.
void SubpixelRefine(const std::vector<double>& scores, int radius, int bestDx, int bestDy, double& outX, double& outY);

}  // namespace OE

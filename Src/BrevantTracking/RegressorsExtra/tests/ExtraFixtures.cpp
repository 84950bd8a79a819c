#include "Src/BrevantTracking/RegressorsExtra/tests/ExtraFixtures.h"

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "Src/BrevantTracking/RegressorsExtra/RegressorsExtraClasses.h"

namespace BV::Testing {

namespace {
// Every test program of this library reads payloads by class name.
[[maybe_unused]] bool const REGISTERED = (registerRegressorsExtraClasses(), true);
}  // namespace

cv::Mat texturePicture(int width, int height, TextureMotion const& motion, unsigned seed) {
    // Value noise: random lattice values 3 pixels apart, blended smoothly, so the
    // texture is defined at every real point and has one clear correlation peak.
    constexpr int LATTICE = 97;
    constexpr double SPACING = 3.0;
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> value(40, 215);
    std::vector<double> lattice(LATTICE * LATTICE);
    for (double& v : lattice)
        v = value(gen);
    auto node = [&](long i, long j) {
        long wi = ((i % LATTICE) + LATTICE) % LATTICE;
        long wj = ((j % LATTICE) + LATTICE) % LATTICE;
        return lattice[static_cast<std::size_t>(wj * LATTICE + wi)];
    };
    auto smooth = [](double t) { return t * t * (3 - 2 * t); };
    auto texture = [&](double x, double y) {
        double gx = x / SPACING;
        double gy = y / SPACING;
        auto i = static_cast<long>(std::floor(gx));
        auto j = static_cast<long>(std::floor(gy));
        double u = smooth(gx - static_cast<double>(i));
        double v = smooth(gy - static_cast<double>(j));
        double top = node(i, j) * (1 - u) + node(i + 1, j) * u;
        double bottom = node(i, j + 1) * (1 - u) + node(i + 1, j + 1) * u;
        return top * (1 - v) + bottom * v;
    };
    cv::Mat picture(height, width, CV_8UC1);
    double c = std::cos(-motion.angle);
    double s = std::sin(-motion.angle);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Undo the motion: shift back, turn back and shrink about the centre.
            double px = x - motion.shift.x - motion.centre.x;
            double py = y - motion.shift.y - motion.centre.y;
            double qx = (c * px - s * py) / motion.scale + motion.centre.x;
            double qy = (s * px + c * py) / motion.scale + motion.centre.y;
            picture.at<unsigned char>(y, x) = cv::saturate_cast<unsigned char>(texture(qx, qy));
        }
    return picture;
}

}  // namespace BV::Testing

// The patch's second-order search lives with the estimator it delegates to,
// so the image library does not depend on the alignment library.
#include <cmath>

#include "src/OE/Image/Patch.h"
#include "src/OE/esm/ESM.h"

namespace OE {

double Patch::SearchRadialESM(const Image<unsigned char, 1>& image, const Eigen::Vector2d& centre, int radius,
                              Eigen::Vector2d& position, int iterations, bool wantScore) const {
    double score = 0.0;
    const Eigen::Vector2d start(std::floor(centre.x()), std::floor(centre.y()));
    position = ESM::EstimatePatchCentreSubpixel(*this, image, start, static_cast<double>(radius), iterations,
                                                wantScore ? &score : nullptr) +
               fraction;
    return score;
}

}  // namespace OE

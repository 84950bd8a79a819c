/*
 * Evaluates real spherical harmonics and uses them to turn an equirectangular colour map into
 * coefficients and back into a map. Pixels become angles through imageXToPhi and imageYToTheta,
 * and coefficients are ordered by getIndex; projection and rendering agree because they share
 * both. Each exists in two forms: one evaluates evalSH per pixel, the other reads maps made
 * beforehand by precomputeSH, with row weights from precomputeWeight for the projection. The table
 * forms require tables built for the size of the map they are given.
 */
#include "src/OE/Light/SphericalHarmonics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

namespace OE::Light {

namespace {

namespace SH_CONSTANTS {
constexpr double PI = 3.14159265358979323846;
constexpr float SQRT_2 = 1.41421354f;
// The last index of both tables below; it has to change with their length.
constexpr int TABLE_LAST = 15;
// Entry n is n!, from 0! = 1 to 15!.
constexpr std::array<float, 16> FACTORIALS = {
    1.0f,     1.0f,      2.0f,       6.0f,        24.0f,        120.0f,        720.0f,         5040.0f,
    40320.0f, 362880.0f, 3628800.0f, 39916800.0f, 479001600.0f, 6227020800.0f, 87178291200.0f, 1307674368000.0f};
// Entry n is the product n (n - 2) (n - 4)..., so entry 7 is 7 * 5 * 3 * 1 = 105; entry 0 is 1.
constexpr std::array<float, 16> DOUBLE_FACTORIALS = {1.0f,     1.0f,      2.0f,      3.0f,      8.0f,    15.0f,
                                                     48.0f,    105.0f,    384.0f,    945.0f,    3840.0f, 10395.0f,
                                                     46080.0f, 135135.0f, 645120.0f, 2027025.0f};
}  // namespace SH_CONSTANTS

// The step in theta, pi / height, times the step in phi, 2 pi / width. Callers multiply it by
// sin(theta) to get a pixel's solid angle. For 128 x 64 it is about 0.00241.
float pixelWeightFactor(int width, int height) {
    return static_cast<float>(SH_CONSTANTS::PI / static_cast<double>(static_cast<float>(height)) * 2.0 *
                              SH_CONSTANTS::PI / static_cast<double>(static_cast<float>(width)));
}

// The loops read rows as cv::Vec3f without further checks, so another pixel type would be misread.
void requireColourMap(const cv::Mat& map, const char* what) {
    if (map.empty() || map.type() != CV_32FC3) {
        throw std::invalid_argument(std::string(what) + ": a non-empty CV_32FC3 map is required");
    }
}

// Looks at each basis map, as a later one could differ from the first. An empty basis passes.
void requireTableSize(const cv::Mat& map, const std::vector<cv::Mat>& basis, const char* what) {
    for (const cv::Mat& entry : basis) {
        if (entry.size() != map.size() || entry.type() != CV_32FC1) {
            throw std::invalid_argument(std::string(what) + ": map size differs from the basis table");
        }
    }
}

// Legendre polynomial P(l) by the three-term recurrence (the m = 0 case).
float legendre(int l, float x) {
    if (l == 0) {
        return 1.0f;
    }
    float previous = 1.0f;
    float current = x;
    for (int n = 1; n < l; ++n) {
        // Computes P(n + 1) from the two before it. For l = 2 and x = 0.5 the loop runs once: (3 *
        // 0.5 * 0.5 - 1) / 2 = -0.125. For l = 1 it does not run and x is returned.
        const float next = (static_cast<float>(2 * n + 1) * x * current - static_cast<float>(n) * previous) /
                           static_cast<float>(n + 1);
        previous = current;
        current = next;
    }
    return current;
}

// Turns the angles into a unit vector and evaluates the harmonic as a polynomial in x, y and z.
// The default branches stand for l = 4 and m = l, so the caller must already have limited l to
// 0..4 and m to -l..l, as evalSH does. Odd m carries a minus sign, matching the sign in
// evalLegendrePolynomial, so that bands above 4 continue the same convention.
float evalClosedForm(int l, int m, float phi, float theta) {
    const float sinTheta = std::sin(theta);
    const float x = std::cos(phi) * sinTheta;
    const float y = std::sin(phi) * sinTheta;
    const float z = std::cos(theta);
    switch (l) {
        case 0: return 0.282095f;
        case 1:
            switch (m) {
                case -1: return -0.488603f * y;
                case 0: return 0.488603f * z;
                default: return -0.488603f * x;
            }
        case 2:
            switch (m) {
                case -2: return 1.092548f * x * y;
                case -1: return -1.092548f * y * z;
                case 0: return 0.315392f * (2.0f * z * z - x * x - y * y);
                case 1: return -1.092548f * x * z;
                default: return 0.546274f * (x * x - y * y);
            }
        case 3:
            switch (m) {
                case -3: return -0.590044f * y * (3.0f * x * x - y * y);
                case -2: return 2.890611f * x * y * z;
                case -1: return -0.457046f * y * (4.0f * z * z - x * x - y * y);
                case 0: return 0.373176f * z * (2.0f * z * z - 3.0f * x * x - 3.0f * y * y);
                case 1: return -0.457046f * x * (4.0f * z * z - x * x - y * y);
                case 2: return 1.445306f * z * (x * x - y * y);
                default: return -0.590044f * x * (x * x - 3.0f * y * y);
            }
        default:
            switch (m) {
                case -4: return 2.503343f * x * y * (x * x - y * y);
                case -3: return -1.770131f * y * z * (3.0f * x * x - y * y);
                case -2: return 0.946175f * x * y * (7.0f * z * z - 1.0f);
                case -1: return -0.669047f * y * z * (7.0f * z * z - 3.0f);
                case 0: {
                    // The terms partly cancel, so they are summed in double and rounded to float
                    // once at the end. At z = 1 the bracket is 35 - 30 + 3 = 8.
                    const double zd = z;
                    return static_cast<float>(0.105786 * (35.0 * zd * zd * zd * zd - 30.0 * zd * zd + 3.0));
                }
                case 1: return -0.669047f * x * z * (7.0f * z * z - 3.0f);
                case 2: return 0.473087f * (x * x - y * y) * (7.0f * z * z - 1.0f);
                case 3: return -1.770131f * x * z * (x * x - 3.0f * y * y);
                default: return 0.625836f * (x * x * (x * x - 3.0f * y * y) - y * y * (3.0f * x * x - y * y));
            }
    }
}

}  // namespace

int getCoefficientCount(int order) { return (order + 1) * (order + 1); }

// Reverses getCoefficientCount: 9 gives 2. A count that is not a square is rounded down, so 8
// gives 1, and 0 gives -1.
int getCoefficientOrder(int count) { return static_cast<int>(std::sqrt(static_cast<float>(count))) - 1; }

// Band l fills the places l * l to l * l + 2 * l without gaps: (1, -1) is 1, (1, 1) is 3 and (2,
// -2) is 4. The arguments are not checked.
int getIndex(int l, int m) { return l * (l + 1) + m; }

// Continues from 15! by multiplication for larger n. The float result is rounded, and from 35! on
// it overflows to infinity.
float factorial(int n) {
    if (n < 0) {
        throw std::invalid_argument("factorial of a negative number");
    }
    if (n <= SH_CONSTANTS::TABLE_LAST) {
        return SH_CONSTANTS::FACTORIALS[static_cast<size_t>(n)];
    }
    float result = SH_CONSTANTS::FACTORIALS[SH_CONSTANTS::TABLE_LAST];
    for (int i = SH_CONSTANTS::TABLE_LAST + 1; i <= n; ++i) {
        result *= static_cast<float>(i);
    }
    return result;
}

// Steps down by two, which keeps the parity, until the table can finish the product: 17 gives 17 *
// 15!! = 34459425, and 18 gives 18 * 16 * 14!!.
float doubleFactorial(int n) {
    if (n < 0) {
        throw std::invalid_argument("double factorial of a negative number");
    }
    if (n <= SH_CONSTANTS::TABLE_LAST) {
        return SH_CONSTANTS::DOUBLE_FACTORIALS[static_cast<size_t>(n)];
    }
    float result = 1.0f;
    int i = n;
    for (; i > SH_CONSTANTS::TABLE_LAST; i -= 2) {
        result *= static_cast<float>(i);
    }
    return result * SH_CONSTANTS::DOUBLE_FACTORIALS[static_cast<size_t>(i)];
}

// Associated Legendre polynomial, zero outside 0 <= m <= l. It starts from the closed form for l =
// m, derives l = m + 1 and then climbs to the wanted l with m fixed.
float evalLegendrePolynomial(int l, int m, float x) {
    if (m < 0 || m > l) {
        return 0.0f;
    }
    float pmm = 1.0f;
    // m = 0 must skip this, since doubleFactorial(-1) throws. For m = 1 and x = 0.6 the start
    // value is -0.8.
    if (m > 0) {
        const float sign = (m % 2 == 0) ? 1.0f : -1.0f;
        pmm = sign * doubleFactorial(2 * m - 1) * std::pow(1.0f - x * x, static_cast<float>(m) * 0.5f);
    }
    if (l == m) {
        return pmm;
    }
    float pmm1 = x * static_cast<float>(2 * m + 1) * pmm;
    if (l == m + 1) {
        return pmm1;
    }
    float pnm = 0.0f;
    for (int n = m + 2; n <= l; ++n) {
        // With m = 1 and x = 0.6, pmm is -0.8 and pmm1 is -1.44, so l = 3 gives (0.6 * 5 * -1.44 +
        // 3 * 0.8) / 2 = -0.96.
        pnm = (x * static_cast<float>(2 * n - 1) * pmm1 - static_cast<float>(n + m - 1) * pmm) /
              static_cast<float>(n - m);
        pmm = pmm1;
        pmm1 = pnm;
    }
    return pnm;
}

// theta is measured from the +z axis and phi around it, starting at +x; the result has unit
// length.
cv::Vec3f toVector(float phi, float theta) {
    const float r = std::sin(theta);
    return {r * std::cos(phi), r * std::sin(phi), std::cos(theta)};
}

// Reverses toVector for a unit vector. The clamp matters when rounding pushes z slightly past 1,
// where acos would return NaN. phi comes out between -pi and pi, unlike the 0 to 2 pi of
// imageXToPhi. Both pointers must be valid.
void toSphericalCoords(const cv::Vec3f& direction, float* phi, float* theta) {
    *theta = std::acos(std::clamp(direction[2], -1.0f, 1.0f));
    *phi = std::atan2(direction[1], direction[0]);
}

// Samples at the pixel centre, hence the half: with a width of 128, column 0 gives pi / 128, about
// 0.0245, and column 127 about 6.2586, just short of a full turn.
float imageXToPhi(int x, int width) {
    const float shifted = static_cast<float>(x) + 0.5f;
    return static_cast<float>(static_cast<double>(shifted) * 2.0 * SH_CONSTANTS::PI /
                              static_cast<double>(static_cast<float>(width)));
}

// Rows are sampled at their centres as well, so no row lies exactly on a pole and the sine used as
// its weight does not vanish there.
float imageYToTheta(int y, int height) {
    const float shifted = static_cast<float>(y) + 0.5f;
    return static_cast<float>(static_cast<double>(shifted) * SH_CONSTANTS::PI /
                              static_cast<double>(static_cast<float>(height)));
}

// Returns 0 for an l or m that does not exist. Up to l = 4 the polynomials are used; above that
// the value is a normalising factor times a sine or cosine of phi times a Legendre polynomial of
// cos(theta).
float evalSH(int l, int m, float phi, float theta) {
    if (l < 0 || m < -l || m > l) {
        return 0.0f;
    }
    if (l <= 4) {
        return evalClosedForm(l, m, phi, theta);
    }
    const int a = std::abs(m);
    // k is the square root of (2l + 1) (l - |m|)! / (4 pi (l + |m|)!). For l = 5 and m = 0 the
    // factorials cancel, leaving sqrt(11 / (4 pi)), about 0.936.
    const float numerator = static_cast<float>(2 * l + 1) * factorial(l - a);
    const float k = std::sqrt(static_cast<float>(static_cast<double>(numerator) /
                                                 (static_cast<double>(factorial(l + a)) * 4.0 * SH_CONSTANTS::PI)));
    // Positive m takes the cosine and negative m the sine, both with |m| and the factor sqrt(2)
    // that keeps these functions normalised like the m = 0 one.
    if (m > 0) {
        return SH_CONSTANTS::SQRT_2 * k * std::cos(static_cast<float>(m) * phi) *
               evalLegendrePolynomial(l, m, std::cos(theta));
    }
    if (m < 0) {
        return SH_CONSTANTS::SQRT_2 * k * std::sin(static_cast<float>(-m) * phi) *
               evalLegendrePolynomial(l, -m, std::cos(theta));
    }
    return k * legendre(l, std::cos(theta));
}

// Makes one map per (l, m), stored in getIndex order, which the table forms of projection and
// rendering rely on.
void precomputeSH(int order, std::vector<cv::Mat>& basis, int width, int height) {
    basis.assign(static_cast<size_t>(getCoefficientCount(order)), cv::Mat());
    for (cv::Mat& entry : basis) {
        // Each entry needs a zeros() call of its own, because copies of one cv::Mat would share a
        // single buffer.
        entry = cv::Mat::zeros(height, width, CV_32FC1);
    }
    for (int y = 0; y < height; ++y) {
        const float theta = imageYToTheta(y, height);
        for (int x = 0; x < width; ++x) {
            const float phi = imageXToPhi(x, width);
            for (int l = 0; l <= order; ++l) {
                for (int m = -l; m <= l; ++m) {
                    basis[static_cast<size_t>(getIndex(l, m))].at<float>(y, x) = evalSH(l, m, phi, theta);
                }
            }
        }
    }
}

// Stores the unit vector of each pixel centre, from the same angles as the basis maps, so one
// pixel index fits both tables.
void precomputeDir(cv::Mat& directions, int width, int height) {
    directions = cv::Mat::zeros(height, width, CV_32FC3);
    for (int y = 0; y < height; ++y) {
        const float theta = imageYToTheta(y, height);
        auto* row = directions.ptr<cv::Vec3f>(y);
        for (int x = 0; x < width; ++x) {
            row[x] = toVector(imageXToPhi(x, width), theta);
        }
    }
}

// One weight per row is enough, because a pixel's solid angle depends on theta alone. For 128 x 64
// the top row gets about 0.000059 and the middle rows about 0.0024.
void precomputeWeight(std::vector<float>& weights, int width, int height) {
    weights.resize(static_cast<size_t>(height));
    const float factor = pixelWeightFactor(width, height);
    for (int y = 0; y < height; ++y) {
        weights[static_cast<size_t>(y)] = std::sin(imageYToTheta(y, height)) * factor;
    }
}

// Integrates colour times harmonic over the sphere as a sum over pixels. A map of constant 1 gives
// about 4 pi * 0.282095 = 3.545 for coefficient 0 and values near 0 for the others.
void projectEnvironment(int order, const cv::Mat& environment, std::vector<cv::Vec3f>& coefficients) {
    requireColourMap(environment, "projectEnvironment");
    coefficients.assign(static_cast<size_t>(getCoefficientCount(order)), cv::Vec3f());
    const int width = environment.cols;
    const int height = environment.rows;
    const float factor = pixelWeightFactor(width, height);
    for (int y = 0; y < height; ++y) {
        const float theta = imageYToTheta(y, height);
        const float weight = std::sin(theta) * factor;
        const auto* row = environment.ptr<cv::Vec3f>(y);
        for (int x = 0; x < width; ++x) {
            const float phi = imageXToPhi(x, width);
            const cv::Vec3f weighted = row[x] * weight;
            for (int l = 0; l <= order; ++l) {
                for (int m = -l; m <= l; ++m) {
                    coefficients[static_cast<size_t>(getIndex(l, m))] += weighted * evalSH(l, m, phi, theta);
                }
            }
        }
    }
}

// The number of coefficients follows from the size of basis; the order argument is ignored. The
// checks come first because the loops below index the maps and weights unchecked.
void projectEnvironment(int /*order*/, const cv::Mat& environment, std::vector<cv::Vec3f>& coefficients,
                        const std::vector<cv::Mat>& basis, const std::vector<float>& weights) {
    requireColourMap(environment, "projectEnvironment");
    requireTableSize(environment, basis, "projectEnvironment");
    if (weights.size() != static_cast<size_t>(environment.rows)) {
        throw std::invalid_argument("projectEnvironment: row weights differ from the map height");
    }
    coefficients.assign(basis.size(), cv::Vec3f());
    const int width = environment.cols;
    for (int y = 0; y < environment.rows; ++y) {
        const auto* colours = environment.ptr<cv::Vec3f>(y);
        const float weight = weights[static_cast<size_t>(y)];
        for (int x = 0; x < width; ++x) {
            const cv::Vec3f weighted = colours[x] * weight;
            for (size_t k = 0; k < basis.size(); ++k) {
                coefficients[k] += weighted * basis[k].ptr<float>(y)[x];
            }
        }
    }
}

// Fills a map that the caller has already allocated; its size sets the resolution and its old
// pixels are overwritten. Each pixel is the plain sum of coefficient times harmonic, with no extra
// factor per band.
void renderIrradianceMap(const std::vector<cv::Vec3f>& coefficients, cv::Mat* output) {
    if (output == nullptr) {
        throw std::invalid_argument("renderIrradianceMap: no output map");
    }
    requireColourMap(*output, "renderIrradianceMap");
    // Only complete bands are used: 9 coefficients give 3 bands, while 8 give 2 and leave the last
    // four out.
    const int bands = static_cast<int>(std::sqrt(static_cast<float>(coefficients.size())));
    const int width = output->cols;
    const int height = output->rows;
    for (int y = 0; y < height; ++y) {
        const float theta = imageYToTheta(y, height);
        auto* row = output->ptr<cv::Vec3f>(y);
        for (int x = 0; x < width; ++x) {
            const float phi = imageXToPhi(x, width);
            cv::Vec3f value;
            for (int l = 0; l < bands; ++l) {
                for (int m = -l; m <= l; ++m) {
                    value += coefficients[static_cast<size_t>(getIndex(l, m))] * evalSH(l, m, phi, theta);
                }
            }
            row[x] = value;
        }
    }
}

// Same sum as above, read from the tables. Fewer coefficients than basis maps are allowed: 4 with
// a nine-map basis render the bands 0 and 1, and none at all gives a black map.
void renderIrradianceMap(const std::vector<cv::Vec3f>& coefficients, cv::Mat* output,
                         const std::vector<cv::Mat>& basis) {
    if (output == nullptr) {
        throw std::invalid_argument("renderIrradianceMap: no output map");
    }
    requireColourMap(*output, "renderIrradianceMap");
    requireTableSize(*output, basis, "renderIrradianceMap");
    // Without this, the inner loop would index past the end of basis.
    if (coefficients.size() > basis.size()) {
        throw std::invalid_argument("renderIrradianceMap: more coefficients than basis maps");
    }
    for (int y = 0; y < output->rows; ++y) {
        auto* row = output->ptr<cv::Vec3f>(y);
        for (int x = 0; x < output->cols; ++x) {
            cv::Vec3f value;
            for (size_t k = 0; k < coefficients.size(); ++k) {
                value += coefficients[k] * basis[k].ptr<float>(y)[x];
            }
            row[x] = value;
        }
    }
}

}  // namespace OE::Light

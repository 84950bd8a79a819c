#pragma once

// Real spherical harmonics over equirectangular environment maps: indexing,
// basis evaluation, pixel/direction mapping, per-pixel tables, projection of a
// map onto the basis and reconstruction of a map from coefficients.
//
// Map convention: row y is the polar angle from +z, theta = pi (y + 0.5) / H;
// column x is the azimuth from +x towards +y, phi = 2 pi (x + 0.5) / W.
// Colour maps are CV_32FC3; coefficient (l, m) sits at index l (l + 1) + m.

#include <vector>

#include <opencv2/core.hpp>

namespace OE::Light {

int getCoefficientCount(int order);
int getCoefficientOrder(int count);
int getIndex(int l, int m);

// n! and n!! in single precision; std::invalid_argument for negative n.
float factorial(int n);
float doubleFactorial(int n);

// Associated Legendre polynomial P(l, m) with the Condon-Shortley phase;
// 0 outside 0 <= m <= l.
float evalLegendrePolynomial(int l, int m, float x);

cv::Vec3f toVector(float phi, float theta);
void toSphericalCoords(const cv::Vec3f& direction, float* phi, float* theta);
float imageXToPhi(int x, int width);
float imageYToTheta(int y, int height);

// The real basis function Y(l, m); 0 for l < 0 or m outside -l .. l.
float evalSH(int l, int m, float phi, float theta);

// Tables for a width x height map: basis maps (CV_32FC1, one per coefficient),
// the direction of every pixel (CV_32FC3) and the solid angle of one pixel of
// each row.
void precomputeSH(int order, std::vector<cv::Mat>& basis, int width, int height);
void precomputeDir(cv::Mat& directions, int width, int height);
void precomputeWeight(std::vector<float>& weights, int width, int height);

// Projection of a CV_32FC3 map onto the bands 0 .. order. The table form takes
// its coefficient count from the basis and requires the map to have the
// tables' size (std::invalid_argument otherwise).
void projectEnvironment(int order, const cv::Mat& environment, std::vector<cv::Vec3f>& coefficients);
void projectEnvironment(int order, const cv::Mat& environment, std::vector<cv::Vec3f>& coefficients,
                        const std::vector<cv::Mat>& basis, const std::vector<float>& weights);

// Plain reconstruction of the expansion (no cosine-lobe factors) into a
// caller-allocated CV_32FC3 map, written in place; the table form requires the
// map to have the basis' size and at most as many coefficients as basis maps.
void renderIrradianceMap(const std::vector<cv::Vec3f>& coefficients, cv::Mat* output);
void renderIrradianceMap(const std::vector<cv::Vec3f>& coefficients, cv::Mat* output,
                         const std::vector<cv::Mat>& basis);

}  // namespace OE::Light

#pragma once
// What the rectification passes read of a stereo calibration: its local
// polynomial records, the two distance-weight tables and the least weight sum
// a blended pixel needs. The calibration reader fills it.

#include <opencv2/core/mat.hpp>

#include <array>
#include <cstdint>
#include <vector>

namespace ORV_STEREO {

namespace PolyRectification {
constexpr int WEIGHT_TABLE_SIZE = 1024;
// Table entry i belongs to the squared centre distance i / this scale.
constexpr float DISTANCE_SCALE = 0.00639375f;
constexpr int MONOMIALS = 16;
}  // namespace PolyRectification

// One local polynomial: source position around a centre, over the monomials
// x^4, x^3y, x^2y^2, xy^3, y^4, x^3, xy^2, x^2y, y^3, x^2, xy, y^2, x, y, 1, -
// (x the map column, y the map row; the 16th coefficient is unused).
struct poly_recti_data {
    float weight = 0.0f;  // square of weightValue
    std::int16_t weightValue = 0;
    std::int16_t centreX = 0;
    std::int16_t centreY = 0;
    float xCoefficients[PolyRectification::MONOMIALS] = {};
    float yCoefficients[PolyRectification::MONOMIALS] = {};
};

struct ORV_CalibData {
    std::vector<poly_recti_data> polynomials;
    std::array<float, PolyRectification::WEIGHT_TABLE_SIZE> rectifiedWeights{};
    std::array<float, PolyRectification::WEIGHT_TABLE_SIZE> inverseWeights{};
    float minWeightSum = 0.0f;

    // Entry i = 1 / (1 + exp((sqrt(i / DISTANCE_SCALE) - a) / b)).
    static void fillWeightTable(std::array<float, PolyRectification::WEIGHT_TABLE_SIZE>& table, float a, float b);

    // r^2 of the blending: the largest squared distance between two centres / 16.
    static float influenceRadiusSquared(const std::vector<poly_recti_data>& polynomials);

    // Fills `map` (two-channel float) over `crop` from the records, then fills
    // the holes by inpainting over the crop widened by 10 pixels, clipped.
    void polyToRectifiedLUT(cv::Mat& map, const std::vector<poly_recti_data>& list, const cv::Rect& crop) const;
    // The extraction alone, over the whole map, with the inverse table.
    void polyToInverseLUT(cv::Mat& map, const std::vector<poly_recti_data>& list) const;
};

}  // namespace ORV_STEREO

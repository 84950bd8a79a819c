#pragma once
// Robust model estimation after PROSAC: minimal samples are drawn first from
// the best-ranked correspondences (the caller's order) and the drawing range
// widens as iterations go on. Beyond the published method an object point
// and an image point each count once among the inliers (by their ids),
// promising models are re-estimated from their inliers (local optimisation),
// pose hypotheses can be refused by gravity and by a horizontal position
// prior, and the winner is re-evaluated on a verification prefix.
// Violated preconditions raise cv::Exception (cv::Error::StsAssert).

#include <cstdint>
#include <opencv2/core.hpp>
#include <optional>
#include <vector>

namespace OE::Localizer {

// A horizontal camera position prior in the map frame (x north, y up, z east).
struct PositionNUE {
    double north = 0;
    double up = 0;
    double east = 0;
    // 1.5 x accuracy is the acceptance radius.
    double accuracy = 0;
};

class ProsacCallback {
public:
    virtual ~ProsacCallback() = default;
    // Hypotheses stacked vertically, each with the same row count; returns their number.
    virtual int estimateModels(cv::InputArray m1, cv::InputArray m2, cv::OutputArray models) const = 0;
    // One non-negative float error per correspondence, continuous.
    virtual void computeErrors(cv::InputArray m1, cv::InputArray m2, cv::InputArray model,
                               cv::OutputArray errors) const = 0;
    virtual bool checkSubset(cv::InputArray m1, cv::InputArray m2, int count) const;
};

// 1 when a model was found. m1, m2: one row of elements (sizes multiples of
// 4 bytes); ids: one row of int32 each, at least as long as both prefixes.
// For pose models (3 x 2: rotation vector, translation) checkGravity compares
// the model's down direction with gravityRotation's negated third axis, and
// `position` bounds the camera centre.
int prosac(const ProsacCallback& cb, int modelPoints, double threshold, double confidence, int minIterations,
           int maxIterations, double beta, int samplingCount, int verificationCount, int minInliers,
           bool localOptimization, bool singleLocalOptimization, cv::InputArray m1, cv::InputArray m2,
           cv::InputArray opointsIDs, cv::InputArray ipointsIDs, bool checkGravity, const cv::Mat& gravityRotation,
           cv::OutputArray model, cv::OutputArray mask, std::uint64_t seed, int& iterations,
           std::optional<PositionNUE> position);

// Marks errors <= threshold^2 (float) as inliers in index order; an id that
// already gave an inlier blocks later ones with the same object or image id.
// A NaN error is no inlier. Returns the length of `inliers`.
int findInliers(const cv::Mat& opointsIDs, const cv::Mat& ipointsIDs, const cv::Mat& errors, cv::Mat& mask,
                std::vector<int>& inliers, float threshold);

// Re-estimates from the listed inliers while that strictly improves the
// count (once with singlePass); returns the resulting count.
int localOptimize(const cv::Mat& m1, const cv::Mat& m2, const cv::Mat& opointsIDs, const cv::Mat& ipointsIDs,
                  cv::Mat& model, cv::Mat& errors, float threshold, cv::Mat& mask, std::vector<int>& inliers,
                  bool singlePass, const ProsacCallback& cb);

namespace ProsacConstants {
// The multiply-with-carry step of the sample generator.
constexpr std::uint64_t MWC_MULTIPLIER = 4164903690u;
constexpr std::uint64_t ZERO_SEED = 0xffffffffu;
constexpr int MAX_SAMPLE_ATTEMPTS = 50;
constexpr double COS_20_DEGREES = 0.9396926207859084;
constexpr double COS_10_DEGREES = 0.984807753012208;
}  // namespace ProsacConstants

}  // namespace OE::Localizer

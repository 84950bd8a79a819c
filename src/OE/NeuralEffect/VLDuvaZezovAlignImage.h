#pragma once
// The face aligner: cuts one face out of a frame along its 68 landmarks,
// levels it and scales it into the network's targetSize square, and records
// the geometry the way back needs. Frames of reference: frame pixels;
// ROI-local (frame minus roi's origin, the padded crop's grid); aligned (the
// square). alignTransform maps ROI-local to aligned. Takes no locks; one
// thread at a time.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "src/OE/NeuralEffect/AlignerParameters.h"

namespace OE::NeuralEffect {

class VLDuvaZezovAlignImage {
public:
    static constexpr std::int32_t kBackgroundLabel = 0;
    static constexpr std::int32_t kHairLabel = 1;
    static constexpr std::int32_t kBodyLabel = 2;
    static constexpr std::int32_t kFaceLabel = 3;
    static constexpr std::int32_t kHeadwearLabel = 4;
    static constexpr std::pair<std::int32_t, std::int32_t> kLeftEyeLandmarkIndices{42, 48};
    static constexpr std::pair<std::int32_t, std::int32_t> kRightEyeLandmarkIndices{36, 42};

    VLDuvaZezovAlignImage();
    VLDuvaZezovAlignImage(std::shared_ptr<AlignerParameters> aligner,
                          std::shared_ptr<SegmentationParameters> segmentation);

    // Sets rotationAngle, roiCorners and roi. Too few landmarks throw
    // std::runtime_error "Insufficient amount of landmarks - N" (or
    // std::out_of_range); settings that give no finite square throw
    // std::runtime_error "invalid aligner geometry".
    void calculateROIandRotationAngle(const std::vector<cv::Point>& landmarks);
    cv::Rect getAxisAlignedPaddedBBoxV3(const std::vector<cv::Point>& landmarks, float scale) const;
    float calculateRescaleFactorV3(const std::vector<cv::Point>& landmarks) const;
    float calculateRescaleFactorV4(const std::vector<cv::Point>& landmarks) const;
    cv::Rect getExpandedAxisAlignedBBoxOfFace(const cv::Rect& faceBox) const;

    // Fills `aligned` with the targetSize square. False, with `aligned` left
    // empty, when the face square lies wholly outside the frame; failures as
    // calculateROIandRotationAngle.
    bool forwardAlign(const cv::Mat& image, const std::vector<cv::Point>& landmarks, cv::Mat& aligned);

    // Backward alignment: pastes a stylised square back into the picture by
    // the stitching type. The short forms handle "none", "match_stats" and
    // "convex_hull" (others throw "Unsupported stitching type value"); false
    // when a colour transfer fails, the picture untouched.
    bool stitchStylizedOntoOriginal(const cv::Mat& stylized, bool laplacianBlend, bool allowColorTransfer,
                                    cv::Mat& image) const;
    bool backwardAlign(cv::Mat& image, const cv::Mat& stylized, bool laplacianBlend, bool allowColorTransfer) const;
    bool backwardAlign(cv::Mat& image, const cv::Mat& stylized, bool laplacianBlend) const;
    // "mask": pasted inside the classes named by maskLabels, chosen per pixel
    // by the highest score. Throws std::runtime_error for no scores, score
    // maps of different sizes, an unknown label or a label index outside them.
    bool backwardAlign(cv::Mat& image, const cv::Mat& stylized, const std::vector<cv::Mat>& segmentationScores) const;
    // "segmentation": the crop counts by its own class scores (stylizedScores,
    // one float channel per class), the camera picture's scores (imageScores,
    // picture-sized maps by class; extra maps are ignored) steer face colour
    // and hair; grayHairImage is the picture with grey hair under "gray_hair".
    // The hair treatment is laid only where the picture still shows
    // originalImage, so faces pasted earlier stay. False when a blend refuses
    // mismatched pictures (image untouched); fewer than four classes throw
    // std::runtime_error.
    bool backwardAlign(cv::Mat& image, const cv::Mat& stylized, const std::vector<cv::Mat>& imageScores,
                       const cv::Mat& stylizedScores, const cv::Mat& grayHairImage) const;
    bool dilateAndBlend(const cv::Mat& background, const cv::Mat& stylized, const cv::Mat& mask, cv::Mat& blended,
                        cv::Mat& blendMask) const;
    // Warps the square and its mask back and pastes it into `original`; with
    // laplacianBlend the seam is blended against the picture as it was before
    // this paste, so faces pasted earlier stay.
    bool compositeNormalizedOntoOriginal(const cv::Mat& normalized, const cv::Mat& mask, bool laplacianBlend,
                                         cv::Mat& original) const;

    // Colour transfer and blending. The first picture is the colour reference,
    // the second the one recoloured (mapping estimated inside the mask, applied
    // everywhere). Pictures are 8-bit RGB, masks 8-bit (non-zero inside),
    // weights 32-bit float. Mismatched sizes give false, output untouched.
    bool blendFace(const cv::Mat& image, const cv::Mat& reference, const cv::Mat& blendMap, const cv::Mat& gateMap,
                   cv::Mat& output) const;
    bool transferHairColor(const cv::Mat& reference, const cv::Mat& image, const cv::Mat& pasteMask,
                           const cv::Mat& statisticsMask, cv::Mat& output) const;
    // Output must be allocated with the foreground's type. Matrices that are
    // not continuous, or a background or weight of another layout, give false.
    static bool alphaBlend(const cv::Mat& foreground, const cv::Mat& background, const cv::Mat& weight,
                           cv::Mat& output);
    bool transferFaceColor(const cv::Mat& reference, const cv::Mat& image, const cv::Mat& mask, cv::Mat& output) const;
    bool transferColorWithMask(const cv::Mat& reference, const cv::Mat& image, const cv::Mat& mask,
                               cv::Mat& output) const;
    void statisticsMatch(const cv::Mat& reference, const cv::Mat& image, const cv::Mat& mask, cv::Mat& output) const;
    void histogramMatch(const cv::Mat& reference, const cv::Mat& image, const cv::Mat& mask, float strength,
                        cv::Mat& output) const;
    void computeHistogramAndCdf(const cv::Mat& image, const cv::Mat& mask, float strength, cv::Mat& histogram,
                                cv::Mat& cdf) const;
    static cv::Mat makeHairsGray(const cv::Mat& image, const cv::Mat& hairScore, const cv::Mat& faceScore);
    static bool makeRegionGray(const cv::Mat& image, const cv::Mat& weight, cv::Mat& output);
    static void lagrangeInterpolate(const std::vector<cv::Point>& points, bool monotonic, cv::Mat& output);
    static bool tryCVMerge(const cv::Mat* planes, int count, cv::Mat& output);

    std::shared_ptr<AlignerParameters> alignerParameters;
    std::shared_ptr<SegmentationParameters> segmentationParameters;
    cv::Mat originalImage;
    cv::Rect roi;
    std::int32_t padTop = 0;
    std::int32_t padBottom = 0;
    std::int32_t padLeft = 0;
    std::int32_t padRight = 0;
    float rotationAngle = 0.0f;
    cv::Mat hullMask;
    cv::Mat alignedFace;
    std::vector<cv::Point> roiCorners;  // top-left, bottom-left, bottom-right, top-right of the levelled square
    cv::Mat alignTransform;             // 2x3 CV_64F
};

// Mean of the landmarks [range.first, range.second); throws std::runtime_error
// "Insufficient amount of landmarks - N" for a shorter list.
cv::Point2f averageLandmarks(const std::vector<cv::Point>& landmarks, std::pair<std::int32_t, std::int32_t> range);
// Every point through a 2x3 CV_64F matrix, rounded to the nearest pixel.
std::vector<cv::Point> transformPoints(const std::vector<cv::Point>& points, const cv::Mat& transform);

}  // namespace OE::NeuralEffect

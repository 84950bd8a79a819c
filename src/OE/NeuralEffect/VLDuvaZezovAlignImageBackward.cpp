// Backward alignment of the face aligner: the stylised square back into the
// picture.
#include <cmath>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

#include "src/OE/NeuralEffect/LaplacianPyramidBlender.h"
#include "src/OE/NeuralEffect/VLDuvaZezovAlignImage.h"
#include "src/OE/NeuralEffect/internal/PasteRects.h"

namespace OE::NeuralEffect {
namespace {

constexpr float BLEND_TOLERANCE = 1e-6f;
constexpr int PYRAMID_LEVELS = 4;
constexpr int SEAM_EROSION = 20;

}  // namespace

bool VLDuvaZezovAlignImage::stitchStylizedOntoOriginal(const cv::Mat& stylized, bool laplacianBlend,
                                                       bool allowColorTransfer, cv::Mat& image) const {
    const AlignerParameters& settings = *alignerParameters;
    cv::Mat face;
    cv::Mat mask;
    switch (settings.stitchingType) {
        case StitchingType::None:
            mask = cv::Mat::ones(stylized.size(), CV_8UC1);
            face = stylized;
            break;
        case StitchingType::MatchStats:
            mask = cv::Mat::ones(stylized.size(), CV_8UC1);
            if (!transferColorWithMask(alignedFace, stylized, mask, face))
                return false;
            break;
        case StitchingType::ConvexHull: {
            cv::Mat base;
            if (allowColorTransfer && settings.transferFaceColor) {
                if (!transferFaceColor(alignedFace, stylized, hullMask, base))
                    return false;
            } else {
                base = stylized.clone();
            }
            const bool blend = settings.hullDilatePct != 0.0f || settings.blurRadiusPct != 0.0f;
            if (!blend || !dilateAndBlend(alignedFace, base, hullMask, face, mask)) {
                face = base;
                mask = hullMask;
            }
            break;
        }
        default: throw std::runtime_error("Unsupported stitching type value");
    }
    compositeNormalizedOntoOriginal(face, mask, laplacianBlend, image);
    return true;
}

bool VLDuvaZezovAlignImage::backwardAlign(cv::Mat& image, const cv::Mat& stylized, bool laplacianBlend,
                                          bool allowColorTransfer) const {
    return stitchStylizedOntoOriginal(stylized, laplacianBlend, allowColorTransfer, image);
}

bool VLDuvaZezovAlignImage::backwardAlign(cv::Mat& image, const cv::Mat& stylized, bool laplacianBlend) const {
    return stitchStylizedOntoOriginal(stylized, laplacianBlend, true, image);
}

bool VLDuvaZezovAlignImage::backwardAlign(cv::Mat& image, const cv::Mat& stylized,
                                          const std::vector<cv::Mat>& segmentationScores) const {
    const AlignerParameters& settings = *alignerParameters;
    if (segmentationScores.empty())
        throw std::runtime_error("Segmentation scores shouldn't be empty");
    const cv::Size size = segmentationScores.front().size();
    for (const cv::Mat& scores : segmentationScores)
        if (scores.size() != size || scores.type() != CV_32FC1)
            throw std::runtime_error("Segmentation scores differ in size or type");
    std::vector<bool> selected(segmentationScores.size(), false);
    for (const std::string& name : settings.maskLabels) {
        const auto found = segmentationParameters ? segmentationParameters->labels.find(name)
                                                  : std::unordered_map<std::string, std::int32_t>::const_iterator();
        if (!segmentationParameters || found == segmentationParameters->labels.end())
            throw std::runtime_error("Missing segmentation label '" + name + "'");
        if (found->second < 0 || static_cast<std::size_t>(found->second) >= segmentationScores.size())
            throw std::runtime_error("Segmentation label '" + name + "' has no score map");
        selected[static_cast<std::size_t>(found->second)] = true;
    }

    cv::Mat classMask = cv::Mat::zeros(size, CV_8UC1);
    for (int y = 0; y < size.height; ++y) {
        auto* out = classMask.ptr<std::uint8_t>(y);
        for (int x = 0; x < size.width; ++x) {
            std::size_t winner = 0;
            float best = segmentationScores[0].ptr<float>(y)[x];
            for (std::size_t k = 1; k < segmentationScores.size(); ++k) {
                const float score = segmentationScores[k].ptr<float>(y)[x];
                if (score > best) {
                    best = score;
                    winner = k;
                }
            }
            if (selected[winner])
                out[x] = 1;
        }
    }

    const PasteRects rects = pasteRects(roi, size.height, size.width);
    if (rects.frameRect.empty())
        return true;  // nothing of the face is in the picture
    cv::Mat localMask;
    cv::copyMakeBorder(classMask(rects.frameRect), localMask, padTop, padBottom, padLeft, padRight, cv::BORDER_CONSTANT,
                       cv::Scalar(0));
    cv::Mat warpedMask;
    const int t = settings.targetSize;
    cv::warpAffine(localMask, warpedMask, alignTransform, cv::Size(t, t), cv::INTER_NEAREST, cv::BORDER_CONSTANT,
                   cv::Scalar(0));

    cv::Mat blended;
    cv::Mat blendMask;
    const bool blend =
        std::abs(settings.hullDilatePct) >= BLEND_TOLERANCE || std::abs(settings.blurRadiusPct) >= BLEND_TOLERANCE;
    if (!blend || !dilateAndBlend(alignedFace, stylized, warpedMask, blended, blendMask)) {
        blended = stylized;
        blendMask = warpedMask;
    }
    compositeNormalizedOntoOriginal(blended, blendMask, settings.laplacianBlend, image);
    return true;
}

bool VLDuvaZezovAlignImage::dilateAndBlend(const cv::Mat& background, const cv::Mat& stylized, const cv::Mat& mask,
                                           cv::Mat& blended, cv::Mat& blendMask) const {
    if (stylized.size() != background.size() || mask.size() != background.size())
        return false;
    const AlignerParameters& settings = *alignerParameters;
    cv::Mat weight;
    mask.convertTo(weight, CV_32F);
    const double s = std::sqrt(static_cast<double>(background.rows * background.cols));
    const auto k = static_cast<int>(settings.hullDilatePct * s);
    if (k != 0) {
        const cv::Mat kernel = cv::Mat::ones(2 * std::abs(k) + 1, 2 * std::abs(k) + 1, CV_8U);
        if (k > 0)
            cv::dilate(weight, weight, kernel, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
                       cv::morphologyDefaultBorderValue());
        else
            cv::erode(weight, weight, kernel, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
                      cv::morphologyDefaultBorderValue());
    }
    const int r = std::abs(static_cast<int>(s * settings.blurRadiusPct));
    const cv::Size g(2 * r + 1, 2 * r + 1);
    cv::GaussianBlur(weight, weight, g, 0, 0, cv::BORDER_DEFAULT);

    cv::Mat feather = cv::Mat::zeros(background.size(), CV_32F);
    const int cols = background.cols;
    const int rows = background.rows;
    const cv::Rect inner(cv::Point(std::min(r, cols - r), std::min(r, rows - r)),
                         cv::Point(std::max(r, cols - r), std::max(r, rows - r)));
    feather(inner & cv::Rect(0, 0, cols, rows)).setTo(1.0f);
    cv::GaussianBlur(feather, feather, g, 0, 0, cv::BORDER_CONSTANT);
    cv::multiply(weight, feather, weight, 1.0);

    const cv::Mat backgroundCopy = background.clone();
    blended = cv::Mat::zeros(background.size(), background.type());
    if (!alphaBlend(stylized, backgroundCopy, weight, blended))
        return false;
    cv::Mat binary;
    cv::threshold(weight, binary, 0.0, 1.0, cv::THRESH_BINARY);
    binary.convertTo(blendMask, CV_8U);
    return true;
}

bool VLDuvaZezovAlignImage::compositeNormalizedOntoOriginal(const cv::Mat& normalized, const cv::Mat& mask,
                                                            bool laplacianBlend, cv::Mat& original) const {
    const PasteRects rects = pasteRects(roi, original.rows, original.cols);
    if (rects.frameRect.empty())
        return true;
    cv::Mat warped;
    cv::Mat warpedMask;
    cv::warpAffine(normalized, warped, alignTransform, roi.size(), cv::INTER_CUBIC | cv::WARP_INVERSE_MAP,
                   cv::BORDER_REPLICATE);
    cv::warpAffine(mask, warpedMask, alignTransform, roi.size(), cv::INTER_CUBIC | cv::WARP_INVERSE_MAP,
                   cv::BORDER_CONSTANT, cv::Scalar(0));
    // The picture as it stands, with every face pasted before this one.
    const cv::Mat before = laplacianBlend ? original.clone() : cv::Mat();
    cv::Mat target = original(rects.frameRect);
    warped(rects.localRect).copyTo(target, warpedMask(rects.localRect));
    if (laplacianBlend) {
        cv::Mat fullMask = cv::Mat::zeros(original.size(), CV_8UC1);
        warpedMask(rects.localRect).copyTo(fullMask(rects.frameRect));
        cv::erode(fullMask, fullMask, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(SEAM_EROSION, SEAM_EROSION)),
                  cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
        original = LaplacianPyramidBlender(original, before, fullMask, PYRAMID_LEVELS).blend();
    }
    return true;
}

}  // namespace OE::NeuralEffect

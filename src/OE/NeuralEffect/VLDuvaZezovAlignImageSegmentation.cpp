// The face aligner's segmentation-guided paste: the stylised crop weighted by
// its own class scores, with face colour and hair steered by the camera
// picture's scores.
#include <algorithm>
#include <stdexcept>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "src/OE/NeuralEffect/VLDuvaZezovAlignImage.h"
#include "src/OE/NeuralEffect/internal/PasteRects.h"

namespace OE::NeuralEffect {
namespace {

// Pastes a stylised face crop back into the picture. The crop's class scores become a feathered
// weight, which is warped with the crop onto the ROI grid; the face may be recoloured and the hair
// blended into the base before the mix is copied inside the outline of the ROI corners. localRect
// and frameRect address the same pixels, on the ROI grid and in the picture, and are used as a
// pair. Pixels that already differ from originalImage are laid over each new base. The picture is
// assigned only near the end, so an earlier false return or exception leaves it unchanged.
constexpr int MIN_CLASSES = 5 - 1;  // background, hair, body, face
constexpr int EDGE_INSET = 4;
constexpr double EDGE_SIGMA = 4.0;
constexpr double SHARED_HAIR_THRESHOLD = 0.5;
// Measured against the whole ROI: a 200 by 200 ROI needs more than 1000 shared hair pixels.
constexpr double MIN_SHARED_HAIR_RATIO = 0.025;
constexpr double HAIR_THRESHOLD = 0.1;

// The crop's pixels back on the ROI-local grid.
cv::Mat warpBack(const cv::Mat& aligned, const cv::Mat& transform, const cv::Rect& roi) {
    // WARP_INVERSE_MAP makes OpenCV read the transform as ROI to crop, so it is used without
    // inversion. Positions outside the crop become 0, which for a weight means the base shows
    // through.
    cv::Mat warped;
    cv::warpAffine(aligned, warped, transform, roi.size(), cv::INTER_CUBIC | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT,
                   cv::Scalar::all(0));
    return warped;
}

// Where a picture still shows the original (every channel equal); empty when
// the two differ in layout, so the treatment covers the whole picture.
cv::Mat untouchedMask(const cv::Mat& image, const cv::Mat& original) {
    if (image.size() != original.size() || image.type() != original.type())
        return {};
    cv::Mat differs;
    cv::absdiff(image, original, differs);
    // Sums three channels into one that is 0 only if all are. The sum saturates for 8-bit
    // pictures, so differences of 200 and 56 give 255 rather than wrapping to 0.
    if (differs.channels() > 1)
        cv::transform(differs, differs, cv::Matx<float, 1, 3>(1.0f, 1.0f, 1.0f));
    return differs == 0;
}

// `treated` where the picture still shows the original, the picture elsewhere.
cv::Mat layOnto(const cv::Mat& treated, const cv::Mat& image, const cv::Mat& untouched) {
    cv::Mat laid = treated.clone();
    if (!untouched.empty())
        image.copyTo(laid, untouched == 0);
    return laid;
}

}  // namespace

// Throws when classes are missing and returns false when alphaBlend refuses its input. True also
// covers a face wholly outside the picture.
bool VLDuvaZezovAlignImage::backwardAlign(cv::Mat& image, const cv::Mat& stylized,
                                          const std::vector<cv::Mat>& imageScores, const cv::Mat& stylizedScores,
                                          const cv::Mat& grayHairImage) const {
    if (imageScores.empty() || stylizedScores.empty())
        throw std::runtime_error("Segmentation scores shouldn't be empty");
    if (static_cast<int>(imageScores.size()) < MIN_CLASSES || stylizedScores.channels() < MIN_CLASSES)
        throw std::runtime_error("Segmentation scores need the background, hair, body and face classes");
    const AlignerParameters& settings = *alignerParameters;

    std::vector<cv::Mat> ch;
    cv::split(stylizedScores, ch);
    cv::Mat foregroundWeight;
    if (settings.blendForeground) {
        foregroundWeight = 1.0 - ch[kBackgroundLabel];
    } else {
        foregroundWeight = ch[kFaceLabel];  // shared: the face map takes the same changes
        if (settings.hairStrategy == HairStrategy::BlendHair)
            cv::add(foregroundWeight, ch[kHairLabel], foregroundWeight);
    }
    cv::GaussianBlur(foregroundWeight, foregroundWeight, cv::Size(7, 7), 0, 0, cv::BORDER_DEFAULT);
    cv::erode(foregroundWeight, foregroundWeight, cv::Mat::ones(3, 3, CV_8U), cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
              cv::morphologyDefaultBorderValue());
    const int cols = foregroundWeight.cols;
    const int rows = foregroundWeight.rows;
    cv::Mat edgeFeather = cv::Mat::zeros(foregroundWeight.size(), CV_32F);
    // For a crop 256 wide this spans 4 to 252. At a width of 6, min and max swap the ends to 2 and
    // 4, so the rectangle stays ordered.
    const cv::Rect inner(cv::Point(std::min(EDGE_INSET, cols - EDGE_INSET), std::min(EDGE_INSET, rows - EDGE_INSET)),
                         cv::Point(std::max(EDGE_INSET, cols - EDGE_INSET), std::max(EDGE_INSET, rows - EDGE_INSET)));
    edgeFeather(inner).setTo(1.0f);
    // The constant border counts as 0, so the feather keeps falling towards the crop's edge.
    cv::GaussianBlur(edgeFeather, edgeFeather, cv::Size(0, 0), EDGE_SIGMA, EDGE_SIGMA, cv::BORDER_CONSTANT);
    cv::multiply(foregroundWeight, edgeFeather, foregroundWeight, 1.0);

    const cv::Mat warpedStylized = warpBack(stylized, alignTransform, roi);
    const cv::Mat warpedWeight = warpBack(foregroundWeight, alignTransform, roi);
    const PasteRects rects = pasteRects(roi, image.rows, image.cols);
    if (rects.frameRect.empty())
        return true;  // nothing of the face is in the picture

    // Only a header over shared pixels, so nothing may draw into base; layOnto clones it first.
    cv::Mat base = settings.hairStrategy == HairStrategy::GrayHair ? grayHairImage : originalImage;
    // The face's part of the base, taken first: a base that does not hold it (an
    // empty gray picture) raises OpenCV's error before anything is laid onto it.
    static_cast<void>(base(rects.frameRect));
    const cv::Mat untouched = untouchedMask(image, originalImage);
    cv::Mat standing = layOnto(base, image, untouched);
    // alphaBlend refuses non-continuous views, hence the clone. It also keeps the background
    // intact while the paste later writes into standing.
    cv::Mat baseRegion = standing(rects.frameRect).clone();
    cv::Mat faceRegion = warpedStylized(rects.localRect).clone();

    if (settings.blendFace) {
        // Without blendForeground this is the same buffer as foregroundWeight, so it already
        // carries the blur, erosion and feather, and any added hair.
        const cv::Mat warpedFace = warpBack(ch[kFaceLabel], alignTransform, roi);
        cv::Mat corrected;
        if (blendFace(faceRegion, baseRegion, warpedFace(rects.localRect), imageScores[kFaceLabel](rects.frameRect),
                      corrected))
            faceRegion = corrected;
    }

    if (settings.hairStrategy == HairStrategy::BlendHair) {
        const cv::Mat& hairScore = imageScores[kHairLabel];
        cv::Mat stylizedHair = cv::Mat::zeros(hairScore.size(), hairScore.type());
        warpBack(ch[kHairLabel], alignTransform, roi)(rects.localRect).copyTo(stylizedHair(rects.frameRect));
        cv::Mat sharedHair;
        cv::multiply(hairScore, stylizedHair, sharedHair, 1.0);
        // Both hair scores must agree: 0.8 * 0.7 = 0.56 passes, 0.7 * 0.7 = 0.49 does not.
        cv::threshold(sharedHair, sharedHair, SHARED_HAIR_THRESHOLD, 1.0, cv::THRESH_BINARY);
        sharedHair.convertTo(sharedHair, CV_8U);
        const double ratio = cv::sum(sharedHair(rects.frameRect))[0] / static_cast<double>(roi.width * roi.height);
        // Passing this test also guarantees that the statistics mask given to transferHairColor
        // has set pixels.
        if (ratio > MIN_SHARED_HAIR_RATIO) {
            cv::Mat hairMask;
            cv::threshold(hairScore, hairMask, HAIR_THRESHOLD, 1.0, cv::THRESH_BINARY);
            hairMask.convertTo(hairMask, CV_8U);
            // transferHairColor needs pictures of equal size. The black surroundings do not
            // distort the statistics, because sharedHair is 0 outside frameRect.
            cv::Mat stylizedPicture = cv::Mat::zeros(base.size(), faceRegion.type());
            faceRegion.copyTo(stylizedPicture(rects.frameRect));
            cv::Mat recoloured = base;
            if (settings.transferHairColor) {
                cv::Mat output;
                if (transferHairColor(stylizedPicture, base, hairMask, sharedHair, output))
                    recoloured = output;
            }
            cv::Mat hairWeight;
            cv::GaussianBlur(hairScore, hairWeight, cv::Size(9, 9), 0, 0, cv::BORDER_DEFAULT);
            cv::erode(hairWeight, hairWeight, cv::Mat::ones(5, 5, CV_8U), cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
                      cv::morphologyDefaultBorderValue());
            cv::Mat hairBlended(recoloured.size(), recoloured.type());
            if (!alphaBlend(recoloured, base, hairWeight, hairBlended))
                return false;
            base = hairBlended;
            // standing and baseRegion were built from the old base; without rebuilding them the
            // face would be mixed over the unblended hair.
            standing = layOnto(base, image, untouched);
            baseRegion = standing(rects.frameRect).clone();
        }
    }

    const cv::Mat faceWeight = warpedWeight(rects.localRect).clone();
    cv::Mat composite(faceRegion.size(), faceRegion.type());
    if (!alphaBlend(faceRegion, baseRegion, faceWeight, composite))
        return false;

    // Rebinds the header, so other holders of the old pixels see no change; target below is a view
    // into the new ones.
    image = standing;
    cv::Mat squareMask = cv::Mat::zeros(roi.height, roi.width, CV_8UC1);
    std::vector<cv::Point> corners;
    // The mask starts at the ROI's corner: with the ROI at (100, 50), corner (120, 80) becomes
    // (20, 30).
    for (const cv::Point& corner : roiCorners)
        corners.push_back(corner - roi.tl());
    cv::fillConvexPoly(squareMask, corners, cv::Scalar(1), cv::LINE_8, 0);
    const cv::Mat localMask = squareMask(rects.localRect);
    cv::Mat target = image(rects.frameRect);
    if (settings.hullDilatePct > 0.0f || settings.blurRadiusPct > 0.0f) {
        cv::Mat pasted = cv::Mat::zeros(composite.size(), composite.type());
        cv::Mat pasteMask = cv::Mat::zeros(composite.size(), CV_8UC1);
        dilateAndBlend(baseRegion, composite, localMask, pasted, pasteMask);
        pasted.copyTo(target, pasteMask);
    } else {
        composite.copyTo(target, localMask);
    }
    return true;
}

}  // namespace OE::NeuralEffect

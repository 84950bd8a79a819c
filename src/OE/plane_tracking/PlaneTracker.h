#pragma once
// Follows one textured planar target as a 2D similarity: a grid of template
// points aligned coarse to fine with the template optical flow, the coarse
// levels against an adaptive template (refreshed every tracked frame), the
// fine ones against the reference template of the first frame, and a
// plausibility test against the previous transform. Also estimates global
// motion between consecutive frames and reads the target's 3D pose.

#include <memory>
#include <opencv2/core.hpp>
#include <vector>

#include "src/OE/plane_tracking/TargetTracker.h"
#include "src/OE/plane_tracking/TemplateOpticalFlow2D.h"

namespace OE::PlaneTracking {

class PlaneTracker : public TargetTracker {
public:
    using ColourSet = std::vector<std::vector<float>>;

    PlaneTracker();
    ~PlaneTracker() override;

    void setResolution(int resolution) { resolution_ = resolution; }
    void setTrackingParameters(float maxRotationRate, float maxScalingRate, float maxTranslationRate,
                               float minTargetSize, int maxResolutionLevel, int minResolutionLevel, int levelOffset);
    void setOffscreenMargin(float margin) { offscreenMargin_ = margin; }
    void setCamera(float focal, float cx, float cy, float k1, float k2);
    void getMinMaxLevels(int width, int height, int& finest, int& coarsest) const;

    void setTarget(int imageWidth, int imageHeight, int centerX, int centerY, int targetWidth,
                   int targetHeight) override;
    // Grid of points `step` apart (at least 1) over the box, clipped to the
    // bounds; returns the box centre.
    cv::Point2f setupTrackPoints(int centerX, int centerY, int width, int height, std::vector<cv::Point2f>& points,
                                 int maxX, int maxY, int minX, int minY, int resolution) const;
    void computePyramid(const cv::Mat& frame);

    // False without a target or with fewer pyramid levels than the coarsest.
    bool track(const std::vector<cv::Mat>& pyramid) override;
    bool track(const cv::Mat& frame);
    bool track();

    bool trackGlobalIncrement(const std::vector<cv::Mat>& pyramid, cv::Mat& increment);
    bool trackGlobalIncrement(const cv::Mat& frame, cv::Mat& increment);
    bool trackGlobalIncrement(cv::Mat& increment);
    void updateGlobalColors(const std::vector<cv::Mat>& pyramid);
    void updateColors(const std::vector<cv::Mat>& pyramid);
    void sampleColors(const std::vector<cv::Point2f>& points, ColourSet& colours, const cv::Mat& transform) const;
    cv::Mat solveLocal(const cv::Mat& start, const std::vector<cv::Point2f>& points, const ColourSet& colours, int from,
                       int to);
    cv::Mat solveGlobalIncrement(const std::vector<cv::Point2f>& points, const ColourSet& colours);
    bool isTracked(const cv::Mat& candidate, const cv::Mat& previous, const cv::Mat& centre, int width,
                   int height) const;

    cv::Mat getTransform() const override;
    void setTransform(const cv::Mat& transform) override;
    void getTransform(float& angle, float& scale, float& tx, float& ty) const;
    void setPose(const cv::Mat& pose) { transform_ = pose; }
    cv::Mat getPose() const { return transform_; }
    void distortTransform(cv::Mat&) const {}
    // [R | t] for a camera matrix and the target's physical width.
    cv::Mat getPose3D(const cv::Mat& k, float size) const;

    TemplateOpticalFlow2D& getTemplateOpticalFlow() { return *flow_; }
    std::vector<cv::Point2f> getPoints() const { return points_; }
    int finestLevel() const { return finestLevel_; }
    int coarsestLevel() const { return coarsestLevel_; }
    int splitLevel() const { return splitLevel_; }
    int templateWidth() const { return templateWidth_; }
    int templateHeight() const { return templateHeight_; }
    cv::Mat gridCentre() const { return gridCentre_; }
    const ColourSet& adaptiveColours() const { return adaptiveColours_; }
    const ColourSet& referenceColours() const { return referenceColours_; }

private:
    bool hasCamera() const { return focal_ > 0.0f; }
    bool pyramidUsable() const;

    std::vector<cv::Point2f> points_;
    ColourSet adaptiveColours_;
    ColourSet referenceColours_;
    cv::Mat targetCentre_;
    cv::Mat gridCentre_;
    int templateWidth_ = 0;
    int templateHeight_ = 0;
    cv::Mat transform_;
    std::vector<cv::Mat> pyramid_;
    int finestLevel_ = 1;
    int coarsestLevel_ = 5;
    int splitLevel_ = 2;
    int resolution_ = 16;
    float focal_ = 0.0f, cx_ = 0.0f, cy_ = 0.0f, k1_ = 0.0f, k2_ = 0.0f;
    float maxRotationRate_ = 0.4f;
    float maxScalingRate_ = 1.5f;
    float maxTranslationRate_ = 0.4f;
    float minTargetSize_ = 0.3f;
    int maxResolutionLevel_ = 6;
    int minResolutionLevel_ = 2;
    int levelOffset_ = 2;
    float offscreenMargin_ = 1.0f;
    std::unique_ptr<TemplateOpticalFlow2D> flow_;
};

}  // namespace OE::PlaneTracking

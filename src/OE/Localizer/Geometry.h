#pragma once
// The surface a natural-feature target image lies on: normalised image
// coordinates (u right, v down, in [0, 1]) map to points and normals in the
// target's frame. A plane is scaled to height 1; a cylinder has
// circumference 1, its axis along y and the image centre facing +z.

#include <opencv2/core.hpp>
#include <vector>

namespace OE::Localizer {

namespace GeometryConstants {
constexpr float CYLINDER_RADIUS = 0.15915494f;  // 1 / (2 pi)
}

class Geometry {
public:
    virtual cv::Point3_<float> getPosition(const cv::Point_<float>& uv) const = 0;
    virtual cv::Point3_<float> getNormal(const cv::Point_<float>& uv) const = 0;
    // Square cells, n along the shorter side of the surface; rows outer.
    virtual int getUniformUVSamples(int n, std::vector<cv::Point_<float>>& out) const = 0;
    virtual void setImageHeight(float pixels) = 0;
    virtual void setImageWidth(float pixels) = 0;
    virtual ~Geometry() = default;

    float imageWidth = 1;
    float imageHeight = 1;

protected:
    static int getUniformUVSamples(int n, float extentWidth, float extentHeight, std::vector<cv::Point_<float>>& out);
};

class Plane : public Geometry {
public:
    cv::Point3_<float> getPosition(const cv::Point_<float>& uv) const override;
    cv::Point3_<float> getNormal(const cv::Point_<float>& uv) const override;
    int getUniformUVSamples(int n, std::vector<cv::Point_<float>>& out) const override;
    void setImageHeight(float pixels) override;
    void setImageWidth(float pixels) override;

    float width = 1;
    float height = 1;

private:
    void updateExtent();
};

class Cylinder : public Geometry {
public:
    cv::Point3_<float> getPosition(const cv::Point_<float>& uv) const override;
    cv::Point3_<float> getNormal(const cv::Point_<float>& uv) const override;
    int getUniformUVSamples(int n, std::vector<cv::Point_<float>>& out) const override;
    void setImageHeight(float pixels) override;
    void setImageWidth(float pixels) override;

    float radius = GeometryConstants::CYLINDER_RADIUS;
    float height = 1;
};

}  // namespace OE::Localizer

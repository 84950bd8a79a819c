#pragma once
// The 3-D photo ("dozor idovoz") front end: one colour frame with its depth
// maps becomes a front mesh, a back mesh, a back texture and the rotation
// values the display animates with, through a private stereo engine opened
// in its mesh mode (5400). Failures answer false; init and update keep the
// reason in getLastError.

#include <memory>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "src/PellinCV/Core/Types/CoreTypes.h"
#include "src/PellinCV/Core/Types/PellinCVError.h"

namespace PellinCV::DozorIdovoz {

enum MeshType : int { Front = 0, Back = 1 };  // any non-zero value is the back mesh

namespace DozorIdovozCodes {
constexpr int WIDE_IMAGE_WIDTH = 1728;
}  // namespace DozorIdovozCodes

class System {
public:
    System();
    ~System();
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    // (Re)opens the engine in mesh mode with the lens's 3-D photo settings.
    bool init(float focusRegionSize, int targetPixelMovement, int meshExperiment);
    // images 1, 2, 5, 6: 8-bit 3-channel (1: the colour image); 3, 4, 7, 8:
    // float maps; empty images are absent. Image 3 is the disparity, handed
    // on negated.
    bool update(const Core::CameraData& camera, const cv::Mat& i1, const cv::Mat& i2, const cv::Mat& i3,
                const cv::Mat& i4, const cv::Mat& i5, const cv::Mat& i6, const cv::Mat& i7, const cv::Mat& i8);
    // False unless vertices, texture coordinates and triangles were all
    // there; the vertices and coordinates found are kept even then. Normals
    // are never written.
    bool getMesh(std::vector<cv::Vec3f>& vertices, std::vector<cv::Vec3f>& normals, std::vector<int>& indices,
                 std::vector<cv::Vec2f>& uvs, const MeshType& type) const;
    // A deep copy; `out` is unchanged when there is no texture.
    bool getBackTexture(cv::Mat& out) const;
    // angle: the pivot distance (cm); params: the rotation angles x, y.
    bool getRotationParams(float& angle, cv::Vec2f& params) const;
    PellinCVError getLastError() const;

    class Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

}  // namespace PellinCV::DozorIdovoz

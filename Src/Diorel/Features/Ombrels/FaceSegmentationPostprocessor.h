#pragma once
// Where a lens script enters the face-swap pipeline: a picture, its landmarks
// and a segmentation network's maps become body-matted face zones, eye maps are
// added, and the finished target (with its head alpha) is posted to the host.
// Guided filtering runs on the GPU through the object's own filter.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>
#include <opencv2/core/mat.hpp>

#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV::Duk {
template <typename T>
struct DukTypedArray;
}

namespace BV::Ombrels::Common {
class FaceZones;
}

namespace BV::Diorel {
class Scene;
namespace Primitives {
class Texture;
}
namespace Rendering {
class DepthGuidedFilterGPU;
}
namespace Scripting {
class Binder;
}
}  // namespace BV::Diorel

namespace BV::Diorel::Features::Ombrels {

class FaceSegmentationPostprocessor : public ScriptObject {
public:
    using FloatArray = std::shared_ptr<Duk::DukTypedArray<float>>;
    using TextureRef = std::shared_ptr<Primitives::Texture>;
    static constexpr const char* TARGET_URI = "app://ombrels/send-target";

    explicit FaceSegmentationPostprocessor(Scene* scene);
    ~FaceSegmentationPostprocessor() override;

    bool isOfType(std::string_view name) const override {
        return name == "ScriptObject" || name == "ScriptObject.FaceSegmentationPostprocessor";
    }
    std::string_view getTypeName() const override { return "FaceSegmentationPostprocessor"; }
    bool shouldUseWeakPtr() const override { return false; }

    // All or nothing: every argument is checked before the object changes.
    void processFace(const std::vector<glm::vec2>& landmarks, const FloatArray& face, const FloatArray& hair,
                     const FloatArray& neck, const FloatArray& torso, const FloatArray& accessories,
                     const FloatArray& background, const TextureRef& texture, const glm::vec2& imageShape,
                     const glm::vec2& maskShape, int mattingMaxSize);
    // Weights face, hair, neck and accessories by the body matte, in place.
    static void createFromFaceHairNeckTorsoAccessoriesBodyMask(const cv::Mat& face, const cv::Mat& hair,
                                                               const cv::Mat& neck, const cv::Mat& torso,
                                                               const cv::Mat& accessories, const cv::Mat& body);
    void addEyes(const TextureRef& eyelids, const TextureRef& pupil, const TextureRef& iris, const TextureRef& eye,
                 const glm::vec2& shape);
    // Works on the script's arrays in place; keeps nothing.
    void processEye(const FloatArray& eyelid, const FloatArray& pupil, const FloatArray& iris, const FloatArray& eye,
                    const glm::vec2& shape, bool flipX);
    void debug(const std::shared_ptr<Duk::DukTypedArray<unsigned char>>&) {}
    void sendTarget(int headAlphaMaxSize, int mattingMaxSize) const;
    // The alpha filtered on the GPU, guided by the BGR picture; 8-bit, the alpha's size.
    cv::Mat guidedFilterFn(const cv::Mat& guide, const cv::Mat& alpha) const;

    const cv::Mat& image() const { return image_; }
    const BV::Ombrels::Common::FaceZones& faceZones() const { return *faceZones_; }

    // Scripts' create makes objects for this scene.
    static void bindScript(Scripting::Binder& binder, Scene* scene);

private:
    std::shared_ptr<Rendering::DepthGuidedFilterGPU> depthGuidedFilter_;
    Scene* scene_;
    cv::Mat image_;
    std::unique_ptr<BV::Ombrels::Common::FaceZones> faceZones_;
    cv::Mat_<float> landmarks_;
};

}  // namespace BV::Diorel::Features::Ombrels

#pragma once
// A stereo frame of the scene host: the stereo frames of a device need a renderer that
// draws both eyes, and the scene's stereo settings take the device's eye cameras for the
// frame. The scene's own settings come back when the frame ends, also when it fails.

#include <optional>

#include "Src/Diorel/Core/SceneConfig.h"

namespace BV {
class ImageProcessingConfig;
}

namespace BV::Diorel {
class Scene;
namespace Rendering {
class IRenderer;
}
}  // namespace BV::Diorel

namespace BV::Diorel::Infrastructure {

// The scene's stereo settings for a stereo frame: a Solvane's eye cameras 2 and 3 for the
// scene and 4 and 5 for the overlay (mode 2); any other device one camera twice, the eyes a
// tenth of camera 1's offset apart (mode 1). Fails as getCameraAt does for a missing camera.
SceneConfig::Stereo stereoSettingsFor(const ImageProcessingConfig& config);

class StereoFrame {
public:
    // Nothing happens without a configuration or for a mono one (stereo mode -1). A stereo
    // frame fails with "Stereo rendering is not supported." on a renderer without stereo.
    StereoFrame(Scene& scene, const Rendering::IRenderer* renderer, const ImageProcessingConfig* config);
    ~StereoFrame();
    StereoFrame(const StereoFrame&) = delete;
    StereoFrame& operator=(const StereoFrame&) = delete;

    bool isStereo() const { return stereo_; }

private:
    SceneConfig* sceneConfig_ = nullptr;
    std::optional<SceneConfig::Stereo> saved_;
    bool stereo_ = false;
};

}  // namespace BV::Diorel::Infrastructure

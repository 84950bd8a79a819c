/*
 * Swaps a scene's stereo settings for those of the device's cameras while one frame is drawn. The
 * constructor returns early for a mono frame, checks the renderer, works out the settings with
 * stereoSettingsFor, then saves the scene's current ones and overwrites them. The destructor puts
 * the saved ones back, so the object has to live as long as the drawing does, and frames nested on
 * one scene must end in reverse order.
 */
#include "Src/Effects/Scene/internal/StereoFrame.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "Src/Common/CameraInfo.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/ImageProcessingConfig.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Graphics/IRenderer.h"

namespace BV::Diorel::Infrastructure {

namespace {
constexpr std::uint8_t EYE_CAMERAS_MODE = 2;
constexpr std::uint8_t ONE_CAMERA_MODE = 1;
// The eyes of a one-camera device stand this fraction of camera 1's offset apart.
constexpr float EYE_OFFSET_SCALE = 0.1f;

SceneConfig::EyePair eyePair(const CameraInfo& first, const CameraInfo& second) {
    SceneConfig::EyePair pair;
    pair.firstEye = first.pose();
    pair.secondEye = second.pose();
    // Both eyes' focal lengths come first, then both principal points; the values are not grouped
    // by eye.
    const float intrinsics[8] = {first.normalizedFx(),  first.normalizedFy(), second.normalizedFx(),
                                 second.normalizedFy(), first.normalizedCx(), first.normalizedCy(),
                                 second.normalizedCx(), second.normalizedCy()};
    std::copy(std::begin(intrinsics), std::end(intrinsics), pair.intrinsics);
    return pair;
}
}  // namespace

SceneConfig::Stereo stereoSettingsFor(const ImageProcessingConfig& config) {
    SceneConfig::Stereo stereo;
    const auto camera = [&config](std::size_t index) -> const CameraInfo& {
        return ImageProcessingConfig::getCameraAt(config, index);
    };
    if (config.specsVer == ImageProcessingConfig::SOLVANE) {
        stereo.stereoMode = EYE_CAMERAS_MODE;
        // In camera order, so that the first missing camera is the one reported.
        const CameraInfo& sceneFirst = camera(2);
        const CameraInfo& sceneSecond = camera(3);
        const CameraInfo& overlayFirst = camera(4);
        const CameraInfo& overlaySecond = camera(5);
        stereo.sceneEyes = eyePair(sceneFirst, sceneSecond);
        stereo.overlayEyes = eyePair(overlayFirst, overlaySecond);
        return stereo;
    }
    stereo.stereoMode = ONE_CAMERA_MODE;
    const bool secondEye = config.frameIndex != 0;
    // Both eyes take the intrinsics of the frame's one camera; the poses set here are replaced
    // below.
    SceneConfig::EyePair pair = eyePair(camera(secondEye ? 1 : 0), camera(secondEye ? 1 : 0));
    // If 0.6 is read here, the offset is 0.06: frame 0 keeps the first eye at the identity and
    // moves the second by +0.06, while any other frame index keeps the second and moves the first
    // by -0.06.
    const float offset = glm::value_ptr(camera(1).pose())[3] * EYE_OFFSET_SCALE;
    pair.firstEye = glm::mat4(1.0f);
    pair.secondEye = glm::mat4(1.0f);
    if (secondEye)
        pair.firstEye = glm::translate(glm::mat4(1.0f), glm::vec3(-offset, 0.0f, 0.0f));
    else
        pair.secondEye = glm::translate(glm::mat4(1.0f), glm::vec3(offset, 0.0f, 0.0f));
    stereo.sceneEyes = pair;
    stereo.overlayEyes = pair;
    return stereo;
}

StereoFrame::StereoFrame(Scene& scene, const Rendering::IRenderer* renderer, const ImageProcessingConfig* config) {
    if (!config || config->stereoMode == -1)
        return;
    if (!renderer || !renderer->supportsStereo())
        throw Exception("Stereo rendering is not supported.");
    stereo_ = true;
    if (SceneConfig* sceneConfig = scene.getSceneConfig().get()) {
        // Worked out before the scene is changed: a missing camera throws here, and the destructor
        // does not run for an object whose constructor threw, so nothing would restore the scene.
        SceneConfig::Stereo settings = stereoSettingsFor(*config);
        sceneConfig_ = sceneConfig;
        saved_ = sceneConfig->stereo;
        sceneConfig->stereo = settings;
    }
}

StereoFrame::~StereoFrame() {
    if (sceneConfig_ && saved_)
        sceneConfig_->stereo = *saved_;
}

}  // namespace BV::Diorel::Infrastructure

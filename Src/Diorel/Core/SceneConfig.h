#pragma once
// Each scene's lens-chosen rendering strategies, its stereo block and visualisation mode.

#include <glm/glm.hpp>

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "Src/Diorel/Core/Uid.h"
#include "Src/Diorel/Scripting/ScriptObject.h"
#include "Src/Diorel/Core/Serialization/ISerializable.h"

namespace BV::Diorel::Primitives {
class Material;
}

namespace BV::Diorel::Rendering {
// The renderer's debug visualisation settings, every switch 0 and no material until a tool
// sets them; the frame capture copies them, with its two materials flattened, every frame.
struct VisualizationMode {
    std::uint8_t meshMode = 0;
    std::uint8_t screenMode = 0;
    std::uint8_t depthOnlyMode = 0;
    std::uint8_t shaderComplexity = 0;
    std::shared_ptr<Primitives::Material> materialA;
    std::shared_ptr<Primitives::Material> materialB;
    // Per-object shader-complexity values; read when shaderComplexity is 1.
    std::unordered_map<BV::uid, float> complexityMap;
};
}  // namespace BV::Diorel::Rendering

namespace BV::Diorel::Scripting {
class Binder;
}

namespace BV::Diorel::Infrastructure {

class SceneConfig : public ScriptObject, public Serialization::ISerializable {
public:
    enum class MipmapGenStrategy : int8_t { Sync = 0, AsyncWait = 1, AsyncPoll = 2 };
    enum class FaceStretchBatchStrategy : int8_t {
        EqualRenderOrders = 0,
        NonEqualRenderOrders = 1,
        UnifyWithLiquify = 2
    };
    enum class FaceStretchAlgorithm : int8_t { OldStretchAlgorithm = 0, NewStretchAlgorithm = 1 };
    enum class RenderTargetStrategy : int8_t { CameraInRenderTarget = 0, RenderTargetInCamera = 1 };
    enum class EqualCameraOrderStrategy : int8_t { ByCameraOrder = 0, ByRenderTargetOrder = 1 };

    struct EyePair {
        glm::mat4 firstEye{1.0f};
        glm::mat4 secondEye{1.0f};
        // fx, fy of the first eye, fx, fy of the second, cx, cy of the first, cx, cy of the second.
        float intrinsics[8] = {};
    };
    struct Stereo {
        uint8_t stereoMode = 0;
        EyePair sceneEyes;
        EyePair overlayEyes;
    };

    SceneConfig();

    bool isOfType(std::string_view name) const override { return name == "ScriptObject" || name == "SceneConfig"; }
    std::string toString() const override { return "SceneConfig"; }
    std::string_view getTypeName() const override { return "ScriptObject.ScriptObject"; }
    bool shouldUseWeakPtr() const override { return false; }
    void read(Serialization::IDeserializationContext* context) override;
    // The settings a scene file holds, back to a new scene's.
    void resetFileSettings();
    void write(Serialization::ISerializationContext* context) override;

    MipmapGenStrategy getMipmapGenStrategy() const { return mipmapGenStrategy; }
    void setMipmapGenStrategy(MipmapGenStrategy value) { mipmapGenStrategy = value; }
    FaceStretchBatchStrategy getFaceStretchBatchingStrategy() const { return faceStretchBatchingStrategy; }
    void setFaceStretchBatchingStrategy(FaceStretchBatchStrategy value) { faceStretchBatchingStrategy = value; }
    FaceStretchAlgorithm getFaceStretchAlgorithm() const { return faceStretchAlgorithm; }
    void setFaceStretchAlgorithm(FaceStretchAlgorithm value) { faceStretchAlgorithm = value; }
    RenderTargetStrategy getRenderTargetStrategy() const { return renderTargetStrategy; }
    void setRenderTargetStrategy(RenderTargetStrategy value) { renderTargetStrategy = value; }
    EqualCameraOrderStrategy getEqualCameraOrderStrategy() const { return equalCameraOrderStrategy; }
    void setEqualCameraOrderStrategy(EqualCameraOrderStrategy value) { equalCameraOrderStrategy = value; }
    bool getEnableDirtyOnlyRendering() const { return enableDirtyOnlyRendering; }
    void setEnableDirtyOnlyRendering(bool value) { enableDirtyOnlyRendering = value; }

    static void bindScript(Scripting::Binder& binder);

    Stereo stereo;
    MipmapGenStrategy mipmapGenStrategy = MipmapGenStrategy::Sync;
    FaceStretchBatchStrategy faceStretchBatchingStrategy = FaceStretchBatchStrategy::EqualRenderOrders;
    FaceStretchAlgorithm faceStretchAlgorithm = FaceStretchAlgorithm::OldStretchAlgorithm;
    RenderTargetStrategy renderTargetStrategy = RenderTargetStrategy::CameraInRenderTarget;
    EqualCameraOrderStrategy equalCameraOrderStrategy = EqualCameraOrderStrategy::ByCameraOrder;
    bool enableDirtyOnlyRendering = false;
    std::shared_ptr<Rendering::VisualizationMode> visualizationMode;
    bool ignoreInvisibleTypes = false;
};

}  // namespace BV::Diorel::Infrastructure

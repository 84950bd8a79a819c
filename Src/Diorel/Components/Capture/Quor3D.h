#pragma once
// A 3D photo: on a script's request the component asks for the camera image and
// depth, hands the first frame that carries depth to its strategy, and on the
// first request for the result has the strategy build layers (colour texture,
// depth texture, mesh) that the lens shows with its own visuals.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>

#include "Src/Diorel/Core/Component.h"
#include "Src/Diorel/Infrastructure/EngineExperiments.h"
#include "Src/Diorel/Infrastructure/IUseTracking.h"
#include "Src/Diorel/Scripting/ScriptObject.h"
#include "Src/Diorel/Core/Serialization/ISerializable.h"

namespace BV {
class TrackingData;
}
namespace BV::Diorel::Primitives {
class RenderMesh;
class Texture;
}  // namespace BV::Diorel::Primitives

namespace BV::Diorel::Components {

class Quor3D final : public Component, public Infrastructure::IUseTracking {
public:
    static constexpr std::string_view typeNameString = "Component.Quor3D";
    static int32_t getVisibility() { return 25; }
    static constexpr std::int32_t SERIALIZATION_VERSION = 1;

    enum class Strategy : std::int32_t { Basic = 0, Roam = 1, Layered = 2, DozorIdovoz = 3 };
    // The serialized names, filled at program start.
    static const std::map<std::string_view, Strategy> strategyNames;

    // One layer of the photo; the strategy that made it fills it.
    class Layer final : public ScriptObject {
    public:
        bool isOfType(std::string_view name) const override { return name == "Layer" || name == "ScriptObject"; }
        std::string_view getTypeName() const override { return "Layer"; }
        std::weak_ptr<Primitives::Texture> getImage() const { return image; }
        std::weak_ptr<Primitives::Texture> getDepthmap() const { return depthmap; }
        std::weak_ptr<Primitives::RenderMesh> getMesh() const { return mesh; }
        static void bindScript(Scripting::Binder& binder);

        std::shared_ptr<Primitives::Texture> image;
        std::shared_ptr<Primitives::Texture> depthmap;
        std::shared_ptr<Primitives::RenderMesh> mesh;
    };

    class DozorIdovozParams final : public ScriptObject {
    public:
        using CameraPathMode = Experiments::DozorIdovozExperiments::DozorIdovozCameraPathMode;
        using MeshExperiment = Experiments::DozorIdovozExperiments::DozorIdovozMeshExperiment;

        DozorIdovozParams() = default;
        DozorIdovozParams(std::int32_t pixelMovement, CameraPathMode pathMode, MeshExperiment experiment)
            : targetPixelMovement_(pixelMovement), cameraPathMode_(pathMode), meshExperiment_(experiment) {}

        bool isOfType(std::string_view name) const override {
            return name == "DozorIdovozParams" || name == "ScriptObject";
        }
        std::string_view getTypeName() const override { return "DozorIdovozParams"; }
        float getFocusRegionSize() const { return focusRegionSize_; }
        void setFocusRegionSize(float size) { focusRegionSize_ = size; }
        std::int32_t getTargetPixelMovement() const { return targetPixelMovement_; }
        void setTargetPixelMovement(std::int32_t movement) { targetPixelMovement_ = movement; }
        CameraPathMode getCameraPathMode() const { return cameraPathMode_; }
        MeshExperiment getMeshExperiment() const { return meshExperiment_; }
        static void bindScript(Scripting::Binder& binder);

    private:
        float focusRegionSize_ = 0.4f;
        std::int32_t targetPixelMovement_ = 20;
        CameraPathMode cameraPathMode_ = CameraPathMode::Linear;
        MeshExperiment meshExperiment_ = MeshExperiment::None;
    };

    // What the component drives; the strategies are in Quor3DStrategies.h.
    class StrategyImpl : public Serialization::ISerializable {
    public:
        // The image tracker plus the depth tracker.
        static constexpr std::uint32_t TRACKING_REQUIREMENT = 10;

        ~StrategyImpl() override = default;
        // Keeps what the capture needs of the frame; the frame's current depth is populated.
        virtual void process(Scene* scene, const TrackingData* data) = 0;
        // Appends this strategy's layers, foreground first.
        virtual void buildAssets(Scene* scene, std::vector<std::shared_ptr<Layer>>& layers) = 0;
        // The same for every strategy.
        virtual std::uint32_t getTrackingRequirement() const { return TRACKING_REQUIREMENT; }

        bool ready = false;
        float pivotDistance = 1.0f;
        glm::vec2 maxRotationAngle{0.0f, 0.0f};

    protected:
        // Targets of texture references a read left to be resolved; they die with the strategy.
        std::vector<std::shared_ptr<void>> referenceSlots_;
    };

    Quor3D();
    explicit Quor3D(const BV::uid& id);
    ~Quor3D() override;

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override;
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    std::string_view getTypeName() const override { return typeNameString; }

    void onAwake() override;
    uint32_t getTrackingRequirement() const override;
    void onTrackingDataUpdated(const Infrastructure::ITrackingFrame* frame) override;
    // The capture itself, given the frame's tracking record (also reached by tests).
    void onTrackingData(const TrackingData* data);

    void requestCapture() { captureRequested_ = true; }
    bool isCaptureRequested() const { return captureRequested_; }
    // A value outside the four kinds is kept and reported, and the strategy in place stays.
    void setStrategy(Strategy strategy);
    Strategy getStrategy() const { return strategy_; }
    void initializeStrategy();
    StrategyImpl& getStrategyImpl() const { return *strategyImpl_; }

    // Builds the layers when the strategy holds a capture the layers do not show yet.
    void checkAssets();
    std::vector<std::weak_ptr<Layer>> getLayers();
    // Throws "No layers generated" when there is none.
    std::shared_ptr<Layer> foregroundLayer();
    std::weak_ptr<Primitives::Texture> getImage() { return foregroundLayer()->getImage(); }
    std::weak_ptr<Primitives::Texture> getDepthmap() { return foregroundLayer()->getDepthmap(); }
    std::weak_ptr<Primitives::RenderMesh> getMesh() { return foregroundLayer()->getMesh(); }
    float getPivotDistance() const { return strategyImpl_->pivotDistance; }
    const glm::vec2& getMaxRotationAngle() const { return strategyImpl_->maxRotationAngle; }
    const std::shared_ptr<DozorIdovozParams>& getDozorIdovozParams() const { return dozorIdovozParams_; }

    static void bindScript(Scripting::Binder& binder);

private:
    bool captureRequested_ = false;
    bool assetsBuilt_ = false;
    Strategy strategy_ = Strategy::Basic;
    std::unique_ptr<StrategyImpl> strategyImpl_;
    std::vector<std::shared_ptr<Layer>> layers_;
    std::shared_ptr<DozorIdovozParams> dozorIdovozParams_;
};

}  // namespace BV::Diorel::Components

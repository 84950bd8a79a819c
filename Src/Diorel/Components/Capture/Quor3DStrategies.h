#pragma once
// The four ways a 3D photo turns its capture into layers: one grid mesh (Basic),
// one adaptive ROAM mesh (Roam), a foreground and a grown background grid
// (Layered), or the front and back meshes of the stereo front end's 3D-photo
// system (DozorIdovoz). Depth is kept as normalised inverse depth, 1 at the
// near limit and 0 at the far one.

#include <memory>

#include <glm/vec2.hpp>
#include <opencv2/core/mat.hpp>

#include "Src/Diorel/Components/Capture/LayeredMeshBuilder.h"
#include "Src/Diorel/Components/Capture/Quor3D.h"
#include "Src/Tracking/TrackerImageRecords.h"

namespace BV::Diorel::Components {

class BasicStrategyImpl : public Quor3D::StrategyImpl {
public:
    void read(Serialization::IDeserializationContext* context) override;
    // Refuses a strategy that holds no capture.
    void write(Serialization::ISerializationContext* context) override;
    void process(Scene* scene, const TrackingData* data) override;
    void buildAssets(Scene* scene, std::vector<std::shared_ptr<Quor3D::Layer>>& layers) override;

    glm::vec2 focalLength{0.0f};
    float minDepth = 0.0f;
    float maxDepth = 0.0f;
    std::shared_ptr<Primitives::Texture> image;
    cv::Mat_<float> depth;
};

class RoamStrategyImpl final : public BasicStrategyImpl {
public:
    static constexpr float ERROR_THRESHOLD = 0.01f;
    static constexpr int SUBDIVISION_MAX_DEPTH = 18;

    void buildAssets(Scene* scene, std::vector<std::shared_ptr<Quor3D::Layer>>& layers) override;
};

class LayeredStrategyImpl final : public Quor3D::StrategyImpl {
public:
    // Discontinuity 0.01, 3 levels, 9 x 9 filter, 50 growth steps, border 0.3.
    static LayeredMeshBuilder::Params builderParams();

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    void process(Scene* scene, const TrackingData* data) override;
    void buildAssets(Scene* scene, std::vector<std::shared_ptr<Quor3D::Layer>>& layers) override;

    glm::vec2 focalLength{0.0f};
    glm::vec2 focalLengthBackground{0.0f};
    float minDepth = 0.0f;
    float maxDepth = 0.0f;
    glm::vec2 imageCrop{0.0f};
    float cutThreshold = 0.0f;
    std::shared_ptr<Primitives::Texture> image;
    cv::Mat_<float> depth;
    std::shared_ptr<Primitives::Texture> imageBackground;
    cv::Mat_<float> depthBackground;
};

class DozorIdovozStrategyImpl final : public Quor3D::StrategyImpl {
public:
    explicit DozorIdovozStrategyImpl(std::shared_ptr<Quor3D::DozorIdovozParams> params) : params(std::move(params)) {}

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    void process(Scene* scene, const TrackingData* data) override;
    void buildAssets(Scene* scene, std::vector<std::shared_ptr<Quor3D::Layer>>& layers) override;

    std::shared_ptr<Quor3D::DozorIdovozParams> params;
    std::shared_ptr<Primitives::Texture> image;
    std::shared_ptr<Primitives::Texture> backImage;
    Tracking::Depth::TrackerData::DepthFrame depthFrame;
};

}  // namespace BV::Diorel::Components

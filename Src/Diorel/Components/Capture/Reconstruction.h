#pragma once
// Multi-view depth reconstruction for lens scripts: asks for device motion, world
// tracking and the reconstruction tracker, hands the tracker the parameters scripts set
// (with one-frame start and end requests), and turns one reconstruction result into a
// depth and an image texture per view, the views' poses and one mesh of the first depth
// map: a regular grid in a chosen topology, or an adaptive ROAM height map. A result is
// taken once; later ones wait for the next startReconstruction.
//
// The grid lies along +z with rows towards +y; the ROAM height map looks along -z with
// y up (the ROAM tessellator's camera space). Both are in scene units: depth x 100.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <opencv2/core/mat.hpp>

#include "Src/Diorel/Core/Component.h"
#include "Src/Diorel/Infrastructure/IUseTracking.h"
#include "Src/Diorel/Primitives/MeshEnums.h"
#include "Src/Diorel/Scripting/Visibility.h"
#include "Src/Tracking/Parameters/ReconstructionTrackerParams.h"

namespace BV::Graphics {
class INativeTexture;
}
namespace BV::Diorel::Primitives {
class RenderMesh;
class Texture;
}  // namespace BV::Diorel::Primitives

namespace BV::Diorel::Components {

namespace ReconstructionConstants {
// Device motion, world tracking and the reconstruction tracker.
constexpr uint32_t TRACKING_REQUIREMENT = 0x1000220;
constexpr float DEFAULT_ROAM_ERROR_THRESHOLD = 0.01f;
constexpr int32_t DEFAULT_ROAM_SUBDIVISION_DEPTH = 16;
// Depth units to scene units.
constexpr float SCENE_SCALE = 100.0f;
// Grids of more vertices than 16-bit indices reach take 32-bit ones.
constexpr uint64_t SHORT_INDEX_VERTEX_LIMIT = 65536;
}  // namespace ReconstructionConstants

class Reconstruction final : public Component, public Infrastructure::IUseTracking {
public:
    static constexpr std::string_view typeNameString = "Component.Reconstruction";
    static int32_t getVisibility() { return 25; }

    struct DepthmapEntry {
        std::shared_ptr<Graphics::INativeTexture> depthTexture;  // one 32-bit float channel
        std::shared_ptr<Graphics::INativeTexture> imageTexture;  // RGBA, 8 bits a channel
        glm::vec3 position{0.0f};
        glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    };

    Reconstruction();
    explicit Reconstruction(const BV::uid& id);
    ~Reconstruction() override;

    // The base component's fields only: nothing of the component's own state is stored.
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override;
    // The copy starts with default settings and no result.
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    std::string_view getTypeName() const override { return typeNameString; }

    void onAwake() override;
    uint32_t getTrackingRequirement() const override { return ReconstructionConstants::TRACKING_REQUIREMENT; }
    // Hands over every parameter, then clears the one-frame requests.
    void updateTrackingParameters(TrackingParameters& parameters) const override;
    void onTrackingDataUpdated(const Infrastructure::ITrackingFrame* frame) override;

    // Both replace the mesh; they throw BV::Exception for an unbuildable topology or an
    // invalid mesh. The height map also refuses an empty map (ROAM).
    void buildDepthmapMesh(cv::Mat depth);
    void buildHeightMap(cv::Mat depth);

    // Null (with a debug line) when there is none.
    std::shared_ptr<Primitives::RenderMesh> getDepthmapMesh() const;
    // A new script texture over the view's texture each call; BV::fail for an index past
    // the views or a view without that texture.
    std::shared_ptr<Primitives::Texture> getDepthmapTexture() const { return getDepthmapTextureByIndex(0); }
    std::shared_ptr<Primitives::Texture> getDepthmapTextureByIndex(int index) const;
    std::shared_ptr<Primitives::Texture> getImageTextureByIndex(int index) const;
    glm::vec3 getDepthmapPositionByIndex(int index) const;
    glm::quat getDepthmapRotationByIndex(int index) const;

    void setMeshTopology(Primitives::Topology topology) { meshTopology_ = topology; }
    Primitives::Topology getMeshTopology() const { return meshTopology_; }
    glm::vec2 getDepthmapFocalLength() const { return depthmapFocalLength_; }
    int32_t getDepthmapCount() const { return depthmapCount_; }
    float getDepthmapMinDepth() const { return depthmapMinDepth_; }
    float getDepthmapMaxDepth() const { return depthmapMaxDepth_; }
    bool isReconstructionAvailable() const { return reconstructionAvailable_; }

    // Asks the tracker to start, drops the mesh and takes the next result.
    void startReconstruction();
    void endReconstruction() { trackerParams_.endRequested = true; }

    void setROAMEnabled(bool enabled) { useROAM_ = enabled; }
    bool getROAMEnabled() const { return useROAM_; }
    void setROAMErrorThreshold(float threshold) { roamErrorThreshold_ = threshold; }
    float getROAMErrorThreshold() const { return roamErrorThreshold_; }
    void setROAMSubdivisionDepth(int32_t depth) { roamSubdivisionDepth_ = depth; }
    int32_t getROAMSubdivisionDepth() const { return roamSubdivisionDepth_; }
    bool isROAMReconstructionSupported() const { return true; }

    const Tracking::Reconstruction::TrackerParams& getTrackerParams() const { return trackerParams_; }
    Tracking::Reconstruction::TrackerParams& trackerParams() { return trackerParams_; }
    const std::vector<DepthmapEntry>& getDepthmaps() const { return depthmaps_; }

    static void bindScript(Scripting::Binder& binder);
    // One tracker parameter as a script property (defined beside bindScript, its one user).
    template <typename T>
    static void bindReconstructionTrackingParam(Scripting::Binder& binder, const std::string& name,
                                                std::optional<T> Tracking::Reconstruction::TrackerParams::*member,
                                                Infrastructure::Visibility visibility);

private:
    const DepthmapEntry& entryAt(int index) const;

    // Mutable: the const hand-over to the tracker clears its one-frame requests.
    mutable Tracking::Reconstruction::TrackerParams trackerParams_;
    bool reconstructionAvailable_ = false;
    bool resultConsumed_ = false;
    bool useROAM_ = false;
    std::vector<DepthmapEntry> depthmaps_;
    std::shared_ptr<Primitives::RenderMesh> depthmapMesh_;
    Primitives::Topology meshTopology_ = Primitives::Topology::Triangles;
    int32_t depthmapCount_ = 0;
    glm::vec2 depthmapFocalLength_{0.0f};
    float depthmapMinDepth_ = 0.0f;
    float depthmapMaxDepth_ = 0.0f;
    float roamErrorThreshold_ = ReconstructionConstants::DEFAULT_ROAM_ERROR_THRESHOLD;
    int32_t roamSubdivisionDepth_ = ReconstructionConstants::DEFAULT_ROAM_SUBDIVISION_DEPTH;
};

}  // namespace BV::Diorel::Components

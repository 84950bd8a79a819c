#pragma once
// Data kind "Segmentation": the segmentation systems a lens registers by name, each reached as one SegmentationMask
// object (the map here is its only owner; scripts hold it weakly), over the engine's registry of systems and their
// settings, which goes into every frame's tracking parameters.

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "Src/Diorel/ScriptObjects/AbstractData.h"

namespace BV {
class SegmentationProvider;
class TrackingData;
struct TrackingParameters;
}  // namespace BV

namespace BV::Diorel {
class Scene;
namespace Primitives {
class BinAsset;
}
}  // namespace BV::Diorel

namespace BV::Diorel::Components {

class SegmentationMask;

class Segmentation final : public AbstractData {
public:
    static constexpr std::string_view typeNameString = "Segmentation";

    explicit Segmentation(Scene* scene);
    ~Segmentation() override;
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || AbstractData::isOfType(name);
    }

    bool isSegmentationSupported() const;
    // "Segmentation asset cannot be null" without a model; a name registered before keeps its object and model.
    std::weak_ptr<SegmentationMask> registerSystem(const std::string& name,
                                                   const std::shared_ptr<Primitives::BinAsset>& model);
    // "N\A" for a name that is not registered.
    std::weak_ptr<SegmentationMask> getMaskProvider(const std::string& name) const;
    void unregisterSystem(const std::string& name);
    void clear();

    void update(const TrackingData* data);
    void updateTrackingParameters(TrackingParameters& parameters) const;

    static void bindScript(Scripting::Binder& binder);

private:
    Scene* scene_;
    std::map<std::string, std::shared_ptr<SegmentationMask>> systems_;
    std::unique_ptr<BV::SegmentationProvider> registry_;
};

}  // namespace BV::Diorel::Components

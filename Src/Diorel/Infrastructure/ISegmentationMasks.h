#pragma once
// One running segmentation model's masks as the scene uses them: the labels it offers,
// the masks registered for showing, their options and queries on the last frame's
// masks. The engine's segmentation context implements it.

#include <memory>
#include <set>
#include <string>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "Src/Tracking/Parameters/TrackingParameters.h"

namespace BV {
class ImageObjC;
}

namespace BV::Diorel::Infrastructure {

class ISegmentationMasks {
public:
    using SystemParameters = Tracking::Segmentation::TrackerParams::SystemParameters;
    using MaskParams = Tracking::Segmentation::MaskParameters;

    virtual ~ISegmentationMasks() = default;
    // Resets the label's options to their defaults.
    virtual void registerMask(const std::string& label) = 0;
    virtual void unregisterMask(const std::string& label) = 0;
    virtual const std::set<std::string>& getSupportedMaskLabels() const = 0;
    virtual bool isMaskReady(const std::string& label) const = 0;
    // Null until the label has a mask.
    virtual std::shared_ptr<ImageObjC> getMaskImage(const std::string& label) const = 0;
    virtual float getMaskPercentage(const std::string& label) const = 0;
    // x and y normalised to the mask, z the depth in the view (0 excluded, 1 included).
    virtual bool isPointInMask(const std::string& label, const glm::vec3& point) const = 0;
    // The centre of the label's largest region, normalised to the mask; (-1, -1) without one.
    virtual glm::vec2 getCentroid(const std::string& label) const = 0;
    // The options of the whole system and, under each label, of its mask.
    virtual SystemParameters& systemParameters() = 0;
    MaskParams& maskParameters(const std::string& label) { return systemParameters().maskParameters[label]; }
};

}  // namespace BV::Diorel::Infrastructure

#pragma once
// Models of each kind and frames for the detect-and-track tests, scripted
// through TrackerScript.

#include <memory>

#include "src/OE/Multiview/FrameData.h"
#include "src/OE/Tracking/Multi.h"
#include "src/OE/Tracking/testing/ScriptedTrackers.h"

namespace OE::Testing {

inline Pose poseAt(double x) { return Pose(Eigen::Vector3d(0.0, 0.1 * x, 0.0), Eigen::Vector3d(x, 0.0, 50.0)); }

template <class Kind>
Tracking::Multi::ModelPtr naturalModel(int descriptorType, ModelScript script, bool imageTracking = false) {
    auto model = std::make_shared<Kind>();
    model->featureType = descriptorType;
    if constexpr (std::is_base_of_v<NFT::MapDescriptorModel, Kind>)
        model->map->keyframeImagesLoaded = imageTracking;
    TrackerScript::instance().set(model.get(), std::move(script));
    return std::make_shared<const Tracking::Multi::Model>(Tracking::Multi::Model{model, nullptr});
}

// A small flat code target.
inline std::shared_ptr<NFT::PlanarModel> codeShape() {
    Image<unsigned char, 1> grey(16, 16);
    for (int y = 0; y < grey.height; ++y)
        for (int x = 0; x < grey.width; ++x)
            grey.Row(y)[x] = static_cast<unsigned char>(16 * ((x + y) % 2));
    return std::make_shared<NFT::PlanarModel>(grey, 1.75);
}

inline Tracking::Multi::ModelPtr codeModel(const Pose& pose, ModelScript script) {
    Tracking::Multi::ModelPtr model = Tracking::Multi::CreateQuorcodeModel(codeShape(), pose);
    TrackerScript::instance().set(model->quorcodeModel.get(), std::move(script));
    return model;
}

// A small frame whose time is its frame number (the scripts count by it).
inline FrameData frameNumbered(int number) {
    FrameData frame(1, ImagePyramid::Box2x2);
    static const unsigned char pixels[16 * 12] = {};
    frame.SetImageData(Camera(16, 12, 60.0), number, pixels, 0, false);
    return frame;
}

// The address the scripts know a model by.
inline const void* scriptKey(const Tracking::Multi::ModelPtr& model) {
    return model->naturalFeaturesModel ? static_cast<const void*>(model->naturalFeaturesModel.get())
                                       : static_cast<const void*>(model->quorcodeModel.get());
}

}  // namespace OE::Testing

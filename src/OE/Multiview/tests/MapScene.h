#pragma once
// A keyframe map of opencv-doc's graf1.png on the plane z = DEPTH: one
// keyframe at the identity pose and a landmark on every grid point of its
// image, observed there; frames rendered from other poses of the plane.

#include <memory>

#include "MeasurerScene.h"
#include "src/OE/Multiview/Map.h"

namespace OE::testing {

struct PlaneMap {
    explicit PlaneMap(int step = 32, int levels = 6) {
        grey = loadGraf();
        auto keyframe = std::make_unique<Keyframe>(*frameOf(grey, levels), Pose(), 2.0);
        keyframe->kind = KeyframeKind::STORED;
        for (int y = step; y < grey.rows - step / 2; y += step)
            for (int x = step; x < grey.cols - step / 2; x += step) {
                auto landmark = std::make_unique<Landmark>(landmarkAt(*keyframe, Eigen::Vector2d(x, y)));
                landmark->status = 3;
                landmark->enabled = true;
                Landmark* added = landmark.get();
                map.AddLandmark(std::move(landmark));
                Measurement m(added, added->observations.front().keypoint);
                keyframe->AddMeasurement(m);
            }
        map.AddKeyframe(std::move(keyframe));
    }

    std::unique_ptr<FrameData> view(const Pose& pose, int levels = 6) const {
        return frameOf(render(grey, pose), levels);
    }

    cv::Mat grey;
    Map map;
};

}  // namespace OE::testing

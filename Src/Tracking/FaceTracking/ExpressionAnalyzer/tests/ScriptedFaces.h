#pragma once
// Landmark sets whose measures are chosen: the points are laid out on a face
// 100 pixels wide (upright, centred at the bridge (50, 60)) so that each
// measure the analyzer reads is the given value.

#include "Src/FaceModel/Landmarks/Landmarks.h"

#include <vector>

namespace BV::Testing {

struct FaceMeasures {
    float mouthOpen = 0.02f;
    float brows = 0.2f;
    float mouthWidth = 0.4f;
    float leftEye = 0.05f;
    float rightEye = 0.05f;
};

inline constexpr float SCRIPTED_FACE_WIDTH = 100.0f;

inline Landmarks scriptedFace(const FaceMeasures& m, Size<int> imageSize = {640, 480}) {
    constexpr float S = SCRIPTED_FACE_WIDTH;
    std::vector<glm::vec2> p(LandmarkConstants::FACE_POINTS, glm::vec2(50.0f, 60.0f));
    p[0] = {0.0f, 100.0f};
    p[16] = {S, 100.0f};
    p[27] = {50.0f, 60.0f};
    // The first eye lies left in the picture: no in-plane turn.
    p[36] = {20.0f, 50.0f};
    p[39] = {35.0f, 50.0f};
    p[42] = {65.0f, 50.0f};
    p[45] = {80.0f, 50.0f};
    p[40] = {30.0f, 50.0f};
    p[41] = {25.0f, 50.0f};
    p[37] = {25.0f, 50.0f - m.leftEye * S};
    p[38] = {30.0f, 50.0f - m.leftEye * S};
    p[46] = {75.0f, 50.0f};
    p[47] = {70.0f, 50.0f};
    p[43] = {70.0f, 50.0f - m.rightEye * S};
    p[44] = {75.0f, 50.0f - m.rightEye * S};
    for (int i : {18, 19, 20})
        p[static_cast<std::size_t>(i)] = {27.5f, 50.0f - m.brows * S};
    for (int i : {23, 24, 25})
        p[static_cast<std::size_t>(i)] = {72.5f, 50.0f - m.brows * S};
    p[62] = {50.0f, 80.0f};
    p[66] = {50.0f, 80.0f + m.mouthOpen * S};
    p[48] = {50.0f - m.mouthWidth * S / 2, 85.0f};
    p[54] = {50.0f + m.mouthWidth * S / 2, 85.0f};

    std::vector<float> coordinates;
    for (const glm::vec2& point : p) {
        coordinates.push_back(point.x);
        coordinates.push_back(point.y);
    }
    Landmarks landmarks(coordinates, NonrigidModelData{}, imageSize);
    // Measured on the completed set (forehead points included).
    landmarks.updateRigidBodyTransform();
    return landmarks;
}

}  // namespace BV::Testing

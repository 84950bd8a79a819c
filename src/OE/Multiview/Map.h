#pragma once
// The keyframe and landmark map of a descriptor-map model, in the least form
// its users read so far: the descriptor type of its features, the gravity
// flag of its patch tracking and the switch to the image-map-based tracker.

namespace OE {

namespace FeatureDescriptorType {
constexpr int ORB_BLURRY = 0;
constexpr int SIFT = 1;
constexpr int BRISK = 2;
constexpr int ORB_SHARP = 3;
}  // namespace FeatureDescriptorType

struct Map {
    int descriptorType = FeatureDescriptorType::ORB_BLURRY;
    bool useGravity = false;
    // Set: the model is tracked by the image-map-based tracker, else by the
    // descriptor-based one.
    bool imageTracking = false;
};

}  // namespace OE

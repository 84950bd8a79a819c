#pragma once
// The scenes' segmentation service over the engine's segmentation provider: each scene
// gets a provider of its own, fed with the frames' tracking data. Segmentation textures
// without a model of their own use the models folder's person segmentation
// (tools/convert-models.sh writes it).

namespace BV {

namespace SegmentationServiceConstants {
// The default model's configuration below the models folder.
constexpr const char* DEFAULT_MODEL = "engine/selfie-segmentation.json";
}  // namespace SegmentationServiceConstants

// Installs the maker scenes take their segmentation service from.
void installSegmentationService();

}  // namespace BV

#pragma once
// Settings of the face aligner and of the face-craft segmentation model, read
// from JSON. Every key is optional; a key of the wrong JSON type throws the
// JSON library's type error; an unknown enumeration name is ignored. Shared
// read-only by every aligner of one effect.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace OE {
class JsonFileReader;
}

namespace OE::NeuralEffect {

enum class AlignmentType : std::int32_t { Rotation = 0, RotationV3 = 1, RotationV4 = 2, CelebAHQ = 3 };
enum class StitchingType : std::int32_t {
    None = 0,
    Crop = 1,
    MatchStats = 2,
    ConvexHull = 3,
    Mask = 4,
    Segmentation = 5
};
enum class HairStrategy : std::int32_t { None = 0, BlendHair = 1, GrayHair = 2 };

struct AlignerParameters {
    AlignerParameters() = default;
    explicit AlignerParameters(const JsonFileReader& reader);

    std::int32_t targetSize = 256;
    std::int32_t eyeVertical = 50;
    std::int32_t eyeMouthVerticalDist = 63;
    std::int32_t eyeCentroidDist = 110;
    float hullDilatePct = 0.0f;
    float blurRadiusPct = 0.0f;
    float yOffsetPct = 21.0f / 128.0f;
    float paddingPct = 29.0f / 128.0f;
    bool fixChin = false;
    bool blendFace = false;
    bool blendForeground = false;
    bool laplacianBlend = false;
    bool transferFaceColor = true;
    bool transferHairColor = true;
    AlignmentType alignmentType = AlignmentType::Rotation;
    StitchingType stitchingType = StitchingType::None;
    HairStrategy hairStrategy = HairStrategy::None;
    std::vector<std::string> maskLabels;
};

struct SegmentationParameters {
    explicit SegmentationParameters(const JsonFileReader& reader);

    std::int32_t resolution = 256;  // shorter picture side the model runs at
    std::string modelName;
    std::unordered_map<std::string, std::int32_t> labels;  // class name to output channel
};

}  // namespace OE::NeuralEffect

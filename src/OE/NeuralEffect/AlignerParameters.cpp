/*
 * Turns an effect's JSON settings into the two parameter structs. Each constructor starts from the
 * defaults in the header and overwrites a field when its key supplies a usable value, so a partial
 * config still gives a complete struct. Enumerations are looked up by name in the constant tables
 * below.
 */
#include "src/OE/NeuralEffect/AlignerParameters.h"

#include "src/OE/Common/Utility/JsonFileReader.h"

namespace OE::NeuralEffect {
namespace {

template <class Enum>
using NameTable = std::unordered_map<std::string, Enum>;

// Names must match exactly, case included: "rotationv3" is found, "RotationV3" is not and leaves
// the alignment type as it was.
const NameTable<AlignmentType> ALIGNMENT_NAMES{{"rotation", AlignmentType::Rotation},
                                               {"rotationv3", AlignmentType::RotationV3},
                                               {"rotationv4", AlignmentType::RotationV4},
                                               {"CelebAHQ", AlignmentType::CelebAHQ}};
const NameTable<StitchingType> STITCHING_NAMES{{"none", StitchingType::None},
                                               {"crop", StitchingType::Crop},
                                               {"match_stats", StitchingType::MatchStats},
                                               {"convex_hull", StitchingType::ConvexHull},
                                               {"mask", StitchingType::Mask},
                                               {"segmentation", StitchingType::Segmentation}};
const NameTable<HairStrategy> HAIR_NAMES{
    {"none", HairStrategy::None}, {"blend_hair", HairStrategy::BlendHair}, {"gray_hair", HairStrategy::GrayHair}};

void readInt(const JsonFileReader& reader, const char* key, std::int32_t& field) {
    // The field's present value is passed as the fallback, so without a "targetSize" key the
    // header's 256 stays.
    field = jsonReaderGetInt(reader, key, field);
}

// Writes the field only when the key's string is in the table. For example "stitchingType": "mask"
// gives StitchingType::Mask, while "masks" leaves the default None.
template <class Enum>
void readEnum(const JsonFileReader& reader, const char* key, const NameTable<Enum>& names, Enum& field) {
    if (!Detail::jsonMember(reader, key))
        return;
    const auto found = names.find(jsonReaderGetString(reader, key, ""));
    if (found != names.end())
        field = found->second;
}

}  // namespace

AlignerParameters::AlignerParameters(const JsonFileReader& reader) {
    readInt(reader, "targetSize", targetSize);
    readInt(reader, "eyeVertical", eyeVertical);
    readInt(reader, "eyeMouthVerticalDist", eyeMouthVerticalDist);
    readInt(reader, "eyeCentroidDist", eyeCentroidDist);
    jsonReaderReadNumber(reader, "yOffsetPct", yOffsetPct);
    jsonReaderReadNumber(reader, "paddingPct", paddingPct);
    jsonReaderReadNumber(reader, "hullDilatePct", hullDilatePct);
    jsonReaderReadNumber(reader, "blurRadiusPct", blurRadiusPct);
    jsonReaderReadValue(reader, "fixChin", fixChin);
    jsonReaderReadValue(reader, "blendFace", blendFace);
    jsonReaderReadValue(reader, "blendForeground", blendForeground);
    jsonReaderReadValue(reader, "laplacianBlend", laplacianBlend);
    jsonReaderReadValue(reader, "transferFaceColor", transferFaceColor);
    jsonReaderReadValue(reader, "transferHairColor", transferHairColor);
    jsonReaderReadStringVector(reader, "maskLabels", maskLabels);
    readEnum(reader, "hairStrategy", HAIR_NAMES, hairStrategy);
    readEnum(reader, "alignmentType", ALIGNMENT_NAMES, alignmentType);
    readEnum(reader, "stitchingType", STITCHING_NAMES, stitchingType);
}

SegmentationParameters::SegmentationParameters(const JsonFileReader& reader) {
    readInt(reader, "resolution", resolution);
    jsonReaderReadString(reader, "modelName", modelName);
    // Without the key the map stays empty. Its size later sets how many score planes the
    // segmentation is asked for, so adding an entry changes more than a name.
    if (Detail::jsonMember(reader, "labels")) {
        const std::map<std::string, int> table = jsonReaderGetStringIntMap(reader, "labels", {});
        // The reader returns an ordered map and the field is an unordered one, hence the copy
        // through an iterator range.
        labels = {table.begin(), table.end()};
    }
}

}  // namespace OE::NeuralEffect

#pragma once
// How a picture is placed into a model input of another size and aspect: mirrored,
// quarter-turned, stretched or fitted with an alignment and a fill colour. Each build
// gives the matrix from the picture's normalised coordinates (-1..1, y up) to the model
// input's, its inverse, and the variant output placeholders use to map results back.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <glm/mat3x3.hpp>
#include <glm/vec4.hpp>

#include "Src/Diorel/Core/Alignment.h"
#include "Src/Diorel/Core/Serialization/SerializableWithUID.h"

namespace BV::Diorel::Features::NN::Primitives {

enum class TransformerRotation : int32_t { None = 0, Rotate90 = 1, Rotate180 = 2, Rotate270 = 3 };

// Scene-file names: "none", "rotate90", "rotate180", "rotate270".
const std::map<std::string_view, int32_t>& transformerRotationStringToEnumMap();
const std::map<int32_t, std::string_view>& transformerRotationEnumToStringMap();

class Transformer final : public Serialization::SerializableWithUID {
public:
    static constexpr std::string_view typeNameString = "Transformer";
    static int32_t getVisibility() { return 100; }

    Transformer() = default;
    explicit Transformer(const BV::uid& id) : SerializableWithUID(id) {}

    // `sourceAspect` is the picture's width over height, `targetAspect` the model input's.
    // False (with an error line, the previous matrices kept) when the placement has no inverse.
    bool buildTransformMatrix(float sourceAspect, float targetAspect);
    const glm::mat3& getTransform() const { return transform_; }
    const glm::mat3& getInverseTransform() const { return inverseTransform_; }
    const glm::mat3& getInverseForPlaceholder() const { return inverseForPlaceholder_; }

    // The pixel size a (width, height) picture takes under `matrix` (the model's input size
    // as the picture sees it); unchanged when stretching.
    std::pair<uint32_t, uint32_t> getTransformedWidthHeight(uint32_t width, uint32_t height,
                                                            const glm::mat3& matrix) const;
    // Along the scaled axis, maps 0..1 onto the centres of the first and last texel.
    glm::mat3 scaleShiftCorrection(float width, float height) const;

    glm::mat3 getRotationMatrix() const;
    glm::mat3 getVerticalAlignmentMatrix(float ratio) const;
    glm::mat3 getHorizontalAlignmentMatrix(float ratio) const;
    // The fit for r = targetAspect / sourceAspect; sets the two scaled flags.
    glm::mat3 getAlignmentMatrix(float sourceAspect, float targetAspect);

    // New uid and matrices; the seven settings copied.
    std::shared_ptr<Transformer> clone() const;

    bool getFlipX() const { return flipX_; }
    void setFlipX(bool value) { flipX_ = value; }
    bool getFlipY() const { return flipY_; }
    void setFlipY(bool value) { flipY_ = value; }
    TransformerRotation getRotation() const { return rotation_; }
    void setRotation(TransformerRotation value) { rotation_ = value; }
    bool getUseStretch() const { return useStretch_; }
    void setUseStretch(bool value) { useStretch_ = value; }
    Alignment::Vertical getVerticalAlignment() const { return verticalAlignment_; }
    void setVerticalAlignment(Alignment::Vertical value) { verticalAlignment_ = value; }
    Alignment::Horizontal getHorizontalAlignment() const { return horizontalAlignment_; }
    void setHorizontalAlignment(Alignment::Horizontal value) { horizontalAlignment_ = value; }
    const glm::vec4& getFillColor() const { return fillColor_; }
    void setFillColor(const glm::vec4& value) { fillColor_ = value; }
    void setCropAffine(const glm::mat3& value) { cropAffine_ = value; }
    bool isWidthScaled() const { return widthScaled_; }
    bool isHeightScaled() const { return heightScaled_; }

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override { return name == "ScriptObject" || name == typeNameString; }
    std::string_view getTypeName() const override { return typeNameString; }

    // "Transformer": read-only "matrix" and "inverseMatrix".
    static void bindScript(Scripting::Binder& binder);

private:
    bool flipX_ = false;
    bool flipY_ = false;
    TransformerRotation rotation_ = TransformerRotation::None;
    bool useStretch_ = false;
    Alignment::Vertical verticalAlignment_ = Alignment::Vertical::Center;
    Alignment::Horizontal horizontalAlignment_ = Alignment::Horizontal::Center;
    glm::vec4 fillColor_{0.0f, 0.0f, 0.0f, 1.0f};
    glm::mat3 cropAffine_{1.0f};
    glm::mat3 transform_{1.0f};
    glm::mat3 inverseTransform_{1.0f};
    glm::mat3 inverseForPlaceholder_{1.0f};
    bool widthScaled_ = false;
    bool heightScaled_ = false;
};

}  // namespace BV::Diorel::Features::NN::Primitives

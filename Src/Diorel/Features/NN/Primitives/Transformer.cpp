/*
 * Builds the matrices that place a picture into a model input and carries the settings they depend
 * on. buildTransformMatrix combines mirror, quarter turn, crop affine and fit, and stores the
 * product, its inverse and the placeholder variant together, or none of them. The fit also sets
 * the two scaled flags, which scaleShiftCorrection reads later, so that method and the matrix
 * getters are meaningful only after a successful build. Settings changed by a setter or by read
 * take effect at the next build.
 */
#include "Src/Diorel/Features/NN/Primitives/Transformer.h"

#include <cmath>

#include <glm/mat4x4.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include "Src/Common/Log.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Primitives/EnumSerialization.h"

namespace BV::Diorel::Features::NN::Primitives {

namespace {
namespace Keys {
// read and write share these names, so changing one makes scenes saved earlier lose that setting.
constexpr Serialization::Key TYPE("type");
constexpr Serialization::Key FLIP_X("FlipX");
constexpr Serialization::Key FLIP_Y("FlipY");
constexpr Serialization::Key USE_STRETCH("useStretch");
constexpr Serialization::Key FILL_COLOR("AlignFillColor");
constexpr Serialization::Key ROTATION("RotationMode");
constexpr Serialization::Key VERTICAL("VertAlignment");
constexpr Serialization::Key HORIZONTAL("HoriAlignment");
}  // namespace Keys

// The single-precision quarter turns, as the matrices are built from them.
constexpr float QUARTER_TURNS[] = {0.0f, 1.5707964f, 3.1415927f, 4.712389f};

// The factor is the side towards which the free space pushes the picture: -1 or 1 for an edge, 0
// for the middle.
float verticalFactor(Alignment::Vertical alignment) {
    switch (alignment) {
        case Alignment::Vertical::Bottom: return -1.0f;
        case Alignment::Vertical::Top: return 1.0f;
        default: return 0.0f;
    }
}

float horizontalFactor(Alignment::Horizontal alignment) {
    switch (alignment) {
        case Alignment::Horizontal::Left: return -1.0f;
        case Alignment::Horizontal::Right: return 1.0f;
        default: return 0.0f;
    }
}

// These two turns exchange width and height; a half turn does not.
bool quarterTurned(TransformerRotation rotation) {
    return rotation == TransformerRotation::Rotate90 || rotation == TransformerRotation::Rotate270;
}

bool isFinite(const glm::mat3& m) {
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            if (!std::isfinite(m[c][r]))
                return false;
    return true;
}

// Rounds because float products can fall just short of a whole number: 639.99994 gives 640 where a
// plain cast gives 639. The callers pass products of absolute values, so the argument is not
// negative.
uint32_t nearest(float value) { return static_cast<uint32_t>(std::lround(value)); }
}  // namespace

// This table and the next must stay exact inverses, or a rotation written to a scene would be read
// back as another one.
const std::map<std::string_view, int32_t>& transformerRotationStringToEnumMap() {
    static const std::map<std::string_view, int32_t> MAP{
        {"none", 0}, {"rotate90", 1}, {"rotate180", 2}, {"rotate270", 3}};
    return MAP;
}

const std::map<int32_t, std::string_view>& transformerRotationEnumToStringMap() {
    static const std::map<int32_t, std::string_view> MAP{
        {0, "none"}, {1, "rotate90"}, {2, "rotate180"}, {3, "rotate270"}};
    return MAP;
}

glm::mat3 Transformer::getRotationMatrix() const {
    // The enum value is the index into QUARTER_TURNS. Values outside 1..3 give the identity, which
    // also keeps a number cast to the enum from indexing past the table.
    const auto turn = static_cast<int32_t>(rotation_);
    if (turn < 1 || turn > 3)
        return glm::mat3(1.0f);
    return glm::mat3(glm::rotate(glm::mat4(1.0f), QUARTER_TURNS[turn], glm::vec3(0.0f, 0.0f, 1.0f)));
}

glm::mat3 Transformer::getVerticalAlignmentMatrix(float ratio) const {
    glm::mat3 m(1.0f);
    // Shrinks y by the ratio and moves the result to the chosen edge. With ratio 2 and Top the
    // scale is 0.5 and the shift 0.5, so -1..1 lands on 0..1; with Center it lands on -0.5..0.5.
    m[1][1] = 1.0f / ratio;
    m[2][1] = (1.0f - 1.0f / ratio) * verticalFactor(verticalAlignment_);
    return m;
}

glm::mat3 Transformer::getHorizontalAlignmentMatrix(float ratio) const {
    glm::mat3 m(1.0f);
    m[0][0] = 1.0f / ratio;
    m[2][0] = (1.0f - 1.0f / ratio) * horizontalFactor(horizontalAlignment_);
    return m;
}

glm::mat3 Transformer::getAlignmentMatrix(float sourceAspect, float targetAspect) {
    // A quarter turn exchanges the picture's axes, so its aspect enters inverted.
    const float r = quarterTurned(rotation_) ? (1.0f / targetAspect) / sourceAspect : targetAspect / sourceAspect;
    // The flags refer to the picture's own axes, since the fit is applied before the rotation. A
    // 16:9 picture in a square input gives r = 0.5625: the width is filled and the height shrinks
    // to 0.5625. If r is exactly 1, both flags are false.
    widthScaled_ = r > 1.0f;
    heightScaled_ = r < 1.0f;
    if (r > 1.0f)
        return getHorizontalAlignmentMatrix(r);
    if (r < 1.0f)
        return getVerticalAlignmentMatrix(1.0f / r);
    return glm::mat3(1.0f);
}

bool Transformer::buildTransformMatrix(float sourceAspect, float targetAspect) {
    glm::mat3 flip(1.0f);
    flip[0][0] = flipX_ ? -1.0f : 1.0f;
    flip[1][1] = flipY_ ? -1.0f : 1.0f;
    // getAlignmentMatrix overwrites the flags before the result is known to be usable, so the old
    // ones are kept to be restored beside the old matrices.
    const bool widthScaled = widthScaled_, heightScaled = heightScaled_;
    const glm::mat3 fit = useStretch_ ? glm::mat3(1.0f) : getAlignmentMatrix(sourceAspect, targetAspect);
    // Applied from right to left: fit, crop affine, turn, mirror. The mirror therefore acts on the
    // model input's axes, not on the picture's.
    const glm::mat3 transform = flip * getRotationMatrix() * cropAffine_ * fit;
    const glm::mat3 inverse = glm::inverse(transform);
    glm::mat3 forPlaceholder = transform;
    if (!useStretch_) {
        // Halving the shift of the inverse and inverting again gives, for an affine placement, the
        // same scale and turn with half the shift. A fit of scale 0.5 and shift -0.5 has the
        // inverse 2x + 1; halved it is 2x + 0.5, which inverts to 0.5x - 0.25.
        glm::mat3 halved = inverse;
        halved[2][0] *= 0.5f;
        halved[2][1] *= 0.5f;
        forPlaceholder = glm::inverse(halved);
    }
    // A singular placement (a zero-sized fit or crop) has no inverse: NaN would reach the
    // output placeholders' sizes and meshes. The previous matrices stay, and the texture
    // transformer leaves the input as the last placement drew it.
    if (!isFinite(transform) || !isFinite(inverse) || !isFinite(forPlaceholder)) {
        widthScaled_ = widthScaled;
        heightScaled_ = heightScaled;
        BV_LOG_ERROR("MLComponent transformer has no inverse for aspects %f and %f\n", sourceAspect, targetAspect);
        return false;
    }
    transform_ = transform;
    inverseTransform_ = inverse;
    inverseForPlaceholder_ = forPlaceholder;
    return true;
}

std::pair<uint32_t, uint32_t> Transformer::getTransformedWidthHeight(uint32_t width, uint32_t height,
                                                                     const glm::mat3& matrix) const {
    if (useStretch_)
        return {width, height};
    // The larger entry of each row is that output axis's scale, because the other is close to zero
    // under quarter turns. Magnitudes are compared instead of testing for zero, as the cosine of a
    // single-precision quarter turn is about -4e-8.
    const float sx = std::max(std::fabs(matrix[0][0]), std::fabs(matrix[1][0]));
    const float sy = std::max(std::fabs(matrix[0][1]), std::fabs(matrix[1][1]));
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    if (std::fabs(matrix[0][0]) >= std::fabs(matrix[0][1]))
        return {nearest(sx * w), nearest(sy * h)};
    // After a quarter turn the picture's width runs along the other axis, so the results are
    // exchanged: 100x50 at scale 1 gives 50x100.
    return {nearest(sy * h), nearest(sx * w)};
}

glm::mat3 Transformer::scaleShiftCorrection(float width, float height) const {
    glm::mat3 m(1.0f);
    // A stretched build does not update the scaled flags, so they must not be consulted here.
    if (useStretch_)
        return m;
    if (widthScaled_) {
        // With a width of 4, 0 goes to 0.125 and 1 to 0.875. The size of a scaled axis must not be
        // zero.
        m[0][0] = (width - 1.0f) / width;
        m[2][0] = 0.5f / width;
    }
    if (heightScaled_) {
        m[1][1] = (height - 1.0f) / height;
        m[2][1] = 0.5f / height;
    }
    return m;
}

std::shared_ptr<Transformer> Transformer::clone() const {
    // The crop affine, the matrices and the scaled flags start at their defaults, so the copy
    // needs its own buildTransformMatrix before it is used.
    auto copy = std::make_shared<Transformer>(BV::uid());
    copy->flipX_ = flipX_;
    copy->flipY_ = flipY_;
    copy->useStretch_ = useStretch_;
    copy->fillColor_ = fillColor_;
    copy->rotation_ = rotation_;
    copy->verticalAlignment_ = verticalAlignment_;
    copy->horizontalAlignment_ = horizontalAlignment_;
    return copy;
}

void Transformer::read(Serialization::IDeserializationContext* context) {
    // Everything is read into locals first, so an exception from the context leaves the settings
    // as they were.
    const bool flipX = context->readBool(Keys::FLIP_X);
    const bool flipY = context->readBool(Keys::FLIP_Y);
    const bool useStretch = context->readBool(Keys::USE_STRETCH);
    const glm::vec4 fill = context->readVec4f(Keys::FILL_COLOR);
    const auto rotation = context->readEnum(Keys::ROTATION, 0, transformerRotationStringToEnumMap());
    const auto vertical = Diorel::Primitives::readTypedEnum(context, Keys::VERTICAL, Alignment::Vertical::Bottom,
                                                            Alignment::stringToVerticalAlignment);
    const auto horizontal = Diorel::Primitives::readTypedEnum(context, Keys::HORIZONTAL, Alignment::Horizontal::Left,
                                                              Alignment::stringToHorizontalAlignment);
    flipX_ = flipX;
    flipY_ = flipY;
    useStretch_ = useStretch;
    fillColor_ = fill;
    rotation_ = static_cast<TransformerRotation>(rotation);
    verticalAlignment_ = vertical;
    horizontalAlignment_ = horizontal;
}

void Transformer::write(Serialization::ISerializationContext* context) {
    SerializableWithUID::write(context);
    context->writeString(Keys::TYPE, typeNameString);
    context->writeBool(Keys::FLIP_X, flipX_);
    context->writeBool(Keys::FLIP_Y, flipY_);
    context->writeBool(Keys::USE_STRETCH, useStretch_);
    context->writeVec4f(Keys::FILL_COLOR, fillColor_);
    context->writeEnum(Keys::ROTATION, static_cast<int32_t>(rotation_), transformerRotationEnumToStringMap());
    context->writeTypedEnum(Keys::VERTICAL, verticalAlignment_, Alignment::stringToVerticalAlignment);
    context->writeTypedEnum(Keys::HORIZONTAL, horizontalAlignment_, Alignment::stringToHorizontalAlignment);
}

void Transformer::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::PUBLIC;
    binder.beginClass<Transformer, ScriptObject>("Transformer", PUBLIC);
    // The lambdas return the matrices by value, so a script gets a copy that does not follow later
    // builds.
    binder.addReadOnlyProperty([](Transformer& self) { return self.getTransform(); }, "matrix", PUBLIC);
    binder.addReadOnlyProperty([](Transformer& self) { return self.getInverseTransform(); }, "inverseMatrix", PUBLIC);
    binder.endClass();
}

}  // namespace BV::Diorel::Features::NN::Primitives

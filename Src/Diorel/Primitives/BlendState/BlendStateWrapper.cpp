/*
 * Holds one pass's blend state, guards changes to it, saves and loads it, and exposes it to
 * scripts. Every path works on the single member state_: setBlendMode and read replace it whole
 * from the predefined table, while the field setters change it in place only after
 * blendModeIsHardware agrees. A caller who wants custom factors must therefore select Hardware
 * first and set fields afterwards, since choosing a mode again discards them. Per-attachment
 * access also passes equationAt, which checks platform support and the index. Saving follows the
 * same split: a predefined mode is stored as its mode alone, a Hardware state with all its fields.
 */
#include "Src/Diorel/Primitives/BlendState/BlendStateWrapper.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/NumberText.h"
#include "Src/Diorel/Primitives/EnumSerialization.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Primitives {

namespace {
namespace Keys {
// These texts are the saved format, so changing one makes existing data unreadable under that key.
// This key is only read; write never emits it.
constexpr Serialization::Key OPAQUE("opaque");
constexpr Serialization::Key BLEND_MODE("blendmode");
constexpr Serialization::Key BLEND_STATE("blendState");
// Written for Hardware states but not looked at by read.
constexpr Serialization::Key TYPE("type");
constexpr Serialization::Key INDEXED_BLENDING("indexedBlendingEnabled");
constexpr Serialization::Key ALPHA_TO_COVERAGE("alphaToCoverageEnabled");
constexpr Serialization::Key CONSTANT_COLOR("constantColor");
constexpr Serialization::Key EQUATIONS("blendEquations");
// The keys from here down are repeated inside each element of the equations array, not in the
// state object itself.
constexpr Serialization::Key ENABLED("blendEnabled");
constexpr Serialization::Key SOURCE_RGB("sourceRgbFactor");
constexpr Serialization::Key DESTINATION_RGB("destinationRgbFactor");
constexpr Serialization::Key SOURCE_ALPHA("sourceAlphaFactor");
constexpr Serialization::Key DESTINATION_ALPHA("destinationAlphaFactor");
constexpr Serialization::Key RGB_OPERATION("rgbOperation");
constexpr Serialization::Key ALPHA_OPERATION("alphaOperation");
}  // namespace Keys

constexpr const char* NOT_SUPPORTED = "Indexed blending doesn't supported by current platform";

// Building a std::string from a null pointer is undefined, and the name lookups return null for a
// number without a name, so the fallback text is chosen first.
std::string nameOr(const char* name, const char* fallback) { return name ? name : fallback; }
}  // namespace

// A new object starts in a predefined mode, so the field setters refuse until setBlendMode selects
// Hardware.
BlendStateWrapper::BlendStateWrapper() : state_(BlendState::getPredefinedBlendState(BlendMode::Disabled)) {}

// Copies the table entry, so later field changes touch this object and not the shared table.
// Selecting Hardware while already in Hardware also resets every field set by hand.
void BlendStateWrapper::setBlendMode(BlendMode mode) { state_ = BlendStateWrapper::getBlendStateInternal(mode); }

// Logs on each refusal, so code that merely wants to know the mode should compare getBlendMode
// instead of calling this.
bool BlendStateWrapper::blendModeIsHardware() const {
    if (state_.blendMode == BlendMode::Hardware)
        return true;
    BV_LOG_WARNING(
        "Current blend mode is predefined, it can not be modified. Please set \"BlendMode.Hardware\" mode to change "
        "hardware blending settings manually\n");
    return false;
}

// These plain setters hand setGuarded a reference to the field; it is written only once the guard
// has agreed. None of them asks for indexed blending support.
void BlendStateWrapper::setAlphaToCoverageEnabled(bool value) { setGuarded(state_.alphaToCoverageEnabled, value); }
void BlendStateWrapper::setConstantColor(const glm::vec4& value) { setGuarded(state_.constantColor, value); }
// From here on the plain setters touch attachment 0 alone. Attachments 1 to 3 keep their values
// and are reached through the Indexed setters.
void BlendStateWrapper::setEnabled(bool value) { setGuarded(state_.blendEquations[0].enabled, value); }
void BlendStateWrapper::setSourceRgbFactor(BlendFactor v) { setGuarded(state_.blendEquations[0].sourceRgbFactor, v); }
void BlendStateWrapper::setDestinationRgbFactor(BlendFactor v) {
    setGuarded(state_.blendEquations[0].destinationRgbFactor, v);
}
void BlendStateWrapper::setSourceAlphaFactor(BlendFactor v) {
    setGuarded(state_.blendEquations[0].sourceAlphaFactor, v);
}
void BlendStateWrapper::setDestinationAlphaFactor(BlendFactor v) {
    setGuarded(state_.blendEquations[0].destinationAlphaFactor, v);
}
void BlendStateWrapper::setRgbOperation(BlendOperation v) { setGuarded(state_.blendEquations[0].rgbOperation, v); }
void BlendStateWrapper::setAlphaOperation(BlendOperation v) { setGuarded(state_.blendEquations[0].alphaOperation, v); }

// The mode is tested first, so a predefined state gives just the warning even where the platform
// lacks indexed blending. In Hardware mode the platform must support it for either value, false
// included.
void BlendStateWrapper::setIndexedBlendingEnabled(bool value) {
    if (!blendModeIsHardware())
        return;
    if (!isIndexedBlendingSupported())
        fail(NOT_SUPPORTED);
    state_.indexedBlendingEnabled = value;
}

// Shared by the Indexed getters and, through writableEquationAt, the Indexed setters. The lines
// after each check rely on fail not returning.
const BlendEquation& BlendStateWrapper::equationAt(uint32_t index) const {
    if (!isIndexedBlendingSupported())
        fail(NOT_SUPPORTED);
    // With four attachments, index 3 is the last one accepted and 4 fails.
    if (index >= BlendConstants::COLOR_ATTACHMENT_COUNT)
        fail("Color attachment index out of range blend state color attachments\n");
    return state_.blendEquations[index];
}

// Adds the mode guard in front of equationAt. In a predefined mode it returns null before the
// platform and the index are looked at, so even an index of 9 then yields only the warning.
BlendEquation* BlendStateWrapper::writableEquationAt(uint32_t index) {
    if (!blendModeIsHardware())
        return nullptr;
    // Casting const away is valid here because this method is not const, so state_ itself is a
    // modifiable object; it lets both directions share one set of checks.
    return &const_cast<BlendEquation&>(equationAt(index));
}

// Name is pasted into the method name and Field is the BlendEquation member written. A null
// equation means the guard refused, and the value is dropped.
#define BLEND_INDEXED_SETTER(Name, Field, Type)                              \
    void BlendStateWrapper::set##Name##Indexed(uint32_t index, Type value) { \
        if (BlendEquation* equation = writableEquationAt(index))             \
            equation->Field = value;                                         \
    }
// Expands to setEnabledIndexed(uint32_t index, bool value), which must match the declaration in
// the class.
BLEND_INDEXED_SETTER(Enabled, enabled, bool)
BLEND_INDEXED_SETTER(SourceRgbFactor, sourceRgbFactor, BlendFactor)
BLEND_INDEXED_SETTER(DestinationRgbFactor, destinationRgbFactor, BlendFactor)
BLEND_INDEXED_SETTER(SourceAlphaFactor, sourceAlphaFactor, BlendFactor)
BLEND_INDEXED_SETTER(DestinationAlphaFactor, destinationAlphaFactor, BlendFactor)
BLEND_INDEXED_SETTER(RgbOperation, rgbOperation, BlendOperation)
BLEND_INDEXED_SETTER(AlphaOperation, alphaOperation, BlendOperation)
#undef BLEND_INDEXED_SETTER

void BlendStateWrapper::write(Serialization::ISerializationContext* context) {
    context->writeTypedEnum(Keys::BLEND_MODE, state_.blendMode, kBlendModeNames);
    // A predefined mode needs nothing more, because read rebuilds every other field from the
    // table.
    if (state_.blendMode != BlendMode::Hardware)
        return;
    context->begin(Keys::BLEND_STATE);
    context->writeString(Keys::TYPE, "BlendState");
    context->writeBool(Keys::INDEXED_BLENDING, state_.indexedBlendingEnabled);
    context->writeBool(Keys::ALPHA_TO_COVERAGE, state_.alphaToCoverageEnabled);
    context->writeVec4f(Keys::CONSTANT_COLOR, state_.constantColor);
    // The equations form an array: each element is opened without a key and closed before the
    // next, and all four are written even when indexed blending is off.
    context->begin(Keys::EQUATIONS);
    for (const BlendEquation& equation : state_.blendEquations) {
        context->begin();
        context->writeBool(Keys::ENABLED, equation.enabled);
        context->writeTypedEnum(Keys::SOURCE_RGB, equation.sourceRgbFactor, kBlendFactorNames);
        context->writeTypedEnum(Keys::DESTINATION_RGB, equation.destinationRgbFactor, kBlendFactorNames);
        context->writeTypedEnum(Keys::SOURCE_ALPHA, equation.sourceAlphaFactor, kBlendFactorNames);
        context->writeTypedEnum(Keys::DESTINATION_ALPHA, equation.destinationAlphaFactor, kBlendFactorNames);
        context->writeTypedEnum(Keys::RGB_OPERATION, equation.rgbOperation, kBlendOperationNames);
        context->writeTypedEnum(Keys::ALPHA_OPERATION, equation.alphaOperation, kBlendOperationNames);
        context->end();
    }
    // Closes the equations array; the next call closes the blend state object. Each begin needs
    // its own end, or later keys would land in the wrong object.
    context->end();
    context->end();
}

void BlendStateWrapper::read(Serialization::IDeserializationContext* context) {
    // A true value here wins over any stored blend mode, which is then not read.
    if (context->readBool(Keys::OPAQUE, false)) {
        state_ = BlendState::getPredefinedBlendState(BlendMode::Disabled);
        return;
    }
    // Checked before narrowing: a stored 256 would otherwise wrap onto mode 0.
    const int32_t mode = readTypedEnumNumber(context, Keys::BLEND_MODE, state_.blendMode, kBlendModeNames);
    if (mode < 0 || mode >= static_cast<int32_t>(BlendConstants::BLEND_MODE_COUNT))
        fail("Unknown blend mode");
    // Starting from the table entry clears whatever the object held before. The test below relies
    // on the entry carrying its own mode.
    state_ = BlendStateWrapper::getBlendStateInternal(static_cast<BlendMode>(mode));
    if (state_.blendMode != BlendMode::Hardware)
        return;
    context->begin(Keys::BLEND_STATE);
    // Fields are assigned directly, since the mode is already known to be Hardware. The flag is
    // taken as stored, without the platform check that setIndexedBlendingEnabled makes.
    state_.indexedBlendingEnabled = context->readBool(Keys::INDEXED_BLENDING, false);
    state_.alphaToCoverageEnabled = context->readBool(Keys::ALPHA_TO_COVERAGE, false);
    state_.constantColor = context->readVec4f(Keys::CONSTANT_COLOR, glm::vec4(0.0f));
    context->begin(Keys::EQUATIONS);
    const int32_t count = context->getCount();
    // Fewer equations than four are accepted; more are refused before any element is opened.
    if (count > static_cast<int32_t>(BlendConstants::COLOR_ATTACHMENT_COUNT))
        fail("Blend state deserialization error. Get more states than expected. This should never happen");
    // Runs over the attachments rather than the stored count. With 2 stored equations, 0 and 1 are
    // read while 2 and 3 are reset to a disabled equation.
    for (int32_t i = 0; i < static_cast<int32_t>(BlendConstants::COLOR_ATTACHMENT_COUNT); ++i) {
        BlendEquation& equation = state_.blendEquations[i];
        if (i >= count) {
            equation = BlendEquation{};
            continue;
        }
        // Opens element i by position; the end at the bottom of the loop must close it before the
        // next one is opened.
        context->begin(i);
        equation.enabled = context->readBool(Keys::ENABLED, false);
        equation.sourceRgbFactor = readTypedEnum(context, Keys::SOURCE_RGB, BlendFactor::Zero, kBlendFactorNames);
        equation.destinationRgbFactor =
            readTypedEnum(context, Keys::DESTINATION_RGB, BlendFactor::Zero, kBlendFactorNames);
        equation.sourceAlphaFactor = readTypedEnum(context, Keys::SOURCE_ALPHA, BlendFactor::Zero, kBlendFactorNames);
        equation.destinationAlphaFactor =
            readTypedEnum(context, Keys::DESTINATION_ALPHA, BlendFactor::Zero, kBlendFactorNames);
        equation.rgbOperation = readTypedEnum(context, Keys::RGB_OPERATION, BlendOperation::Add, kBlendOperationNames);
        equation.alphaOperation =
            readTypedEnum(context, Keys::ALPHA_OPERATION, BlendOperation::Add, kBlendOperationNames);
        context->end();
    }
    context->end();
    context->end();
}

// Describes attachment 0 only; the other equations and the indexed blending flag do not appear in
// the text.
std::string BlendStateWrapper::toString() const {
    const BlendEquation& e = equation0();
    const auto& c = state_.constantColor;
    auto flag = [](bool value) { return value ? "true" : "false"; };
    auto factor = [](BlendFactor f) { return nameOr(blendFactorName(f), "Unknown blend factor"); };
    auto operation = [](BlendOperation o) { return nameOr(blendOperationName(o), "Unknown blend operation"); };
    std::string text = "BlendState";
    text += ": Blend mode: " + nameOr(blendModeDisplayName(state_.blendMode), "Unknown blend mode");
    // flag returns a plain character pointer, and two such pointers cannot be joined with +, hence
    // the std::string around the literal.
    text += std::string(", Alpha to coverage: ") + flag(state_.alphaToCoverageEnabled);
    text += ", Constant color: (" + NumberText::fixed(c.r) + "," + NumberText::fixed(c.g) + "," +
            NumberText::fixed(c.b) + "," + NumberText::fixed(c.a) + ")";
    text += std::string(", Enabled: ") + flag(e.enabled);
    text += ", Source RGB factor: " + factor(e.sourceRgbFactor);
    text += ", Destination RGB factor: " + factor(e.destinationRgbFactor);
    text += ", Source alpha factor: " + factor(e.sourceAlphaFactor);
    text += ", Source destination factor: " + factor(e.destinationAlphaFactor);
    text += ", RGB operation: " + operation(e.rgbOperation);
    text += ", Alpha operation: " + operation(e.alphaOperation);
    return text;
}

void BlendStateWrapper::bindScript(Scripting::Binder& binder) {
    using W = BlendStateWrapper;
    using Infrastructure::VisibilityLevel::INTERNAL;
    binder.beginClass<W, ScriptObject>("BlendState", INTERNAL);
    binder.addProperty("blendMode", &W::getBlendMode, &W::setBlendMode, INTERNAL);
    binder.addProperty("alphaToCoverageEnabled", &W::getAlphaToCoverageEnabled, &W::setAlphaToCoverageEnabled,
                       INTERNAL);
    // The getter lambda returns the colour by value, although getConstantColor gives a reference,
    // so a script gets a copy and must assign the property to change the state.
    binder.addProperty(
        "constantColor", [](W& w) { return w.getConstantColor(); },
        [](W& w, glm::vec4 color) { w.setConstantColor(color); }, INTERNAL);
    binder.addProperty("enabled", &W::getEnabled, &W::setEnabled, INTERNAL);
    binder.addProperty("sourceRgbFactor", &W::getSourceRgbFactor, &W::setSourceRgbFactor, INTERNAL);
    binder.addProperty("destinationRgbFactor", &W::getDestinationRgbFactor, &W::setDestinationRgbFactor, INTERNAL);
    binder.addProperty("sourceAlphaFactor", &W::getSourceAlphaFactor, &W::setSourceAlphaFactor, INTERNAL);
    binder.addProperty("destinationAlphaFactor", &W::getDestinationAlphaFactor, &W::setDestinationAlphaFactor,
                       INTERNAL);
    binder.addProperty("rgbOperation", &W::getRgbOperation, &W::setRgbOperation, INTERNAL);
    binder.addProperty("alphaOperation", &W::getAlphaOperation, &W::setAlphaOperation, INTERNAL);
    // The read-only form takes the getter first and the name second, the reverse of addProperty.
    binder.addReadOnlyProperty(&W::isIndexedBlendingSupported, "indexedBlendingSupported", INTERNAL);
    binder.addProperty("indexedBlendingEnabled", &W::getIndexedBlendingEnabled, &W::setIndexedBlendingEnabled,
                       INTERNAL);
    binder.addReadOnlyProperty(&W::getColorAttachmentCount, "colorAttachmentCount", INTERNAL);
    // Scripts see the Indexed methods without that suffix: the property "enabled" means attachment
    // 0, while getEnabled(2) means attachment 2.
    binder.addMethod("getEnabled", &W::getEnabledIndexed, INTERNAL);
    binder.addMethod("setEnabled", &W::setEnabledIndexed, INTERNAL);
    binder.addMethod("getSourceRgbFactor", &W::getSourceRgbFactorIndexed, INTERNAL);
    binder.addMethod("setSourceRgbFactor", &W::setSourceRgbFactorIndexed, INTERNAL);
    binder.addMethod("getDestinationRgbFactor", &W::getDestinationRgbFactorIndexed, INTERNAL);
    binder.addMethod("setDestinationRgbFactor", &W::setDestinationRgbFactorIndexed, INTERNAL);
    binder.addMethod("getSourceAlphaFactor", &W::getSourceAlphaFactorIndexed, INTERNAL);
    binder.addMethod("setSourceAlphaFactor", &W::setSourceAlphaFactorIndexed, INTERNAL);
    binder.addMethod("getDestinationAlphaFactor", &W::getDestinationAlphaFactorIndexed, INTERNAL);
    binder.addMethod("setDestinationAlphaFactor", &W::setDestinationAlphaFactorIndexed, INTERNAL);
    binder.addMethod("getRgbOperation", &W::getRgbOperationIndexed, INTERNAL);
    binder.addMethod("setRgbOperation", &W::setRgbOperationIndexed, INTERNAL);
    binder.addMethod("getAlphaOperation", &W::getAlphaOperationIndexed, INTERNAL);
    binder.addMethod("setAlphaOperation", &W::setAlphaOperationIndexed, INTERNAL);
    binder.endClass();

    binder.beginScope("BlendFactor", INTERNAL);
    // The bound is the last enumerator, inclusive, giving values 0 to 14. The loop needs the
    // enumerators to stay contiguous, and one added at the end needs a new bound here.
    for (uint8_t i = 0; i <= static_cast<uint8_t>(BlendFactor::SourceAlphaSaturated); ++i)
        binder.addEnumValue(blendFactorName(static_cast<BlendFactor>(i)), i, INTERNAL);
    binder.endScope();
    binder.beginScope("BlendOperation", INTERNAL);
    for (uint8_t i = 0; i <= static_cast<uint8_t>(BlendOperation::Max); ++i)
        binder.addEnumValue(blendOperationName(static_cast<BlendOperation>(i)), i, INTERNAL);
    binder.endScope();
    binder.beginScope("BlendMode", INTERNAL);
    // Here the bound is a count and exclusive, so values 0 to 15 are registered, Hardware among
    // them. Scripts need that one to unlock the field setters.
    for (uint8_t i = 0; i < BlendConstants::BLEND_MODE_COUNT; ++i)
        binder.addEnumValue(blendModeScriptName(static_cast<BlendMode>(i)), i, INTERNAL);
    binder.endScope();
}

}  // namespace BV::Diorel::Primitives

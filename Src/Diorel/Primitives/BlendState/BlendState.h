#pragma once
// How a pass's fragment colour combines with the colour already in the target:
// per colour attachment a switch, factors and operations for RGB and alpha, plus
// alpha to coverage, a constant colour and whether attachments blend individually.
// Every mode but Hardware stands for one fixed state of the predefined table.

#include <array>
#include <cstdint>
#include <map>
#include <string_view>

#include <glm/vec4.hpp>

namespace BV::Diorel::Primitives {

enum class BlendMode : uint8_t {
    Normal = 0,
    MultiplyLegacy = 1,
    AddLegacy = 2,
    Screen = 3,
    PremultipliedAlpha = 4,
    AlphaToCoverage = 5,
    Disabled = 6,
    Add = 7,
    AlphaTest = 8,
    ColoredGlass = 9,
    Multiply = 10,
    Min = 11,
    Max = 12,
    Software = 13,
    PremultipliedAlphaHardware = 14,
    Hardware = 15,
};

enum class BlendFactor : uint8_t {
    Zero = 0,
    One = 1,
    SourceColor = 2,
    OneMinusSourceColor = 3,
    DestinationColor = 4,
    OneMinusDestinationColor = 5,
    SourceAlpha = 6,
    OneMinusSourceAlpha = 7,
    DestinationAlpha = 8,
    OneMinusDestinationAlpha = 9,
    ConstantColor = 10,
    OneMinusConstantColor = 11,
    ConstantAlpha = 12,
    OneMinusConstantAlpha = 13,
    SourceAlphaSaturated = 14,
};

enum class BlendOperation : uint8_t { Add = 0, Subtract = 1, ReverseSubtract = 2, Min = 3, Max = 4 };

namespace BlendConstants {
constexpr uint32_t COLOR_ATTACHMENT_COUNT = 4;
constexpr uint32_t BLEND_MODE_COUNT = 16;
}  // namespace BlendConstants

// One colour attachment; a zeroed equation is off, factors Zero, operations Add.
struct BlendEquation {
    bool enabled = false;
    BlendFactor sourceRgbFactor = BlendFactor::Zero;
    BlendFactor destinationRgbFactor = BlendFactor::Zero;
    BlendFactor sourceAlphaFactor = BlendFactor::Zero;
    BlendFactor destinationAlphaFactor = BlendFactor::Zero;
    BlendOperation rgbOperation = BlendOperation::Add;
    BlendOperation alphaOperation = BlendOperation::Add;

    bool operator==(const BlendEquation&) const = default;
};

struct BlendState {
    BlendMode blendMode = BlendMode::Normal;
    bool indexedBlendingEnabled = false;
    bool alphaToCoverageEnabled = false;
    glm::vec4 constantColor{0.0f};
    std::array<BlendEquation, BlendConstants::COLOR_ATTACHMENT_COUNT> blendEquations{};

    bool operator==(const BlendState&) const = default;

    // The fixed state of a mode; fails for Hardware (it has no fixed state) and above 15.
    static const BlendState& getPredefinedBlendState(BlendMode mode);
};

// The table entry of any mode, Hardware (all zero) included: BlendStateWrapper::getBlendStateInternal.
namespace Detail {
const BlendState& predefinedEntry(BlendMode mode);
}

// One state per mode, indexed by its value; Hardware's entry is all zero.
extern const std::array<BlendState, BlendConstants::BLEND_MODE_COUNT> kPredefinedBlendStates;

// Scene-file names, text to value. The mode table has no name for Hardware.
extern const std::map<std::string_view, BlendMode> kBlendModeNames;
extern const std::map<std::string_view, BlendFactor> kBlendFactorNames;
extern const std::map<std::string_view, BlendOperation> kBlendOperationNames;

// Display names; null for a number without one.
const char* blendModeDisplayName(BlendMode mode);
// Script names of the "BlendMode" enumeration object, by value.
const char* blendModeScriptName(BlendMode mode);
const char* blendFactorName(BlendFactor factor);
const char* blendOperationName(BlendOperation operation);

}  // namespace BV::Diorel::Primitives

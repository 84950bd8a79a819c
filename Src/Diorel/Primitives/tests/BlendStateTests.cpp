/*
 * Pins the fixed render state behind each predefined blend mode, the lookups that return it and
 * the names used for it in scene files. A hand-written table lists the expected state per mode,
 * and one test walks it against the lookup. The others cover the values a lookup refuses and the
 * name tables. The hardware mode is the exception throughout: it has no predefined state and no
 * scene file name, yet the wrapper's own lookup does return an entry for it.
 */
#include <gtest/gtest.h>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Primitives/BlendState/BlendState.h"
#include "Src/Diorel/Primitives/BlendState/BlendStateWrapper.h"

using namespace BV::Diorel::Primitives;

namespace {
using F = BlendFactor;
using O = BlendOperation;

// One expected result. The rows below are filled by position, so the order of these fields must
// stay as it is: colour factors come before alpha factors, source before destination.
struct ModeRow {
    BlendMode mode;
    bool enabled;
    F srcRgb, dstRgb, srcAlpha, dstAlpha;
    O rgbOp, alphaOp;
    bool alphaToCoverage;
};

// Every predefined mode against the state the back ends must program.
const ModeRow MODE_TABLE[] = {
    {BlendMode::Normal, true, F::SourceAlpha, F::OneMinusSourceAlpha, F::SourceAlpha, F::OneMinusSourceAlpha, O::Add,
     O::Add, false},
    {BlendMode::MultiplyLegacy, true, F::DestinationColor, F::OneMinusSourceAlpha, F::DestinationAlpha,
     F::OneMinusSourceAlpha, O::Add, O::Add, false},
    {BlendMode::AddLegacy, true, F::One, F::One, F::One, F::One, O::Add, O::Add, false},
    {BlendMode::Screen, true, F::One, F::OneMinusSourceColor, F::One, F::OneMinusSourceAlpha, O::Add, O::Add, false},
    {BlendMode::PremultipliedAlpha, true, F::One, F::OneMinusSourceAlpha, F::One, F::OneMinusSourceAlpha, O::Add,
     O::Add, false},
    {BlendMode::AlphaToCoverage, false, F::Zero, F::Zero, F::Zero, F::Zero, O::Add, O::Add, true},
    {BlendMode::Disabled, false, F::Zero, F::Zero, F::Zero, F::Zero, O::Add, O::Add, false},
    {BlendMode::Add, true, F::SourceAlpha, F::One, F::SourceAlpha, F::One, O::Add, O::Add, false},
    {BlendMode::AlphaTest, false, F::Zero, F::Zero, F::Zero, F::Zero, O::Add, O::Add, false},
    {BlendMode::ColoredGlass, false, F::Zero, F::Zero, F::Zero, F::Zero, O::Add, O::Add, false},
    {BlendMode::Multiply, true, F::DestinationColor, F::Zero, F::DestinationAlpha, F::Zero, O::Add, O::Add, false},
    {BlendMode::Min, true, F::One, F::One, F::One, F::One, O::Min, O::Min, false},
    {BlendMode::Max, true, F::One, F::One, F::One, F::One, O::Max, O::Max, false},
    {BlendMode::Software, false, F::Zero, F::Zero, F::Zero, F::Zero, O::Add, O::Add, false},
    {BlendMode::PremultipliedAlphaHardware, true, F::One, F::OneMinusSourceAlpha, F::One, F::OneMinusSourceAlpha,
     O::Add, O::Add, false},
};

// Takes a plain function pointer, so only lambdas that capture nothing can be passed.
std::string failureOf(void (*call)()) {
    try {
        call();
    } catch (const BV::Exception& e) {
        return e.what();
    }
    return "no failure";
}
}  // namespace

TEST(BlendState, EveryPredefinedModeMapsToItsState) {
    for (const auto& row : MODE_TABLE) {
        SCOPED_TRACE(static_cast<int>(row.mode));
        const BlendState& state = BlendState::getPredefinedBlendState(row.mode);
        // The lookup must return the table entry itself and not a copy. The mode's number is the
        // index, so the table has to keep the order of the enumeration.
        EXPECT_EQ(&state, &kPredefinedBlendStates[static_cast<std::uint8_t>(row.mode)]);
        EXPECT_EQ(state.blendMode, row.mode);
        EXPECT_FALSE(state.indexedBlendingEnabled);
        EXPECT_EQ(state.alphaToCoverageEnabled, row.alphaToCoverage);
        EXPECT_EQ(state.constantColor, glm::vec4(0.0f));
        BlendEquation expected{row.enabled, row.srcRgb, row.dstRgb, row.srcAlpha, row.dstAlpha, row.rgbOp, row.alphaOp};
        EXPECT_EQ(state.blendEquations[0], expected);
        // Predefined modes describe attachment 0 alone. With indexed blending off, the other three
        // keep a default equation.
        for (int i = 1; i < 4; ++i)
            EXPECT_EQ(state.blendEquations[i], BlendEquation{}) << "attachment " << i;
    }
}

TEST(BlendState, HardwareHasNoPredefinedStateButAZeroTableEntry) {
    EXPECT_EQ(failureOf([] { BlendState::getPredefinedBlendState(BlendMode::Hardware); }),
              "\"BlendMode.Hardware\" is not predefined mode, this state unavailabele here");
    // 16 is the first number past Hardware, which is 15, and 255 is the largest an 8-bit index can
    // hold. Both must be refused before they are used to index the table.
    EXPECT_EQ(failureOf([] { BlendState::getPredefinedBlendState(static_cast<BlendMode>(16)); }),
              "Unknown predefined blend mode");
    EXPECT_EQ(failureOf([] { BlendState::getPredefinedBlendState(static_cast<BlendMode>(255)); }),
              "Unknown predefined blend mode");
    // The wrapper's lookup has its own message and, unlike the one above, accepts Hardware.
    EXPECT_EQ(failureOf([] { BlendStateWrapper::getBlendStateInternal(static_cast<BlendMode>(16)); }),
              "Unknown blend mode");

    // The expected entry is a default state that differs only in its mode.
    BlendState zero;
    zero.blendMode = BlendMode::Hardware;
    EXPECT_EQ(BlendStateWrapper::getBlendStateInternal(BlendMode::Hardware), zero);
}

TEST(BlendState, SceneFileNameTables) {
    // The modes run from 0 to 15, and leaving out Hardware gives 15 names.
    EXPECT_EQ(kBlendModeNames.size(), 15u);
    for (const auto& [name, value] : kBlendModeNames)
        EXPECT_NE(value, BlendMode::Hardware) << name;
    // The name stored for a mode can differ from its enumerator: Software is written as "Shader",
    // so its own name must not be found.
    EXPECT_EQ(kBlendModeNames.at("Shader"), BlendMode::Software);
    EXPECT_EQ(kBlendModeNames.count("Software"), 0u);
    EXPECT_EQ(kBlendModeNames.at("Multiply (legacy)"), BlendMode::MultiplyLegacy);
    EXPECT_EQ(kBlendFactorNames.size(), 15u);
    EXPECT_EQ(kBlendFactorNames.at("SourceAlphaSaturated"), F::SourceAlphaSaturated);
    EXPECT_EQ(kBlendOperationNames.size(), 5u);
    EXPECT_EQ(kBlendOperationNames.at("ReverseSubtract"), O::ReverseSubtract);
}

/*
 * Builds a table of ready blend states at compile time and translates modes, factors and
 * operations to and from names. Enum values serve as indexes throughout, both into the state table
 * and into the name arrays, whose order must therefore follow the enums. The arrays answer
 * value-to-name queries directly, while maps built from such arrays at startup answer
 * name-to-value ones. Both state lookups return references into the one constant table, so callers
 * share its entries.
 */
#include "Src/Diorel/Primitives/BlendState/BlendState.h"

#include "Src/Common/ExceptionBase.h"

namespace BV::Diorel::Primitives {

namespace {
using F = BlendFactor;
using O = BlendOperation;

// The equation of one mode: source times its factor, combined by the operation with destination
// times its factor, separately for colour and alpha. With Normal, a source colour of 1.0 at alpha
// 0.25 over a destination of 0.2 gives 1.0 * 0.25 + 0.2 * 0.75 = 0.4. The Min and Max operations
// ignore the factors, so the One entries in their rows have no effect.
struct PredefinedRow {
    BlendMode mode;
    F srcRgb, dstRgb, srcAlpha, dstAlpha;
    O rgbOp, alphaOp;
};

// Modes with equation 0 switched on; every other entry keeps blending off.
constexpr PredefinedRow BLENDING_ROWS[] = {
    {BlendMode::Normal, F::SourceAlpha, F::OneMinusSourceAlpha, F::SourceAlpha, F::OneMinusSourceAlpha, O::Add, O::Add},
    {BlendMode::MultiplyLegacy, F::DestinationColor, F::OneMinusSourceAlpha, F::DestinationAlpha,
     F::OneMinusSourceAlpha, O::Add, O::Add},
    {BlendMode::AddLegacy, F::One, F::One, F::One, F::One, O::Add, O::Add},
    {BlendMode::Screen, F::One, F::OneMinusSourceColor, F::One, F::OneMinusSourceAlpha, O::Add, O::Add},
    {BlendMode::PremultipliedAlpha, F::One, F::OneMinusSourceAlpha, F::One, F::OneMinusSourceAlpha, O::Add, O::Add},
    {BlendMode::Add, F::SourceAlpha, F::One, F::SourceAlpha, F::One, O::Add, O::Add},
    {BlendMode::Multiply, F::DestinationColor, F::Zero, F::DestinationAlpha, F::Zero, O::Add, O::Add},
    {BlendMode::Min, F::One, F::One, F::One, F::One, O::Min, O::Min},
    {BlendMode::Max, F::One, F::One, F::One, F::One, O::Max, O::Max},
    {BlendMode::PremultipliedAlphaHardware, F::One, F::OneMinusSourceAlpha, F::One, F::OneMinusSourceAlpha, O::Add,
     O::Add},
};

// Runs in constant evaluation, where an index past the table is a build error rather than a stray
// write.
constexpr std::array<BlendState, BlendConstants::BLEND_MODE_COUNT> buildPredefined() {
    std::array<BlendState, BlendConstants::BLEND_MODE_COUNT> table{};
    // Modes without a row, such as Disabled, get their own mode value here too and otherwise keep
    // the default state.
    for (uint32_t i = 0; i < table.size(); ++i)
        table[i].blendMode = static_cast<BlendMode>(i);
    for (const auto& row : BLENDING_ROWS) {
        auto& equation = table[static_cast<uint8_t>(row.mode)].blendEquations[0];
        equation = {true, row.srcRgb, row.dstRgb, row.srcAlpha, row.dstAlpha, row.rgbOp, row.alphaOp};
    }
    // This mode has no row, so the flag is its only departure from the defaults besides the mode
    // value.
    table[static_cast<uint8_t>(BlendMode::AlphaToCoverage)].alphaToCoverageEnabled = true;
    return table;
}

// Position is the BlendMode value, so a new mode needs its name at the same place here and in
// MODE_SCRIPT_NAMES, and in MODE_FILE_NAMES if scenes are to store it.
constexpr const char* MODE_DISPLAY_NAMES[] = {
    "Normal",
    "Multiply (legacy)",
    "Add (legacy)",
    "Screen",
    "Premultiplied alpha",
    "Alpha to coverage",
    "Disabled",
    "Add",
    "Alpha test",
    "Colored glass",
    "Multiply",
    "Min",
    "Max",
    "Software",
    "Premultiplied alpha hardware",
    "Hardware",
};
constexpr const char* MODE_SCRIPT_NAMES[] = {
    "Normal",
    "MultiplyLegacy",
    "AddLegacy",
    "Screen",
    "PremultipliedAlpha",
    "AlphaToCoverage",
    "Disabled",
    "Add",
    "AlphaTest",
    "ColoredGlass",
    "Multiply",
    "Min",
    "Max",
    "Software",
    "PremultipliedAlphaHardware",
    "Hardware",
};
constexpr const char* FACTOR_NAMES[] = {
    "Zero",
    "One",
    "SourceColor",
    "OneMinusSourceColor",
    "DestinationColor",
    "OneMinusDestinationColor",
    "SourceAlpha",
    "OneMinusSourceAlpha",
    "DestinationAlpha",
    "OneMinusDestinationAlpha",
    "ConstantColor",
    "OneMinusConstantColor",
    "ConstantAlpha",
    "OneMinusConstantAlpha",
    "SourceAlphaSaturated",
};
constexpr const char* OPERATION_NAMES[] = {"Add", "Subtract", "ReverseSubtract", "Min", "Max"};

// The bound N is deduced from the array and so follows its length: of the 15 factor names, value
// 14 gives "SourceAlphaSaturated" and 15 gives null.
template <std::size_t N>
const char* nameAt(const char* const (&names)[N], uint8_t value) {
    return value < N ? names[value] : nullptr;
}

// Inverts a name array: "Shader", at position 13 of the file names, becomes the key of mode 13,
// whose script name is "Software". The keys are views of string literals, which live as long as
// the program, so no text is copied.
template <typename T, std::size_t N>
std::map<std::string_view, T> tableOf(const char* const (&names)[N]) {
    std::map<std::string_view, T> table;
    for (std::size_t i = 0; i < N; ++i)
        table.emplace(names[i], static_cast<T>(i));
    return table;
}

// The scene file's names: as the script names but for the two legacy modes, Software
// stored as "Shader", and no name for Hardware.
constexpr const char* MODE_FILE_NAMES[] = {
    "Normal",
    "Multiply (legacy)",
    "Add (legacy)",
    "Screen",
    "PremultipliedAlpha",
    "AlphaToCoverage",
    "Disabled",
    "Add",
    "AlphaTest",
    "ColoredGlass",
    "Multiply",
    "Min",
    "Max",
    "Shader",
    "PremultipliedAlphaHardware",
};
}  // namespace

// Constant-initialised, so statics of other files may take states before dynamic initialisation.
constinit const std::array<BlendState, BlendConstants::BLEND_MODE_COUNT> kPredefinedBlendStates = buildPredefined();

// Unlike the state table, these maps are filled during dynamic initialisation, so static
// initialisers of other files must not rely on them.
const std::map<std::string_view, BlendMode> kBlendModeNames = tableOf<BlendMode>(MODE_FILE_NAMES);
const std::map<std::string_view, BlendFactor> kBlendFactorNames = tableOf<BlendFactor>(FACTOR_NAMES);
const std::map<std::string_view, BlendOperation> kBlendOperationNames = tableOf<BlendOperation>(OPERATION_NAMES);

const BlendState& BlendState::getPredefinedBlendState(BlendMode mode) {
    // Tested before the range so that Hardware gets its own message; predefinedEntry makes no such
    // exception.
    if (mode == BlendMode::Hardware)
        fail("\"BlendMode.Hardware\" is not predefined mode, this state unavailabele here");
    if (static_cast<uint8_t>(mode) >= BlendConstants::BLEND_MODE_COUNT)
        fail("Unknown predefined blend mode");
    return kPredefinedBlendStates[static_cast<uint8_t>(mode)];
}

const BlendState& Detail::predefinedEntry(BlendMode mode) {
    if (static_cast<uint8_t>(mode) >= BlendConstants::BLEND_MODE_COUNT)
        fail("Unknown blend mode");
    return kPredefinedBlendStates[static_cast<uint8_t>(mode)];
}

const char* blendModeDisplayName(BlendMode mode) { return nameAt(MODE_DISPLAY_NAMES, static_cast<uint8_t>(mode)); }
const char* blendModeScriptName(BlendMode mode) { return nameAt(MODE_SCRIPT_NAMES, static_cast<uint8_t>(mode)); }
const char* blendFactorName(BlendFactor factor) { return nameAt(FACTOR_NAMES, static_cast<uint8_t>(factor)); }
const char* blendOperationName(BlendOperation operation) {
    return nameAt(OPERATION_NAMES, static_cast<uint8_t>(operation));
}

}  // namespace BV::Diorel::Primitives

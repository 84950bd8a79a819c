/*
 * Turns a define set plus a pipeline key into a Metal render pipeline state, built on first
 * request and cached for later draws. A miss specialises both entry functions through the library,
 * maps the mesh layout onto the vertex function's attributes, adds formats and blending, and has
 * Metal build the state with reflection. The reflected arguments then fill a state item, which
 * must be finalised before its uniforms are looked up. The cache is a map ordered by the key's
 * less-than, with a one-entry shortcut in front that uses equality, so both comparisons have to
 * agree.
 */
#include "Src/Diorel/Rendering/MtlRenderer/MtlShader.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/StringFormat.h"
#include "Src/Diorel/Primitives/VertexLayout.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlContext.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlShaderStateItem.h"
#include "Src/Diorel/Rendering/RenderObject.h"
#include "platform/metal/MetalLibrary.h"

#include <algorithm>
#include <chrono>
#include <tuple>

namespace BV::Diorel::Rendering {

namespace {

using Primitives::AttributeType;

// The blend state's fields but its equations; compared without allocating, since a draw
// looks its key up.
auto blendTie(const Primitives::BlendState& s) {
    // The equations stay out because they need an element-by-element comparison of their own. The
    // values are copied, so the tuple does not depend on the state's lifetime.
    return std::make_tuple(s.blendMode, s.indexedBlendingEnabled, s.alphaToCoverageEnabled, s.constantColor.r,
                           s.constantColor.g, s.constantColor.b, s.constantColor.a);
}

// Holds references, so the tuple is valid just as long as the equation it was made from.
auto equationTie(const Primitives::BlendEquation& e) {
    return std::tie(e.enabled, e.sourceRgbFactor, e.destinationRgbFactor, e.sourceAlphaFactor, e.destinationAlphaFactor,
                    e.rgbOperation, e.alphaOperation);
}

// Derives the Metal format by arithmetic on the enumerators: the formats of two, three and four
// components must be numbered consecutively. Four normalized unsigned bytes give UChar2Normalized
// + (4 - 2), which is UChar4Normalized. Combinations without a rule here come out as Float3.
Mtl::VertexFormat vertexFormatOf(const Primitives::Attribute& attribute) {
    const std::uint32_t n = attribute.componentCount;
    const bool normalized = attribute.normalized;
    const auto pick = [&](Mtl::VertexFormat two, Mtl::VertexFormat twoNormalized) {
        if (n < 2 || n > 4)
            return Mtl::VertexFormat::Float3;
        return static_cast<Mtl::VertexFormat>(static_cast<std::uint32_t>(normalized ? twoNormalized : two) + (n - 2));
    };
    switch (attribute.type) {
        case AttributeType::Byte: return pick(Mtl::VertexFormat::Char2, Mtl::VertexFormat::Char2Normalized);
        case AttributeType::UnsignedByte: return pick(Mtl::VertexFormat::UChar2, Mtl::VertexFormat::UChar2Normalized);
        case AttributeType::Short: return pick(Mtl::VertexFormat::Short2, Mtl::VertexFormat::Short2Normalized);
        case AttributeType::UnsignedShort:
            return pick(Mtl::VertexFormat::UShort2, Mtl::VertexFormat::UShort2Normalized);
        case AttributeType::HalfFloat:
            return n >= 2 && n <= 4
                       ? static_cast<Mtl::VertexFormat>(static_cast<std::uint32_t>(Mtl::VertexFormat::Half2) + (n - 2))
                       : Mtl::VertexFormat::Float3;
        case AttributeType::Float:
            // Floats are already in their final range, so the normalized flag is tolerated for
            // normals and tangents, where it does not alter the format, and refused elsewhere.
            if (normalized && attribute.semantic != Primitives::defaultNormalSemantic() &&
                attribute.semantic != Primitives::defaultTangentSemantic())
                throw Exception(
                    string_format("Float normalized attribute is not supported: %s", attribute.semantic.c_str()));
            return n >= 1 && n <= 4
                       ? static_cast<Mtl::VertexFormat>(static_cast<std::uint32_t>(Mtl::VertexFormat::Float) + (n - 1))
                       : Mtl::VertexFormat::Float3;
        default: break;
    }
    return Mtl::VertexFormat::Float3;
}

// The shader's declared type must take the mesh's components. A three-component tangent read
// as four floats keeps the mesh's three: the fourth reads 1, never the next attribute's bytes.
void checkType(const Primitives::Attribute& attribute, Mtl::DataType declared) {
    // Compares component counts against float types, not the storage type: four normalized bytes
    // and four floats both need a float4 in the shader.
    switch (attribute.componentCount) {
        case 1:
            if (declared != Mtl::DataType::Float)
                throw Exception("data type not matched float");
            break;
        case 2:
            if (declared != Mtl::DataType::Float2)
                throw Exception("data type not matched float2");
            break;
        case 3:
            if (declared != Mtl::DataType::Float3 &&
                !(declared == Mtl::DataType::Float4 && attribute.semantic == Primitives::defaultTangentSemantic()))
                throw Exception("data type not matched float3");
            break;
        case 4:
            if (declared != Mtl::DataType::Float4)
                throw Exception("data type not matched float4");
            break;
        default: break;
    }
}

// Metal-style failures: logged with the error, thrown with its text.
[[noreturn]] void metalFailure(const char* message, const std::string& error) {
    BV_LOG_ERROR("%s, error %s\n", message, error.c_str());
    throw Exception(string_format("%s, error:%s", message, error.c_str()));
}

}  // namespace

// Field by field, the first difference deciding: layout, blend state, custom blend mode,
// write mask, colour formats, depth-stencil format, sample count.
bool PipelineStateKey::operator<(const PipelineStateKey& other) const {
    // The layout id goes first since it is the cheapest comparison. A later field is consulted
    // just when the earlier ones are equal, which keeps the order strict and usable for the map.
    if (vertexLayoutId != other.vertexLayoutId)
        return vertexLayoutId < other.vertexLayoutId;
    if (const auto a = blendTie(blendState), b = blendTie(other.blendState); a != b)
        return a < b;
    const auto& a = blendState.blendEquations;
    const auto& b = other.blendState.blendEquations;
    // Equal arrays must fall through to the remaining fields. Otherwise two keys that differ only
    // in sample count would look equivalent to the map and share one pipeline.
    if (a != b)
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
            return equationTie(x) < equationTie(y);
        });
    if (std::tie(customBlendMode, colorWriteMask) != std::tie(other.customBlendMode, other.colorWriteMask))
        return std::tie(customBlendMode, colorWriteMask) < std::tie(other.customBlendMode, other.colorWriteMask);
    if (colorFormats != other.colorFormats)
        return colorFormats < other.colorFormats;
    return std::tie(depthStencilFormat, sampleCount) < std::tie(other.depthStencilFormat, other.sampleCount);
}

// Serves the last-key shortcut, while the map relies on less-than. A field added to one operator
// must be added to the other, or the shortcut and the map would disagree about which state a key
// names.
bool PipelineStateKey::operator==(const PipelineStateKey& other) const {
    return vertexLayoutId == other.vertexLayoutId && blendTie(blendState) == blendTie(other.blendState) &&
           blendState.blendEquations == other.blendState.blendEquations && customBlendMode == other.customBlendMode &&
           colorWriteMask == other.colorWriteMask && colorFormats == other.colorFormats &&
           depthStencilFormat == other.depthStencilFormat && sampleCount == other.sampleCount;
}

// Compiles nothing: functions are specialised when a pipeline state is first asked for. The shared
// pointer keeps the library alive as long as the shader.
MtlShader::MtlShader(std::shared_ptr<MtlShaderLibrary> lib, const MtlShaderLibrary::DefineSet& set)
    : library(std::move(lib)), defines(set) {}

MtlShader::~MtlShader() = default;

// The factor's numeric value is the index into the table, so the table's order must follow the
// enumerators of Primitives::BlendFactor. Value 6, for instance, selects SourceAlpha. Values from
// 15 up are rejected before the table is read, and a negative one becomes a large unsigned number
// and is rejected too.
Mtl::BlendFactor MtlShader::getMtlBlendFactor(const Primitives::BlendFactor& factor) {
    static constexpr Mtl::BlendFactor TABLE[15] = {
        Mtl::BlendFactor::Zero,
        Mtl::BlendFactor::One,
        Mtl::BlendFactor::SourceColor,
        Mtl::BlendFactor::OneMinusSourceColor,
        Mtl::BlendFactor::DestinationColor,
        Mtl::BlendFactor::OneMinusDestinationColor,
        Mtl::BlendFactor::SourceAlpha,
        Mtl::BlendFactor::OneMinusSourceAlpha,
        Mtl::BlendFactor::DestinationAlpha,
        Mtl::BlendFactor::OneMinusDestinationAlpha,
        Mtl::BlendFactor::BlendColor,
        Mtl::BlendFactor::OneMinusBlendColor,
        Mtl::BlendFactor::BlendAlpha,
        Mtl::BlendFactor::OneMinusBlendAlpha,
        Mtl::BlendFactor::SourceAlphaSaturated,
    };
    const auto index = static_cast<std::uint32_t>(factor);
    if (index >= 15)
        fail("Unknown blend factor");
    return TABLE[index];
}

// No table is needed here because the value is passed straight through. This relies on both
// enumerations numbering their five operations alike.
Mtl::BlendOperation MtlShader::getMtlBlendOperation(const Primitives::BlendOperation& operation) {
    const auto index = static_cast<std::uint32_t>(operation);
    if (index >= 5)
        fail("Unknown blend operation");
    return static_cast<Mtl::BlendOperation>(index);
}

// A custom mode replaces the blend state entirely; with None the state's own equation is
// translated. The attachment must already be in the descriptor, since at() throws for an index
// that is missing.
void MtlShader::setupBlendMode(const Primitives::BlendState& state, PipelineStateKey::CustomBlendMode custom,
                               Mtl::RenderPipelineDescriptor& descriptor, std::int32_t attachment) {
    auto& color = descriptor.colorAttachments.at(static_cast<std::size_t>(attachment));
    if (custom != PipelineStateKey::CustomBlendMode::None) {
        // Coverage from the state is switched off too, so a custom mode does not depend on the
        // material's blend state.
        descriptor.alphaToCoverageEnabled = false;
        color.blendingEnabled = true;
        if (custom == PipelineStateKey::CustomBlendMode::Additive) {
            // The result is source + destination in all channels: 0.25 drawn over 0.5 gives 0.75.
            color.sourceRGBBlendFactor = color.sourceAlphaBlendFactor = Mtl::BlendFactor::One;
            color.destinationRGBBlendFactor = color.destinationAlphaBlendFactor = Mtl::BlendFactor::One;
        } else if (custom == PipelineStateKey::CustomBlendMode::Multiplicative) {
            // Colour becomes source * destination + destination * 0, so 0.5 drawn over 0.5 gives
            // 0.25. Alpha uses One and One and is therefore added, not multiplied.
            color.sourceRGBBlendFactor = Mtl::BlendFactor::DestinationColor;
            color.sourceAlphaBlendFactor = Mtl::BlendFactor::One;
            color.destinationRGBBlendFactor = Mtl::BlendFactor::Zero;
            color.destinationAlphaBlendFactor = Mtl::BlendFactor::One;
        } else {
            throw Exception("unknown custom blendmode");
        }
        color.rgbBlendOperation = color.alphaBlendOperation = Mtl::BlendOperation::Add;
        return;
    }
    // This flag belongs to the whole pipeline, not to one attachment, so with several calls on one
    // descriptor the last one decides.
    descriptor.alphaToCoverageEnabled = state.alphaToCoverageEnabled;
    // Without indexed blending, equation 0 serves whichever attachment is being set up.
    const auto& equation =
        state.blendEquations[state.indexedBlendingEnabled ? static_cast<std::size_t>(attachment) : 0];
    color.blendingEnabled = equation.enabled;
    // With blending off the factors have no effect, so they keep the descriptor's defaults and are
    // not validated.
    if (!equation.enabled)
        return;
    color.sourceRGBBlendFactor = getMtlBlendFactor(equation.sourceRgbFactor);
    color.destinationRGBBlendFactor = getMtlBlendFactor(equation.destinationRgbFactor);
    color.sourceAlphaBlendFactor = getMtlBlendFactor(equation.sourceAlphaFactor);
    color.destinationAlphaBlendFactor = getMtlBlendFactor(equation.destinationAlphaFactor);
    color.rgbBlendOperation = getMtlBlendOperation(equation.rgbOperation);
    color.alphaBlendOperation = getMtlBlendOperation(equation.alphaOperation);
}

// Looks in three places: the last key, the map, then a full build. The render object is needed
// just for a build, so a cached key works with null. The key carries the layout's id but the
// layout itself comes from the object, so the two must match, or a pipeline would be cached under
// the wrong layout. The returned reference points into the map and stays valid when other entries
// are added.
const std::shared_ptr<MtlShaderStateItem>& MtlShader::getPipelineState(const RenderObject* renderObject,
                                                                       const PipelineStateKey& key) {
    // Draws mostly ask for the state the draw before asked for: one comparison then.
    if (lastState && key == lastKey)
        return *lastState;
    if (auto found = pipelineStates.find(key); found != pipelineStates.end()) {
        // Key and pointer are updated together, as the shortcut trusts the pointer whenever the
        // key matches.
        lastKey = key;
        lastState = &found->second;
        return found->second;
    }
    if (!renderObject)
        throw Exception("A pipeline state needs the render object it draws");
    const Primitives::VertexLayout& layout = renderObject->getVertexLayout();
    // The clock starts after the cache lookups, so the statistic counts building time and not
    // hits.
    const auto start = std::chrono::steady_clock::now();
    MtlContext& context = MtlContext::current();

    Mtl::RenderPipelineDescriptor descriptor;
    // Starts again from the shader's own defines; additions made for the previous layout must not
    // leak into this one.
    functionDefines = defines;
    if (layout.containsAttribute(Primitives::defaultTexture1Attribute().semantic))
        functionDefines.insert(PooledString("STD_ENABLE_TEXTURE1"));
    if (layout.containsAttribute(Primitives::defaultColorSemantic()))
        functionDefines.insert(PooledString("HASCOLORATTRIB"));
    // Both functions get the same set, so vertex and fragment code agree on which optional inputs
    // exist.
    descriptor.vertexFunction = library->prepareFunction(functionDefines, true);
    descriptor.fragmentFunction = library->prepareFunction(functionDefines, false);

    bool constantBufferUsed = false;
    // Matches by name: the shader's attribute name is looked up as a semantic in the mesh layout.
    // Mesh attributes the vertex function does not declare are simply left out of the descriptor.
    for (const Mtl::VertexAttribute& declared : descriptor.vertexFunction->vertexAttributes()) {
        const Primitives::Attribute* attribute = layout.getAttribute(PooledString(declared.name));
        Mtl::VertexDescriptor::Attribute& entry = descriptor.vertexDescriptor.attributes[declared.attributeIndex];
        if (attribute) {
            entry.bufferIndex = VERTEX_BUFFER_INDEX;
            entry.offset = attribute->offset;
            entry.format = vertexFormatOf(*attribute);
            checkType(*attribute, declared.attributeType);
        } else {
            // An attribute the mesh lacks still needs a source. It reads four floats at offset 0
            // of a separate buffer, so all missing attributes share the same 16 bytes.
            entry.bufferIndex = CONSTANT_ATTRIBUTE_BUFFER_INDEX;
            entry.offset = 0;
            entry.format = Mtl::VertexFormat::Float4;
            constantBufferUsed = true;
        }
    }
    descriptor.vertexDescriptor.layouts[VERTEX_BUFFER_INDEX] = {layout.getVertexSize(),
                                                                Mtl::VertexStepFunction::PerVertex, 1, true};
    // The Constant step function goes with a step rate of 0 in Metal: the 16 bytes are not
    // advanced per vertex. The layout is declared just when some attribute uses it.
    if (constantBufferUsed)
        descriptor.vertexDescriptor.layouts[CONSTANT_ATTRIBUTE_BUFFER_INDEX] = {16, Mtl::VertexStepFunction::Constant,
                                                                                0, true};
    if (key.sampleCount == 0)
        mAssert(false, "Should be greater or equal to 1.");
    descriptor.sampleCount = key.sampleCount;
    for (Mtl::PixelFormat format : key.colorFormats)
        descriptor.colorAttachments.push_back({format});
    // One key field feeds both attachments, so depth and stencil share a combined format or are
    // both Invalid.
    descriptor.depthAttachmentPixelFormat = key.depthStencilFormat;
    descriptor.stencilAttachmentPixelFormat = key.depthStencilFormat;
    // A depth-only pass has no colour attachments, and setting up attachment 0 would throw there.
    if (!descriptor.colorAttachments.empty()) {
        setupBlendMode(key.blendState, key.customBlendMode, descriptor, 0);
        // The key's bits are translated one by one because Metal's mask has its own bit values. A
        // key mask of 0x7 writes red, green and blue and leaves the target's alpha alone.
        std::uint32_t mask = 0;
        if (key.colorWriteMask & 1)
            mask |= Mtl::ColorWriteMask::RED;
        if (key.colorWriteMask & 2)
            mask |= Mtl::ColorWriteMask::GREEN;
        if (key.colorWriteMask & 4)
            mask |= Mtl::ColorWriteMask::BLUE;
        if (key.colorWriteMask & 8)
            mask |= Mtl::ColorWriteMask::ALPHA;
        descriptor.colorAttachments[0].writeMask = mask;
    }

    Mtl::RenderPipelineReflection reflection;
    Mtl::Error error;
    auto state = Mtl::RenderPipelineState::create(context.getMtlDevice(), descriptor, &reflection, &error);
    if (!state)
        metalFailure("Failed to created pipeline state", error.description);

    // Built completely before it is cached: a reflection failure leaves no half-made entry.
    auto item = std::make_shared<MtlShaderStateItem>();
    // The order matters. Both argument lists have to be in before finalising, which merges buffers
    // shared by the two functions. The uniform lookup comes after that, because it stores pointers
    // to the finished entries.
    item->processArguments(reflection.vertexArguments, true);
    for (const Mtl::Argument& argument : reflection.vertexArguments)
        if (argument.type == Mtl::ArgumentType::Buffer)
            item->vertexBufferArguments[PooledString(argument.name)] = static_cast<std::int32_t>(argument.index);
    item->processArguments(reflection.fragmentArguments, false);
    item->finalizeUniformBuffers();
    item->vertexBufferIndex = VERTEX_BUFFER_INDEX;
    // The value -1 tells the user of the item that no constant attribute buffer has to be bound.
    item->constantAttributeBufferIndex =
        constantBufferUsed ? static_cast<std::int32_t>(CONSTANT_ATTRIBUTE_BUFFER_INDEX) : -1;
    item->pipelineState = state;
    item->processUniforms();
    item->blendState = key.blendState;
    context.getStats()->pipelineStateTime +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The lookup above found no such key, so this inserts a new entry. The reference is to the
    // map's own shared pointer, which the shortcut may therefore point at.
    const auto& made = pipelineStates.emplace(key, std::move(item)).first->second;
    lastKey = key;
    lastState = &made;
    return made;
}

}  // namespace BV::Diorel::Rendering

/*
 * Holds the reflected interface of one pipeline state and the CPU copies of its uniform values.
 * Setup runs once: arguments are collected per stage, finalising merges buffers and links
 * pointers, and known uniforms are resolved to handles. At draw time the setters write through
 * these handles into the byte copies and mark a buffer as changed only when its bytes differ.
 * Binding then uploads what is needed to the ring and sets the slices on the encoder. Handles for
 * names the shader does not declare are null, and writes to them do nothing.
 */
#include "Src/Diorel/Rendering/MtlRenderer/MtlShaderStateItem.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/StringFormat.h"
#include "Src/Diorel/Primitives/BlendState/BlendStateWrapper.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRenderer.h"
#include "Src/Diorel/Components/Visuals/AmbientLightState.h"
#include "Src/Diorel/Rendering/CameraConfig.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlContext.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlTexture.h"
#include "Src/Diorel/Rendering/ShaderConsts.h"
#include "platform/metal/MetalCommands.h"
#include "platform/metal/MetalDevice.h"
#include "platform/metal/MetalLibrary.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace BV::Diorel::Rendering {

namespace {

// The bytes a value of that type takes at its place; types the renderer does not write fail.
std::int32_t sizeOf(Mtl::DataType type) {
    switch (type) {
        case Mtl::DataType::Float: return 4;
        case Mtl::DataType::Float2: return 8;
        // Three floats occupy 16 bytes because Metal aligns float3 like float4.
        case Mtl::DataType::Float3: return 16;
        case Mtl::DataType::Float4: return 16;
        case Mtl::DataType::Float2x2: return 16;
        // Three columns of 16 bytes each, padding included.
        case Mtl::DataType::Float3x3: return 48;
        case Mtl::DataType::Float3x4: return 48;
        case Mtl::DataType::Float4x3: return 64;
        case Mtl::DataType::Float4x4: return 64;
        case Mtl::DataType::Int: return 4;
        case Mtl::DataType::UInt: return 4;
        case Mtl::DataType::Bool: return 1;
        default: break;
    }
    // Reached while reflection is being read, so a shader with an unsupported uniform type fails
    // when its pipeline is built and not at a draw.
    throw Exception(string_format("Data type %d is not supported by renderer yet", static_cast<int>(type)));
}

// Compares position by position. That works because both lists are gathered by walking the same
// uniform map, which yields the names in the same order for both buffers.
bool sameLayout(const std::vector<const MtlShaderStateItem::UniformLocation*>& a,
                const std::vector<const MtlShaderStateItem::UniformLocation*>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i]->name != b[i]->name || a[i]->offset != b[i]->offset || a[i]->size != b[i]->size)
            return false;
    return true;
}

// Wrap modes are matched by number, so this mapping has to follow the values of
// Primitives::WrapMode.
Mtl::SamplerAddressMode addressOf(Primitives::WrapMode mode) {
    switch (static_cast<int>(mode)) {
        case 0: return Mtl::SamplerAddressMode::ClampToEdge;
        case 1: return Mtl::SamplerAddressMode::Repeat;
        case 2: return Mtl::SamplerAddressMode::MirrorRepeat;
        case 3: return Mtl::SamplerAddressMode::ClampToZero;
        default: break;
    }
    fail("Shouldn't come here");
}

}  // namespace

// Uploads when the values changed or when the last upload was made for another command buffer, and
// otherwise returns the remembered slice. Two draws with equal values in one command buffer thus
// share one copy. The serial is compared rather than the buffer's id, as the ring defines which
// use of an id is meant.
MtlUniformRing::Slice MtlShaderStateItem::UniformBuffer::upload(MtlUniformRing& ring, std::uint32_t commandBufferId) {
    const std::uint64_t serial = ring.serialOf(commandBufferId);
    if (changed || uploadedSerial != serial) {
        uploaded = ring.write(commandBufferId, values.data(), values.size());
        uploadedSerial = serial;
        changed = false;
    }
    return uploaded;
}

// Needs a current MtlContext, whose device later creates the samplers. The blend state is a
// placeholder until the pipeline builder stores the key's state.
MtlShaderStateItem::MtlShaderStateItem()
    : blendState(Primitives::BlendStateWrapper::getBlendStateInternal(Primitives::BlendMode::Disabled)),
      device(MtlContext::current().getMtlDevice()) {}

MtlShaderStateItem::~MtlShaderStateItem() = default;

// Records where one named value lives. The buffer it belongs to must already be the last element
// of the buffer list, because the index is taken from there.
void MtlShaderStateItem::addValue(const std::string& name, std::int32_t offset, Mtl::DataType type, std::int32_t size) {
    // Metal's sizes where the member takes them all, else what the layout really gives it
    // (a vec3 followed by a float takes 12 bytes). A 2x2 matrix takes the layout's size: a
    // uniform block puts its columns 16 bytes apart (32 in all), where Metal packs them in 16.
    const std::int32_t metalSize = sizeOf(type);
    UniformLocation location;
    location.name = PooledString(name);
    location.bufferIndex = static_cast<std::int32_t>(uniformBuffers.size()) - 1;
    location.offset = offset;
    // Without a usable size from the layout, Metal's size is taken. Otherwise a float in an array
    // of stride 16 keeps min(4, 16) = 4 bytes, and a float3 given 12 bytes keeps 12.
    if (size <= 0)
        location.size = metalSize;
    else
        location.size = type == Mtl::DataType::Float2x2 ? size : std::min(metalSize, size);
    location.type = type;
    // Appends instead of replacing: a name declared in both the vertex and the fragment buffer
    // gets two locations, and one write then reaches both.
    uniforms[location.name].push_back(location);
}

// Flattens nested structs and arrays into full path names with absolute offsets. For an array
// "lights" at offset 16 with stride 32, the member "color" at offset 16 of element 1 becomes
// "lights[1].color" at 16 + 32 + 16 = 64. The lookups in processUniforms rely on exactly this
// spelling.
void MtlShaderStateItem::walkMembers(const std::vector<Mtl::StructMember>& members, const std::string& prefix,
                                     std::int32_t base) {
    for (const Mtl::StructMember& member : members) {
        const std::string name = prefix + member.name;
        const std::int32_t offset = base + static_cast<std::int32_t>(member.offset);
        if (member.dataType == Mtl::DataType::Struct && member.structType) {
            walkMembers(member.structType->members, name + ".", offset);
        } else if (member.dataType == Mtl::DataType::Array && member.arrayType) {
            const Mtl::ArrayType& array = *member.arrayType;
            // Elements are registered one by one and the bare array name gets no entry, so an
            // array has to be written element by element.
            for (std::uint32_t i = 0; i < array.arrayLength; ++i) {
                const std::string element = name + "[" + std::to_string(i) + "]";
                const std::int32_t at = offset + static_cast<std::int32_t>(i * array.stride);
                if (array.elementType == Mtl::DataType::Struct && array.elementStruct)
                    walkMembers(array.elementStruct->members, element + ".", at);
                else
                    addValue(element, at, array.elementType, static_cast<std::int32_t>(array.stride));
            }
        } else {
            addValue(name, offset, member.dataType, static_cast<std::int32_t>(member.size));
        }
    }
}

// Called once per stage on the same item, and adds to what the other stage left. A slot of -1
// means that the stage does not use the resource.
void MtlShaderStateItem::processArguments(const std::vector<Mtl::Argument>& arguments, bool vertex) {
    for (const Mtl::Argument& argument : arguments) {
        const std::int32_t index = static_cast<std::int32_t>(argument.index);
        switch (argument.type) {
            case Mtl::ArgumentType::Buffer:
                // Just buffers described as a struct hold uniforms. Others, such as plain vertex
                // data, are skipped.
                if (argument.bufferDataType == Mtl::DataType::Struct && argument.bufferStructType) {
                    auto buffer = std::make_unique<UniformBuffer>();
                    buffer->name = PooledString(argument.name);
                    (vertex ? buffer->vertexIndex : buffer->fragmentIndex) = index;
                    buffer->size = static_cast<std::int32_t>(argument.bufferDataSize);
                    // Pushed before its members are walked, because addValue attributes each
                    // member to the last buffer in the list.
                    uniformBuffers.push_back(std::move(buffer));
                    walkMembers(argument.bufferStructType->members, "", 0);
                }
                break;
            case Mtl::ArgumentType::Texture: {
                // A texture both functions read is one entry with both slots.
                const PooledString name(argument.name);
                auto found = std::find_if(textures.begin(), textures.end(),
                                          [&](const TextureUniform& t) { return t.name == name; });
                // A new entry starts with -1 for both stages, and the line below fills in the slot
                // for the current one. The iterator is taken from insert because growing the
                // vector may invalidate the old one.
                if (found == textures.end())
                    found = textures.insert(textures.end(), TextureUniform{name, -1, -1, argument.textureType});
                (vertex ? found->vertexIndex : found->fragmentIndex) = index;
                break;
            }
            case Mtl::ArgumentType::Sampler: {
                const PooledString name(argument.name);
                // Samplers follow the same rule as textures: one entry per name, with a slot for
                // each stage.
                auto found = std::find_if(samplers.begin(), samplers.end(),
                                          [&](const SamplerItem& s) { return s.name == name; });
                if (found == samplers.end())
                    found = samplers.insert(samplers.end(), SamplerItem{name, -1, -1});
                (vertex ? found->vertexIndex : found->fragmentIndex) = index;
                break;
            }
        }
    }
}

// Runs once, after both stages are processed and before processUniforms. It merges buffers with
// identical members, drops orphaned locations, allocates the zeroed value storage and links each
// location and texture block to its target. The pointers made here stay good as long as buffers,
// textures and samplers are not added or removed afterwards.
void MtlShaderStateItem::finalizeUniformBuffers() {
    // Gathered afresh for each comparison, because a merge erases and renumbers locations and
    // would leave older pointers dangling.
    const auto membersOf = [&](std::int32_t buffer) {
        std::vector<const UniformLocation*> members;
        for (const auto& [name, list] : uniforms)
            for (const UniformLocation& location : list)
                if (location.bufferIndex == buffer)
                    members.push_back(&location);
        return members;
    };
    // A block declared in both functions arrives as two buffers. After merging there is one CPU
    // copy with a vertex and a fragment slot, so a value is stored and uploaded once.
    for (std::size_t h = 0; h < uniformBuffers.size(); ++h) {
        for (std::size_t l = h + 1; l < uniformBuffers.size();) {
            if (!sameLayout(membersOf(static_cast<std::int32_t>(h)), membersOf(static_cast<std::int32_t>(l)))) {
                // The index moves on just when nothing was merged. After a merge the next buffer
                // has slid into this position and still has to be compared.
                ++l;
                continue;
            }
            UniformBuffer& kept = *uniformBuffers[h];
            const UniformBuffer& merged = *uniformBuffers[l];
            // The kept buffer takes over the slot it lacks. If both of its slots are filled, the
            // indices have to agree or the build fails.
            if (kept.vertexIndex == -1)
                kept.vertexIndex = merged.vertexIndex;
            else if (kept.fragmentIndex == -1)
                kept.fragmentIndex = merged.fragmentIndex;
            else if (merged.vertexIndex != kept.fragmentIndex)
                throw Exception("uniform bind for vs item should be equal fs item");
            // The removed buffer's locations go, since the kept buffer already has the same ones.
            // Indices above it drop by one to follow the erase below: with buffer 1 of three
            // removed, locations in buffer 2 now point to buffer 1.
            const auto removed = static_cast<std::int32_t>(l);
            for (auto& [name, list] : uniforms) {
                list.erase(std::remove_if(list.begin(), list.end(),
                                          [&](const UniformLocation& u) { return u.bufferIndex == removed; }),
                           list.end());
                for (UniformLocation& location : list)
                    if (location.bufferIndex > removed)
                        --location.bufferIndex;
            }
            uniformBuffers.erase(uniformBuffers.begin() + static_cast<std::ptrdiff_t>(l));
        }
    }
    // Removes names that have no location left, so a handle that is not null refers to a list with
    // at least one entry.
    for (auto it = uniforms.begin(); it != uniforms.end();) {
        auto& list = it->second;
        list.erase(std::remove_if(list.begin(), list.end(), [](const UniformLocation& u) { return u.bufferIndex < 0; }),
                   list.end());
        it = list.empty() ? uniforms.erase(it) : std::next(it);
    }
    // Sized after merging, and zeroed so that a uniform nobody sets reads as 0.
    for (auto& buffer : uniformBuffers)
        buffer->values.assign(static_cast<std::size_t>(std::max(buffer->size, 0)), 0);
    // Done last for the buffers, when the indices are final. The vector holds owning pointers, so
    // the address taken here belongs to the buffer object and not to a vector slot.
    for (auto& [name, list] : uniforms)
        for (UniformLocation& location : list)
            location.buffer = uniformBuffers[static_cast<std::size_t>(location.bufferIndex)].get();
    textureBlocks.clear();
    textureBlocks.reserve(textures.size());
    // Ties each texture to its companions by name. For "map" these are the sampler "mapSmplr" or
    // else "mapSampler", and uniforms such as "mapTransform" and "mapSize". Companions the shader
    // does not declare stay null and are ignored when written.
    for (TextureUniform& texture : textures) {
        TextureBlock block;
        block.name = texture.name;
        // Points into the texture vector, so textures must not be added after this.
        block.texture = &texture;
        const std::string& n = texture.name.str();
        block.sampler = tryGetSampler(PooledString(n + "Smplr"));
        if (!block.sampler)
            block.sampler = tryGetSampler(PooledString(n + "Sampler"));
        block.transform = tryGetUniform(PooledString(n + "Transform"));
        block.uvMinMax = tryGetUniform(PooledString(n + "UvMinMax"));
        block.borderColor = tryGetUniform(PooledString(n + "BorderColor"));
        block.size = tryGetUniform(PooledString(n + "Size"));
        block.depth = tryGetUniform(PooledString(n + "Depth"));
        block.arrayCount = tryGetUniform(PooledString(n + "ArrayCount"));
        textureBlocks.push_back(block);
    }
}

// Resolves the well-known names once, so that draws use stored pointers and not string lookups. It
// needs the finished uniform map and texture blocks, and therefore runs after
// finalizeUniformBuffers. Names that are not found give null handles, which the writers accept.
void MtlShaderStateItem::processUniforms() {
    using Name = ShaderConsts::Name;
    const auto u = [&](Name name) { return tryGetUniform(ShaderConsts::getName(name)); };
    // Looks up one member of a uniform struct by the dotted name that walkMembers gave it.
    const auto member = [&](Name name, const char* suffix) {
        return tryGetUniform(PooledString(ShaderConsts::getNameStr(name) + suffix));
    };
    modelViewProjectionMatrix = u(Name::ModelViewProjectionMatrix);
    modelViewProjectionMatrixInverse = u(Name::ModelViewProjectionMatrixInverse);
    viewMatrix = u(Name::ViewMatrix);
    viewMatrixInverse = u(Name::ViewMatrixInverse);
    projectionMatrix = u(Name::ProjectionMatrix);
    projectionMatrixInverse = u(Name::ProjectionMatrixInverse);
    modelViewMatrix = u(Name::ModelViewMatrix);
    modelViewMatrixInverse = u(Name::ModelViewMatrixInverse);
    normalMatrix = u(Name::NormalMatrix);
    normalMatrixInverse = u(Name::NormalMatrixInverse);
    viewNormalMatrix = u(Name::ViewNormalMatrix);
    viewNormalMatrixInverse = u(Name::ViewNormalMatrixInverse);
    modelMatrix = u(Name::ModelMatrix);
    modelMatrixInverse = u(Name::ModelMatrixInverse);
    viewProjectionMatrix = u(Name::ViewProjectionMatrix);
    viewProjectionMatrixInverse = u(Name::ViewProjectionMatrixInverse);
    time = u(Name::Time);
    geometryInfo = u(Name::GeometryInfo);
    cameraPosition = member(Name::Camera, ".position");
    cameraAspect = member(Name::Camera, ".aspect");
    cameraClipPlanes = member(Name::Camera, ".clipPlanes");
    envmapDiffuse = tryGetTextureBlock(ShaderConsts::getName(Name::EnvmapDiffuse));
    envmapSpecular = tryGetTextureBlock(ShaderConsts::getName(Name::EnvmapSpecular));
    envmapRotation = u(Name::EnvmapRotation);
    envmapExposure = u(Name::EnvmapExposure);
    // Array elements have separate entries, so each coefficient is fetched under its own index,
    // from "[0]" to "[8]".
    for (std::size_t k = 0; k < 9; ++k)
        sphericalHarmonics[k] =
            tryGetUniform(PooledString(ShaderConsts::getNameStr(Name::Sh) + "[" + std::to_string(k) + "]"));
    sphericalHarmonicsIntensity = u(Name::ShIntensity);
    shadowColor = tryGetUniform(ForwardRenderer::ShadowColorUniformName);
    shadowDensity = tryGetUniform(ForwardRenderer::ShadowDensityUniformName);
    projectorMatrix = tryGetUniform(ForwardRenderer::ProjectorMatrixUniformName);
    screenTexture = tryGetTextureBlock(ForwardRenderer::ScreenTextureUniformName);
    shadowTexture = tryGetTextureBlock(ForwardRenderer::ShadowTextureUniformName);
    // The number of lights comes from the shader, not from the scene: indices are tried until one
    // has no color. An array of three gives three entries. The position or direction may be
    // missing, in which case that handle is null.
    const auto lights = [&](Name array, const char* first, std::vector<PointLight>& out) {
        for (std::size_t i = 0;; ++i) {
            const std::string prefix = ShaderConsts::getNameStr(array) + "[" + std::to_string(i) + "].";
            Handle color = tryGetUniform(PooledString(prefix + "color"));
            if (!color)
                break;
            out.push_back({tryGetUniform(PooledString(prefix + first)), color});
        }
    };
    lights(Name::PointLights, "position", pointLights);
    // Directional lights reuse the PointLight entry, with the direction kept in its position
    // field.
    lights(Name::DirectionalLights, "direction", directionalLights);
    // Ambient lights are counted the same way, with color as the required member and the others
    // optional.
    for (std::size_t i = 0;; ++i) {
        const std::string prefix = ShaderConsts::getNameStr(Name::AmbientLights) + "[" + std::to_string(i) + "].";
        AmbientLightUniforms light;
        light.color = tryGetUniform(PooledString(prefix + "color"));
        if (!light.color)
            break;
        for (std::size_t k = 0; k < 9; ++k)
            light.sphericalHarmonics[k] =
                tryGetUniform(PooledString(prefix + "sphericalHarmonics[" + std::to_string(k) + "]"));
        light.exposure = tryGetUniform(PooledString(prefix + "exposure"));
        light.rotation = tryGetUniform(PooledString(prefix + "rotation"));
        light.diffuseEnvMap = tryGetTextureBlock(PooledString(prefix + "diffuseEnvMap"));
        light.specularEnvMap = tryGetTextureBlock(PooledString(prefix + "specularEnvMap"));
        light.intensity = tryGetUniform(PooledString(prefix + "intensity"));
        light.weight = tryGetUniform(PooledString(prefix + "weight"));
        ambientLights.push_back(light);
    }
}

// Returns a pointer into the block vector, or null for an unknown name. The stored environment map
// and shadow handles depend on that vector not being rebuilt.
MtlShaderStateItem::TextureBlock* MtlShaderStateItem::tryGetTextureBlock(const PooledString& name) {
    for (TextureBlock& block : textureBlocks)
        if (block.name == name)
            return &block;
    return nullptr;
}

MtlShaderStateItem::TextureUniform* MtlShaderStateItem::tryGetTexture(const PooledString& name) {
    for (TextureUniform& texture : textures)
        if (texture.name == name)
            return &texture;
    return nullptr;
}

MtlShaderStateItem::SamplerItem* MtlShaderStateItem::tryGetSampler(const PooledString& name) {
    for (SamplerItem& sampler : samplers)
        if (sampler.name == name)
            return &sampler;
    return nullptr;
}

// The handle is the list of all places the name occupies, so a single write can serve several
// buffers.
MtlShaderStateItem::Handle MtlShaderStateItem::tryGetUniform(const PooledString& name) const {
    auto found = uniforms.find(name);
    return found == uniforms.end() ? nullptr : &found->second;
}

// Accepts a null uniform, so callers can pass the texture of a block without checking that the
// shader has it. The texture is set on each stage that has a slot for it.
void MtlShaderStateItem::setTexture(Mtl::RenderCommandEncoder& encoder, const TextureUniform* uniform,
                                    IMtlTexture& texture) {
    if (!uniform)
        return;
    const auto& mtl = texture.getTexture();
    if (uniform->vertexIndex != -1)
        encoder.setVertexTexture(mtl, static_cast<std::uint32_t>(uniform->vertexIndex));
    if (uniform->fragmentIndex != -1) {
        encoder.setFragmentTexture(mtl, static_cast<std::uint32_t>(uniform->fragmentIndex));
        // Remembers which of the first 16 fragment slots have received a texture;
        // commandBufferCompleted clears these marks.
        if (uniform->fragmentIndex < 16)
            fragmentTextureBound[static_cast<std::size_t>(uniform->fragmentIndex)] = true;
    }
}

// A null item means the shader declares no such sampler, and then no sampler state is created
// either.
void MtlShaderStateItem::setSampler(Mtl::RenderCommandEncoder& encoder, const SamplerItem* item,
                                    const Primitives::Sampler& sampler) {
    if (!item)
        return;
    const auto& state = getSamplerState(sampler);
    if (item->vertexIndex != -1)
        encoder.setVertexSamplerState(state, static_cast<std::uint32_t>(item->vertexIndex));
    if (item->fragmentIndex != -1)
        encoder.setFragmentSamplerState(state, static_cast<std::uint32_t>(item->fragmentIndex));
}

// Creates one Metal sampler per distinct description and reuses it. Indexing the map inserts an
// empty entry on first use, which the code below fills through the reference.
const std::shared_ptr<Mtl::SamplerState>& MtlShaderStateItem::getSamplerState(const Primitives::Sampler& sampler) {
    auto& state = samplerStates[sampler];
    if (state)
        return state;
    Mtl::SamplerDescriptor d;
    // Acts as a factor on the mip filter: without mipmaps the value is 0 in all three filtering
    // modes.
    const auto mip = sampler.mipmaps ? 1u : 0u;
    switch (static_cast<int>(sampler.filteringMode)) {
        case 0:
            d.minFilter = d.magFilter = Mtl::SamplerMinMagFilter::Nearest;
            d.mipFilter = static_cast<Mtl::SamplerMipFilter>(mip);
            break;
        case 1:
            d.minFilter = d.magFilter = Mtl::SamplerMinMagFilter::Linear;
            d.mipFilter = static_cast<Mtl::SamplerMipFilter>(mip);
            break;
        case 2:
            d.minFilter = d.magFilter = Mtl::SamplerMinMagFilter::Linear;
            // Mode 2 differs from mode 1 just between mip levels: with mipmaps it yields value 2
            // where mode 1 yields 1, and without mipmaps both yield 0.
            d.mipFilter = static_cast<Mtl::SamplerMipFilter>(2 * mip);
            break;
        default: break;
    }
    d.sAddressMode = addressOf(sampler.wrapModeU);
    d.tAddressMode = addressOf(sampler.wrapModeV);
    d.rAddressMode = addressOf(sampler.wrapModeW);
    state = device->newSamplerState(d);
    return state;
}

// The common path of the write overloads. It checks all locations before it changes any, so a
// refused value leaves no buffer half updated. The result is false for a null handle or a refusal,
// and true when the value is in place, even if it was there already.
bool MtlShaderStateItem::writeBytes(Handle handle, Mtl::DataType type, const void* bytes, std::size_t size) {
    if (!handle)
        return false;
    for (const UniformLocation& location : *handle) {
        // The type must match exactly; an int is not converted for a float uniform. The end must
        // lie inside the buffer: 12 bytes at offset 20 just fit in 32, since 20 + 12 = 32.
        const bool fits =
            location.type == type && location.buffer && location.offset >= 0 &&
            static_cast<std::size_t>(location.offset) + size <= static_cast<std::size_t>(location.buffer->size);
        if (!fits) {
            // Counted as well as logged, so refusals can be noticed without reading the log.
            ++refusedWrites;
            BV_LOG_WARNING("[diorel] uniform %s refuses a value of type %d and %zu bytes\n", location.name.c_str(),
                           static_cast<int>(type), size);
            return false;
        }
    }
    for (const UniformLocation& location : *handle) {
        std::uint8_t* at = location.buffer->values.data() + location.offset;
        // Equal bytes leave the changed flag alone, which lets upload reuse the last slice.
        // Setting the same value for each draw therefore costs a comparison and no new copy.
        if (std::memcmp(at, bytes, size) != 0) {
            std::memcpy(at, bytes, size);
            location.buffer->changed = true;
        }
    }
    return true;
}

bool MtlShaderStateItem::write(Handle handle, bool value) {
    // Booleans take four bytes in the shaders' block layout.
    const std::uint32_t word = value ? 1u : 0u;
    return writeBytes(handle, Mtl::DataType::Bool, &word, 4);
}
bool MtlShaderStateItem::write(Handle handle, std::int32_t value) {
    return writeBytes(handle, Mtl::DataType::Int, &value, 4);
}
bool MtlShaderStateItem::write(Handle handle, float value) {
    return writeBytes(handle, Mtl::DataType::Float, &value, 4);
}
bool MtlShaderStateItem::write(Handle handle, const glm::vec2& value) {
    return writeBytes(handle, Mtl::DataType::Float2, &value, 8);
}
// Writes 12 bytes and not the 16 of an aligned float3, because a float may be packed right behind
// the vector and would be overwritten.
bool MtlShaderStateItem::write(Handle handle, const glm::vec3& value) {
    return writeBytes(handle, Mtl::DataType::Float3, &value, 12);
}
bool MtlShaderStateItem::write(Handle handle, const glm::vec4& value) {
    return writeBytes(handle, Mtl::DataType::Float4, &value, 16);
}
bool MtlShaderStateItem::write(Handle handle, const glm::mat2& value) {
    // Columns of a 2x2 matrix are 16 bytes apart in the block layout.
    const float columns[8] = {value[0][0], value[0][1], 0, 0, value[1][0], value[1][1], 0, 0};
    // The size recorded by addValue tells the two layouts apart: 32 bytes means padded columns,
    // less means Metal's packed 16. The first location decides for all places of the name.
    if (handle && !handle->empty() && handle->front().size >= 32)
        return writeBytes(handle, Mtl::DataType::Float2x2, columns, 32);
    return writeBytes(handle, Mtl::DataType::Float2x2, &value, 16);
}
// Spreads nine floats over three columns of four, leaving the fourth of each at 0. Column 1, row 2
// lands at index 4 * 1 + 2 = 6, which is byte 24.
bool MtlShaderStateItem::write(Handle handle, const glm::mat3& value) {
    float columns[12] = {};
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            columns[4 * c + r] = value[c][r];
    return writeBytes(handle, Mtl::DataType::Float3x3, columns, 48);
}
// A glm matrix is stored by columns without gaps, as the shader expects, so it is copied as it is.
bool MtlShaderStateItem::write(Handle handle, const glm::mat4& value) {
    return writeBytes(handle, Mtl::DataType::Float4x4, &value, 64);
}

// Packs time, frame delta, sine and cosine into one vector, so the shader need not compute the
// last two. The check saves the trigonometry when the shader has no time uniform.
void MtlShaderStateItem::setTime(float t, float delta) {
    if (time)
        write(time, glm::vec4(t, delta, std::sin(t), std::cos(t)));
}

// The integers travel as floats, which represent them exactly up to 16777216.
void MtlShaderStateItem::setGeometryInfo(std::uint32_t a, std::uint32_t b) {
    write(geometryInfo, glm::vec4(static_cast<float>(a), static_cast<float>(b), 0.0f, 0.0f));
}

// The three members are written independently, so a shader may declare any subset of them.
void MtlShaderStateItem::setCamera(const Components::CameraConfig& config, const glm::vec3& position) {
    write(cameraPosition, position);
    write(cameraAspect, config.aspect);
    write(cameraClipPlanes, glm::vec2(config.near, config.far));
}

// The limit is the number of lights found in the shader. A caller with more lights than that must
// stop at the limit, as an index beyond it throws.
void MtlShaderStateItem::setPointLight(std::size_t index, const glm::vec3& position, const glm::vec4& color) {
    if (index >= pointLights.size())
        throw Exception("Point lights index out of bounds");
    write(pointLights[index].position, position);
    write(pointLights[index].color, color);
}

void MtlShaderStateItem::setDirectionalLight(std::size_t index, const glm::vec3& direction, const glm::vec4& color) {
    if (index >= directionalLights.size())
        throw Exception("Directional lights index out of bounds");
    // The position handle refers to the shader's direction member here, as set up in
    // processUniforms.
    write(directionalLights[index].position, direction);
    write(directionalLights[index].color, color);
}

// Feeds two sets of uniforms: the light's own array entry, if the shader has one at this index,
// and the single global environment uniforms. An index beyond the array is accepted, so shaders
// with just the globals work too. With several environment lights, the globals keep the values of
// the last call that wrote them.
void MtlShaderStateItem::setAmbientLight(std::size_t index, const Components::AmbientLightState& state, float weight) {
    const bool own = index < ambientLights.size();
    const bool environment = static_cast<int>(state.mode) == 3;
    // An estimated environment is passed as harmonic coefficients and an intensity; otherwise the
    // map's exposure and rotation are passed. Other modes touch neither group.
    if (environment && state.estimation) {
        // Bounded by the nine handles and by the state's own list, so a shorter list leaves the
        // remaining coefficients as they were.
        for (std::size_t k = 0; k < 9 && k < state.sphericalHarmonics.size(); ++k) {
            if (own)
                write(ambientLights[index].sphericalHarmonics[k], state.sphericalHarmonics[k]);
            write(sphericalHarmonics[k], state.sphericalHarmonics[k]);
        }
        write(sphericalHarmonicsIntensity, state.intensity);
    } else if (environment) {
        // The state stores a single angle; the shader takes a vector, with the angle in its y
        // component.
        const glm::vec3 rotation(0.0f, state.envmapRotation, 0.0f);
        if (own) {
            write(ambientLights[index].exposure, state.envmapExposure);
            write(ambientLights[index].rotation, rotation);
        }
        write(envmapExposure, state.envmapExposure);
        write(envmapRotation, rotation);
    }
    if (!own)
        return;
    write(ambientLights[index].color, state.color);
    write(ambientLights[index].intensity, state.intensity);
    write(ambientLights[index].weight, weight);
}

// Has to run after the uniforms of a draw are written, since it captures their current values. A
// merged buffer is uploaded once and the same slice goes to both stages. Values changed later
// reach the encoder with the next call.
void MtlShaderStateItem::bindUniformBuffers(Mtl::RenderCommandEncoder& encoder, MtlUniformRing& ring,
                                            std::uint32_t commandBufferId) {
    for (auto& buffer : uniformBuffers) {
        const MtlUniformRing::Slice slice = buffer->upload(ring, commandBufferId);
        if (buffer->vertexIndex != -1)
            encoder.setVertexBuffer(*slice.buffer, slice.offset, static_cast<std::uint32_t>(buffer->vertexIndex));
        if (buffer->fragmentIndex != -1)
            encoder.setFragmentBuffer(*slice.buffer, slice.offset, static_cast<std::uint32_t>(buffer->fragmentIndex));
    }
}

// Forgets the texture marks set by setTexture. The id is ignored, so completion of any command
// buffer clears them all.
void MtlShaderStateItem::commandBufferCompleted(std::uint32_t) { fragmentTextureBound.fill(false); }

}  // namespace BV::Diorel::Rendering

#pragma once
// Shader libraries, functions with their constants, and render pipeline
// states. A library is one GLSL 4.50 source holding both entry functions:
// "vs_main" is the source compiled with VERTEX_SHADER defined, "fs_main" with
// FRAGMENT_SHADER, each to SPIR-V with shaderc. Function constants are the
// specialisation constants of the source; reflection comes from SPIRV-Cross.
//
// Binding convention of the sources (one descriptor set, both stages):
// buffers at bindings 0-15 (their Metal buffer index), textures at 16 + index,
// samplers at 32 + index. Vertex data arrives at buffer index 14, the constant
// attribute value at 15.

#include "platform/metal/MetalDevice.h"
#include "platform/metal/MetalTypes.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Mtl {

constexpr std::uint32_t TEXTURE_BINDING_BASE = 16;
constexpr std::uint32_t SAMPLER_BINDING_BASE = 32;

// Refusals of shader compilation, specialisation and pipeline creation.
struct Error {
    std::string description;
};

struct FunctionConstant {
    std::string name;
    DataType type = DataType::None;
    std::uint32_t index = 0;
    bool required = false;
};

class FunctionConstantValues {
public:
    void setConstantValue(const void* value, DataType type, std::uint32_t index);
    struct Value {
        std::uint32_t index;
        DataType type;
        std::uint32_t bits;
    };
    const std::vector<Value>& values() const { return values_; }

private:
    std::vector<Value> values_;
};

struct StructMember;
struct ArrayType;
struct StructType {
    std::vector<StructMember> members;
};
struct ArrayType {
    DataType elementType = DataType::None;
    std::uint32_t arrayLength = 0;
    std::uint32_t stride = 0;
    std::shared_ptr<StructType> elementStruct;
    std::shared_ptr<ArrayType> elementArray;
};
struct StructMember {
    std::string name;
    std::uint32_t offset = 0;
    DataType dataType = DataType::None;
    // Bytes the member really takes in the buffer (a vec3 takes 12).
    std::uint32_t size = 0;
    std::shared_ptr<StructType> structType;
    std::shared_ptr<ArrayType> arrayType;
};

enum class ArgumentType : std::uint32_t { Buffer = 0, Texture = 2, Sampler = 3 };
struct Argument {
    std::string name;
    ArgumentType type = ArgumentType::Buffer;
    std::uint32_t index = 0;
    // Buffers: a uniform block is a struct; a storage block (read by index) is not.
    DataType bufferDataType = DataType::None;
    std::uint32_t bufferDataSize = 0;
    std::shared_ptr<StructType> bufferStructType;
    TextureType textureType = TextureType::Type2D;
};

struct VertexAttribute {
    std::string name;
    std::uint32_t attributeIndex = 0;
    DataType attributeType = DataType::None;
};

class Function {
public:
    struct Impl;
    explicit Function(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
    const std::string& name() const;
    bool isVertex() const;
    const std::map<std::string, FunctionConstant>& functionConstants() const;
    const std::vector<VertexAttribute>& vertexAttributes() const;
    const std::vector<Argument>& arguments() const;
    const Impl& impl() const { return *impl_; }
    const FunctionConstantValues& constantValues() const { return constants_; }

private:
    friend class Library;
    std::shared_ptr<Impl> impl_;
    FunctionConstantValues constants_;
};

class Library {
public:
    // Compiles the source; an error carries the compiler's messages.
    static std::shared_ptr<Library> newLibraryWithSource(const std::shared_ptr<Device>& device,
                                                         const std::string& source, Error* error);
    // The unspecialised function; null when the source has none of that name.
    std::shared_ptr<Function> newFunctionWithName(const std::string& name) const;
    std::shared_ptr<Function> newFunctionWithName(const std::string& name, const FunctionConstantValues& values,
                                                  Error* error) const;

private:
    std::shared_ptr<Device> device_;
    std::shared_ptr<Function::Impl> vertex_;
    std::shared_ptr<Function::Impl> fragment_;
};

struct VertexDescriptor {
    struct Attribute {
        VertexFormat format = VertexFormat::Invalid;
        std::uint32_t offset = 0;
        std::uint32_t bufferIndex = 0;
    };
    struct Layout {
        std::uint32_t stride = 0;
        VertexStepFunction stepFunction = VertexStepFunction::PerVertex;
        std::uint32_t stepRate = 1;
        bool set = false;
    };
    std::map<std::uint32_t, Attribute> attributes;
    std::map<std::uint32_t, Layout> layouts;
};

struct ColorAttachmentDescriptor {
    PixelFormat pixelFormat = PixelFormat::Invalid;
    bool blendingEnabled = false;
    BlendFactor sourceRGBBlendFactor = BlendFactor::One;
    BlendFactor destinationRGBBlendFactor = BlendFactor::Zero;
    BlendFactor sourceAlphaBlendFactor = BlendFactor::One;
    BlendFactor destinationAlphaBlendFactor = BlendFactor::Zero;
    BlendOperation rgbBlendOperation = BlendOperation::Add;
    BlendOperation alphaBlendOperation = BlendOperation::Add;
    std::uint32_t writeMask = ColorWriteMask::ALL;
};

struct RenderPipelineDescriptor {
    std::shared_ptr<Function> vertexFunction;
    std::shared_ptr<Function> fragmentFunction;
    VertexDescriptor vertexDescriptor;
    std::vector<ColorAttachmentDescriptor> colorAttachments;
    PixelFormat depthAttachmentPixelFormat = PixelFormat::Invalid;
    PixelFormat stencilAttachmentPixelFormat = PixelFormat::Invalid;
    std::uint32_t sampleCount = 1;
    bool alphaToCoverageEnabled = false;
};

struct RenderPipelineReflection {
    std::vector<Argument> vertexArguments;
    std::vector<Argument> fragmentArguments;
};

// A pipeline for one descriptor. Vulkan bakes the primitive class and the fill
// mode into its pipelines, Metal does not: one VkPipeline is made per
// (topology, fill mode) on first use.
class RenderPipelineState {
public:
    static std::shared_ptr<RenderPipelineState> create(const std::shared_ptr<Device>& device,
                                                       const RenderPipelineDescriptor& descriptor,
                                                       RenderPipelineReflection* reflection, Error* error);
    ~RenderPipelineState();
    struct Impl;
    Impl& impl() const { return *impl_; }

private:
    explicit RenderPipelineState(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mtl

/*
 * Defines plain enums, descriptor structs and table sizes, with two queries on pixel formats as
 * the only functions. The descriptors have a default for each field and can be used as they stand:
 * the render encoder makes its empty texture and sampler from default descriptors and reads a null
 * depth state as one. The numbers are used outside the enums, so a new value needs its own number
 * and the present ones have to stay.
 */
#pragma once
// The values of the Metal interface the engine's Metal back end speaks, with
// the numbers Metal gives them (they reach pipeline keys and statistics).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Mtl {

// The numbers have gaps and go up to 260, so they do not serve as indices into a compact table.
enum class PixelFormat : std::uint64_t {
    Invalid = 0,
    R8Unorm = 10,
    R16Float = 25,
    RG8Unorm = 30,
    R32Float = 55,
    RGBA8Unorm = 70,
    BGRA8Unorm = 80,
    RGB10A2Unorm = 90,
    RGB10A2Uint = 91,
    RG32Float = 105,
    RGBA16Uint = 113,
    RGBA16Sint = 114,
    RGBA32Uint = 123,
    RGBA32Sint = 124,
    RGBA32Float = 125,
    Depth32Float_Stencil8 = 260,
};
// Bytes of one texel; 0 for Invalid.
std::uint32_t bytesPerPixel(PixelFormat format);
bool isDepthStencil(PixelFormat format);

enum class TextureType : std::uint32_t {
    Type2D = 2,
    Type2DArray = 3,
    Type2DMultisample = 4,
    TypeCube = 5,
    Type3D = 7,
};

namespace TextureUsage {
// Single bits to be joined with `|`: a texture that is drawn to and then sampled has 1 | 4 = 5.
constexpr std::uint32_t SHADER_READ = 1;
constexpr std::uint32_t SHADER_WRITE = 2;
constexpr std::uint32_t RENDER_TARGET = 4;
}  // namespace TextureUsage

enum class StorageMode : std::uint32_t { Shared = 0, Private = 2 };

// The defaults describe a 1 x 1 texture with one mip level and one sample that shaders can read.
struct TextureDescriptor {
    PixelFormat pixelFormat = PixelFormat::RGBA8Unorm;
    TextureType textureType = TextureType::Type2D;
    std::uint32_t width = 1, height = 1, depth = 1, arrayLength = 1;
    std::uint32_t mipmapLevelCount = 1;
    std::uint32_t sampleCount = 1;
    std::uint32_t usage = TextureUsage::SHADER_READ;
    StorageMode storageMode = StorageMode::Shared;
    // The memory can be handed to another graphics interface of the process
    // (Device::canExportTextures).
    bool exportable = false;
};

struct Origin {
    std::uint32_t x = 0, y = 0, z = 0;
};
// Starts at 0 in each direction, unlike the sizes of a texture, so a default Region covers
// nothing.
struct Size3 {
    std::uint32_t width = 0, height = 0, depth = 0;
};
struct Region {
    Origin origin;
    Size3 size;
};

enum class SamplerMinMagFilter : std::uint32_t { Nearest = 0, Linear = 1 };
enum class SamplerMipFilter : std::uint32_t { NotMipmapped = 0, Nearest = 1, Linear = 2 };
enum class SamplerAddressMode : std::uint32_t {
    ClampToEdge = 0,
    Repeat = 2,
    MirrorRepeat = 3,
    ClampToZero = 4,
};
// The defaults read the nearest texel of the base level and clamp at the edges.
struct SamplerDescriptor {
    SamplerMinMagFilter minFilter = SamplerMinMagFilter::Nearest;
    SamplerMinMagFilter magFilter = SamplerMinMagFilter::Nearest;
    SamplerMipFilter mipFilter = SamplerMipFilter::NotMipmapped;
    SamplerAddressMode sAddressMode = SamplerAddressMode::ClampToEdge;
    SamplerAddressMode tAddressMode = SamplerAddressMode::ClampToEdge;
    SamplerAddressMode rAddressMode = SamplerAddressMode::ClampToEdge;
};

// The encoder casts these straight to VkCompareOp, so the numbers have to stay equal to Vulkan's.
enum class CompareFunction : std::uint8_t {
    Never = 0,
    Less = 1,
    Equal = 2,
    LessEqual = 3,
    Greater = 4,
    NotEqual = 5,
    GreaterEqual = 6,
    Always = 7,
};
// The encoder takes the default pair, Always without writing, as depth testing off.
struct DepthStencilDescriptor {
    CompareFunction depthCompareFunction = CompareFunction::Always;
    bool depthWriteEnabled = false;
};

enum class LoadAction : std::uint32_t { DontCare = 0, Load = 1, Clear = 2 };
// Unknown marks an action that is still to be given before encoding ends.
enum class StoreAction : std::uint32_t {
    DontCare = 0,
    Store = 1,
    MultisampleResolve = 2,
    StoreAndMultisampleResolve = 3,
    Unknown = 4,
};

// The first four numbers agree with VkBlendFactor, then they part: 4 is SourceAlpha here and the
// destination colour there, so a cast will not do.
enum class BlendFactor : std::uint32_t {
    Zero = 0,
    One = 1,
    SourceColor = 2,
    OneMinusSourceColor = 3,
    SourceAlpha = 4,
    OneMinusSourceAlpha = 5,
    DestinationColor = 6,
    OneMinusDestinationColor = 7,
    DestinationAlpha = 8,
    OneMinusDestinationAlpha = 9,
    SourceAlphaSaturated = 10,
    BlendColor = 11,
    OneMinusBlendColor = 12,
    BlendAlpha = 13,
    OneMinusBlendAlpha = 14,
};
enum class BlendOperation : std::uint32_t { Add = 0, Subtract = 1, ReverseSubtract = 2, Min = 3, Max = 4 };
namespace ColorWriteMask {
// The bits run from alpha up to red, the reverse of Vulkan's mask, where red is 1. Red with alpha
// is 8 | 1 = 9 here.
constexpr std::uint32_t ALPHA = 1;
constexpr std::uint32_t BLUE = 2;
constexpr std::uint32_t GREEN = 4;
constexpr std::uint32_t RED = 8;
constexpr std::uint32_t ALL = 15;
}  // namespace ColorWriteMask

enum class PrimitiveType : std::uint32_t { Point = 0, Line = 1, LineStrip = 2, Triangle = 3, TriangleStrip = 4 };
enum class IndexType : std::uint32_t { UInt16 = 0, UInt32 = 1 };
enum class CullMode : std::uint32_t { None = 0, Front = 1, Back = 2 };
enum class TriangleFillMode : std::uint32_t { Fill = 0, Lines = 1 };
// Vulkan numbers these two the other way round, so the encoder maps them by name.
enum class Winding : std::uint32_t { Clockwise = 0, CounterClockwise = 1 };

enum class VertexFormat : std::uint32_t {
    Invalid = 0,
    UChar2 = 1,
    UChar3 = 2,
    UChar4 = 3,
    Char2 = 4,
    Char3 = 5,
    Char4 = 6,
    UChar2Normalized = 7,
    UChar3Normalized = 8,
    UChar4Normalized = 9,
    Char2Normalized = 10,
    Char3Normalized = 11,
    Char4Normalized = 12,
    UShort2 = 13,
    UShort3 = 14,
    UShort4 = 15,
    Short2 = 16,
    Short3 = 17,
    Short4 = 18,
    UShort2Normalized = 19,
    UShort3Normalized = 20,
    UShort4Normalized = 21,
    Short2Normalized = 22,
    Short3Normalized = 23,
    Short4Normalized = 24,
    Half2 = 25,
    Half3 = 26,
    Half4 = 27,
    Float = 28,
    Float2 = 29,
    Float3 = 30,
    Float4 = 31,
};
enum class VertexStepFunction : std::uint32_t { Constant = 0, PerVertex = 1 };

// Reflected data types, with Metal's numbers.
enum class DataType : std::uint32_t {
    None = 0,
    Struct = 1,
    Array = 2,
    Float = 3,
    Float2 = 4,
    Float3 = 5,
    Float4 = 6,
    Float2x2 = 7,
    Float3x3 = 11,
    Float3x4 = 12,
    Float4x3 = 14,
    Float4x4 = 15,
    Int = 29,
    Int2 = 30,
    Int3 = 31,
    Int4 = 32,
    UInt = 33,
    Bool = 53,
};

// Buffer indices above the uniform buffers: what the vertex descriptor binds.
constexpr std::uint32_t MAX_BUFFER_BINDINGS = 16;
// The encoder's texture table has this many slots, and its setters ignore an index of 16 or more.
constexpr std::uint32_t MAX_TEXTURE_BINDINGS = 16;
constexpr std::uint32_t MAX_SAMPLER_BINDINGS = 16;

enum class CommandBufferStatus : std::uint32_t {
    NotEnqueued = 0,
    Enqueued = 1,
    Committed = 2,
    Scheduled = 3,
    Completed = 4,
    Error = 5,
};

}  // namespace Mtl

#pragma once
// The Metal device and its resources over Vulkan 1.3: one VkDevice on the
// first graphics device of the machine (Mesa's lavapipe without a GPU),
// buffers in host-visible memory, textures, sampler and depth-stencil states.
// Objects are held by shared pointers; a resource keeps its device alive.
// Images stay in the general layout, so encoders need only memory barriers.

#include "platform/metal/MetalTypes.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Mtl {

class Device;
class CommandQueue;
struct DeviceImpl;

class Buffer {
public:
    ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    void* contents() const { return mapped_; }
    std::size_t length() const { return length_; }

    struct Handle;
    Handle& handle() const { return *handle_; }

private:
    friend class Device;
    friend class Texture;
    Buffer(std::shared_ptr<DeviceImpl> device, std::size_t length);
    std::shared_ptr<DeviceImpl> device_;
    std::unique_ptr<Handle> handle_;
    void* mapped_ = nullptr;
    std::size_t length_ = 0;
};

class Texture {
public:
    ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    const TextureDescriptor& descriptor() const { return descriptor_; }
    std::uint32_t width() const { return descriptor_.width; }
    std::uint32_t height() const { return descriptor_.height; }
    PixelFormat pixelFormat() const { return descriptor_.pixelFormat; }
    TextureType textureType() const { return descriptor_.textureType; }
    std::uint32_t mipmapLevelCount() const { return descriptor_.mipmapLevelCount; }
    std::uint32_t sampleCount() const { return descriptor_.sampleCount; }
    std::uint32_t arrayLength() const { return descriptor_.arrayLength; }
    std::uint32_t layerCount() const;

    // CPU writes and reads, finished before they return. Refused for private storage.
    void replaceRegion(const Region& region, std::uint32_t level, std::uint32_t slice, const void* bytes,
                       std::size_t bytesPerRow, std::size_t bytesPerImage);
    void getBytes(void* bytes, std::size_t bytesPerRow, const Region& region, std::uint32_t level) const;

    // The memory of an exportable texture as a new file descriptor the caller owns
    // (an opaque fd other interfaces of this device's driver import), its size,
    // and whether it must be imported as a dedicated allocation. Throws for
    // textures made without `exportable`.
    struct ExportedMemory {
        int fd = -1;
        std::size_t size = 0;
        bool dedicated = false;
    };
    ExportedMemory exportMemory() const;

    struct Handle;
    Handle& handle() const { return *handle_; }

private:
    friend class Device;
    Texture(std::shared_ptr<DeviceImpl> device, const TextureDescriptor& descriptor);
    std::shared_ptr<DeviceImpl> device_;
    TextureDescriptor descriptor_;
    std::unique_ptr<Handle> handle_;
};

class SamplerState {
public:
    ~SamplerState();
    struct Handle;
    Handle& handle() const { return *handle_; }

private:
    friend class Device;
    SamplerState(std::shared_ptr<DeviceImpl> device, const SamplerDescriptor& descriptor);
    std::shared_ptr<DeviceImpl> device_;
    std::unique_ptr<Handle> handle_;
};

// Depth state is dynamic on Vulkan; the object only carries the settings.
class DepthStencilState {
public:
    explicit DepthStencilState(const DepthStencilDescriptor& d) : descriptor(d) {}
    const DepthStencilDescriptor descriptor;
};

class Device : public std::enable_shared_from_this<Device> {
public:
    // The process's device, made on first use; null (logged) when the machine has no
    // Vulkan 1.3 device. Validation layers are on when QUOR_VULKAN_VALIDATION is set.
    static std::shared_ptr<Device> systemDefault();
    ~Device();

    const std::string& name() const;
    // Whether textures can be made exportable; importers check the identities
    // below against their own, since only the same driver can read the memory.
    bool canExportTextures() const;
    const std::array<std::uint8_t, 16>& deviceUUID() const;
    const std::array<std::uint8_t, 16>& driverUUID() const;
    // Offsets a uniform block is bound at are multiples of this.
    std::size_t uniformBufferOffsetAlignment() const;
    std::shared_ptr<Buffer> newBuffer(std::size_t length);
    std::shared_ptr<Buffer> newBuffer(const void* bytes, std::size_t length);
    std::shared_ptr<Texture> newTexture(const TextureDescriptor& descriptor);
    std::shared_ptr<SamplerState> newSamplerState(const SamplerDescriptor& descriptor);
    std::shared_ptr<DepthStencilState> newDepthStencilState(const DepthStencilDescriptor& descriptor);
    std::shared_ptr<CommandQueue> newCommandQueue();

    // Messages the validation layers reported since the device was made.
    static std::uint64_t validationMessageCount();
    // The last one, for test failures.
    static std::string lastValidationMessage();

    const std::shared_ptr<DeviceImpl>& impl() const { return impl_; }

private:
    explicit Device(std::shared_ptr<DeviceImpl> impl);
    std::shared_ptr<DeviceImpl> impl_;
};

}  // namespace Mtl

#pragma once
// The Vulkan objects behind the Metal stand-in, shared by its sources.

#include "platform/metal/MetalCommands.h"
#include "platform/metal/MetalDevice.h"
#include "platform/metal/MetalLibrary.h"

#include <vulkan/vulkan.h>

#include <array>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Mtl {

// A Vulkan structure with its type set and everything else zero.
template <class T>
T make(VkStructureType type) {
    T value{};
    value.sType = type;
    return value;
}

// A Vulkan call that failed; the message names the call.
void check(VkResult result, const char* what);

struct DeviceImpl {
    VkInstance instance = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    std::uint32_t queueFamily = 0;
    std::mutex queueMutex;  // vkQueueSubmit and immediate work
    std::string name;
    VkPhysicalDeviceMemoryProperties memory{};
    std::array<std::uint8_t, 16> deviceUUID{}, driverUUID{};
    PFN_vkGetMemoryFdKHR getMemoryFd = nullptr;  // null without VK_KHR_external_memory_fd
    VkDeviceSize uniformOffsetAlignment = 256;
    std::uint32_t maxDynamicUniformBuffers = 8;
    // VK_EXT_multi_draw: null without it; the ranges one command takes.
    PFN_vkCmdDrawMultiEXT drawMulti = nullptr;
    PFN_vkCmdDrawMultiIndexedEXT drawMultiIndexed = nullptr;
    std::uint32_t maxMultiDrawCount = 0;
    VkCommandPool immediatePool = VK_NULL_HANDLE;

    ~DeviceImpl();
    std::uint32_t findMemory(std::uint32_t typeBits, VkMemoryPropertyFlags flags) const;
    // Records with `record` and waits until the GPU ran it.
    void immediate(const std::function<void(VkCommandBuffer)>& record);
};

VkFormat toVkFormat(PixelFormat format);
VkImageAspectFlags aspectOf(PixelFormat format);
// A full barrier between everything before and after in the buffer: images stay
// in the general layout, so this is all encoders need between each other.
void fullBarrier(VkCommandBuffer commands);

struct Buffer::Handle {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
};

struct Texture::Handle {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize memorySize = 0;
    bool dedicated = false;
    VkImageView sampledView = VK_NULL_HANDLE;
    VkImageAspectFlags aspect = 0;
    std::mutex viewsMutex;
    std::map<std::pair<std::uint32_t, std::uint32_t>, VkImageView> attachmentViews;  // (level, slice)
    VkImageView attachmentView(VkDevice device, const Texture& texture, std::uint32_t level, std::uint32_t slice);
};

struct SamplerState::Handle {
    VkSampler sampler = VK_NULL_HANDLE;
};

struct Function::Impl {
    std::string name;
    bool vertex = false;
    std::vector<std::uint32_t> spirv;
    std::map<std::string, FunctionConstant> constants;
    std::vector<VertexAttribute> attributes;
    std::vector<Argument> arguments;
    // Descriptor types by binding: uniform block, storage block, image, sampler.
    std::map<std::uint32_t, VkDescriptorType> bindings;
    // Bytes of each uniform block by binding: what a draw's descriptor covers.
    std::map<std::uint32_t, VkDeviceSize> blockSizes;
    std::shared_ptr<DeviceImpl> device;
    VkShaderModule module = VK_NULL_HANDLE;
    ~Impl();
};

struct RenderPipelineState::Impl {
    std::shared_ptr<DeviceImpl> device;
    RenderPipelineDescriptor descriptor;
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    // Uniform blocks are dynamic (up to the device's limit): a draw that only moves
    // them inside their buffers rebinds the same set with other offsets.
    struct Binding {
        VkDescriptorType type = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
        VkShaderStageFlags stages = 0;
        VkDeviceSize blockSize = 0;
    };
    std::map<std::uint32_t, Binding> bindings;
    std::map<std::pair<PrimitiveType, TriangleFillMode>, VkPipeline> pipelines;
    VkPipeline pipeline(PrimitiveType type, TriangleFillMode fill);
};

struct DescriptorSetCache;

struct CommandBuffer::Impl {
    ~Impl();
    std::weak_ptr<QueueImpl> queue;
    std::shared_ptr<DeviceImpl> device;
    // A pool of its own: buffers complete (and go) on the completion thread while others
    // record, and a pool may not be used by two threads at once.
    VkCommandPool pool = VK_NULL_HANDLE;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    std::uint64_t sequence = 0;
    bool enqueued = false;
    bool committed = false;
    // Whether an encoder recorded work; a buffer without goes to no device and completes
    // in its turn, once the buffers before it did.
    bool recorded = false;
    CommandBufferStatus status = CommandBufferStatus::NotEnqueued;
    std::optional<std::string> error;
    std::vector<std::function<void(CommandBuffer&)>> handlers;
    // Everything the recorded commands use, kept until the buffer completed.
    std::vector<std::shared_ptr<const void>> retained;
    // Descriptor sets its render encoders made, reused by every draw of the buffer that
    // binds the same resources; they go with the buffer.
    std::unique_ptr<DescriptorSetCache> descriptorSets;
};

struct QueueImpl : std::enable_shared_from_this<QueueImpl> {
    explicit QueueImpl(std::shared_ptr<DeviceImpl> device);
    ~QueueImpl();
    void start();
    void stop();
    void enqueue(CommandBuffer::Impl& buffer);
    void commit(const std::shared_ptr<CommandBuffer>& buffer);
    void abandon(std::uint64_t sequence);
    void submitReady();  // with mutex held
    void completionLoop();
    void wait(const CommandBuffer::Impl& buffer, CommandBufferStatus atLeast);

    std::shared_ptr<DeviceImpl> device;
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t nextEnqueue = 1;
    std::uint64_t nextSubmit = 1;
    std::map<std::uint64_t, std::shared_ptr<CommandBuffer>> committed;
    std::map<std::uint64_t, bool> abandoned;
    std::deque<std::shared_ptr<CommandBuffer>> inFlight;
    int failSubmissions = 0;
    bool stopping = false;
    std::thread completion;

    // What a command buffer records into, handed back when the buffer goes (its work ran or
    // never went to the device) and reset by the next buffer that takes it: a frame's buffers
    // make no pools and fences.
    struct Recording {
        VkCommandPool pool = VK_NULL_HANDLE;
        VkCommandBuffer commands = VK_NULL_HANDLE;
        VkFence fence = VK_NULL_HANDLE;
    };
    static constexpr std::size_t KEPT_RECORDINGS = 16;
    std::mutex recordingsMutex;
    std::vector<Recording> recordings;
    Recording takeRecording();
    void giveBack(const Recording& recording);
};

}  // namespace Mtl

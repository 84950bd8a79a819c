#pragma once
// The descriptor sets of one command buffer's draws (private to this folder). Each is
// made once for a set layout and the resources it holds, from pools of the buffer's own,
// and found again by every later draw of the buffer that binds the same; uniform blocks
// are dynamic, so a draw that only moves them inside their buffers finds the same set.
// A command buffer keeps every resource it binds alive, so a handle in a key never
// names another object while the cache lives.

#include "platform/metal/internal/VulkanObjects.h"

#include <cstddef>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

namespace Mtl {

struct DescriptorResource {
    std::uint32_t binding = 0;
    VkDescriptorType type = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    VkBuffer buffer = VK_NULL_HANDLE;
    // Zero for a dynamic block: its offset comes with each bind.
    VkDeviceSize offset = 0;
    VkDeviceSize range = VK_WHOLE_SIZE;
    VkImageView view = VK_NULL_HANDLE;
    VkSampler sampler = VK_NULL_HANDLE;
    bool operator==(const DescriptorResource&) const = default;
};

struct DescriptorSetCache {
    explicit DescriptorSetCache(std::shared_ptr<DeviceImpl> device);
    ~DescriptorSetCache();
    DescriptorSetCache(const DescriptorSetCache&) = delete;
    DescriptorSetCache& operator=(const DescriptorSetCache&) = delete;

    // The set of `layout` holding `resources` (in binding order), written on first use.
    VkDescriptorSet find(VkDescriptorSetLayout layout, std::span<const DescriptorResource> resources);
    std::size_t setCount() const { return entries.size(); }

private:
    struct Entry {
        VkDescriptorSetLayout layout = VK_NULL_HANDLE;
        std::size_t first = 0, count = 0;
        VkDescriptorSet set = VK_NULL_HANDLE;
    };
    VkDescriptorSet allocate(VkDescriptorSetLayout layout);
    void write(VkDescriptorSet set, std::span<const DescriptorResource> resources);

    std::shared_ptr<DeviceImpl> device;
    std::vector<VkDescriptorPool> pools;
    std::vector<Entry> entries;
    std::vector<DescriptorResource> stored;
    std::unordered_multimap<std::size_t, std::size_t> byHash;
    std::vector<VkWriteDescriptorSet> writes;
    std::vector<VkDescriptorBufferInfo> bufferInfos;
    std::vector<VkDescriptorImageInfo> imageInfos;
};

}  // namespace Mtl

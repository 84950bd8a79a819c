/*
 * Hands out Vulkan descriptor sets and reuses one when the same layout and resources are asked for
 * again. find() looks up a hash, compares the candidates in full and, on a miss, allocates a set,
 * writes it and records it. Sets come from a growing list of pools and are not freed one by one:
 * they go when the destructor destroys their pools.
 */
#include "platform/metal/internal/DescriptorSetCache.h"

#include <algorithm>
#include <array>
#include <functional>

namespace Mtl {

namespace {

// Sets per pool, and descriptors of each kind per set a pool provides for.
constexpr std::uint32_t SETS_PER_POOL = 64;
// Multiplied by SETS_PER_POOL this gives 64 * 16 = 1024 descriptors of each kind, shared by the
// pool's sets, so one set may use more than 16.
constexpr std::uint32_t DESCRIPTORS_PER_SET = 16;

// Decides which info list a descriptor uses in write(). The buffer types here are the same three
// that allocate() provides for, so a new one has to be added in both places.
bool isBuffer(VkDescriptorType type) {
    return type == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER || type == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC ||
           type == VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
}

// The order of the resources counts, here and in the comparison in find(): the same resources in
// another order get a set of their own.
std::size_t hashOf(VkDescriptorSetLayout layout, std::span<const DescriptorResource> resources) {
    std::size_t h = std::hash<const void*>()(layout);
    const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    for (const DescriptorResource& r : resources) {
        mix(r.binding);
        mix(std::hash<const void*>()(r.buffer));
        mix(static_cast<std::size_t>(r.offset));
        mix(static_cast<std::size_t>(r.range));
        mix(std::hash<const void*>()(r.view));
        mix(std::hash<const void*>()(r.sampler));
    }
    return h;
}

}  // namespace

DescriptorSetCache::DescriptorSetCache(std::shared_ptr<DeviceImpl> d) : device(std::move(d)) {}

DescriptorSetCache::~DescriptorSetCache() {
    for (VkDescriptorPool pool : pools)
        vkDestroyDescriptorPool(device->device, pool, nullptr);
}

VkDescriptorSet DescriptorSetCache::find(VkDescriptorSetLayout layout, std::span<const DescriptorResource> resources) {
    const std::size_t hash = hashOf(layout, resources);
    // Different keys can share a hash, so each candidate is compared in full.
    for (auto [it, end] = byHash.equal_range(hash); it != end; ++it) {
        const Entry& entry = entries[it->second];
        if (entry.layout == layout && entry.count == resources.size() &&
            std::equal(resources.begin(), resources.end(), stored.begin() + static_cast<std::ptrdiff_t>(entry.first)))
            return entry.set;
    }
    // The entry's range starts at the old end of stored: with 5 resources stored and 3 passed in,
    // first is 5, count is 3 and stored grows to 8.
    Entry entry{layout, stored.size(), resources.size(), allocate(layout)};
    write(entry.set, resources);
    stored.insert(stored.end(), resources.begin(), resources.end());
    // Takes the size before the push_back, which is the index the new entry gets. Indices stay
    // valid when the vector grows, unlike pointers.
    byHash.emplace(hash, entries.size());
    entries.push_back(entry);
    return entry.set;
}

VkDescriptorSet DescriptorSetCache::allocate(VkDescriptorSetLayout layout) {
    auto info = make<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
    info.descriptorSetCount = 1;
    info.pSetLayouts = &layout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    // Only the newest pool is tried; older ones were given up when they ran out.
    if (!pools.empty()) {
        info.descriptorPool = pools.back();
        const VkResult result = vkAllocateDescriptorSets(device->device, &info, &set);
        if (result == VK_SUCCESS)
            return set;
        // A pool that is exhausted or fragmented is no error: a new one is made below. Other
        // results go to check().
        if (result != VK_ERROR_OUT_OF_POOL_MEMORY && result != VK_ERROR_FRAGMENTED_POOL)
            check(result, "vkAllocateDescriptorSets");
    }
    constexpr std::array<VkDescriptorType, 5> TYPES = {
        VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
        VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, VK_DESCRIPTOR_TYPE_SAMPLER};
    std::array<VkDescriptorPoolSize, TYPES.size()> sizes{};
    for (std::size_t i = 0; i < TYPES.size(); ++i)
        sizes[i] = {TYPES[i], SETS_PER_POOL * DESCRIPTORS_PER_SET};
    auto poolInfo = make<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
    poolInfo.maxSets = SETS_PER_POOL;
    poolInfo.poolSizeCount = static_cast<std::uint32_t>(sizes.size());
    poolInfo.pPoolSizes = sizes.data();
    VkDescriptorPool pool = VK_NULL_HANDLE;
    check(vkCreateDescriptorPool(device->device, &poolInfo, nullptr, &pool), "vkCreateDescriptorPool");
    pools.push_back(pool);
    info.descriptorPool = pool;
    check(vkAllocateDescriptorSets(device->device, &info, &set), "vkAllocateDescriptorSets");
    return set;
}

void DescriptorSetCache::write(VkDescriptorSet set, std::span<const DescriptorResource> resources) {
    // The lists are members, so their storage can be reused from call to call.
    writes.clear();
    bufferInfos.clear();
    imageInfos.clear();
    // Both lists are filled before any write points into them.
    for (const DescriptorResource& r : resources) {
        if (isBuffer(r.type))
            bufferInfos.push_back({r.buffer, r.offset, r.range});
        else
            imageInfos.push_back({r.sampler, r.view, VK_IMAGE_LAYOUT_GENERAL});
    }
    // Both counters follow the order of the first loop. For a buffer, a sampler and a buffer, the
    // writes point to bufferInfos[0], imageInfos[0] and bufferInfos[1].
    std::size_t b = 0, i = 0;
    for (const DescriptorResource& r : resources) {
        auto write = make<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
        write.dstSet = set;
        write.dstBinding = r.binding;
        write.descriptorCount = 1;
        write.descriptorType = r.type;
        if (isBuffer(r.type))
            write.pBufferInfo = &bufferInfos[b++];
        else
            write.pImageInfo = &imageInfos[i++];
        writes.push_back(write);
    }
    vkUpdateDescriptorSets(device->device, static_cast<std::uint32_t>(writes.size()), writes.data(), 0, nullptr);
}

}  // namespace Mtl

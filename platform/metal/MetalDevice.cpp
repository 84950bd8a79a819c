/*
 * Sets up the Vulkan device and makes the buffers, textures and samplers that live on it.
 * systemDefault() builds one device for the whole process, and the objects made through it share
 * its DeviceImpl, which keeps the Vulkan handles valid until the last of them is gone. Textures
 * are moved to the general layout when they are created and stay there, so later code needs memory
 * barriers but no layout changes. Uploads, readbacks and that first transition go through
 * DeviceImpl::immediate(), which blocks until the GPU has finished. Failed Vulkan calls mostly
 * surface as exceptions thrown by check().
 */
#include "platform/metal/MetalDevice.h"

#include "platform/metal/MetalCommands.h"
#include "platform/metal/internal/VulkanObjects.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Mtl {

namespace {

// Validation state is global to the process. The callback may run on whichever thread makes a
// Vulkan call, so the counter is atomic and the text has a mutex.
std::atomic<std::uint64_t> validationMessages{0};
std::mutex lastMessageMutex;
std::string lastMessage;

// Counts, stores and prints messages from warning level up; a message without text is stored as an
// empty string. The lock is held through the print so that another thread cannot replace the
// string while it is being read.
VKAPI_ATTR VkBool32 VKAPI_CALL onValidationMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                   VkDebugUtilsMessageTypeFlagsEXT,
                                                   const VkDebugUtilsMessengerCallbackDataEXT* data, void*) {
    if (severity < VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT)
        return VK_FALSE;
    ++validationMessages;
    std::lock_guard lock(lastMessageMutex);
    lastMessage = data && data->pMessage ? data->pMessage : "";
    std::fprintf(stderr, "Vulkan validation: %s\n", lastMessage.c_str());
    // VK_FALSE lets the Vulkan call that triggered the message carry on; VK_TRUE would make it
    // fail.
    return VK_FALSE;
}

// Asking for a layer that is not installed makes vkCreateInstance fail, so its presence is tested
// first. The first call gets the count and the second fills the list. With no layers the list is
// empty and the answer is false.
bool hasLayer(const char* name) {
    std::uint32_t count = 0;
    vkEnumerateInstanceLayerProperties(&count, nullptr);
    std::vector<VkLayerProperties> layers(count);
    vkEnumerateInstanceLayerProperties(&count, layers.data());
    for (const auto& layer : layers)
        if (std::strcmp(layer.layerName, name) == 0)
            return true;
    return false;
}

// Whether an exportable image of this kind must have memory of its own.
bool exportNeedsDedicatedMemory(const DeviceImpl& device, const VkImageCreateInfo& image) {
    auto externalInfo =
        make<VkPhysicalDeviceExternalImageFormatInfo>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_IMAGE_FORMAT_INFO);
    externalInfo.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
    auto formatInfo = make<VkPhysicalDeviceImageFormatInfo2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_IMAGE_FORMAT_INFO_2);
    // The question about the handle type hangs on the input struct and the answer comes back in a
    // struct hung on the output. The format, usage and flags have to be those of the image that
    // will be created, since support depends on all of them.
    formatInfo.pNext = &externalInfo;
    formatInfo.format = image.format;
    formatInfo.type = image.imageType;
    formatInfo.tiling = image.tiling;
    formatInfo.usage = image.usage;
    formatInfo.flags = image.flags;
    auto externalProperties = make<VkExternalImageFormatProperties>(VK_STRUCTURE_TYPE_EXTERNAL_IMAGE_FORMAT_PROPERTIES);
    auto properties = make<VkImageFormatProperties2>(VK_STRUCTURE_TYPE_IMAGE_FORMAT_PROPERTIES_2);
    properties.pNext = &externalProperties;
    // A combination the device does not support at all fails this call and throws. One that is
    // supported but cannot be exported passes it and is caught by the feature test below.
    check(vkGetPhysicalDeviceImageFormatProperties2(device.physical, &formatInfo, &properties),
          "vkGetPhysicalDeviceImageFormatProperties2 (exportable image)");
    const auto features = externalProperties.externalMemoryProperties.externalMemoryFeatures;
    if (!(features & VK_EXTERNAL_MEMORY_FEATURE_EXPORTABLE_BIT))
        throw std::runtime_error("this image format cannot be exported");
    return (features & VK_EXTERNAL_MEMORY_FEATURE_DEDICATED_ONLY_BIT) != 0;
}

// Returns null when there is no instance, no fitting device or no logical device, and throws when
// a checked call fails. Either way the DeviceImpl destructor cleans up what was made so far,
// because it tests the handles. With no fitting GPU, for instance, only the messenger and the
// instance are destroyed.
std::shared_ptr<DeviceImpl> makeDevice() {
    auto impl = std::make_shared<DeviceImpl>();
    // It is enough that the variable is set; its value is not looked at.
    const bool validation = std::getenv("QUOR_VULKAN_VALIDATION") && hasLayer("VK_LAYER_KHRONOS_validation");
    auto app = make<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
    app.pApplicationName = "quor";
    app.apiVersion = VK_API_VERSION_1_3;
    std::vector<const char*> layers, extensions;
    if (validation) {
        layers.push_back("VK_LAYER_KHRONOS_validation");
        extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    }
    auto info = make<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
    info.pApplicationInfo = &app;
    info.enabledLayerCount = static_cast<std::uint32_t>(layers.size());
    info.ppEnabledLayerNames = layers.data();
    info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    if (vkCreateInstance(&info, nullptr, &impl->instance) != VK_SUCCESS)
        return nullptr;
    if (validation) {
        auto messenger =
            make<VkDebugUtilsMessengerCreateInfoEXT>(VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT);
        messenger.messageSeverity =
            VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
        // Performance hints are left out: images stay in the general layout by design.
        messenger.messageType =
            VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT;
        messenger.pfnUserCallback = onValidationMessage;
        // This function belongs to an extension, so its address has to be asked for at run time.
        // If it is missing, the messenger handle is not filled in and the device works without
        // messages.
        auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(impl->instance, "vkCreateDebugUtilsMessengerEXT"));
        if (create)
            create(impl->instance, &messenger, nullptr, &impl->messenger);
    }

    std::uint32_t count = 0;
    vkEnumeratePhysicalDevices(impl->instance, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    vkEnumeratePhysicalDevices(impl->instance, &count, devices.data());
    for (VkPhysicalDevice candidate : devices) {
        VkPhysicalDeviceProperties properties;
        vkGetPhysicalDeviceProperties(candidate, &properties);
        // An instance created for 1.3 can still list older devices. The dynamic rendering and
        // synchronization2 features switched on below are guaranteed from 1.3 on.
        if (properties.apiVersion < VK_API_VERSION_1_3)
            continue;
        std::uint32_t families = 0;
        vkGetPhysicalDeviceQueueFamilyProperties(candidate, &families, nullptr);
        std::vector<VkQueueFamilyProperties> familyList(families);
        vkGetPhysicalDeviceQueueFamilyProperties(candidate, &families, familyList.data());
        // The first graphics family of the first suitable device wins, in the order the driver
        // lists them. A graphics family can also do transfers, so draws and copies share this one
        // queue.
        for (std::uint32_t f = 0; f < families; ++f)
            if (familyList[f].queueFlags & VK_QUEUE_GRAPHICS_BIT) {
                impl->physical = candidate;
                impl->queueFamily = f;
                impl->name = properties.deviceName;
                break;
            }
        if (impl->physical)
            break;
    }
    if (!impl->physical)
        return nullptr;
    vkGetPhysicalDeviceMemoryProperties(impl->physical, &impl->memory);
    std::uint32_t extensionCount = 0;
    vkEnumerateDeviceExtensionProperties(impl->physical, nullptr, &extensionCount, nullptr);
    std::vector<VkExtensionProperties> available(extensionCount);
    vkEnumerateDeviceExtensionProperties(impl->physical, nullptr, &extensionCount, available.data());
    const auto offers = [&](const char* name) {
        return std::any_of(available.begin(), available.end(),
                           [&](const VkExtensionProperties& e) { return std::strcmp(e.extensionName, name) == 0; });
    };
    // Exporting memory is optional: without the extension the device is still created and only
    // exportable textures are refused.
    const bool externalMemoryFd = offers(VK_KHR_EXTERNAL_MEMORY_FD_EXTENSION_NAME);
    // Multi-draw sends a run of draws that change no state as one command.
    auto multiDrawFeatures =
        make<VkPhysicalDeviceMultiDrawFeaturesEXT>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MULTI_DRAW_FEATURES_EXT);
    if (offers(VK_EXT_MULTI_DRAW_EXTENSION_NAME)) {
        auto query = make<VkPhysicalDeviceFeatures2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
        query.pNext = &multiDrawFeatures;
        vkGetPhysicalDeviceFeatures2(impl->physical, &query);
        multiDrawFeatures.pNext = nullptr;
    }
    // The extension and its feature bit are both needed. The struct filled by the query is chained
    // into device creation further down, which is what switches the feature on.
    const bool multiDraw = multiDrawFeatures.multiDraw == VK_TRUE;
    auto ids = make<VkPhysicalDeviceIDProperties>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES);
    auto multiDrawProperties =
        make<VkPhysicalDeviceMultiDrawPropertiesEXT>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MULTI_DRAW_PROPERTIES_EXT);
    // The properties struct is chained in only when multi-draw is usable, because its limit is
    // read only in that case.
    if (multiDraw)
        ids.pNext = &multiDrawProperties;
    auto properties = make<VkPhysicalDeviceProperties2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2);
    properties.pNext = &ids;
    vkGetPhysicalDeviceProperties2(impl->physical, &properties);
    // The two UUIDs let another process or graphics API check that it runs on the same device and
    // driver, which it must before it can import opaque memory exported from here.
    std::memcpy(impl->deviceUUID.data(), ids.deviceUUID, VK_UUID_SIZE);
    std::memcpy(impl->driverUUID.data(), ids.driverUUID, VK_UUID_SIZE);

    const float priority = 1.0f;
    auto queue = make<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
    queue.queueFamilyIndex = impl->queueFamily;
    queue.queueCount = 1;
    queue.pQueuePriorities = &priority;
    // Support for these features is guaranteed, but they still have to be switched on by name. The
    // chain runs from features to features13 and, if present, to multiDrawFeatures.
    auto features13 = make<VkPhysicalDeviceVulkan13Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES);
    features13.dynamicRendering = VK_TRUE;
    features13.synchronization2 = VK_TRUE;
    if (multiDraw)
        features13.pNext = &multiDrawFeatures;
    auto features = make<VkPhysicalDeviceFeatures2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
    features.pNext = &features13;
    VkPhysicalDeviceFeatures supported;
    vkGetPhysicalDeviceFeatures(impl->physical, &supported);
    // Requesting a feature the device lacks makes vkCreateDevice fail, so these two are copied
    // from what it reports and may end up off.
    features.features.fillModeNonSolid = supported.fillModeNonSolid;
    features.features.independentBlend = supported.independentBlend;
    std::vector<const char*> deviceExtensions;
    if (externalMemoryFd)
        deviceExtensions.push_back(VK_KHR_EXTERNAL_MEMORY_FD_EXTENSION_NAME);
    if (multiDraw)
        deviceExtensions.push_back(VK_EXT_MULTI_DRAW_EXTENSION_NAME);
    auto deviceInfo = make<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
    deviceInfo.pNext = &features;
    deviceInfo.queueCreateInfoCount = 1;
    deviceInfo.pQueueCreateInfos = &queue;
    deviceInfo.enabledExtensionCount = static_cast<std::uint32_t>(deviceExtensions.size());
    deviceInfo.ppEnabledExtensionNames = deviceExtensions.data();
    if (vkCreateDevice(impl->physical, &deviceInfo, nullptr, &impl->device) != VK_SUCCESS)
        return nullptr;
    vkGetDeviceQueue(impl->device, impl->queueFamily, 0, &impl->queue);
    // A null getMemoryFd is the sign that textures cannot be exported; canExportTextures() and the
    // Texture constructor both test it.
    if (externalMemoryFd)
        impl->getMemoryFd =
            reinterpret_cast<PFN_vkGetMemoryFdKHR>(vkGetDeviceProcAddr(impl->device, "vkGetMemoryFdKHR"));
    if (multiDraw) {
        impl->drawMulti =
            reinterpret_cast<PFN_vkCmdDrawMultiEXT>(vkGetDeviceProcAddr(impl->device, "vkCmdDrawMultiEXT"));
        impl->drawMultiIndexed = reinterpret_cast<PFN_vkCmdDrawMultiIndexedEXT>(
            vkGetDeviceProcAddr(impl->device, "vkCmdDrawMultiIndexedEXT"));
        // The most draws the device takes in one multi-draw command; longer runs have to be split.
        impl->maxMultiDrawCount = multiDrawProperties.maxMultiDrawCount;
    }
    // Kept at 1 or more, so code that divides by it or rounds to it does not meet a zero.
    impl->uniformOffsetAlignment =
        std::max<VkDeviceSize>(properties.properties.limits.minUniformBufferOffsetAlignment, 1);
    impl->maxDynamicUniformBuffers = properties.properties.limits.maxDescriptorSetUniformBuffersDynamic;
    auto pool = make<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
    // This pool serves immediate() alone, which allocates and frees a buffer per call while
    // holding queueMutex.
    pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pool.queueFamilyIndex = impl->queueFamily;
    check(vkCreateCommandPool(impl->device, &pool, nullptr, &impl->immediatePool), "vkCreateCommandPool");
    return impl;
}

}  // namespace

// Throws on everything but VK_SUCCESS, including positive codes such as VK_INCOMPLETE. Calls for
// which such a code is acceptable need their own test.
void check(VkResult result, const char* what) {
    if (result != VK_SUCCESS)
        throw std::runtime_error(std::string(what) + " failed with VkResult " + std::to_string(result));
}

// Children go before their parents: the pool before the device, the messenger before the instance.
// Waiting for idle comes first because a pool may not be destroyed while its buffers are in use.
// The tests on the handles let a half-built device be destroyed.
DeviceImpl::~DeviceImpl() {
    if (device) {
        vkDeviceWaitIdle(device);
        vkDestroyCommandPool(device, immediatePool, nullptr);
        vkDestroyDevice(device, nullptr);
    }
    if (messenger) {
        auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
        if (destroy)
            destroy(instance, messenger, nullptr);
    }
    if (instance)
        vkDestroyInstance(instance, nullptr);
}

// Bit i of typeBits says that memory type i is allowed, and the type must have all the requested
// flags. With typeBits 0b1010 only types 1 and 3 are considered; if type 1 is not host visible and
// type 3 is host visible and coherent, a request for both flags returns 3. The first match wins.
std::uint32_t DeviceImpl::findMemory(std::uint32_t typeBits, VkMemoryPropertyFlags flags) const {
    for (std::uint32_t i = 0; i < memory.memoryTypeCount; ++i)
        if ((typeBits & (1u << i)) && (memory.memoryTypes[i].propertyFlags & flags) == flags)
            return i;
    throw std::runtime_error("no Vulkan memory type fits");
}

// Records, submits and waits, all in one call. queueMutex is held throughout because the pool and
// the queue both need outside locking, so submissions from command queues wait meanwhile. The
// barriers around the callback order its work after what was submitted before and ahead of what
// follows.
void DeviceImpl::immediate(const std::function<void(VkCommandBuffer)>& record) {
    std::lock_guard lock(queueMutex);
    auto allocate = make<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    allocate.commandPool = immediatePool;
    allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocate.commandBufferCount = 1;
    VkCommandBuffer commands;
    check(vkAllocateCommandBuffers(device, &allocate, &commands), "vkAllocateCommandBuffers");
    auto begin = make<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(commands, &begin);
    fullBarrier(commands);
    record(commands);
    fullBarrier(commands);
    vkEndCommandBuffer(commands);
    auto submit = make<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    const VkResult result = vkQueueSubmit(queue, 1, &submit, VK_NULL_HANDLE);
    // Waits for everything on the queue, earlier command buffers included, so this is slow while
    // the GPU is busy. In return, callers may drop staging buffers and captured locals as soon as
    // immediate() returns.
    if (result == VK_SUCCESS)
        vkQueueWaitIdle(queue);
    // The result is checked only after this, so a failed submission does not leave the buffer
    // allocated in the pool.
    vkFreeCommandBuffers(device, immediatePool, 1, &commands);
    check(result, "vkQueueSubmit");
}

// Makes all earlier writes on the queue visible to all later reads and writes, at every stage. It
// is a plain memory barrier and names no image, which is enough because images stay in the general
// layout. It is broad rather than fast, as it keeps work on the two sides from overlapping.
void fullBarrier(VkCommandBuffer commands) {
    auto barrier = make<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
    barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1,
                         &barrier, 0, nullptr, 0, nullptr);
}

// Callers divide by this to turn bytes into texels, and Invalid gives 0. A texture cannot have
// that format, because its constructor calls toVkFormat(), which throws for it. A new format needs
// a case in both switches.
std::uint32_t bytesPerPixel(PixelFormat format) {
    switch (format) {
        case PixelFormat::R8Unorm: return 1;
        case PixelFormat::R16Float:
        case PixelFormat::RG8Unorm: return 2;
        case PixelFormat::R32Float:
        case PixelFormat::RGBA8Unorm:
        case PixelFormat::BGRA8Unorm:
        case PixelFormat::RGB10A2Unorm:
        case PixelFormat::RGB10A2Uint: return 4;
        case PixelFormat::RG32Float:
        case PixelFormat::RGBA16Uint:
        case PixelFormat::RGBA16Sint:
        case PixelFormat::Depth32Float_Stencil8: return 8;
        case PixelFormat::RGBA32Uint:
        case PixelFormat::RGBA32Sint:
        case PixelFormat::RGBA32Float: return 16;
        case PixelFormat::Invalid: return 0;
    }
    return 0;
}

bool isDepthStencil(PixelFormat format) { return format == PixelFormat::Depth32Float_Stencil8; }

VkFormat toVkFormat(PixelFormat format) {
    switch (format) {
        case PixelFormat::R8Unorm: return VK_FORMAT_R8_UNORM;
        case PixelFormat::R16Float: return VK_FORMAT_R16_SFLOAT;
        case PixelFormat::RG8Unorm: return VK_FORMAT_R8G8_UNORM;
        case PixelFormat::R32Float: return VK_FORMAT_R32_SFLOAT;
        case PixelFormat::RGBA8Unorm: return VK_FORMAT_R8G8B8A8_UNORM;
        case PixelFormat::BGRA8Unorm: return VK_FORMAT_B8G8R8A8_UNORM;
        // Packed Vulkan formats name their parts from the highest bit down, so A2B10G10R10 has red
        // in the lowest ten bits and alpha in the top two.
        case PixelFormat::RGB10A2Unorm: return VK_FORMAT_A2B10G10R10_UNORM_PACK32;
        case PixelFormat::RGB10A2Uint: return VK_FORMAT_A2B10G10R10_UINT_PACK32;
        case PixelFormat::RG32Float: return VK_FORMAT_R32G32_SFLOAT;
        case PixelFormat::RGBA16Uint: return VK_FORMAT_R16G16B16A16_UINT;
        case PixelFormat::RGBA16Sint: return VK_FORMAT_R16G16B16A16_SINT;
        case PixelFormat::RGBA32Uint: return VK_FORMAT_R32G32B32A32_UINT;
        case PixelFormat::RGBA32Sint: return VK_FORMAT_R32G32B32A32_SINT;
        case PixelFormat::RGBA32Float: return VK_FORMAT_R32G32B32A32_SFLOAT;
        case PixelFormat::Depth32Float_Stencil8: return VK_FORMAT_D32_SFLOAT_S8_UINT;
        case PixelFormat::Invalid: break;
    }
    throw std::runtime_error("invalid pixel format");
}

VkImageAspectFlags aspectOf(PixelFormat format) {
    return isDepthStencil(format) ? VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
}

// Buffers.

Buffer::Buffer(std::shared_ptr<DeviceImpl> device, std::size_t length)
    : device_(std::move(device)), handle_(std::make_unique<Handle>()), length_(length) {
    auto info = make<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    // Vulkan does not allow a buffer of size zero, so an empty one gets 4 bytes underneath while
    // length_ still says 0.
    info.size = length ? length : 4;
    // The role of a buffer is not known when it is made, so it is allowed every use: copies,
    // uniforms, storage, vertices and indices.
    info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT |
                 VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
                 VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    check(vkCreateBuffer(device_->device, &info, nullptr, &handle_->buffer), "vkCreateBuffer");
    VkMemoryRequirements requirements;
    vkGetBufferMemoryRequirements(device_->device, handle_->buffer, &requirements);
    auto allocate = make<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    allocate.allocationSize = requirements.size;
    // Host-coherent memory lets the CPU and GPU see each other's writes without explicit flushes.
    // It does not order them: the CPU still has to wait for the GPU before it reads results or
    // overwrites data in use.
    allocate.memoryTypeIndex = device_->findMemory(
        requirements.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    check(vkAllocateMemory(device_->device, &allocate, nullptr, &handle_->memory), "vkAllocateMemory");
    vkBindBufferMemory(device_->device, handle_->buffer, handle_->memory, 0);
    // The mapping lasts as long as the buffer.
    check(vkMapMemory(device_->device, handle_->memory, 0, VK_WHOLE_SIZE, 0, &mapped_), "vkMapMemory");
}

Buffer::~Buffer() {
    // Freeing the memory also ends its mapping. The GPU must be done with the buffer by now, which
    // is why blit encoders keep references until completion.
    vkDestroyBuffer(device_->device, handle_->buffer, nullptr);
    vkFreeMemory(device_->device, handle_->memory, nullptr);
}

// Textures.

std::uint32_t Texture::layerCount() const {
    // The number of array layers in the Vulkan image: 6 for a cube, the array length for a 2D
    // array, and 1 for the rest. The image, its view, the first transition and mipmap generation
    // all use it, so they cover the same layers.
    if (descriptor_.textureType == TextureType::TypeCube)
        return 6;
    if (descriptor_.textureType == TextureType::Type2DArray)
        return descriptor_.arrayLength;
    return 1;
}

Texture::Texture(std::shared_ptr<DeviceImpl> device, const TextureDescriptor& descriptor)
    : device_(std::move(device)), descriptor_(descriptor), handle_(std::make_unique<Handle>()) {
    // An invalid format throws here, before a Vulkan object exists.
    const VkFormat format = toVkFormat(descriptor.pixelFormat);
    handle_->aspect = aspectOf(descriptor.pixelFormat);
    auto info = make<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
    info.imageType = descriptor.textureType == TextureType::Type3D ? VK_IMAGE_TYPE_3D : VK_IMAGE_TYPE_2D;
    info.format = format;
    // The depth counts only for 3D textures, as Vulkan demands 1 for 2D images.
    info.extent = {descriptor.width, descriptor.height,
                   descriptor.textureType == TextureType::Type3D ? descriptor.depth : 1};
    info.mipLevels = descriptor.mipmapLevelCount;
    info.arrayLayers = layerCount();
    // The cast works because each Vulkan sample flag has the value of its count: 4 samples is
    // VK_SAMPLE_COUNT_4_BIT, which is 4. The count must be a power of two that the format
    // supports.
    info.samples = static_cast<VkSampleCountFlagBits>(descriptor.sampleCount);
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    if (descriptor.usage & TextureUsage::RENDER_TARGET)
        info.usage |= isDepthStencil(descriptor.pixelFormat) ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT
                                                             : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    // Without this flag a cube view of the six layers is not allowed.
    if (descriptor.textureType == TextureType::TypeCube)
        info.flags |= VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    // Declared outside the branch because info points to it until vkCreateImage has run.
    auto external = make<VkExternalMemoryImageCreateInfo>(VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_IMAGE_CREATE_INFO);
    external.handleTypes = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
    if (descriptor.exportable) {
        if (!device_->getMemoryFd)
            throw std::runtime_error("this Vulkan device cannot export texture memory");
        // Asked last, once usage and flags are complete, since the answer holds only for exactly
        // this image.
        handle_->dedicated = exportNeedsDedicatedMemory(*device_, info);
        info.pNext = &external;
    }
    check(vkCreateImage(device_->device, &info, nullptr, &handle_->image), "vkCreateImage");
    VkMemoryRequirements requirements;
    vkGetImageMemoryRequirements(device_->device, handle_->image, &requirements);
    auto allocate = make<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    allocate.allocationSize = requirements.size;
    allocate.memoryTypeIndex = device_->findMemory(requirements.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    // Both structs must still exist when vkAllocateMemory reads the chain, so they too are
    // declared outside the branch.
    auto exportInfo = make<VkExportMemoryAllocateInfo>(VK_STRUCTURE_TYPE_EXPORT_MEMORY_ALLOCATE_INFO);
    auto dedicated = make<VkMemoryDedicatedAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO);
    if (descriptor.exportable) {
        exportInfo.handleTypes = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
        allocate.pNext = &exportInfo;
        if (handle_->dedicated) {
            // Ties the allocation to this one image when the driver insists on it. The chain then
            // runs from allocate to exportInfo to dedicated.
            dedicated.image = handle_->image;
            exportInfo.pNext = &dedicated;
        }
    }
    // Kept for exportMemory(), because an importer must state the same allocation size.
    handle_->memorySize = requirements.size;
    check(vkAllocateMemory(device_->device, &allocate, nullptr, &handle_->memory), "vkAllocateMemory");
    vkBindImageMemory(device_->device, handle_->image, handle_->memory, 0);

    auto view = make<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    view.image = handle_->image;
    switch (descriptor.textureType) {
        case TextureType::Type2DArray: view.viewType = VK_IMAGE_VIEW_TYPE_2D_ARRAY; break;
        case TextureType::TypeCube: view.viewType = VK_IMAGE_VIEW_TYPE_CUBE; break;
        case TextureType::Type3D: view.viewType = VK_IMAGE_VIEW_TYPE_3D; break;
        default: view.viewType = VK_IMAGE_VIEW_TYPE_2D; break;
    }
    view.format = format;
    // Shaders sample the depth of a depth-stencil texture.
    view.subresourceRange = {
        isDepthStencil(descriptor.pixelFormat) ? VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT) : handle_->aspect, 0,
        descriptor.mipmapLevelCount, 0, layerCount()};
    // A view can be created only once the image has memory bound, so this comes after
    // vkBindImageMemory.
    check(vkCreateImageView(device_->device, &view, nullptr, &handle_->sampledView), "vkCreateImageView");

    VkImage image = handle_->image;
    const VkImageAspectFlags aspect = handle_->aspect;
    const std::uint32_t levels = descriptor.mipmapLevelCount, layers = layerCount();
    // A new image has no defined layout, while copies, clears and blits all name the general one.
    // The change is made once here. Capturing locals by reference is fine because immediate()
    // returns only after the GPU has finished.
    device_->immediate([&](VkCommandBuffer commands) {
        auto barrier = make<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
        barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
        // Starting from the undefined layout drops the old contents, of which there are none. For
        // the same reason there is no earlier write to wait for, and the source access mask stays
        // unset.
        barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        barrier.newLayout = VK_IMAGE_LAYOUT_GENERAL;
        barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = image;
        barrier.subresourceRange = {aspect, 0, levels, 0, layers};
        vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                             nullptr, 0, nullptr, 1, &barrier);
        // New textures read as zero, as Metal's do.
        if (aspect == VK_IMAGE_ASPECT_COLOR_BIT) {
            VkClearColorValue zero{};
            // The range spans every level and layer, so mipmaps that were never filled read as
            // zero too.
            VkImageSubresourceRange range{aspect, 0, levels, 0, layers};
            vkCmdClearColorImage(commands, image, VK_IMAGE_LAYOUT_GENERAL, &zero, 1, &range);
        }
    });
}

// Each call returns a new file descriptor that belongs to the caller, who must import or close it.
// The importer also needs the size and the dedicated flag, because its allocation has to match
// this one.
Texture::ExportedMemory Texture::exportMemory() const {
    if (!descriptor_.exportable)
        throw std::runtime_error("exportMemory on a texture made without exportable");
    auto info = make<VkMemoryGetFdInfoKHR>(VK_STRUCTURE_TYPE_MEMORY_GET_FD_INFO_KHR);
    info.memory = handle_->memory;
    info.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
    ExportedMemory exported;
    check(device_->getMemoryFd(device_->device, &info, &exported.fd), "vkGetMemoryFdKHR");
    exported.size = static_cast<std::size_t>(handle_->memorySize);
    exported.dedicated = handle_->dedicated;
    return exported;
}

// Views go before the image they look at, and the image goes before its memory. device_ is a
// shared pointer, so the Vulkan device still exists here.
Texture::~Texture() {
    for (auto& [key, view] : handle_->attachmentViews)
        vkDestroyImageView(device_->device, view, nullptr);
    vkDestroyImageView(device_->device, handle_->sampledView, nullptr);
    vkDestroyImage(device_->device, handle_->image, nullptr);
    vkFreeMemory(device_->device, handle_->memory, nullptr);
}

// Views for rendering are made on first use and cached by level and slice. The texture owns them
// and destroys them with itself, so callers must not. The lock lets several threads ask for views
// of the same texture.
VkImageView Texture::Handle::attachmentView(VkDevice device, const Texture& texture, std::uint32_t level,
                                            std::uint32_t slice) {
    std::lock_guard lock(viewsMutex);
    // An unknown key is inserted with a null view, and the reference lets the creation below fill
    // that entry in place. Drawing twice into level 1 of slice 2 therefore creates a single view.
    auto& view = attachmentViews[{level, slice}];
    if (view)
        return view;
    auto info = make<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    info.image = image;
    // An attachment is one level of one layer, so even a cube face is viewed as plain 2D. Unlike
    // sampledView, the aspect here keeps depth and stencil together.
    info.viewType = VK_IMAGE_VIEW_TYPE_2D;
    info.format = toVkFormat(texture.pixelFormat());
    info.subresourceRange = {aspect, level, 1, slice, 1};
    check(vkCreateImageView(device, &info, nullptr, &view), "vkCreateImageView");
    return view;
}

// The image is in optimal tiling, whose memory layout the CPU cannot address, so the data goes
// through a staging buffer and a GPU copy. The call blocks until that copy is done, after which
// the staging buffer can go out of scope.
void Texture::replaceRegion(const Region& region, std::uint32_t level, std::uint32_t slice, const void* bytes,
                            std::size_t bytesPerRow, std::size_t bytesPerImage) {
    if (descriptor_.storageMode == StorageMode::Private)
        throw std::runtime_error("replaceRegion on a texture with private storage");
    const std::size_t pixel = bytesPerPixel(descriptor_.pixelFormat);
    // Zero for bytesPerImage means the images follow each other directly: 256 bytes per row and 16
    // rows make 4096 bytes, and a depth of 2 makes 8192 in all.
    const std::size_t image = bytesPerImage ? bytesPerImage : bytesPerRow * region.size.height;
    const std::size_t total = image * std::max<std::uint32_t>(region.size.depth, 1);
    Buffer staging(device_, total);
    std::memcpy(staging.contents(), bytes, total);
    VkBufferImageCopy copy{};
    copy.bufferRowLength = static_cast<std::uint32_t>(bytesPerRow / pixel);
    copy.bufferImageHeight = region.size.height;
    const VkImageAspectFlags aspect =
        handle_->aspect == VK_IMAGE_ASPECT_COLOR_BIT ? handle_->aspect : VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT);
    copy.imageSubresource = {aspect, level, slice, 1};
    copy.imageOffset = {static_cast<std::int32_t>(region.origin.x), static_cast<std::int32_t>(region.origin.y),
                        static_cast<std::int32_t>(region.origin.z)};
    // A depth of 0 is taken as 1, because Vulkan does not allow an empty extent.
    copy.imageExtent = {region.size.width, region.size.height, std::max<std::uint32_t>(region.size.depth, 1)};
    VkBuffer source = staging.handle().buffer;
    VkImage target = handle_->image;
    device_->immediate([&](VkCommandBuffer commands) {
        vkCmdCopyBufferToImage(commands, source, target, VK_IMAGE_LAYOUT_GENERAL, 1, &copy);
    });
}

// The reverse of replaceRegion(): the GPU copies into a staging buffer and the CPU copies from
// there. It sees the work already submitted to the queue, but not command buffers still waiting to
// be submitted. The region is read from the first slice.
void Texture::getBytes(void* bytes, std::size_t bytesPerRow, const Region& region, std::uint32_t level) const {
    if (descriptor_.storageMode == StorageMode::Private)
        throw std::runtime_error("getBytes on a texture with private storage");
    const std::size_t pixel = bytesPerPixel(descriptor_.pixelFormat);
    const std::size_t total = bytesPerRow * region.size.height * std::max<std::uint32_t>(region.size.depth, 1);
    Buffer staging(device_, total);
    VkBufferImageCopy copy{};
    copy.bufferRowLength = static_cast<std::uint32_t>(bytesPerRow / pixel);
    copy.bufferImageHeight = region.size.height;
    copy.imageSubresource = {handle_->aspect, level, 0, 1};
    copy.imageOffset = {static_cast<std::int32_t>(region.origin.x), static_cast<std::int32_t>(region.origin.y),
                        static_cast<std::int32_t>(region.origin.z)};
    copy.imageExtent = {region.size.width, region.size.height, std::max<std::uint32_t>(region.size.depth, 1)};
    VkBuffer target = staging.handle().buffer;
    VkImage source = handle_->image;
    device_->immediate([&](VkCommandBuffer commands) {
        vkCmdCopyImageToBuffer(commands, source, VK_IMAGE_LAYOUT_GENERAL, target, 1, &copy);
    });
    // Valid only now: immediate() has waited for the copy and its closing barrier, and the staging
    // memory is host coherent.
    std::memcpy(bytes, staging.contents(), total);
}

// Sampler states.

namespace {
VkSamplerAddressMode toVk(SamplerAddressMode mode) {
    switch (mode) {
        case SamplerAddressMode::Repeat: return VK_SAMPLER_ADDRESS_MODE_REPEAT;
        case SamplerAddressMode::MirrorRepeat: return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
        // Vulkan has no clamp to zero, so this becomes clamp to border, together with the
        // transparent black border colour set in the sampler.
        case SamplerAddressMode::ClampToZero: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
        case SamplerAddressMode::ClampToEdge: break;
    }
    return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
}
}  // namespace

SamplerState::SamplerState(std::shared_ptr<DeviceImpl> device, const SamplerDescriptor& d)
    : device_(std::move(device)), handle_(std::make_unique<Handle>()) {
    auto info = make<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
    info.magFilter = d.magFilter == SamplerMinMagFilter::Linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    info.minFilter = d.minFilter == SamplerMinMagFilter::Linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    // Vulkan has no mode for sampling without mipmaps. NotMipmapped falls into the nearest mode,
    // and the limit on maxLod does the rest.
    info.mipmapMode =
        d.mipFilter == SamplerMipFilter::Linear ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
    // The s, t and r directions are Vulkan's U, V and W.
    info.addressModeU = toVk(d.sAddressMode);
    info.addressModeV = toVk(d.tAddressMode);
    info.addressModeW = toVk(d.rAddressMode);
    info.minLod = 0.0f;
    // Without mipmapping only the base level is read.
    info.maxLod = d.mipFilter == SamplerMipFilter::NotMipmapped ? 0.0f : VK_LOD_CLAMP_NONE;
    info.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
    check(vkCreateSampler(device_->device, &info, nullptr, &handle_->sampler), "vkCreateSampler");
}

SamplerState::~SamplerState() { vkDestroySampler(device_->device, handle_->sampler, nullptr); }

// The device.

Device::Device(std::shared_ptr<DeviceImpl> impl) : impl_(std::move(impl)) {}
Device::~Device() = default;

std::shared_ptr<Device> Device::systemDefault() {
    // Never destroyed: the device lives as long as the process, and the driver stays
    // loaded until exit (the loader would unload it with the instance, its own
    // process-wide state then unaccounted for).
    static const auto* device = new std::shared_ptr<Device>([] {
        // This body runs once, even if several threads call at the same time, since a function's
        // static is initialised under a lock. A failure is remembered too: later calls return the
        // same null pointer without trying again.
        std::shared_ptr<DeviceImpl> impl;
        // An exception leaving the initialiser would reach the caller and make the next call start
        // over. Here it is printed and treated like a missing device.
        try {
            impl = makeDevice();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Vulkan device: %s\n", e.what());
        }
        if (!impl) {
            std::fprintf(stderr, "No Vulkan 1.3 device on this machine\n");
            return std::shared_ptr<Device>();
        }
        return std::shared_ptr<Device>(new Device(std::move(impl)));
    }());
    return *device;
}

const std::string& Device::name() const { return impl_->name; }
bool Device::canExportTextures() const { return impl_->getMemoryFd != nullptr; }
const std::array<std::uint8_t, 16>& Device::deviceUUID() const { return impl_->deviceUUID; }
const std::array<std::uint8_t, 16>& Device::driverUUID() const { return impl_->driverUUID; }

std::size_t Device::uniformBufferOffsetAlignment() const {
    return static_cast<std::size_t>(impl_->uniformOffsetAlignment);
}

// The new object gets its own reference to the DeviceImpl, so it can outlive the Device it came
// from. Textures, samplers and queues are handed the same reference.
std::shared_ptr<Buffer> Device::newBuffer(std::size_t length) {
    return std::shared_ptr<Buffer>(new Buffer(impl_, length));
}

std::shared_ptr<Buffer> Device::newBuffer(const void* bytes, std::size_t length) {
    auto buffer = newBuffer(length);
    // A null source or a zero length skips the copy, because memcpy must not be given a null
    // pointer. The contents are then left undefined.
    if (bytes && length)
        std::memcpy(buffer->contents(), bytes, length);
    return buffer;
}

std::shared_ptr<Texture> Device::newTexture(const TextureDescriptor& descriptor) {
    return std::shared_ptr<Texture>(new Texture(impl_, descriptor));
}

std::shared_ptr<SamplerState> Device::newSamplerState(const SamplerDescriptor& descriptor) {
    return std::shared_ptr<SamplerState>(new SamplerState(impl_, descriptor));
}

// No Vulkan object is made here: the state is built from the descriptor alone, without the device.
std::shared_ptr<DepthStencilState> Device::newDepthStencilState(const DepthStencilDescriptor& descriptor) {
    return std::make_shared<DepthStencilState>(descriptor);
}

// Each queue starts a completion thread of its own, but all of them submit to the device's single
// Vulkan queue, one at a time under queueMutex.
std::shared_ptr<CommandQueue> Device::newCommandQueue() { return std::make_shared<CommandQueue>(impl_); }

// Counts for the whole process and stays 0 when validation is off, so a zero says something only
// when the layer is active.
std::uint64_t Device::validationMessageCount() { return validationMessages.load(); }

// Returns a copy made under the lock, because the next message may replace the string at any
// moment.
std::string Device::lastValidationMessage() {
    std::lock_guard lock(lastMessageMutex);
    return lastMessage;
}

}  // namespace Mtl

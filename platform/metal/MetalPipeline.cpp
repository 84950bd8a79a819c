/*
 * Turns a render pipeline descriptor into Vulkan objects and keeps them together for the life of
 * the state. create() checks the descriptor, merges the resource bindings of both functions into
 * one descriptor set layout and pipeline layout, then has pipeline() build a first variant. Later
 * calls to pipeline() use the same stored descriptor and layout, and add to a cache keyed by
 * primitive type and fill mode. The toVk helpers translate the enums on the way. The layouts must
 * exist before the first variant is built, and the destructor releases everything.
 */
#include "platform/metal/MetalLibrary.h"

#include "platform/metal/internal/VulkanObjects.h"

#include <algorithm>

namespace Mtl {

namespace {

// The plain integer formats map to UINT or SINT, so the shader reads whole numbers. The Normalized
// ones map to UNORM or SNORM and arrive as floats: a byte of 255 in UChar4Normalized reads as 1.0,
// but in UChar4 as 255. Invalid leaves the switch and gives VK_FORMAT_UNDEFINED.
VkFormat toVk(VertexFormat format) {
    switch (format) {
        case VertexFormat::UChar2: return VK_FORMAT_R8G8_UINT;
        case VertexFormat::UChar3: return VK_FORMAT_R8G8B8_UINT;
        case VertexFormat::UChar4: return VK_FORMAT_R8G8B8A8_UINT;
        case VertexFormat::Char2: return VK_FORMAT_R8G8_SINT;
        case VertexFormat::Char3: return VK_FORMAT_R8G8B8_SINT;
        case VertexFormat::Char4: return VK_FORMAT_R8G8B8A8_SINT;
        case VertexFormat::UChar2Normalized: return VK_FORMAT_R8G8_UNORM;
        case VertexFormat::UChar3Normalized: return VK_FORMAT_R8G8B8_UNORM;
        case VertexFormat::UChar4Normalized: return VK_FORMAT_R8G8B8A8_UNORM;
        case VertexFormat::Char2Normalized: return VK_FORMAT_R8G8_SNORM;
        case VertexFormat::Char3Normalized: return VK_FORMAT_R8G8B8_SNORM;
        case VertexFormat::Char4Normalized: return VK_FORMAT_R8G8B8A8_SNORM;
        case VertexFormat::UShort2: return VK_FORMAT_R16G16_UINT;
        case VertexFormat::UShort3: return VK_FORMAT_R16G16B16_UINT;
        case VertexFormat::UShort4: return VK_FORMAT_R16G16B16A16_UINT;
        case VertexFormat::Short2: return VK_FORMAT_R16G16_SINT;
        case VertexFormat::Short3: return VK_FORMAT_R16G16B16_SINT;
        case VertexFormat::Short4: return VK_FORMAT_R16G16B16A16_SINT;
        case VertexFormat::UShort2Normalized: return VK_FORMAT_R16G16_UNORM;
        case VertexFormat::UShort3Normalized: return VK_FORMAT_R16G16B16_UNORM;
        case VertexFormat::UShort4Normalized: return VK_FORMAT_R16G16B16A16_UNORM;
        case VertexFormat::Short2Normalized: return VK_FORMAT_R16G16_SNORM;
        case VertexFormat::Short3Normalized: return VK_FORMAT_R16G16B16_SNORM;
        case VertexFormat::Short4Normalized: return VK_FORMAT_R16G16B16A16_SNORM;
        case VertexFormat::Half2: return VK_FORMAT_R16G16_SFLOAT;
        case VertexFormat::Half3: return VK_FORMAT_R16G16B16_SFLOAT;
        case VertexFormat::Half4: return VK_FORMAT_R16G16B16A16_SFLOAT;
        case VertexFormat::Float: return VK_FORMAT_R32_SFLOAT;
        case VertexFormat::Float2: return VK_FORMAT_R32G32_SFLOAT;
        case VertexFormat::Float3: return VK_FORMAT_R32G32B32_SFLOAT;
        case VertexFormat::Float4: return VK_FORMAT_R32G32B32A32_SFLOAT;
        case VertexFormat::Invalid: break;
    }
    return VK_FORMAT_UNDEFINED;
}

// Triangle leaves the switch on purpose and shares the final return, so a value outside the enum
// is also drawn as a triangle list.
VkPrimitiveTopology toVk(PrimitiveType type) {
    switch (type) {
        case PrimitiveType::Point: return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
        case PrimitiveType::Line: return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
        case PrimitiveType::LineStrip: return VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
        case PrimitiveType::TriangleStrip: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
        case PrimitiveType::Triangle: break;
    }
    return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
}

VkBlendFactor toVk(BlendFactor factor) {
    switch (factor) {
        case BlendFactor::Zero: return VK_BLEND_FACTOR_ZERO;
        case BlendFactor::One: return VK_BLEND_FACTOR_ONE;
        case BlendFactor::SourceColor: return VK_BLEND_FACTOR_SRC_COLOR;
        case BlendFactor::OneMinusSourceColor: return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
        case BlendFactor::SourceAlpha: return VK_BLEND_FACTOR_SRC_ALPHA;
        case BlendFactor::OneMinusSourceAlpha: return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        case BlendFactor::DestinationColor: return VK_BLEND_FACTOR_DST_COLOR;
        case BlendFactor::OneMinusDestinationColor: return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
        case BlendFactor::DestinationAlpha: return VK_BLEND_FACTOR_DST_ALPHA;
        case BlendFactor::OneMinusDestinationAlpha: return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
        case BlendFactor::SourceAlphaSaturated: return VK_BLEND_FACTOR_SRC_ALPHA_SATURATE;
        // The four BlendColor and BlendAlpha factors read the blend constants, which pipeline()
        // declares as dynamic state. Their values therefore come from the command buffer, not from
        // the pipeline.
        case BlendFactor::BlendColor: return VK_BLEND_FACTOR_CONSTANT_COLOR;
        case BlendFactor::OneMinusBlendColor: return VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR;
        case BlendFactor::BlendAlpha: return VK_BLEND_FACTOR_CONSTANT_ALPHA;
        case BlendFactor::OneMinusBlendAlpha: return VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_ALPHA;
    }
    return VK_BLEND_FACTOR_ONE;
}

// Subtract is source minus destination and ReverseSubtract is destination minus source, each after
// its factor is applied: with both factors One, 0.75 over 0.25 gives 0.5 for Subtract. Min and Max
// ignore the factors.
VkBlendOp toVk(BlendOperation operation) {
    switch (operation) {
        case BlendOperation::Subtract: return VK_BLEND_OP_SUBTRACT;
        case BlendOperation::ReverseSubtract: return VK_BLEND_OP_REVERSE_SUBTRACT;
        case BlendOperation::Min: return VK_BLEND_OP_MIN;
        case BlendOperation::Max: return VK_BLEND_OP_MAX;
        case BlendOperation::Add: break;
    }
    return VK_BLEND_OP_ADD;
}

// Translated bit by bit because the two APIs number the channels in opposite order: red is 8 in
// Metal and 1 in Vulkan, so a cast would swap red with alpha and green with blue. A mask of 0
// gives no flags, and the attachment is then not written.
VkColorComponentFlags toVkMask(std::uint32_t mask) {
    VkColorComponentFlags flags = 0;
    if (mask & ColorWriteMask::RED)
        flags |= VK_COLOR_COMPONENT_R_BIT;
    if (mask & ColorWriteMask::GREEN)
        flags |= VK_COLOR_COMPONENT_G_BIT;
    if (mask & ColorWriteMask::BLUE)
        flags |= VK_COLOR_COMPONENT_B_BIT;
    if (mask & ColorWriteMask::ALPHA)
        flags |= VK_COLOR_COMPONENT_A_BIT;
    return flags;
}

}  // namespace

RenderPipelineState::RenderPipelineState(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Nothing here waits for the GPU, so submitted work must have finished with these pipelines before
// the last reference goes. Both layouts are shared by every cached variant and are destroyed once,
// after the loop.
RenderPipelineState::~RenderPipelineState() {
    VkDevice device = impl_->device->device;
    for (auto& [key, pipeline] : impl_->pipelines)
        vkDestroyPipeline(device, pipeline, nullptr);
    vkDestroyPipelineLayout(device, impl_->layout, nullptr);
    vkDestroyDescriptorSetLayout(device, impl_->setLayout, nullptr);
}

std::shared_ptr<RenderPipelineState> RenderPipelineState::create(const std::shared_ptr<Device>& device,
                                                                 const RenderPipelineDescriptor& descriptor,
                                                                 RenderPipelineReflection* reflection, Error* error) {
    // Gives the caller a null state and, if an error object was passed, the reason. The return
    // type is spelled out so that every "return fail(...)" matches the return type of create().
    auto fail = [&](const std::string& text) {
        if (error)
            error->description = text;
        return std::shared_ptr<RenderPipelineState>();
    };
    if (!descriptor.vertexFunction || !descriptor.fragmentFunction)
        return fail("a pipeline needs a vertex and a fragment function");
    auto impl = std::make_unique<Impl>();
    impl->device = device->impl();
    // Kept because pipeline() reads the descriptor again whenever a new variant is needed, long
    // after the caller's object may be gone.
    impl->descriptor = descriptor;
    // Both functions share one descriptor set, so their bindings are merged by number. If both
    // stages use binding 3 with block sizes of 64 and 80 bytes, one entry results, visible to both
    // stages and with a blockSize of 80.
    for (const auto* function : {&descriptor.vertexFunction->impl(), &descriptor.fragmentFunction->impl()}) {
        const VkShaderStageFlags stage = function->vertex ? VK_SHADER_STAGE_VERTEX_BIT : VK_SHADER_STAGE_FRAGMENT_BIT;
        for (const auto& [binding, type] : function->bindings) {
            auto [entry, added] = impl->bindings.emplace(binding, RenderPipelineState::Impl::Binding{type, stage, 0});
            if (!added) {
                // One binding number can have only one descriptor type in a Vulkan set layout. The
                // comparison has to happen before the loop further down changes uniform buffers to
                // their dynamic kind.
                if (entry->second.type != type)
                    return fail("binding " + std::to_string(binding) + " has two kinds in the two functions");
                entry->second.stages |= stage;
            }
            if (auto size = function->blockSizes.find(binding); size != function->blockSizes.end())
                entry->second.blockSize = std::max(entry->second.blockSize, size->second);
        }
    }
    // An attribute's bufferIndex becomes its Vulkan vertex binding, and each binding that an
    // attribute names must be described. An attribute with bufferIndex 14 therefore needs an entry
    // for 14 in layouts.
    for (const auto& [index, attribute] : descriptor.vertexDescriptor.attributes)
        if (!descriptor.vertexDescriptor.layouts.count(attribute.bufferIndex))
            return fail("vertex attribute " + std::to_string(index) + " reads a buffer without a layout");

    std::vector<VkDescriptorSetLayoutBinding> bindings;
    std::uint32_t dynamic = 0;
    for (auto& [binding, kind] : impl->bindings) {
        // Dynamic uniform buffers take their offset when the set is bound, so a new offset needs
        // no new descriptor. The device limits how many a layout may have: with a limit of 8 and
        // 10 uniform blocks, the first 8 visited become dynamic and the other 2 stay plain.
        if (kind.type == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER && dynamic < impl->device->maxDynamicUniformBuffers) {
            // Written back into impl->bindings through the reference, so the stored type agrees
            // with the layout. Descriptor writes and dynamic offsets have to follow that type.
            kind.type = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
            ++dynamic;
        }
        bindings.push_back({binding, kind.type, 1, kind.stages, nullptr});
    }
    auto setInfo = make<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
    setInfo.bindingCount = static_cast<std::uint32_t>(bindings.size());
    setInfo.pBindings = bindings.data();
    VkDevice vk = impl->device->device;
    check(vkCreateDescriptorSetLayout(vk, &setInfo, nullptr, &impl->setLayout), "vkCreateDescriptorSetLayout");
    auto layoutInfo = make<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
    layoutInfo.setLayoutCount = 1;
    layoutInfo.pSetLayouts = &impl->setLayout;
    check(vkCreatePipelineLayout(vk, &layoutInfo, nullptr, &impl->layout), "vkCreatePipelineLayout");

    // The constructor is private, which rules out make_shared. From here on the state owns both
    // layouts, so if the variant below fails, dropping the state destroys them.
    auto state = std::shared_ptr<RenderPipelineState>(new RenderPipelineState(std::move(impl)));
    // Build the common variant now so that a bad descriptor fails here, as on Metal.
    try {
        state->impl().pipeline(PrimitiveType::Triangle, TriangleFillMode::Fill);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    // Reflection is optional and is filled in only on success; after a failure the caller's object
    // is unchanged.
    if (reflection) {
        reflection->vertexArguments = descriptor.vertexFunction->arguments();
        reflection->fragmentArguments = descriptor.fragmentFunction->arguments();
    }
    return state;
}

// Returns the cached pipeline for this pair or builds it from the stored descriptor. The cache is
// changed without a lock here, so calls on the same state must not overlap.
VkPipeline RenderPipelineState::Impl::pipeline(PrimitiveType type, TriangleFillMode fill) {
    // The lookup inserts a null handle when the pair is new, and null is what marks a variant as
    // not built yet.
    auto& slot = pipelines[{type, fill}];
    if (slot)
        return slot;
    const auto& d = descriptor;
    std::vector<VkSpecializationMapEntry> entries[2];
    std::vector<std::uint32_t> data[2];
    VkSpecializationInfo specialization[2]{};
    VkPipelineShaderStageCreateInfo stages[2]{};
    const Function* functions[2] = {d.vertexFunction.get(), d.fragmentFunction.get()};
    for (int s = 0; s < 2; ++s) {
        for (const auto& value : functions[s]->constantValues().values()) {
            // Each constant takes one 32-bit word, and its offset is the size of the data before
            // the push: the first value gets offset 0, the second 4, the third 8. Booleans fit
            // too, as Vulkan expects them as 4-byte VkBool32.
            entries[s].push_back({value.index, static_cast<std::uint32_t>(data[s].size() * 4), 4});
            data[s].push_back(value.bits);
        }
        // The pointers are taken only after the inner loop, because push_back may move the
        // vectors' storage. The arrays live outside the loop since Vulkan reads them in the create
        // call at the end.
        specialization[s].mapEntryCount = static_cast<std::uint32_t>(entries[s].size());
        specialization[s].pMapEntries = entries[s].data();
        specialization[s].dataSize = data[s].size() * 4;
        specialization[s].pData = data[s].data();
        stages[s].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        stages[s].stage = s == 0 ? VK_SHADER_STAGE_VERTEX_BIT : VK_SHADER_STAGE_FRAGMENT_BIT;
        stages[s].module = functions[s]->impl().module;
        // A GLSL entry point is called main in both stages, so the library's vs_main and fs_main
        // names must not be used here.
        stages[s].pName = "main";
        stages[s].pSpecializationInfo = &specialization[s];
    }

    std::vector<VkVertexInputBindingDescription> vertexBindings;
    // A stride of 0 makes every vertex read the same bytes, which is how a Constant layout
    // supplies one value to the whole draw. Vertex binding numbers are separate from descriptor
    // binding numbers, so equal values do not clash.
    for (const auto& [index, layout] : d.vertexDescriptor.layouts)
        vertexBindings.push_back({index, layout.stepFunction == VertexStepFunction::Constant ? 0u : layout.stride,
                                  VK_VERTEX_INPUT_RATE_VERTEX});
    std::vector<VkVertexInputAttributeDescription> attributes;
    for (const auto& [location, attribute] : d.vertexDescriptor.attributes)
        attributes.push_back({location, attribute.bufferIndex, toVk(attribute.format), attribute.offset});
    auto vertexInput =
        make<VkPipelineVertexInputStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
    vertexInput.vertexBindingDescriptionCount = static_cast<std::uint32_t>(vertexBindings.size());
    vertexInput.pVertexBindingDescriptions = vertexBindings.data();
    vertexInput.vertexAttributeDescriptionCount = static_cast<std::uint32_t>(attributes.size());
    vertexInput.pVertexAttributeDescriptions = attributes.data();

    auto assembly =
        make<VkPipelineInputAssemblyStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
    assembly.topology = toVk(type);
    auto viewport = make<VkPipelineViewportStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
    // Only the counts are fixed here; the viewport and scissor rectangles are dynamic state.
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    auto raster =
        make<VkPipelineRasterizationStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
    // Line mode needs the fillModeNonSolid feature to be enabled on the device.
    raster.polygonMode = fill == TriangleFillMode::Lines ? VK_POLYGON_MODE_LINE : VK_POLYGON_MODE_FILL;
    // Line width is not in the dynamic list, so this value is the one used. Widths other than 1.0
    // need the wideLines feature.
    raster.lineWidth = 1.0f;
    auto multisample =
        make<VkPipelineMultisampleStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
    // The Vulkan sample flags have the same value as the count they stand for, so 4 casts to
    // VK_SAMPLE_COUNT_4_BIT. A count of 0 is raised to 1, as 0 is not a valid flag.
    multisample.rasterizationSamples = static_cast<VkSampleCountFlagBits>(std::max(d.sampleCount, 1u));
    multisample.alphaToCoverageEnable = d.alphaToCoverageEnabled;
    auto depth =
        make<VkPipelineDepthStencilStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO);
    // Only a placeholder, since the compare operation is dynamic and the value set on the command
    // buffer replaces it.
    depth.depthCompareOp = VK_COMPARE_OP_ALWAYS;
    std::vector<VkPipelineColorBlendAttachmentState> blends;
    std::vector<VkFormat> colorFormats;
    // Blend states and formats grow in step, which keeps their counts equal as Vulkan requires. An
    // attachment with an Invalid format still takes its place as VK_FORMAT_UNDEFINED; if it were
    // skipped, attachment 2 would move to slot 1 and no longer match the shader's output
    // locations.
    for (const auto& attachment : d.colorAttachments) {
        VkPipelineColorBlendAttachmentState blend{};
        blend.blendEnable = attachment.blendingEnabled;
        blend.srcColorBlendFactor = toVk(attachment.sourceRGBBlendFactor);
        blend.dstColorBlendFactor = toVk(attachment.destinationRGBBlendFactor);
        blend.colorBlendOp = toVk(attachment.rgbBlendOperation);
        blend.srcAlphaBlendFactor = toVk(attachment.sourceAlphaBlendFactor);
        blend.dstAlphaBlendFactor = toVk(attachment.destinationAlphaBlendFactor);
        blend.alphaBlendOp = toVk(attachment.alphaBlendOperation);
        blend.colorWriteMask = toVkMask(attachment.writeMask);
        blends.push_back(blend);
        colorFormats.push_back(attachment.pixelFormat == PixelFormat::Invalid ? VK_FORMAT_UNDEFINED
                                                                              : toVkFormat(attachment.pixelFormat));
    }
    auto blendState =
        make<VkPipelineColorBlendStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
    blendState.attachmentCount = static_cast<std::uint32_t>(blends.size());
    blendState.pAttachments = blends.data();
    // State listed here is left out of the cache key and must be set on the command buffer before
    // a draw. Removing an entry would bake in the value from the structures above.
    const VkDynamicState dynamics[] = {VK_DYNAMIC_STATE_VIEWPORT,          VK_DYNAMIC_STATE_SCISSOR,
                                       VK_DYNAMIC_STATE_CULL_MODE,         VK_DYNAMIC_STATE_FRONT_FACE,
                                       VK_DYNAMIC_STATE_DEPTH_TEST_ENABLE, VK_DYNAMIC_STATE_DEPTH_WRITE_ENABLE,
                                       VK_DYNAMIC_STATE_DEPTH_COMPARE_OP,  VK_DYNAMIC_STATE_DEPTH_BIAS_ENABLE,
                                       VK_DYNAMIC_STATE_DEPTH_BIAS,        VK_DYNAMIC_STATE_BLEND_CONSTANTS};
    auto dynamic = make<VkPipelineDynamicStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO);
    dynamic.dynamicStateCount = static_cast<std::uint32_t>(std::size(dynamics));
    dynamic.pDynamicStates = dynamics;
    // Dynamic rendering uses no render pass object, so the attachment formats are given here and
    // chained through pNext. They have to match the formats of the attachments in use when the
    // pipeline is bound for drawing.
    auto rendering = make<VkPipelineRenderingCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO);
    rendering.colorAttachmentCount = static_cast<std::uint32_t>(colorFormats.size());
    rendering.pColorAttachmentFormats = colorFormats.data();
    const VkFormat depthFormat = d.depthAttachmentPixelFormat == PixelFormat::Invalid
                                     ? VK_FORMAT_UNDEFINED
                                     : toVkFormat(d.depthAttachmentPixelFormat);
    rendering.depthAttachmentFormat = depthFormat;
    rendering.stencilAttachmentFormat = d.stencilAttachmentPixelFormat == PixelFormat::Invalid
                                            ? VK_FORMAT_UNDEFINED
                                            : toVkFormat(d.stencilAttachmentPixelFormat);
    auto info = make<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
    info.pNext = &rendering;
    info.stageCount = 2;
    info.pStages = stages;
    info.pVertexInputState = &vertexInput;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depth;
    info.pColorBlendState = &blendState;
    info.pDynamicState = &dynamic;
    info.layout = layout;
    VkPipeline made = VK_NULL_HANDLE;
    const VkResult result = vkCreateGraphicsPipelines(device->device, VK_NULL_HANDLE, 1, &info, nullptr, &made);
    if (result != VK_SUCCESS) {
        // Takes the null entry out again so that the cache holds only finished pipelines. This
        // ends the life of slot, which must not be touched afterwards; the key is built anew for
        // that reason too.
        pipelines.erase({type, fill});
        check(result, "vkCreateGraphicsPipelines");
    }
    // Stored only after success, so the next call with the same pair returns early. The handle
    // belongs to the cache, and callers must not destroy it.
    slot = made;
    return made;
}

}  // namespace Mtl

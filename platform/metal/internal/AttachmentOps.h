// The Vulkan load and store operations of an attachment's Metal actions (private to this
// folder).
#pragma once
#include <vulkan/vulkan.h>

#include "platform/metal/MetalTypes.h"

namespace Mtl::Detail {

VkAttachmentLoadOp loadOpOf(LoadAction action);
// Store and StoreAndMultisampleResolve keep the attachment's pixels, and so does Unknown
// (a store action nobody gave must not lose a picture); DontCare and MultisampleResolve
// (only the resolved copy is wanted) keep nothing.
VkAttachmentStoreOp storeOpOf(StoreAction action);
bool resolvesMultisample(StoreAction action);

}  // namespace Mtl::Detail

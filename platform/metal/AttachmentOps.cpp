/*
 * Translates attachment load and store actions into Vulkan's. A Vulkan store op has no resolve, so
 * a store action is split in two: storeOpOf tells whether the attachment's own contents are kept,
 * resolvesMultisample whether a resolve is wanted.
 */
#include "platform/metal/internal/AttachmentOps.h"

namespace Mtl::Detail {

VkAttachmentLoadOp loadOpOf(LoadAction action) {
    switch (action) {
        case LoadAction::Load: return VK_ATTACHMENT_LOAD_OP_LOAD;
        case LoadAction::Clear: return VK_ATTACHMENT_LOAD_OP_CLEAR;
        case LoadAction::DontCare: break;
    }
    return VK_ATTACHMENT_LOAD_OP_DONT_CARE;
}

VkAttachmentStoreOp storeOpOf(StoreAction action) {
    switch (action) {
        case StoreAction::Store:
        case StoreAction::StoreAndMultisampleResolve:
        // An undecided action keeps the contents.
        case StoreAction::Unknown: return VK_ATTACHMENT_STORE_OP_STORE;
        case StoreAction::DontCare:
        case StoreAction::MultisampleResolve: break;
    }
    return VK_ATTACHMENT_STORE_OP_DONT_CARE;
}

bool resolvesMultisample(StoreAction action) {
    return action == StoreAction::MultisampleResolve || action == StoreAction::StoreAndMultisampleResolve;
}

}  // namespace Mtl::Detail

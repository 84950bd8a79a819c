// The attachment operations the render encoder opens its rendering with.
#include <gtest/gtest.h>

#include "platform/metal/internal/AttachmentOps.h"

namespace Mtl::Detail {
namespace {

// Runs the listed store actions through storeOpOf and resolvesMultisample, then checks three load
// actions one by one. Storing and resolving are separate questions: MultisampleResolve resolves
// yet drops its own samples, while Unknown stores without resolving.
TEST(MetalAttachmentOps, AStoreActionNobodyGaveKeepsThePixels) {
    struct Case {
        StoreAction action;
        VkAttachmentStoreOp store;
        bool resolves;
    };
    const Case cases[] = {
        {StoreAction::DontCare, VK_ATTACHMENT_STORE_OP_DONT_CARE, false},
        {StoreAction::Store, VK_ATTACHMENT_STORE_OP_STORE, false},
        {StoreAction::MultisampleResolve, VK_ATTACHMENT_STORE_OP_DONT_CARE, true},
        {StoreAction::StoreAndMultisampleResolve, VK_ATTACHMENT_STORE_OP_STORE, true},
        {StoreAction::Unknown, VK_ATTACHMENT_STORE_OP_STORE, false},
    };
    for (const Case& c : cases) {
        // The loop reports every row from the same place, so the streamed enumerator value tells
        // which action failed.
        EXPECT_EQ(storeOpOf(c.action), c.store) << static_cast<int>(c.action);
        EXPECT_EQ(resolvesMultisample(c.action), c.resolves) << static_cast<int>(c.action);
    }
    EXPECT_EQ(loadOpOf(LoadAction::Load), VK_ATTACHMENT_LOAD_OP_LOAD);
    EXPECT_EQ(loadOpOf(LoadAction::Clear), VK_ATTACHMENT_LOAD_OP_CLEAR);
    EXPECT_EQ(loadOpOf(LoadAction::DontCare), VK_ATTACHMENT_LOAD_OP_DONT_CARE);
}

}  // namespace
}  // namespace Mtl::Detail

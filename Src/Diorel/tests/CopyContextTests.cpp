/*
 * Exercises the context that copies a group of linked objects. Writing an object gives its uid a
 * replacement and records what it refers to; copying it then takes the new uid, queues its
 * references and registers the copy under the old uid; resolveReferences() finally runs the queue.
 * A reference to a copied object is redirected to the copy, and one to an object outside the group
 * stays on the source. Assets are shared or duplicated once, depending on the flag given to the
 * context. The order write, copy, resolve matters, and the Hierarchy helper keeps to it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"

using namespace BV::Diorel;
using BV::Diorel::Serialization::ReferenceSerializationContext;
using BV::Diorel::Serialization::SerializableWithUID;

namespace {

// An object with a reference to another object and to a texture, copied the way
// component copies read their references.
class Linked : public SerializableWithUID {
public:
    // The default argument gives each object a uid of its own, and the tests rely on these being
    // distinct.
    explicit Linked(const BV::uid& id = BV::uid()) : SerializableWithUID(id) {}
    std::string_view getTypeName() const override { return "Component.TestLinked"; }
    void write(Serialization::ISerializationContext* context) override {
        // The base class writes the uid, which is what makes the context assign a new one. Without
        // it the copy would keep the uid of its source.
        SerializableWithUID::write(context);
        context->writeReferenceGeneric("other", other, "Component");
        context->writeReferenceGeneric("texture", std::shared_ptr<SerializableWithUID>(texture), "Asset.Texture");
    }
    std::shared_ptr<Linked> copy(ReferenceSerializationContext& context) const {
        auto copy = std::make_shared<Linked>(context.getNewUid(getUid()));
        // The target is passed as the copy's own field because it may be filled in later: when a
        // is copied, the copy of b does not exist yet, and the field is set during
        // resolveReferences().
        context.copyReference(other.lock(), copy->other);
        context.copyReference(texture, copy->texture);
        // Registered under the source's uid, not the new one, because queued references still name
        // their targets by the old uid.
        context.registerReference(getUid(), copy);
        return copy;
    }
    // Weak, so a link does not keep its target alive; whoever holds the hierarchy owns the
    // objects.
    std::weak_ptr<SerializableWithUID> other;
    std::shared_ptr<Primitives::Texture> texture;
};

struct Hierarchy {
    // Declared first because the texture below is built with this scene, and so that the scene is
    // destroyed after it.
    std::unique_ptr<Scene> scene = Testing::makeScene();
    std::shared_ptr<Primitives::Texture> texture = std::make_shared<Primitives::Texture>(scene.get(), BV::uid());
    std::shared_ptr<Linked> outside = std::make_shared<Linked>();
    std::shared_ptr<Linked> a = std::make_shared<Linked>();
    std::shared_ptr<Linked> b = std::make_shared<Linked>();
    Hierarchy() {
        a->other = b;  // inside the copied set
        b->other = outside;
        a->texture = texture;
        b->texture = texture;
    }
    // Renews the uids of a and b, copies both, resolves.
    std::pair<std::shared_ptr<Linked>, std::shared_ptr<Linked>> copy(ReferenceSerializationContext& context) {
        // Both writes come before the first copy, so the new uids and the recorded targets are
        // complete when references are read. Calling this after an earlier write just renews the
        // uid once more.
        a->write(&context);
        b->write(&context);
        auto ca = a->copy(context);
        auto cb = b->copy(context);
        // Has to come after both copies are registered, or the link from a to b would have no copy
        // to find.
        context.resolveReferences();
        return {ca, cb};
    }
};

}  // namespace

TEST(CopyContext, UidBookkeeping) {
    ReferenceSerializationContext context(nullptr, false);
    BV::uid id;
    EXPECT_EQ(context.getNewUid(id), id) << "never written";
    EXPECT_EQ(context.getEventManager(), nullptr) << "no scene";
    context.writeUid("uid", id);
    BV::uid first = context.getNewUid(id);
    EXPECT_NE(first, id);
    context.writeUid("uid", id);
    EXPECT_NE(context.getNewUid(id), first) << "a second write gives a second new uid";

    auto one = std::make_shared<Linked>(), two = std::make_shared<Linked>();
    context.registerReference(id, one);
    context.registerReference(id, two);
    std::shared_ptr<SerializableWithUID> resolved;
    ReferenceSerializationContext withAssets(nullptr, true);
    // Nothing was written to this context: a registered copy is enough for a reference to resolve.
    withAssets.registerReference(id, one);
    withAssets.registerReference(id, two);
    withAssets.readGenericReference(id, [&](std::shared_ptr<SerializableWithUID> o) { resolved = o; });
    withAssets.resolveReferences();
    EXPECT_EQ(resolved, one) << "the first registered copy wins";
}

TEST(CopyContext, CopiesReferToEachOtherAndShareAssets) {
    Hierarchy h;
    ReferenceSerializationContext context(h.scene.get(), false);
    std::shared_ptr<SerializableWithUID> queued;
    h.a->write(&context);
    // The write above recorded the texture under its uid. The callback stays queued until copy()
    // resolves, so queued is read only after that.
    context.readGenericReference(h.texture->getUid(), [&](std::shared_ptr<SerializableWithUID> o) { queued = o; });
    auto [ca, cb] = h.copy(context);
    EXPECT_EQ(queued, h.texture) << "a queued asset reference is the asset itself";
    EXPECT_NE(ca->getUid(), h.a->getUid());
    EXPECT_EQ(ca->other.lock(), cb) << "redirected to the copy";
    EXPECT_EQ(cb->other.lock(), h.outside) << "outside the copied set: the source";
    EXPECT_EQ(ca->texture, h.texture);
    EXPECT_EQ(cb->texture, h.texture);
    EXPECT_EQ(context.copyAssetReference(h.texture), h.texture);
    EXPECT_EQ(context.getScene(), h.scene.get());
    const std::shared_ptr<Events::EventManager> events = context.getEventManager();
    ASSERT_NE(events, nullptr);
    EXPECT_EQ(events.get(), h.scene->getEventManager()) << "shares the scene's own manager";
}

TEST(CopyContext, CopyWithAssetsDuplicatesEachAssetOnce) {
    Hierarchy h;
    ReferenceSerializationContext context(h.scene.get(), true);
    h.a->write(&context);
    h.b->write(&context);
    // Asked for before any object is copied, so the duplicate is made on demand. The later copies
    // of a and b must find this one instead of making their own.
    auto early = context.copyAssetReference(h.texture);
    ASSERT_TRUE(early);
    EXPECT_EQ(context.copyAssetReference(h.texture), early);
    auto ca = h.a->copy(context);
    auto cb = h.b->copy(context);
    context.resolveReferences();
    EXPECT_EQ(ca->other.lock(), cb);
    EXPECT_EQ(cb->other.lock(), h.outside);
    ASSERT_TRUE(ca->texture);
    EXPECT_NE(ca->texture, h.texture);
    EXPECT_EQ(ca->texture, cb->texture) << "one copy for every reference";
    EXPECT_EQ(std::shared_ptr<SerializableWithUID>(ca->texture), early);
    // This works only if the duplicate was owned by a shared pointer from the start, since
    // shared_from_this() throws on an object without one.
    EXPECT_EQ(ca->texture->shared_from_this(), early) << "the copy can hand out shared pointers to itself";
}

TEST(CopyContext, PlainReferencesResolveBeforeAssetsInQueueOrder) {
    Hierarchy h;
    ReferenceSerializationContext context(h.scene.get(), true);
    h.a->write(&context);
    h.b->write(&context);
    std::vector<std::string> order;
    // The label is captured by value because the parameter is gone when the callback runs; the
    // list is captured by reference so that the callbacks share it.
    auto note = [&](std::string what) {
        return [&order, what](std::shared_ptr<SerializableWithUID>) { order.push_back(what); };
    };
    // The queue alternates between asset and plain, so the expected order can only come from two
    // passes: plain references first, then assets, each keeping its own order.
    context.readGenericReference(h.texture->getUid(), note("asset 1"));
    context.readGenericReference(h.b->getUid(), note("plain 1"));
    context.readGenericReference(h.texture->getUid(), note("asset 2"));
    context.readGenericReference(h.outside->getUid(), note("plain 2"));
    context.resolveReferences();
    EXPECT_EQ(order, (std::vector<std::string>{"plain 1", "plain 2", "asset 1", "asset 2"}));
}

TEST(CopyContext, UnknownReferenceStopsResolutionWhereItIs) {
    Hierarchy h;
    ReferenceSerializationContext context(h.scene.get(), false);
    h.a->write(&context);
    h.b->write(&context);
    auto ca = h.a->copy(context);  // queues the reference to b's copy
    auto cb = h.b->copy(context);
    bool laterRan = false;
    // A fresh uid that was never written or registered. It sits between the reference queued by
    // a's copy and the one below, so the test can see both sides of the failure.
    context.readGenericReference(BV::uid(), [](std::shared_ptr<SerializableWithUID>) {});
    context.readGenericReference(h.outside->getUid(), [&](std::shared_ptr<SerializableWithUID>) { laterRan = true; });
    EXPECT_THROW(context.resolveReferences(), std::out_of_range);
    EXPECT_EQ(ca->other.lock(), cb) << "references queued before the unknown one stay wired";
    EXPECT_FALSE(laterRan) << "resolution stops at the unknown reference";

    // Empty and expired references record nothing.
    ReferenceSerializationContext empty(h.scene.get(), false);
    std::weak_ptr<SerializableWithUID> expired;
    BV::uid gone;
    {
        auto temporary = std::make_shared<Linked>(gone);
        expired = temporary;
    }
    // The uid stays known to the test as gone although its object has died. Looking it up later
    // fails, which shows that this call recorded nothing.
    empty.writeReferenceGeneric("r", expired, "Component");
    empty.writeReferenceGeneric("r", std::shared_ptr<SerializableWithUID>(), "Component");
    empty.readGenericReference(gone, [](std::shared_ptr<SerializableWithUID>) {});
    EXPECT_THROW(empty.resolveReferences(), std::out_of_range);

    // An asset nobody owns cannot be recorded.
    Primitives::Texture unowned(h.scene.get(), BV::uid());
    // The aliasing constructor makes a pointer that is not null but has no owner. It therefore
    // passes for a real reference, unlike the empty one above, and fails when ownership is needed.
    std::shared_ptr<SerializableWithUID> alias(std::shared_ptr<void>(), &unowned);
    EXPECT_THROW(empty.writeReferenceGeneric("t", alias, "Asset.Texture"), std::bad_weak_ptr);
}

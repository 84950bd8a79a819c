// A component copy joins its new owner through an owning pointer made for it; when that
// pointer cannot be made (its allocation refused here), the copy is deleted once and the
// owner is left without it.

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string_view>

#include "Src/Diorel/Core/Component.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "testing/allocation/AllocationCounter.h"

using namespace BV::Diorel;

namespace {

class CountedComponent final : public Component {
public:
    static constexpr std::string_view TYPE_NAME = "Component.Counted";
    explicit CountedComponent(int& deletions) : deletions_(deletions) {}
    ~CountedComponent() override { ++deletions_; }
    std::string_view getTypeName() const override { return TYPE_NAME; }
    bool isOfType(std::string_view name) const override { return name == TYPE_NAME || Component::isOfType(name); }

private:
    int& deletions_;
};

TEST(ClonedComponent, JoinsItsOwnerOrIsDeletedOnceWhenItsOwningPointerCannotBeMade) {
    auto scene = Testing::makeScene();
    auto owner = scene->addSceneObject("owner");
    int deletions = 0;

    auto* refused = new CountedComponent(deletions);
    {
        QuorTesting::AllocationRefusal refusal;
        EXPECT_THROW(Component::registerClonedComponent(owner.get(), refused), std::bad_alloc);
    }
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(owner->getComponent(CountedComponent::TYPE_NAME), nullptr);

    auto* joined = new CountedComponent(deletions);
    Component::registerClonedComponent(owner.get(), joined);
    EXPECT_EQ(owner->getComponent(CountedComponent::TYPE_NAME).get(), joined);
    EXPECT_EQ(joined->shared_from_this().get(), joined) << "its weak self-reference is set";
    EXPECT_EQ(joined->getOwner(), owner.get());
    EXPECT_EQ(deletions, 1);
    scene.reset();
    owner.reset();
    EXPECT_EQ(deletions, 2);
}

}  // namespace

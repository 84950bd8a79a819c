/*
 * Checks how a transform's cached world pose follows changes to its own pose, to its ancestors and
 * to the hierarchy. Two tests use a bare transform without an owner; the others build a fresh
 * scene, so no state carries over between them. Linking with setParent and false keeps the child's
 * local pose, so its world pose changes with the parent. The order of queries matters throughout:
 * a world or matrix query cleans the transform, so isDirty has to be read before it, and whether
 * something was queried between two moves is often the very case under test.
 */
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"

using namespace BV::Diorel;

namespace {
// Compares each component with an absolute tolerance of 1e-5, because rotations leave rounding
// noise: the cosine of a float half pi is about -4e-8, not 0. The index of the failing component
// is printed with the failure.
void expectNear(const glm::vec3& actual, const glm::vec3& expected) {
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-5f) << i;
}
}  // namespace

TEST(Transform, NewTransformIsIdentityAndSyncCleansIt) {
    Transform t(nullptr);
    // Starts dirty, so the first getMatrix has to compute the matrix, and that same call leaves
    // the transform clean without an explicit sync.
    EXPECT_TRUE(t.isDirty());
    EXPECT_EQ(t.getMatrix(), glm::mat4(1.0f));
    EXPECT_FALSE(t.isDirty());
    int emitted = 0;
    // The transform is clean here and the new position differs from the old one, so the missing
    // owner is the only thing left that can hold the signal back.
    t.changedSignal().connect([&](Transform&) { ++emitted; });
    t.setLocalPosition({1, 2, 3});
    EXPECT_EQ(emitted, 0);  // no owner: no emission
}

TEST(Transform, WorldValuesFollowParents) {
    auto scene = Testing::makeScene();
    auto parent = scene->addSceneObject("p");
    auto child = scene->addSceneObject("c");
    auto grandchild = scene->addSceneObject("g");
    child->setParent(parent.get(), false);
    grandchild->setParent(child.get(), false);
    parent->getTransform()->setLocalPosition({1, 0, 0});
    // A quarter turn about +Y takes +Z to +X. The child's offset (0,0,1) therefore lands at
    // (1,0,0) + (1,0,0) = (2,0,0), and the grandchild's, turned the same way, at (3,0,0).
    parent->getTransform()->setLocalRotation(glm::angleAxis(glm::half_pi<float>(), glm::vec3(0, 1, 0)));
    child->getTransform()->setLocalPosition({0, 0, 1});
    grandchild->getTransform()->setLocalPosition({0, 0, 1});
    expectNear(grandchild->getTransform()->getWorldPosition(), {3, 0, 0});
    expectNear(grandchild->getTransform()->forward(), {1, 0, 0});
    // Left is the local -X axis, which the same quarter turn takes to +Z.
    expectNear(parent->getTransform()->left(), {0, 0, 1});

    // A change high up reaches a grandchild that was never queried since.
    parent->getTransform()->setLocalPosition({0, 5, 0});
    // The turned offsets still add up to (2,0,0), so moving the parent from (1,0,0) to (0,5,0)
    // gives (2,5,0).
    expectNear(grandchild->getTransform()->getWorldPosition(), {2, 5, 0});

    // World position under a translated parent becomes the local offset.
    auto root = scene->addSceneObject("r");
    auto under = scene->addSceneObject("u");
    root->getTransform()->setLocalPosition({1, 0, 0});
    under->setParent(root.get(), false);
    // The setter has to take the parent's translation out: world (1,0,0) minus the root's (1,0,0)
    // leaves a local offset of zero.
    under->getTransform()->setWorldPosition({1, 0, 0});
    expectNear(under->getTransform()->getLocalPosition(), {0, 0, 0});
}

TEST(Transform, ScaleSignsAndSegmentCompensation) {
    auto scene = Testing::makeScene();
    auto root = scene->addSceneObject("root");
    root->getTransform()->setLocalScale({-1, 1, 1});
    // Without a parent the world scale keeps the sign of the local scale.
    expectNear(root->getTransform()->getWorldScale(), {-1, 1, 1});
    auto identity = scene->addSceneObject("identity");
    auto mirrored = scene->addSceneObject("m");
    mirrored->getTransform()->setLocalScale({-1, 1, 1});
    mirrored->setParent(identity.get(), false);
    // Under a parent the sign is lost, even when that parent is the identity: local -1 is reported
    // as 1. Code that needs to detect mirroring cannot rely on the world scale of a parented
    // transform.
    expectNear(mirrored->getTransform()->getWorldScale(), {1, 1, 1});

    auto grand = scene->addSceneObject("grand");
    auto parent = scene->addSceneObject("parent");
    auto child = scene->addSceneObject("child");
    parent->setParent(grand.get(), false);
    child->setParent(parent.get(), false);
    parent->getTransform()->setLocalScale({2, 2, 2});
    child->getTransform()->setLocalScale({1.5f, 1.5f, 1.5f});
    // Compensation takes the direct parent's scale out of the child's world scale. The child is
    // dirtied by hand after the direct setter, so that the next query has to compute with the new
    // flag.
    child->getTransform()->setSegmentScaleCompensateDirect(true);
    child->getTransform()->setDirty();
    // The parent's 2 is cancelled, leaving 1.5 instead of 2 * 1.5 = 3.
    expectNear(child->getTransform()->getWorldScale(), {1.5f, 1.5f, 1.5f});
    grand->getTransform()->setLocalScale({3, 3, 3});
    // Only the direct parent is compensated; the grandparent's scale still counts: 3 * 1.5 = 4.5.
    expectNear(child->getTransform()->getWorldScale(), {4.5f, 4.5f, 4.5f});
    // Compensating a parent scale of 0 must not divide by it: the x scale has to come out as 0,
    // not as infinity or NaN, and NaN would fail the comparison too.
    parent->getTransform()->setLocalScale({0, 2, 2});
    EXPECT_NEAR(child->getTransform()->getWorldScale().x, 0.0f, 1e-6f);
}

TEST(Transform, DirtyPropagationAndSignalsRunBottomUp) {
    auto scene = Testing::makeScene();
    auto parent = scene->addSceneObject("p");
    auto child = scene->addSceneObject("c");
    child->setParent(parent.get(), false);
    std::vector<std::string> order;
    parent->getTransform()->changedSignal().connect([&](Transform&) { order.push_back("p"); });
    child->getTransform()->changedSignal().connect([&](Transform&) { order.push_back("c"); });
    // Signals come only from transforms that go from clean to dirty. Syncing the child also cleans
    // the parent it depends on, so both are ready to report the next change.
    child->getTransform()->sync();
    // Setting the position to the value it already has is not a change: nothing is dirtied and
    // nobody is told.
    parent->getTransform()->setLocalPosition(parent->getTransform()->getLocalPosition());
    EXPECT_TRUE(order.empty());
    // The scale is already 1, yet this setter still dirties and signals, unlike the position
    // setter above. The child is told before its parent, so a parent's listener runs when its
    // descendants have already been marked and have reported.
    parent->getTransform()->setLocalScale({1, 1, 1});
    EXPECT_EQ(order, (std::vector<std::string>{"c", "p"}));
}

TEST(Transform, MatrixDecompositionAndInverseCache) {
    Transform t(nullptr);
    // Built as translation * rotation * scale, the order in which a local pose is composed, so the
    // decomposition can recover each factor exactly up to rounding.
    glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)) *
                  glm::mat4_cast(glm::angleAxis(0.5f, glm::normalize(glm::vec3(1, 1, 0)))) *
                  glm::scale(glm::mat4(1.0f), glm::vec3(2, 3, 4));
    t.setLocalTransform(m);
    expectNear(t.getLocalPosition(), {1, 2, 3});
    expectNear(t.getLocalScale(), {2, 3, 4});
    // Recomposing from the decomposed parts has to give the input back. The tolerance is wider
    // than in expectNear because errors of the decomposition and of the multiplication add up.
    glm::mat4 back = t.getMatrix();
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(back[c][r], m[c][r], 1e-4f);
    // Kept as a reference on purpose, for the address comparison further down.
    const glm::mat4& inverse = t.getInvertedMatrix();
    glm::mat4 product = inverse * back;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(product[c][r], c == r ? 1.0f : 0.0f, 1e-4f);
    // A second query without a pose change returns the same stored matrix, not a new one, so
    // callers may hold the reference while the transform lives.
    EXPECT_EQ(&t.getInvertedMatrix(), &inverse);

    glm::mat4 withW(1.0f);
    // Indices are column first, so this puts 1 into the fourth component of the x axis column,
    // making it (1,0,0,1). The scale is the length over all four components, sqrt(1 + 1), and not
    // 1 as it would be from the first three.
    withW[0][3] = 1.0f;
    t.setLocalTransform(withW);
    EXPECT_NEAR(t.getLocalScale().x, std::sqrt(2.0f), 1e-6f);
}

// Every operation that walks a hierarchy has to work with a loop or an explicit stack: dirtying,
// syncing, enabling and destroying all run here on one chain of 200000 objects.
TEST(Transform, DeepHierarchyDirtiesAndSyncsWithoutRecursion) {
    // Deep enough that recursive propagation would exhaust the stack.
    constexpr int DEPTH = 200000;
    auto scene = Testing::makeScene();
    auto deepest = scene->addSceneObject("deepest");
    deepest->getTransform()->setLocalPosition({0, 1, 0});
    // A raw pointer is enough, because the scene keeps its objects alive after the local shared
    // pointer goes out of scope at the end of each turn.
    SceneObject* top = deepest.get();
    for (int i = 1; i < DEPTH; ++i) {
        // Linking the current top under a fresh root keeps each re-parenting cheap.
        auto next = scene->addSceneObject("n");
        next->getTransform()->setLocalPosition({0, 1, 0});
        top->setParent(next.get(), false);
        top = next.get();
    }
    // Each of the 200000 objects adds 1 to y. The sum is below 2^24, so each partial sum is exact
    // in a float and the depth can be compared directly.
    EXPECT_FLOAT_EQ(deepest->getTransform()->getWorldPosition().y, static_cast<float>(DEPTH));
    // By now the whole chain is clean, so this change at the root has to travel through all levels
    // to the deepest object; x becomes 1 there.
    top->getTransform()->setLocalPosition({1, 1, 0});
    EXPECT_FLOAT_EQ(deepest->getTransform()->getWorldPosition().x, 1.0f);
    // Switching the root alone has to be seen at the far end, since being enabled in the hierarchy
    // depends on all ancestors.
    top->setUserEnabled(false);
    EXPECT_FALSE(deepest->isEnabledInHierarchy());
    top->setUserEnabled(true);
    EXPECT_TRUE(deepest->isEnabledInHierarchy());
    // Destroying the root takes all its descendants with it, so the scene ends up empty.
    top->destroy();
    EXPECT_TRUE(scene->getAllSceneObjects().empty());
}

TEST(Transform, ReparentedChildFollowsOnlyItsNewParent) {
    auto scene = Testing::makeScene();
    auto first = scene->addSceneObject("first");
    auto second = scene->addSceneObject("second");
    auto child = scene->addSceneObject("child");
    auto sibling = scene->addSceneObject("sibling");
    child->setParent(first.get(), false);
    sibling->setParent(first.get(), false);
    child->getTransform()->setLocalPosition({0, 1, 0});
    second->getTransform()->setLocalPosition({5, 0, 0});
    // This query also cleans the child, so later dirty checks tell which parent reached it.
    expectNear(child->getTransform()->getWorldPosition(), {0, 1, 0});

    child->setParent(second.get(), false);
    EXPECT_EQ(child->getTransform()->getParent(), second->getTransform().get());
    // The local offset (0,1,0) was kept through the move, so under the new parent at (5,0,0) the
    // world position is (5,1,0).
    expectNear(child->getTransform()->getWorldPosition(), {5, 1, 0});
    first->getTransform()->setLocalPosition({9, 9, 9});
    // The child was cleaned by the query just above. Staying clean now proves that the old parent
    // no longer lists it, while the sibling that stayed behind is still dirty.
    EXPECT_FALSE(child->getTransform()->isDirty());
    EXPECT_TRUE(sibling->getTransform()->isDirty());
    second->getTransform()->setLocalPosition({7, 0, 0});
    // Read before the position query, which would clean the child again.
    EXPECT_TRUE(child->getTransform()->isDirty());
    expectNear(child->getTransform()->getWorldPosition(), {7, 1, 0});

    // Without a parent the local pose is the world pose again.
    child->setParent(nullptr, false);
    EXPECT_EQ(child->getTransform()->getParent(), nullptr);
    expectNear(child->getTransform()->getWorldPosition(), {0, 1, 0});
    second->getTransform()->setLocalPosition({1, 0, 0});
    // The former parent must have let go of the child as well; otherwise it would go on dirtying a
    // transform that no longer depends on it.
    EXPECT_FALSE(child->getTransform()->isDirty());
}

TEST(Transform, WorldRotationsFollowAChainThatWasOnlyMovedSince) {
    auto scene = Testing::makeScene();
    const glm::quat quarter = glm::angleAxis(glm::half_pi<float>(), glm::vec3(0, 1, 0));
    // The first object keeps the identity pose; the next four each turn a quarter about +Y and
    // step 1 along the z axis of the one before.
    std::vector<std::shared_ptr<SceneObject>> chain{scene->addSceneObject("0")};
    for (int i = 1; i < 5; ++i) {
        chain.push_back(scene->addSceneObject(std::to_string(i)));
        chain.back()->setParent(chain[i - 1].get(), false);
        chain.back()->getTransform()->setLocalRotation(quarter);
        chain.back()->getTransform()->setLocalPosition({0, 0, 1});
    }
    // Positions first, so that rotations are asked for only after the sync.
    expectNear(chain[4]->getTransform()->getWorldPosition(), {0, 0, 0});
    expectNear(chain[4]->getTransform()->forward(), {0, 0, 1});  // four quarter turns
    chain[0]->getTransform()->setLocalRotation(quarter);
    // Turning the root turns the square about the origin, so its closing corner stays at zero and
    // only the rotations show the change.
    expectNear(chain[4]->getTransform()->getWorldPosition(), {0, 0, 0});
    // Object 2 now carries three quarter turns, which take +Z to -X. Object 4 carries five, which
    // amount to one and give +X.
    expectNear(chain[2]->getTransform()->forward(), {-1, 0, 0});
    expectNear(chain[4]->getTransform()->forward(), {1, 0, 0});
    // glm takes w first, so this is the identity rotation. The child is asked before object 3
    // itself: it has to pick up the new rotation through its parent, which leaves only its own
    // quarter turn, +X.
    chain[3]->getTransform()->setWorldRotation(glm::quat(1, 0, 0, 0));
    expectNear(chain[4]->getTransform()->forward(), {1, 0, 0});
    expectNear(chain[3]->getTransform()->forward(), {0, 0, 1});
}

// A consumer walking the children of a parent that moves again part-way
// through: the children it already cleaned are dirtied afresh, the ones it
// has not reached yet stay dirty, and every one reports the latest pose.
TEST(Transform, ParentMovedAgainPartWayThroughAWalkOfItsChildren) {
    const struct {
        const char* name;
        std::size_t queriedBefore;  // children queried between the two moves
        int movedChild;             // a child moved between the moves, or -1
    } cases[] = {
        {"none queried", 0, -1},
        {"some queried", 2, -1},
        {"all queried", 5, -1},
        {"some queried, a queried child moved too", 3, 1},
        {"some queried, a waiting child moved too", 2, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto scene = Testing::makeScene();
        auto parent = scene->addSceneObject("p");
        std::vector<std::shared_ptr<SceneObject>> children;
        for (int i = 0; i < 5; ++i) {
            children.push_back(scene->addSceneObject("c"));
            children.back()->setParent(parent.get(), false);
            children.back()->getTransform()->setLocalPosition({0, static_cast<float>(i), 0});
        }
        parent->getTransform()->setLocalPosition({1, 0, 0});
        for (std::size_t i = 0; i < c.queriedBefore; ++i)
            expectNear(children[i]->getTransform()->getWorldPosition(), {1, static_cast<float>(i), 0});
        // This happens between the two parent moves, so the moved child is dirtied by its own
        // change before the second move reaches it.
        if (c.movedChild >= 0)
            children[c.movedChild]->getTransform()->setLocalPosition({0, 0, 7});
        parent->getTransform()->setLocalPosition({10, 0, 0});
        for (int i = 0; i < 5; ++i) {
            const glm::vec3 local = i == c.movedChild ? glm::vec3(0, 0, 7) : glm::vec3(0, static_cast<float>(i), 0);
            // Checked before the position is asked for, because that query cleans the child. It
            // has to hold for queried, waiting and moved children alike.
            EXPECT_TRUE(children[i]->getTransform()->isDirty()) << i;
            // Only the second parent position may show. A child moved in between ends at (10,0,7);
            // child 3 unmoved ends at (10,3,0), with nothing left of the first move's 1.
            expectNear(children[i]->getTransform()->getWorldPosition(), local + glm::vec3(10, 0, 0));
        }
    }
}

// Transforms share storage across objects: a transform made where a released
// one lived starts from the initial values, and the ones around it keep theirs.
TEST(Transform, TransformsOfReleasedObjectsLeaveTheirNeighboursIntact) {
    auto scene = Testing::makeScene();
    std::vector<std::shared_ptr<SceneObject>> objects;
    for (int i = 0; i < 600; ++i) {
        objects.push_back(scene->addSceneObject("o"));
        objects.back()->getTransform()->setLocalPosition({static_cast<float>(i), 0, 0});
    }
    // A weak pointer watches the transform without keeping it alive.
    std::weak_ptr<Transform> released = objects[1]->getTransform();
    for (std::size_t i = 1; i < objects.size(); i += 2) {
        // Both steps are needed to release the object: destroy takes it out of the scene, reset
        // drops the reference held by the test.
        objects[i]->destroy();
        objects[i].reset();
    }
    EXPECT_TRUE(released.expired());
    std::vector<std::shared_ptr<SceneObject>> fresh;
    // As many objects are made as were released, the 300 with odd indices, so freed places have
    // every chance of being used again.
    for (int i = 0; i < 300; ++i) {
        fresh.push_back(scene->addSceneObject("f"));
        // A leftover clean flag would make the matrix query below return the previous owner's pose
        // instead of the identity.
        EXPECT_TRUE(fresh.back()->getTransform()->isDirty());
        EXPECT_EQ(fresh.back()->getTransform()->getMatrix(), glm::mat4(1.0f));
    }
    // Only the even entries still hold an object; the odd ones are null and must not be
    // dereferenced.
    for (std::size_t i = 0; i < objects.size(); i += 2)
        expectNear(objects[i]->getTransform()->getWorldPosition(), {static_cast<float>(i), 0, 0});
}

// A parent that loses its last child and gains one again still reaches it.
TEST(Transform, DirtyWalkFollowsChildrenLeavingAndComing) {
    const struct {
        const char* name;
        bool backUnderFirst;  // the child returns to its first parent
    } cases[] = {{"moved to another parent", false}, {"moved away and back", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto scene = Testing::makeScene();
        auto first = scene->addSceneObject("a");
        auto second = scene->addSceneObject("b");
        auto child = scene->addSceneObject("c");
        second->getTransform()->setLocalPosition({0, 3, 0});
        child->setParent(first.get(), false);
        // This leaves the first parent without children, the state from which it has to recover
        // when the child comes back.
        child->setParent(second.get(), false);
        if (c.backUnderFirst)
            child->setParent(first.get(), false);
        expectNear(child->getTransform()->getWorldPosition(), c.backUnderFirst ? glm::vec3(0) : glm::vec3(0, 3, 0));
        first->getTransform()->setLocalPosition({5, 0, 0});
        // The query above cleaned the child, so it is dirty again only if the first parent is its
        // current one.
        EXPECT_EQ(child->getTransform()->isDirty(), c.backUnderFirst);
        second->getTransform()->setLocalPosition({0, 4, 0});
        // True in both cases for different reasons: either the second parent has just dirtied the
        // child, or the child is still dirty from the first parent's move, as nothing has queried
        // it since.
        EXPECT_TRUE(child->getTransform()->isDirty());
        expectNear(child->getTransform()->getWorldPosition(),
                   c.backUnderFirst ? glm::vec3(5, 0, 0) : glm::vec3(0, 4, 0));
    }
}

// The local and inverted world matrices are made on first use and then follow
// every later pose change, whichever of them is asked for first.
TEST(Transform, LocalAndInvertedMatricesFollowPoseChanges) {
    const struct {
        const char* name;
        bool invertedFirst;
    } cases[] = {{"local matrix asked first", false}, {"inverted matrix asked first", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto scene = Testing::makeScene();
        auto parent = scene->addSceneObject("p");
        auto child = scene->addSceneObject("c");
        child->setParent(parent.get(), false);
        // A parent scale other than 1 keeps the child's world matrix different from its local one,
        // so mixing up the two cannot go unnoticed.
        parent->getTransform()->setLocalScale({2, 2, 2});
        const std::shared_ptr<Transform>& t = child->getTransform();
        const glm::vec3 positions[] = {{1, 2, 3}, {-4, 0, 0.5f}};
        const glm::quat rotations[] = {glm::angleAxis(0.3f, glm::vec3(0, 0, 1)),
                                       glm::angleAxis(-1.2f, glm::normalize(glm::vec3(1, 1, 0)))};
        // The first step makes the matrices, the second has to replace them: a matrix left over
        // from step 0 would fail there.
        for (int step = 0; step < 2; ++step) {
            t->setLocalPosition(positions[step]);
            t->setLocalRotation(rotations[step]);
            // Expected values go through the same TransformMath functions, which is why the
            // matrices can be compared exactly and without a tolerance.
            const glm::mat4 expectedLocal = TransformMath::composeLocal(positions[step], rotations[step], glm::vec3(1));
            if (c.invertedFirst) {
                EXPECT_EQ(t->getInvertedMatrix(), TransformMath::invert(t->getMatrix()));
            }
            EXPECT_EQ(t->getLocalMatrix(), expectedLocal);
            EXPECT_EQ(t->getInvertedMatrix(), TransformMath::invert(t->getMatrix()));
            EXPECT_EQ(t->getMatrix(), TransformMath::multiply(parent->getTransform()->getMatrix(), expectedLocal));
        }
        // A parent's change alone reaches the child's inverse.
        parent->getTransform()->setLocalPosition({0, 7, 0});
        EXPECT_EQ(t->getInvertedMatrix(), TransformMath::invert(t->getMatrix()));
        // The inverse takes world space to local space, so the transform's own world position has
        // to map to the origin.
        expectNear(glm::vec3(t->getInvertedMatrix() * glm::vec4(t->getWorldPosition(), 1.0f)), glm::vec3(0));
    }
}

// A parent's move reaches its leaves without listeners only through the query;
// each way a leaf stops being one (a listener, a child, losing its parent) must
// still see a move it has not been queried since.
TEST(Transform, LeavesLeftWaitingByAParentMoveKeepFollowingIt) {
    enum class Change { Listener, Child, ParentDestroyed };
    const struct {
        const char* name;
        Change change;
        bool queriedBeforeChange;  // the leaf was queried after the move, before the change
    } cases[] = {
        {"listener on a waiting leaf", Change::Listener, false},
        {"listener on a queried leaf", Change::Listener, true},
        {"child under a waiting leaf", Change::Child, false},
        {"child under a queried leaf", Change::Child, true},
        {"waiting leaf destroyed with its parent", Change::ParentDestroyed, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto scene = Testing::makeScene();
        auto parent = scene->addSceneObject("p");
        std::vector<std::shared_ptr<SceneObject>> leaves;
        for (int i = 0; i < 3; ++i) {
            leaves.push_back(scene->addSceneObject("l"));
            leaves.back()->setParent(parent.get(), false);
            leaves.back()->getTransform()->setLocalPosition({0, static_cast<float>(i), 0});
            // Leaves start out clean, so the parent move below is the only reason for one to be
            // waiting.
            leaves.back()->getTransform()->sync();
        }
        // A shared copy, not a reference, so that the transform can still be used after the parent
        // is destroyed.
        const std::shared_ptr<Transform> leaf = leaves[1]->getTransform();
        parent->getTransform()->setLocalPosition({2, 0, 0});
        // Asking one leaf cleans the parent but leaves its siblings waiting. The parent can then
        // be moved again as a fresh change while the watched leaf has still not seen the previous
        // one.
        expectNear(leaves[0]->getTransform()->getWorldPosition(), {2, 0, 0});
        if (c.queriedBeforeChange)
            expectNear(leaf->getWorldPosition(), {2, 1, 0});
        int emitted = 0;
        std::shared_ptr<SceneObject> grandchild;
        switch (c.change) {
            case Change::Listener: leaf->changedSignal().connect([&](Transform&) { ++emitted; }); break;
            case Change::Child:
                grandchild = scene->addSceneObject("g");
                grandchild->getTransform()->setLocalPosition({0, 0, 1});
                grandchild->setParent(leaves[1].get(), false);
                expectNear(grandchild->getTransform()->getWorldPosition(), {2, 1, 1});
                break;
            case Change::ParentDestroyed:
                parent->destroy();
                parent.reset();
                // Without its parent the leaf's local pose is its world pose.
                EXPECT_TRUE(leaf->isDirty());
                expectNear(leaf->getWorldPosition(), {0, 1, 0});
                // Goes on with the next case of the outer loop; the rest of the body needs the
                // parent, which is null by now.
                continue;
        }
        // A transform already dirty is not signalled again until it is cleaned.
        parent->getTransform()->setLocalPosition({3, 0, 0});
        // A queried leaf is clean, so this move signals once. A waiting leaf is still dirty from
        // the move to x = 2, so the new listener hears nothing yet.
        EXPECT_EQ(emitted, c.change == Change::Listener && c.queriedBeforeChange ? 1 : 0);
        if (grandchild) {
            expectNear(grandchild->getTransform()->getWorldPosition(), {3, 1, 1});
        }
        expectNear(leaf->getWorldPosition(), {3, 1, 0});
        parent->getTransform()->setLocalPosition({4, 0, 0});
        // The query just above cleaned the leaf in all cases, so this move adds one signal to
        // either count: 1 becomes 2, 0 becomes 1.
        EXPECT_EQ(emitted, c.change == Change::Listener ? (c.queriedBeforeChange ? 2 : 1) : 0);
        for (int i = 0; i < 3; ++i)
            expectNear(leaves[i]->getTransform()->getWorldPosition(), {4, static_cast<float>(i), 0});
        if (grandchild) {
            expectNear(grandchild->getTransform()->getWorldPosition(), {4, 1, 1});
            // The leaf's child leaves again: the leaf goes on following the parent.
            grandchild->setParent(nullptr, false);
            parent->getTransform()->setLocalPosition({5, 0, 0});
            expectNear(leaf->getWorldPosition(), {5, 1, 0});
        }
    }
}

// A leaf not queried while its parent moved as many times as the count the
// leaves compare against can tell apart still sees the last move.
TEST(Transform, LeafNotQueriedThroughManyParentMovesFollowsTheLast) {
    auto scene = Testing::makeScene();
    auto parent = scene->addSceneObject("p");
    auto waiting = scene->addSceneObject("w");
    waiting->setParent(parent.get(), false);
    expectNear(waiting->getTransform()->getWorldPosition(), {0, 0, 0});
    const std::shared_ptr<Transform>& moved = parent->getTransform();
    // A 16-bit count comes back to its starting value after exactly 65536 steps, so a leaf that
    // compared nothing but such a count would believe its parent had not moved.
    constexpr int MOVES = 1 << 16;
    for (int i = 1; i <= MOVES; ++i) {
        moved->setLocalPosition({static_cast<float>(i), 0, 0});
        // Cleans the parent after each move, so that each one is a new change from clean to dirty
        // and not one more change to an already dirty transform.
        moved->sync();
    }
    expectNear(waiting->getTransform()->getWorldPosition(), {static_cast<float>(MOVES), 0, 0});
}

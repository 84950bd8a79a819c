/*
 * The tests lay out a ScreenTransform and compare the rectangle it computes and the local position
 * it writes with values worked out by hand. ScreenScene builds a fresh scene for them, a root that
 * may hold a camera and a screen object under it. A test writes anchors and offsets through the
 * pointers from getAnchors() and getOffsets(), or through setters that may rebalance the two, and
 * then reads getTransformInfo() or calls sync() before looking at the object's position. An edge
 * is the parent's half size times the anchor, plus the offset, measured from the parent's centre.
 * Later tests cover stored records, copies, scripts, camera lookup, point conversions, content
 * fitting and the debug outline.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include <glm/gtc/constants.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Components/Visuals/BaseMeshVisual.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/Visuals/ScreenTransform.h"
#include "Src/Diorel/Components/tests/VisualTestSupport.h"
#include "Src/Diorel/Infrastructure/DebugRenderSystem.h"
#include "Src/Diorel/Primitives/DebugRender.h"
#include "Src/Diorel/Core/Transform.h"

namespace BV::Diorel::Components {
namespace {

// The edges come in the order of Rect's constructor: left, bottom, right, top. The tolerance is
// absolute, so rectangles measured in millionths need a relative comparison instead.
void expectRect(const Rect& r, float l, float b, float rt, float t) {
    EXPECT_NEAR(r.left, l, 1e-5f);
    EXPECT_NEAR(r.bottom, b, 1e-5f);
    EXPECT_NEAR(r.right, rt, 1e-5f);
    EXPECT_NEAR(r.top, t, 1e-5f);
}

void expectPoint(const glm::vec3& p, const glm::vec3& expected) {
    EXPECT_NEAR(p.x, expected.x, 1e-5f);
    EXPECT_NEAR(p.y, expected.y, 1e-5f);
    EXPECT_NEAR(p.z, expected.z, 1e-5f);
}

// A root object (optionally carrying a camera) with one screen transform child.
struct ScreenScene {
    // Members are initialised in the order they are declared, so the scene has to stay first: both
    // objects are created from it.
    std::unique_ptr<Scene> scene = Testing::makeScene();
    std::shared_ptr<SceneObject> root = scene->addSceneObject("root");
    std::shared_ptr<SceneObject> object = scene->addSceneObject("screen");
    std::shared_ptr<ScreenTransform> screen = std::make_shared<ScreenTransform>();

    // The version is in place before the component is attached, so no layout can run under another
    // one. It decides whether the pivot moves the origin: version 90 applies it and 89 does not.
    explicit ScreenScene(int32_t version = 90) {
        scene->setExporterCoreVersion(version);
        object->setParent(root.get(), false);
        object->addComponent(screen);
    }
    // The size is the full height of an orthographic view and the aspect is width over height, so
    // 20 and 0.5625 give half sizes of 10 and 5.625.
    void addCamera(CameraType type, float size, float aspect) {
        auto camera = std::make_shared<Camera>();
        root->addComponent(camera);
        camera->setCameraType(type);
        camera->setSize(size);
        camera->setAspect(aspect);
    }
    // Puts a second ScreenTransform one level below the first, with its anchors and offsets left
    // at their defaults. The local object handle ends here, and tests get back to the object
    // through getOwner().
    std::shared_ptr<ScreenTransform> addChild() {
        auto child = scene->addSceneObject("child");
        child->setParent(object.get(), false);
        auto transform = std::make_shared<ScreenTransform>();
        child->addComponent(transform);
        return transform;
    }
    // Reads what the last layout wrote and asks for no layout itself, so tests that changed an
    // edge call sync() first.
    glm::vec3 position() const { return object->getTransform()->getLocalPosition(); }
};

// With size 20 and aspect 0.5625 the orthographic parent reaches 20 / 2 = 10 up and 10 x 0.5625 =
// 5.625 sideways. A perspective camera with the same numbers gives the same square from -1 to 1 as
// no camera at all.
TEST(ScreenTransform, ParentRectangleComesFromAnOrthographicCameraOrTheUnitSquare) {
    struct Case {
        bool camera;
        CameraType type;
        Rect parent;
    };
    const Case cases[] = {
        {false, CameraType::Perspective, {-1, -1, 1, 1}},
        {true, CameraType::Orthographic, {-5.625f, -10, 5.625f, 10}},
        {true, CameraType::Perspective, {-1, -1, 1, 1}},
    };
    for (const Case& c : cases) {
        ScreenScene s;
        if (c.camera) {
            s.addCamera(c.type, 20.0f, 0.5625f);
        }
        *s.screen->getAnchors() = Rect(0, 0, 1, 1);
        const auto& parent = s.screen->getParentTransformInfo().rect;
        expectRect(parent, c.parent.left, c.parent.bottom, c.parent.right, c.parent.top);
        // Anchor 0 is the parent's centre and anchor 1 its right or top edge, so (0, 0, 1, 1)
        // covers the top-right quarter, (0, 0, 5.625, 10) in the orthographic case.
        expectRect(s.screen->getTransformInfo().rect, 0, 0, c.parent.right, c.parent.top);
    }
}

// The origin is the rectangle's centre plus pivot times half size. Here both are 0.5, so pivot 1
// gives 0.5 + 0.5 = 1 and pivot -1 gives 0. Under version 89 the pivot (1, 1) is ignored and the
// origin stays at 0.5.
TEST(ScreenTransform, PivotPlacesTheOriginFromVersion90AndTheCentreBefore) {
    struct Case {
        int32_t version;
        glm::vec2 pivot;
        glm::vec3 position;
    };
    // Anchors (0, 0, 1, 1) in the unit parent: the rectangle (0, 0, 1, 1).
    const Case cases[] = {
        {90, {0, 0}, {0.5f, 0.5f, 3}},
        {90, {1, 1}, {1, 1, 3}},
        {90, {-1, -1}, {0, 0, 3}},
        {89, {1, 1}, {0.5f, 0.5f, 3}},
    };
    for (const Case& c : cases) {
        ScreenScene s(c.version);
        *s.screen->getAnchors() = Rect(0, 0, 1, 1);
        s.screen->setPivot(c.pivot);
        // Anchors and offsets are both written again after this call, so whatever x and y did to
        // the rectangle is discarded and only z = 3 reaches the expected position.
        s.screen->setPosition({0, 0, 3});
        *s.screen->getAnchors() = Rect(0, 0, 1, 1);
        *s.screen->getOffsets() = Rect();
        s.screen->sync();
        expectPoint(s.position(), c.position);
    }
}

TEST(ScreenTransform, ChildLaysOutAgainstItsParentsPivotAndFollowsItsParent) {
    ScreenScene s;
    *s.screen->getAnchors() = Rect(-1, -1, 1, 1);
    s.screen->setPivot({1, 1});
    auto child = s.addChild();
    *child->getAnchors() = Rect(0, 0, 0, 0);
    // The parent gets no sync() of its own. The child's call has to take the parent's new anchors
    // and pivot into account: the anchor point 0 minus the parent's origin 1 gives -1 on both
    // axes.
    child->sync();
    // The child's anchor point is the parent's centre; the parent's origin its top-right corner.
    expectPoint(child->getOwner()->getTransform()->getLocalPosition(), {-1, -1, 0});
    *s.screen->getAnchors() = Rect(-1, -1, 0, 0);
    // Asking the child for its parent's rectangle is enough to see the parent's edit, with no
    // sync() on either one.
    expectRect(child->getParentTransformInfo().rect, -1, -1, 0, 0);
}

// Outside raw mode, changing one pair of edges recomputes the other so that the rectangle stays.
// In raw mode the other pair is left alone and the rectangle moves.
TEST(ScreenTransform, ReconcilingSettersKeepTheRectangleAndRawOnesMoveIt) {
    for (bool raw : {false, true}) {
        for (bool anchors : {true, false}) {
            ScreenScene s;
            // The half size is 2, not 1, so a setter that forgot to scale the anchors would give a
            // different rectangle. Anchors of 0.5 put the starting edges at 0.5 x 2 = 1.
            s.addCamera(CameraType::Orthographic, 4.0f, 1.0f);
            *s.screen->getAnchors() = Rect(-0.5f, -0.5f, 0.5f, 0.5f);
            s.screen->setRawMode(raw);
            expectRect(s.screen->getTransformInfo().rect, -1, -1, 1, 1);
            if (anchors) {
                s.screen->setAnchors(Rect(0, 0, 1, 1));
            } else {
                s.screen->setOffsets(Rect(1, 1, 1, 1));
            }
            // Both edits are chosen to end in the same place. New anchors give 0 x 2 = 0 and 1 x 2
            // = 2, while offsets of 1 added to the old edges give -1 + 1 = 0 and 1 + 1 = 2.
            const Rect moved = anchors ? Rect(0, 0, 2, 2) : Rect(0, 0, 2, 2);
            const Rect expected = raw ? moved : Rect(-1, -1, 1, 1);
            expectRect(s.screen->getTransformInfo().rect, expected.left, expected.bottom, expected.right, expected.top);
        }
    }
}

TEST(ScreenTransform, ZeroSizeParentNeverWritesNaN) {
    ScreenScene s;  // The parent's default anchors make it a point.
    auto child = s.addChild();
    child->sync();
    // The child is a point at 0 before this call. Taking the half size as 1, the left offset
    // becomes 0 - (-1) = 1 and the right one 0 - 1 = -1.
    child->setAnchors(Rect(-1, -1, 1, 1));
    // Reconciled against a unit half size.
    expectRect(*child->getOffsets(), 1, 1, -1, -1);
    // setRect stores the rectangle in the anchors in raw mode, which means dividing by the
    // parent's half size, zero here. Otherwise it goes into the offsets. Both paths must leave
    // finite numbers behind, in the edges and in the position.
    for (bool raw : {false, true}) {
        child->setRawMode(raw);
        child->setRect({-2, -2, 2, 2});
        const Rect& a = *child->getAnchors();
        const Rect& o = *child->getOffsets();
        EXPECT_TRUE(std::isfinite(a.left) && std::isfinite(a.bottom) && std::isfinite(a.right) && std::isfinite(a.top));
        EXPECT_TRUE(std::isfinite(o.left) && std::isfinite(o.top));
        const glm::vec3 p = child->getOwner()->getTransform()->getLocalPosition();
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    }
    // Offsets absorbing the rectangle divide by nothing: over a point parent the offsets are
    // the rectangle itself, so the next layout puts it where it was set.
    child->setRawMode(false);
    child->setRect({-2, -2, 2, 2});
    expectRect(*child->getOffsets(), -2, -2, 2, 2);
    // The anchor is multiplied by a half width of zero, so this edit forces a layout without
    // moving an edge: 0.5 x 0 + 2 is still 2.
    child->getAnchors()->right = 0.5f;  // any change lays the child out again
    expectRect(child->getTransformInfo().rect, -2, -2, 2, 2);
}

TEST(ScreenTransform, RawRectangleOverATinyParentDividesByItsTrueHalfSize) {
    ScreenScene s;
    // A parent of 2e-6 x 1e-6: both half sides at or below 1e-6, neither zero.
    *s.screen->getOffsets() = Rect(-1e-6f, -5e-7f, 1e-6f, 5e-7f);
    auto child = s.addChild();
    child->sync();
    child->setRawMode(true);
    // The parent's half sizes are 1e-6 and 5e-7, which gives anchors of -2e-6 / 1e-6 = -2, -1e-6 /
    // 5e-7 = -2, 1 and 1. Treating so small a parent as empty would give quite different anchors.
    child->setRect({-2e-6f, -1e-6f, 1e-6f, 5e-7f});
    expectRect(*child->getAnchors(), -2, -2, 1, 1);
    expectRect(*child->getOffsets(), 0, 0, 0, 0);
    // The next layout (anchors x h + offsets) puts the rectangle back where it was set.
    child->getOffsets()->right = 1e-6f;
    const Rect& laidOut = child->getTransformInfo().rect;
    // This comparison scales with the value. The right edge is 1 x 1e-6 + 1e-6 = 2e-6, far below
    // the fixed tolerance that expectRect uses.
    EXPECT_FLOAT_EQ(laidOut.left, -2e-6f);
    EXPECT_FLOAT_EQ(laidOut.bottom, -1e-6f);
    EXPECT_FLOAT_EQ(laidOut.right, 2e-6f);
    EXPECT_FLOAT_EQ(laidOut.top, 5e-7f);
}

TEST(ScreenTransform, OwnsTheLocalPositionAndIgnoresRoundingNoise) {
    ScreenScene s;
    *s.screen->getAnchors() = Rect(0, 0, 1, 1);
    s.screen->sync();
    // x and y match the centre of the rectangle (0, 0, 1, 1), where the layout already puts the
    // origin, so z is the one coordinate that changes.
    s.screen->setPosition({0.5f, 0.5f, 2});
    s.object->getTransform()->setLocalPosition({7, 7, 7});
    // No edge changed since the last layout, yet sync() must still put back the position that the
    // line above overwrote. Code that wants to move the object has to go through the
    // ScreenTransform.
    s.screen->sync();
    expectPoint(s.position(), {0.5f, 0.5f, 2});
    // A change below the edge tolerance lays nothing out; one above it does.
    s.screen->getAnchors()->right = 1.0f + FLT_EPSILON / 4;
    s.screen->sync();
    EXPECT_EQ(s.screen->getRect().z, 1.0f);
    s.screen->getAnchors()->right = 1.5f;
    s.screen->sync();
    // In getRect() z holds the right edge. The parent's half width is 1, so an anchor of 1.5 is
    // also the edge.
    EXPECT_EQ(s.screen->getRect().z, 1.5f);
}

TEST(ScreenTransform, MovingThePivotKeepsUnrotatedContentInPlace) {
    ScreenScene s;
    *s.screen->getAnchors() = Rect(0, 0, 1, 1);
    s.screen->sync();
    // The pivot moves to the top-right corner, so the origin follows it to 0.5 + 1 x 0.5 = 1 on
    // both axes, while the offsets and the rectangle keep their values.
    s.screen->setSpritePivot({1, 1});
    expectRect(*s.screen->getOffsets(), 0, 0, 0, 0);
    expectRect(s.screen->getTransformInfo().rect, 0, 0, 1, 1);
    expectPoint(s.position(), {1, 1, 0});
}

// A record written by hand, read into a fresh transform on a fresh object.
std::shared_ptr<ScreenTransform> readRecord(Scene& scene,
                                            const std::function<void(Serialization::BinarySerializer&)>& fill) {
    // The component gets its owner before it is read, the same order as in the round trip test
    // below. The byte buffer and the reader both live until read() has returned.
    auto object = scene.addSceneObject("read");
    auto screen = std::make_shared<ScreenTransform>();
    object->initComponent(screen);
    Serialization::BinarySerializer writer;
    fill(writer);
    std::vector<char> bytes;
    writer.close(bytes);
    Serialization::BinaryDeserializer reader(bytes, &scene);
    screen->read(&reader);
    return screen;
}

TEST(ScreenTransform, ReadsTheOlderFlatRecordWithEulerRotationAndKeepsScale) {
    ScreenScene s;
    auto screen = readRecord(*s.scene, [](Serialization::BinarySerializer& w) {
        // The flat record stores corners: the min pair becomes left and bottom, the max pair right
        // and top. The anchor pairs fill the anchors and the sprite pairs the offsets. There is no
        // scale field, so the scale must stay at 1.
        w.writeVec2f("anchorMin", {-1, -0.5f});
        w.writeVec2f("anchorMax", {1, 0.5f});
        w.writeVec2f("spriteMin", {2, 3});
        w.writeVec2f("spriteMax", {4, 5});
        w.writeVec3f("rotate", {0, 0, glm::half_pi<float>()});
        w.writeVec2f("pivot", {1, 0});
        w.writeBool("rawMode", true);
        w.writeBool("debugMode", false);
    });
    expectRect(*screen->getAnchors(), -1, -0.5f, 1, 0.5f);
    expectRect(*screen->getOffsets(), 2, 3, 4, 5);
    const glm::quat q = screen->getRotation();
    // A quaternion holds half the angle. A quarter turn about z therefore has w = cos(45 degrees)
    // and z = sin(45 degrees), both the square root of one half.
    EXPECT_NEAR(q.w, std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(q.z, std::sqrt(0.5f), 1e-5f);
    expectPoint(screen->getScale(), {1, 1, 1});
    EXPECT_TRUE(screen->getRawMode());
}

// Scripts hold the component's own edge objects: an edit on either side shows on the other,
// and no reconciliation moves the other pair.
TEST(ScreenTransform, ScriptsShareTheAnchorAndOffsetObjects) {
    ScreenScene s;
    auto screen = s.screen;
    // The lambda holds its own shared pointer, so the component lives at least as long as the
    // binding. Scripts reach it by calling screen().
    s.scene->getScriptManager()->getBinder().addNativeFunction(
        "screen", [screen] { return screen; }, Infrastructure::VisibilityLevel::PUBLIC);
    *screen->getAnchors() = Rect(-1, -1, 1, 1);
    *screen->getOffsets() = Rect(1, 2, 3, 4);
    // The two edge objects are kept in globals so that the later scripts edit and read these same
    // objects instead of fetching new ones. The closing 1 gives the expression a simple result to
    // compare.
    ASSERT_EQ(Testing::evalScript(*s.scene, "(globalThis.a = screen().anchors, globalThis.o = screen().offsets, 1)"),
              "1");
    ASSERT_EQ(Testing::evalScript(*s.scene, "(a.right = 0.25, o.top = 8)"), "8");
    // Only the edges the script named have changed. Going through setAnchors() outside raw mode
    // would have rewritten the offsets as well.
    expectRect(*screen->getAnchors(), -1, -1, 0.25f, 1);
    expectRect(*screen->getOffsets(), 1, 2, 3, 8);
    // Assigning through the pointer on the next line replaces the values inside the shared object,
    // not the object, so the script's old handle reads 0 for the top offset.
    screen->getAnchors()->bottom = -0.5f;
    *screen->getOffsets() = Rect();
    EXPECT_EQ(Testing::evalScript(*s.scene, "a.bottom + ',' + o.top + ',' + screen().anchors.bottom"), "-0.5,0,-0.5");
}

// The stored form also carries debug mode and z = 4. copy() takes over the edges, the pivot, raw
// mode and the scale, but starts with debug mode off and z at 0.
TEST(ScreenTransform, WriteReadRoundTripAndCopyCarryTheLayoutButNotTheOutline) {
    ScreenScene s;
    *s.screen->getAnchors() = Rect(-1, -0.5f, 0.5f, 1);
    *s.screen->getOffsets() = Rect(1, 2, 3, 4);
    s.screen->setPivot({0.5f, -1});
    s.screen->setRawMode(true);
    s.screen->setDebugMode(true);
    s.screen->setPosition({0, 0, 4});
    s.screen->setScale({2, 3, 1});
    Serialization::BinarySerializer writer;
    s.screen->write(&writer);
    std::vector<char> bytes;
    writer.close(bytes);
    auto object = s.scene->addSceneObject("read");
    auto read = std::make_shared<ScreenTransform>();
    object->initComponent(read);
    Serialization::BinaryDeserializer reader(bytes, s.scene.get());
    read->read(&reader);
    auto target = s.scene->addSceneObject("copy");
    auto* copy = dynamic_cast<ScreenTransform*>(s.screen->copy(target.get(), nullptr));
    ASSERT_NE(copy, nullptr);
    // The copy must own separate edge objects. Sharing them would make an edit to one transform
    // move the other.
    EXPECT_NE(copy->getAnchors(), s.screen->getAnchors());
    for (ScreenTransform* t : {read.get(), copy}) {
        // Both are compared with the source's current edges, not with the numbers written at the
        // top, since setPosition() may have changed those.
        EXPECT_EQ(*t->getAnchors(), *s.screen->getAnchors());
        EXPECT_EQ(*t->getOffsets(), *s.screen->getOffsets());
        EXPECT_EQ(t->getPivot(), glm::vec2(0.5f, -1));
        EXPECT_TRUE(t->getRawMode());
        expectPoint(t->getScale(), {2, 3, 1});
    }
    EXPECT_TRUE(read->getDebugMode());
    EXPECT_EQ(read->getPositionZ(), 4.0f);
    EXPECT_FALSE(copy->getDebugMode());
    EXPECT_EQ(copy->getPositionZ(), 0.0f);
}

// The search climbs from a transform through its parents to an orthographic camera. It goes on
// past a level that has a ScreenTransform, even with a perspective camera beside it, and gives up
// at an object with neither.
TEST(ScreenTransform, RootCameraSearchPassesPerspectiveLevelsAndStopsAtBareObjects) {
    ScreenScene s;
    s.addCamera(CameraType::Orthographic, 2.0f, 1.0f);
    auto child = s.addChild();
    EXPECT_TRUE(s.screen->isInScreenHierarchy());
    EXPECT_TRUE(child->isInScreenHierarchy());
    // A perspective camera beside the middle transform is passed over.
    auto perspective = std::make_shared<Camera>();
    s.object->addComponent(perspective);
    EXPECT_EQ(child->getRootCamera(), s.root->getComponent(Camera::typeNameString).get());
    // A level with neither ends the search.
    auto bare = s.scene->addSceneObject("bare");
    auto lone = s.scene->addSceneObject("lone");
    lone->setParent(bare.get(), false);
    auto orphan = std::make_shared<ScreenTransform>();
    lone->addComponent(orphan);
    EXPECT_FALSE(orphan->isInScreenHierarchy());
    // Each of these conversions goes through screen space and so needs the root camera. Without
    // one they throw instead of returning a made-up point.
    for (const auto& call : std::vector<std::function<void()>>{
             [&] {
                 orphan->screenPointToLocalPoint({0.5f, 0.5f});
             },
             [&] {
                 orphan->screenPointToParentPoint({0.5f, 0.5f});
             },
             [&] {
                 orphan->localPointToScreenPoint({0, 0});
             },
             [&] {
                 orphan->containsScreenPoint({0.5f, 0.5f});
             },
         }) {
        EXPECT_THROW(call(), Exception);
    }
    // World to parent conversion needs a parent object but no camera, so it works under the bare
    // parent. The transform below has no owner at all, and the same call throws.
    EXPECT_NO_THROW(orphan->worldPointToParentPoint({0, 0, 0}));
    ScreenTransform parentless;
    EXPECT_THROW(parentless.worldPointToParentPoint({0, 0, 0}), Exception);
}

TEST(ScreenTransform, ConversionsRoundTripAndContainmentIncludesTheCorners) {
    ScreenScene s;
    s.addCamera(CameraType::Orthographic, 4.0f, 1.0f);
    *s.screen->getAnchors() = Rect(0, 0, 1, 1);  // (0, 0, 2, 2) in the camera's 4 x 4 view
    s.screen->setPivot({-1, -1});
    // The pivot is the object's own origin.
    const glm::vec2 origin = s.screen->worldPointToLocalPoint(s.object->getTransform()->getWorldPosition());
    EXPECT_NEAR(origin.x, -1.0f, 1e-5f);
    EXPECT_NEAR(origin.y, -1.0f, 1e-5f);
    // Local (1, 1) is the top-right corner, 1 + 1 x 1 = 2 on both axes. The point comes back with
    // z = 1, and containsWorldPoint() accepts it as it is.
    const glm::vec3 corner = s.screen->localPointToWorldPoint({1, 1});
    expectPoint(corner, {2, 2, 1});
    EXPECT_TRUE(s.screen->containsWorldPoint(corner));
    EXPECT_FALSE(s.screen->containsWorldPoint(corner + glm::vec3(0.01f, 0, 0)));
    // Parent coordinates are relative to the camera's view, whose half size is 2, so 2 / 2 = 1.
    const glm::vec2 parent = s.screen->worldPointToParentPoint({2, 2, 0});
    EXPECT_NEAR(parent.x, 1.0f, 1e-5f);
    EXPECT_NEAR(parent.y, 1.0f, 1e-5f);
    for (glm::vec2 local : {glm::vec2(0.5f, -0.25f), glm::vec2(1, 1), glm::vec2(-1, 0)}) {
        const glm::vec2 back = s.screen->screenPointToLocalPoint(s.screen->localPointToScreenPoint(local));
        EXPECT_NEAR(back.x, local.x, 1e-4f);
        EXPECT_NEAR(back.y, local.y, 1e-4f);
    }
    // The point sits slightly inside the edge, so rounding on the way through the camera cannot
    // push it out. The next one, at -1.5, is clearly outside.
    EXPECT_TRUE(s.screen->containsScreenPoint(s.screen->localPointToScreenPoint({0.99f, 0.99f})));
    EXPECT_FALSE(s.screen->containsScreenPoint(s.screen->localPointToScreenPoint({-1.5f, 0})));
}

TEST(ScreenTransform, RectangleWithoutAreaAnswersItsPivotAndContainsNothing) {
    ScreenScene s;
    *s.screen->getAnchors() = Rect(0, 0, 0, 1);
    s.screen->setPivot({0.5f, 0.5f});
    // The width is zero, so x has no local coordinate. The pivot is the answer for both axes,
    // although the height is 1, and even the object's own origin does not count as inside.
    const glm::vec2 local = s.screen->worldPointToLocalPoint({3, 3, 0});
    EXPECT_EQ(local, glm::vec2(0.5f, 0.5f));
    EXPECT_FALSE(s.screen->containsWorldPoint(s.object->getTransform()->getWorldPosition()));

    // A rectangle only a hair wide still has area: its own origin sits at its pivot, inside.
    *s.screen->getAnchors() = Rect(-1e-7f, -1, 1e-7f, 1);
    const glm::vec3 origin = s.object->getTransform()->getWorldPosition();
    EXPECT_TRUE(s.screen->containsWorldPoint(origin));
    // The half width is 1e-7, so one world unit to the right is about ten million in local x.
    // Getting the pivot's 0.5 back would mean that the rectangle was treated as empty.
    EXPECT_NE(s.screen->worldPointToLocalPoint(origin + glm::vec3(1, 0, 0)).x, 0.5f);
}

TEST(ScreenTransform, FittingContentIntoTheRectangle) {
    struct Case {
        glm::vec2 pivot;
        Alignment::Vertical vertical;
        glm::vec3 content;
        glm::vec3 scale;
        glm::vec3 translation;
    };
    // Content into a 4 x 4 rectangle with Fit and centred horizontally.
    const Case cases[] = {
        {{0, 0}, Alignment::Vertical::Center, {2, 1, 0}, {2, 2, 2}, {0, 0, 0}},
        {{0, 0}, Alignment::Vertical::Bottom, {2, 1, 0}, {2, 2, 2}, {0, -1, 0}},
        {{1, 1}, Alignment::Vertical::Center, {2, 1, 0}, {2, 2, 2}, {-2, -2, 0}},
    };
    // Fit takes the smaller ratio, min(4 / 2, 4 / 1) = 2, and applies it to z too. The content
    // becomes 4 x 2 and leaves 2 units of height, so bottom alignment moves it down by half of
    // that, -1. Pivot (1, 1) shifts it by minus the half size, -2 on both axes.
    for (const Case& c : cases) {
        const ScreenTransformConfig config{StretchMode::Fit, Alignment::Horizontal::Center, c.vertical};
        auto [scale, translation] =
            ScreenTransform::calculateInternalScaleTranslation({4, 4}, c.pivot, config, c.content, 1.0f, false);
        expectPoint(scale, c.scale);
        expectPoint(translation, c.translation);
    }
}

TEST(ScreenTransform, OutlinesItsRectangleOnlyInDebugMode) {
    ScreenScene s;
    *s.screen->getAnchors() = Rect(0, 0, 1, 1);
    s.screen->sync();
    // This refers to the scene's own debug renderer, so it shows what the later onLateUpdate()
    // calls add.
    const Primitives::DebugRender& debug = *s.scene->getSystem<Infrastructure::DebugRenderSystem>()->getDebugRender();
    s.screen->onLateUpdate();
    EXPECT_TRUE(debug.isLinesTopologyMeshEmpty());
    s.screen->setDebugMode(true);
    s.screen->onLateUpdate();
    EXPECT_FALSE(debug.isLinesTopologyMeshEmpty());
    EXPECT_TRUE(debug.isTrianglesTopologyMeshEmpty());
}

}  // namespace
}  // namespace BV::Diorel::Components

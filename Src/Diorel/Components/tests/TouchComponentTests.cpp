// The touch component over real cameras and mesh visuals: projected rectangles, the
// camera search, touch offsets, exception masks, scene files and copies.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/Visuals/RenderMeshVisual.h"
#include "Src/Diorel/Components/Interaction/TouchComponent.h"
#include "Src/Diorel/Components/tests/VisualTestSupport.h"
#include "Src/Diorel/Core/Input/TouchDataProvider.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/VertexLayout.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/Primitives/RenderObjectProvider.h"
#include "Src/Diorel/Rendering/RenderObject.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Components;
using Testing::SceneForm;

namespace {

// Checks a touch component against real cameras and mesh visuals by projecting world points with
// the camera's own matrix and comparing them with what the component computes. TouchScene wires up
// a scene, a camera and the component; its visual() adds boxes, and screenOf() gives the expected
// screen position. The tests then change the visuals, the hierarchy or the stored settings and
// read back rectangles, offsets, masks and lists. Rectangles are read after updateScreenRects() or
// the input provider's update(), since they are computed there. The last tests send the component
// through both scene file forms and through a hierarchy copy.
std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// A box mesh given by two of its corners (a point when they are equal): one flat triangle, so
// that its render object takes its box.
std::shared_ptr<Primitives::Mesh> boxMesh(glm::vec3 min, glm::vec3 max) {
    auto mesh = std::make_shared<Primitives::Mesh>();
    mesh->layout.addAttribute(Primitives::defaultPositionAttribute());
    // The stride has to be known before the vertices are resized, because the copy below fills
    // storage sized from it.
    mesh->layout.calculateVertexSize();
    mesh->resizeVertices(3);
    // The third corner repeats the first, so the triangle has no area, yet its bounds are still
    // exactly min and max.
    const float data[3][3] = {{min.x, min.y, min.z}, {max.x, max.y, max.z}, {min.x, min.y, min.z}};
    // Raw bytes are copied, which counts on a vertex being three packed floats: 3 vertices of 12
    // bytes make 36. Another attribute in the layout would shift the positions.
    std::memcpy(mesh->vertices.data(), data, sizeof data);
    // The memcpy goes round the mesh, so the box has to be recomputed from the new positions by
    // hand.
    mesh->updateAABBox();
    return mesh;
}

// A mesh without vertices, whose render object has the empty (inverted) box.
std::shared_ptr<Primitives::Mesh> emptyMesh() {
    auto mesh = std::make_shared<Primitives::Mesh>();
    // The minimum lies above the maximum on each axis, close to the float limit. Subtracting the
    // two overflows to infinity, so code that projects this box without checking for emptiness
    // gets useless numbers.
    mesh->aabbMin = glm::vec3(3.4e38f);
    mesh->aabbMax = glm::vec3(-3.4e38f);
    return mesh;
}

// The render object a visual draws, made by a back end without GPU.
Rendering::RenderObject* renderObjectOf(const RenderMeshVisual& visual) {
    return visual.getRenderMesh()->getProvider()->acquire().resource;
}

// One camera at the origin looking down -z, aspect 2, and visuals placed in front of it.
struct TouchScene {
    // Declared first so that it exists before the scene and is released after it. Scenes alive at
    // the same time share one back end, which lets a test hold several TouchScenes.
    std::shared_ptr<Testing::NoGpuBackend> backend = Testing::sharedNoGpuBackend();
    std::unique_ptr<Scene> scene = Testing::makeScene();
    // The initialisers below use scene, so the declaration order of these members matters.
    std::shared_ptr<SceneObject> cameraObject = scene->addSceneObject("camera");
    std::shared_ptr<Camera> camera = std::make_shared<Camera>();
    std::shared_ptr<SceneObject> object = scene->addSceneObject("touched");
    std::shared_ptr<TouchComponent> touch = std::make_shared<TouchComponent>();

    TouchScene() {
        // An aspect other than 1 makes a mix-up of width and height visible in the expected
        // rectangles.
        camera->setAspect(2.0f);
        cameraObject->addComponent(camera);
        object->addComponent(touch);
        touch->setCamera(camera);
    }
    std::shared_ptr<RenderMeshVisual> visual(glm::vec3 position, glm::vec3 min, glm::vec3 max,
                                             SceneObject* on = nullptr) {
        // With an owner given, the visual goes on that object and position is ignored.
        SceneObject* owner = on;
        if (!owner) {
            auto placed = scene->addSceneObject("visual");
            placed->getTransform()->setLocalPosition(position);
            // The raw pointer is used after placed has gone out of scope, so it relies on the
            // scene holding the object.
            owner = placed.get();
        }
        auto visual = std::make_shared<RenderMeshVisual>();
        visual->setRenderMesh(std::make_shared<Primitives::RenderMesh>(scene.get(), boxMesh(min, max)));
        owner->addComponent(visual);
        return visual;
    }
    // Where a world point lands on the screen (origin top left, y down).
    glm::vec2 screenOf(glm::vec3 world) const {
        // The divide by w is the perspective step, so the point must lie in front of the camera. A
        // point straight ahead has ndc (0, 0) and lands on (0.5, 0.5); ndc y of 1 becomes screen y
        // 0, the top edge.
        glm::vec4 clip = camera->getViewProjectionMatrix() * glm::vec4(world, 1.0f);
        glm::vec2 ndc = glm::vec2(clip) / clip.w;
        return {(ndc.x + 1.0f) / 2.0f, (1.0f - ndc.y) / 2.0f};
    }
};

}  // namespace

TEST(TouchComponentRects, APointGrowsToTheMinimumSizeWithTheCameraAspect) {
    TouchScene s;
    const glm::vec3 where(0.4f, 0.3f, -5.0f);
    // Equal corners project to a rectangle without size, so the whole size seen below comes from
    // the minimum.
    s.touch->addMeshVisual(s.visual(where, glm::vec3(0.0f), glm::vec3(0.0f)));
    s.touch->setMinimumTouchSize(0.1f);
    s.touch->updateScreenRects();

    ASSERT_EQ(s.touch->getScreenRects().size(), 1u);
    const auto& r = s.touch->getScreenRects()[0];
    glm::vec2 centre = s.screenOf(where);
    EXPECT_NEAR(r.width, 0.1f, 1e-5f);
    // The minimum applies to the width, and the height is multiplied by the aspect: 0.1 * 2 = 0.2,
    // which is square in pixels. The growth is even on both sides, so the centre stays on the
    // projected point.
    EXPECT_NEAR(r.height, 0.2f, 1e-5f);
    EXPECT_NEAR(r.x + r.width / 2, centre.x, 1e-5f);
    EXPECT_NEAR(r.y + r.height / 2, centre.y, 1e-5f);
    // Upwards in the world is upwards on the screen.
    EXPECT_LT(centre.y, 0.5f);
}

TEST(TouchComponentRects, ABoxCoversItsProjectedCornersAndHiddenVisualsGiveNone) {
    struct Case {
        const char* name;
        glm::vec3 position;
        // Applied once the visual is attached, because the empty mesh case needs the visual's
        // scene.
        std::function<void(RenderMeshVisual&)> change;
        std::size_t rects;
    };
    const std::vector<Case> cases = {
        {"in front", {0, 0, -5}, [](RenderMeshVisual&) {}, 1},
        {"behind the camera", {0, 0, 5}, [](RenderMeshVisual&) {}, 0},
        {"disabled", {0, 0, -5}, [](RenderMeshVisual& v) { v.setEnabled(false); }, 0},
        {"no mesh", {0, 0, -5}, [](RenderMeshVisual& v) { v.setRenderMesh(nullptr); }, 0},
        // An empty mesh has no box: it must not overflow into a rectangle.
        {"empty mesh",
         {0, 0, -5},
         [](RenderMeshVisual& v) {
             v.setRenderMesh(std::make_shared<Primitives::RenderMesh>(v.getScene(), emptyMesh()));
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new scene for each case keeps one case's visual out of the next one's rectangles.
        TouchScene s;
        auto visual = s.visual(c.position, glm::vec3(-0.5f), glm::vec3(0.5f));
        c.change(*visual);
        s.touch->addMeshVisual(visual);
        s.touch->updateScreenRects();
        ASSERT_EQ(s.touch->getScreenRects().size(), c.rects);
        // There is no first rectangle to look at in these cases.
        if (c.rects == 0)
            continue;
        const auto& r = s.touch->getScreenRects()[0];
        // The nearest face's corners bound the rectangle.
        glm::vec2 topLeft = s.screenOf(c.position + glm::vec3(-0.5f, 0.5f, 0.5f));
        // The near face is at z = -5 + 0.5 = -4.5. It bounds the rectangle because perspective
        // makes it larger than the back face: 0.5 / 4.5 is about 0.111, against 0.5 / 5.5, about
        // 0.091.
        glm::vec2 bottomRight = s.screenOf(c.position + glm::vec3(0.5f, -0.5f, 0.5f));
        EXPECT_NEAR(r.x, topLeft.x, 1e-5f);
        EXPECT_NEAR(r.y, topLeft.y, 1e-5f);
        EXPECT_NEAR(r.x + r.width, bottomRight.x, 1e-5f);
        EXPECT_NEAR(r.y + r.height, bottomRight.y, 1e-5f);
    }
}

// The render object's box is what is drawn; providers may set it apart from the mesh's (an
// animated vertex cache, the world mesh over the tracked meshes).
TEST(TouchComponentRects, BoxesAreTheRenderObjectsNotTheMeshs) {
    TouchScene s;
    auto visual = s.visual({0, 0, -5}, glm::vec3(0.0f), glm::vec3(0.0f));
    s.touch->addMeshVisual(visual);
    // Without a minimum size, the rectangle can get its extent from the box alone.
    s.touch->setMinimumTouchSize(0.0f);
    auto* drawn = renderObjectOf(*visual);
    ASSERT_NE(drawn, nullptr);
    // The pair is a centre and a half extent: the corners expected below run from -0.5 to 0.5.
    // Read as a minimum and a maximum, the left edge would sit at x = 0. The mesh itself remains a
    // point.
    drawn->setAabb({glm::vec3(0.0f), glm::vec3(0.5f)});

    s.touch->updateScreenRects();
    ASSERT_EQ(s.touch->getScreenRects().size(), 1u);
    const auto& r = s.touch->getScreenRects()[0];
    const glm::vec2 topLeft = s.screenOf(glm::vec3(-0.5f, 0.5f, -4.5f));
    const glm::vec2 bottomRight = s.screenOf(glm::vec3(0.5f, -0.5f, -4.5f));
    EXPECT_NEAR(r.x, topLeft.x, 1e-5f);
    EXPECT_NEAR(r.x + r.width, bottomRight.x, 1e-5f);
    EXPECT_NEAR(r.y + r.height, bottomRight.y, 1e-5f);

    // The ray off the mesh's point still meets the drawn box, between z -4.5 and -5.5.
    const glm::vec3 hit = s.touch->calcTouchOffset(s.screenOf(glm::vec3(0.3f, 0.3f, -4.5f)), glm::mat4(1.0f));
    // The ray enters at z = -4.5 and leaves at -5.5, where x has grown to 0.3 * 5.5 / 4.5, about
    // 0.37, still inside the half extent of 0.5. The result is the middle of that stretch, -5.
    EXPECT_NEAR(hit.z, -5.0f, 1e-2f);
}

TEST(TouchComponentRects, TheProviderAttributesTouchesInsideProjectedRectsAndStoresTheMask) {
    TouchScene s;
    s.touch->addMeshVisual(s.visual({0, 0, -5}, glm::vec3(-0.5f), glm::vec3(0.5f)));
    s.touch->addTouchBlockingException("TouchTypePan");
    auto& input = *s.scene->getTouchDataProvider();
    // The component's updateScreenRects() is not called in this test; the provider's update has to
    // bring the rectangles about before the touches arrive.
    input.update();  // the first frame's rectangles

    // Touch 7 is at the centre of the screen, over the box. Touch 8 is near the top left corner,
    // outside the rectangle, and must not be attributed to the component.
    input.addTouchEvent({{7u, Input::TouchRecord{Input::TouchState::BEGAN, {0.5f, 0.5f}}},
                         {8u, Input::TouchRecord{Input::TouchState::BEGAN, {0.05f, 0.05f}}}});
    input.update();
    std::vector<uint32_t> active;
    s.touch->getActiveTouches(active);
    EXPECT_EQ(active, std::vector<uint32_t>{7u});
    auto promise = input.getTouchHandlingPromise();
    ASSERT_EQ(promise.size(), 1u);
    // The promise carries the mask composed from the component's exception names; TouchTypePan
    // alone gives 16.
    EXPECT_EQ(promise[0].exceptionMask, 16u);
    EXPECT_LT(promise[0].x0, 0.5f);
    EXPECT_GT(promise[0].x1, 0.5f);
}

TEST(TouchComponentCamera, SearchTakesTheOnlyCameraThenTheNearestAncestorsThenTheFirst) {
    // Only camera: used whatever the hierarchy.
    {
        TouchScene s;
        // The camera is on another object, neither the touched one nor an ancestor, and is still
        // found because it is alone.
        EXPECT_EQ(s.touch->findCamera(), s.camera);
    }
    // Two cameras, one on the own object but none on its ancestors: the scene's first.
    {
        TouchScene s;
        auto own = std::make_shared<Camera>();
        // A camera on the component's own object does not count as an ancestor's, so it loses to
        // the scene's first camera.
        s.object->addComponent(own);
        EXPECT_EQ(s.touch->findCamera(), s.camera);
    }
    // Two cameras, the second on the grandparent.
    {
        TouchScene s;
        auto grandparent = s.scene->addSceneObject("grandparent");
        auto parent = s.scene->addSceneObject("parent");
        parent->setParent(grandparent.get(), false);
        s.object->setParent(parent.get(), false);
        auto above = std::make_shared<Camera>();
        grandparent->addComponent(above);
        // The parent has no camera, so the search has to go on past it. The fixture has already
        // set s.camera on the component, so this also shows that findCamera searches instead of
        // returning the stored camera.
        EXPECT_EQ(s.touch->findCamera(), above);
    }
    auto scene = Testing::makeScene();
    auto lone = std::make_shared<TouchComponent>();
    scene->addSceneObject("o")->addComponent(lone);
    // No camera is set and the scene has none to find, so getCamera throws rather than returning
    // null.
    EXPECT_EQ(messageOf([&] { lone->getCamera(); }), "Scene needs at least 1 camera");
}

TEST(TouchComponentOffset, TheNearestBoxMiddleWinsAndAMissFallsBackToTheLastVisual) {
    TouchScene s;
    auto far = s.visual({0, 0, -10}, glm::vec3(-1.0f), glm::vec3(1.0f));
    auto near = s.visual({0, 0, -5}, glm::vec3(-1.0f), glm::vec3(1.0f));
    // The far visual is listed first, so taking the first box that is hit would give -10 instead
    // of -5.
    s.touch->addMeshVisual(far);
    s.touch->addMeshVisual(near);
    // The ray straight ahead meets the near box between z -4 and -6.
    glm::vec3 hit = s.touch->calcTouchOffset({0.5f, 0.5f}, glm::mat4(1.0f));
    EXPECT_NEAR(hit.x, 0.0f, 1e-3f);
    EXPECT_NEAR(hit.y, 0.0f, 1e-3f);
    EXPECT_NEAR(hit.z, -5.0f, 1e-2f);
    // Into a target space: translated by (1, 2, 3).
    glm::mat4 target = glm::mat4(1.0f);
    // glm stores columns, so index 3 is the translation. The matrix is applied to the hit as it
    // stands, not inverted: z becomes -5 + 3 = -2.
    target[3] = glm::vec4(1, 2, 3, 1);
    glm::vec3 moved = s.touch->calcTouchOffset({0.5f, 0.5f}, target);
    EXPECT_NEAR(moved.z, -2.0f, 1e-2f);

    // No box under the touch: the point of the ray nearest the last visual's origin.
    glm::vec3 miss = s.touch->calcTouchOffset({0.02f, 0.02f}, glm::mat4(1.0f));
    // The camera is at the origin, so the returned point, normalised, is the direction of the ray
    // itself.
    glm::vec3 direction = glm::normalize(miss);
    // At the point of a line nearest to a target, the vector to the target is perpendicular to the
    // line, hence a dot product of 0.
    EXPECT_NEAR(glm::dot(glm::vec3(0, 0, -5) - miss, direction), 0.0f, 1e-2f);
    // Rules out a result at or near the camera, which would not be the nearest point to a visual
    // five units away.
    EXPECT_GT(glm::length(miss), 1.0f);

    // A visual without a box misses: after a hit it changes nothing, and alone it gives the
    // point of the ray nearest its origin.
    auto unloaded = s.visual({0, 0, -8}, glm::vec3(-1.0f), glm::vec3(1.0f));
    unloaded->setRenderMesh(std::make_shared<Primitives::RenderMesh>(s.scene.get(), emptyMesh()));
    // Now the last visual in the list, so it would supply the fallback point if the earlier hit
    // did not count.
    s.touch->addMeshVisual(unloaded);
    EXPECT_NEAR(s.touch->calcTouchOffset({0.5f, 0.5f}, glm::mat4(1.0f)).z, -5.0f, 1e-2f);
    TouchScene lone;
    auto boxless = lone.visual({0, 0, -8}, glm::vec3(-1.0f), glm::vec3(1.0f));
    boxless->setRenderMesh(std::make_shared<Primitives::RenderMesh>(lone.scene.get(), emptyMesh()));
    lone.touch->addMeshVisual(boxless);
    const glm::vec3 fallback = lone.touch->calcTouchOffset({0.5f, 0.5f}, glm::mat4(1.0f));
    EXPECT_NEAR(fallback.x, 0.0f, 1e-3f);
    // The visual's origin lies on the central ray, so the nearest point of the ray is that origin.
    EXPECT_NEAR(fallback.z, -8.0f, 1e-2f);

    TouchScene empty;
    // With no camera set and no visuals listed, the offset is the zero vector and nothing is
    // thrown, even though the scene still contains a camera.
    empty.touch->setCamera(nullptr);
    EXPECT_EQ(empty.touch->calcTouchOffset({0.5f, 0.5f}, glm::mat4(1.0f)), glm::vec3(0.0f));
}

TEST(TouchComponentExceptions, NamesComposeTheMaskAndUnknownNamesAreRefused) {
    TouchComponent touch;
    touch.addTouchBlockingException("TouchTypeTap");
    touch.addTouchBlockingException("TouchTypeTap");
    // The list keeps duplicates, while the mask combines bits: 2 | 2 stays 2, where adding would
    // give 4.
    EXPECT_EQ(touch.getTouchBlockingExceptions().size(), 2u);
    EXPECT_EQ(touch.calcTouchBlockingExceptionsMask(), 2u);
    EXPECT_EQ(messageOf([&] { touch.addTouchBlockingException("TouchTypeTouchy"); }),
              "Unknown touch blocking exception: TouchTypeTouchy");
    // The refused name was not stored, so the list still composes into a valid mask.
    EXPECT_EQ(touch.getTouchBlockingExceptions().size(), 2u);
    // The new bit is merged into the mask passed in: 2 | 128 = 130.
    EXPECT_EQ(TouchComponent::composeTouchBlockingExceptionMask(2u, "TouchTypeLongPress"), 130u);
    EXPECT_EQ(messageOf([] { TouchComponent::composeTouchBlockingExceptionMask(0u, "tap"); }),
              "Unknown touch blocking exception: tap");
}

TEST(TouchComponentVisuals, RemovingAVisualListedTwiceTakesOnlyTheFirstAndStartCollectsOwnVisuals) {
    TouchScene s;
    auto visual = s.visual({}, glm::vec3(0.0f), glm::vec3(1.0f), s.object.get());
    s.touch->addMeshVisual(visual);
    s.touch->addMeshVisual(visual);
    s.touch->removeMeshVisual(visual);
    EXPECT_EQ(s.touch->getMeshVisualCount(), 1u);

    TouchScene fresh;
    fresh.visual({}, glm::vec3(0.0f), glm::vec3(1.0f), fresh.object.get());
    fresh.visual({}, glm::vec3(0.0f), glm::vec3(1.0f), fresh.object.get());
    // Called by hand; it fills an empty list with both visuals found on the component's own
    // object.
    fresh.touch->onStart();
    EXPECT_EQ(fresh.touch->getMeshVisualCount(), 2u);
}

class TouchComponentSceneFile : public ::testing::TestWithParam<SceneForm> {};

TEST_P(TouchComponentSceneFile, CameraVisualsSizeAndExceptionsRoundTrip) {
    TouchScene s;
    auto visual = s.visual({0, 0, -5}, glm::vec3(-0.5f), glm::vec3(0.5f));
    visual->getOwner()->setName("visual");
    s.touch->addMeshVisual(visual);
    s.touch->setMinimumTouchSize(0.25f);
    s.touch->addTouchBlockingException("TouchTypeScale");

    auto read = Testing::roundTrip(*s.scene, GetParam());
    auto touch = Testing::findComponent<TouchComponent>(*read, "touched");
    ASSERT_TRUE(touch);
    EXPECT_FLOAT_EQ(touch->getMinimumTouchSize(), 0.25f);
    EXPECT_EQ(touch->getTouchBlockingExceptions(), std::vector<std::string>{"TouchTypeScale"});
    ASSERT_EQ(touch->getMeshVisualCount(), 1u);
    // Compared with the camera of the scene that was read, so the reference must have been
    // resolved to the new object and not to the original.
    EXPECT_EQ(touch->getCamera(), Testing::findComponent<Camera>(*read, "camera").get());
    // A rectangle appears only if camera, visual and mesh box all came back usable, which goes
    // further than comparing counts.
    touch->updateScreenRects();
    EXPECT_EQ(touch->getScreenRects().size(), 1u);
}

// The generator makes the form's name the suffix of each test, so a failure shows whether the
// binary or the flat form broke.
INSTANTIATE_TEST_SUITE_P(Forms, TouchComponentSceneFile, ::testing::Values(SceneForm::Binary, SceneForm::Flat),
                         [](const auto& info) { return std::string(Testing::formName(info.param)); });

TEST(TouchComponentCopy, InnerVisualsLeadToTheirCopiesAndTheOutsideCameraIsKept) {
    TouchScene s;
    auto inner = s.visual({}, glm::vec3(0.0f), glm::vec3(1.0f), s.object.get());
    s.touch->addMeshVisual(inner);
    s.touch->setMinimumTouchSize(0.5f);
    s.touch->addTouchBlockingException("TouchTypeTap");

    auto holder = s.scene->addSceneObject("holder");
    auto copy = holder->copyWholeHierarchy(s.object.get(), false);
    // Despite its name, this is the component found by name on the root object, the original that
    // the copy must differ from.
    auto copiedTouch = Testing::findComponent<TouchComponent>(*s.scene, "touched");
    std::shared_ptr<TouchComponent> touch;
    std::shared_ptr<RenderMeshVisual> visual;
    // The list holds raw pointers; shared_from_this gives owning ones that can be compared and
    // passed to removeMeshVisual.
    for (Component* component : copy->getComponentList()) {
        if (auto* t = dynamic_cast<TouchComponent*>(component))
            touch = std::static_pointer_cast<TouchComponent>(t->shared_from_this());
        if (auto* v = dynamic_cast<RenderMeshVisual*>(component))
            visual = std::static_pointer_cast<RenderMeshVisual>(v->shared_from_this());
    }
    ASSERT_TRUE(touch && visual);
    EXPECT_NE(touch, copiedTouch);
    EXPECT_FLOAT_EQ(touch->getMinimumTouchSize(), 0.5f);
    EXPECT_EQ(touch->calcTouchBlockingExceptionsMask(), 2u);
    // The camera's object is outside the copied hierarchy, so there is no copy to lead to and the
    // reference stays on the original.
    EXPECT_EQ(touch->getCamera(), s.camera.get());
    // The copy's visual list names the copied visual: removing it empties the list.
    ASSERT_EQ(touch->getMeshVisualCount(), 1u);
    // Removing the original visual must change nothing, because the copy's list does not contain
    // it.
    touch->removeMeshVisual(inner);
    EXPECT_EQ(touch->getMeshVisualCount(), 1u);
    touch->removeMeshVisual(visual);
    EXPECT_EQ(touch->getMeshVisualCount(), 0u);
}

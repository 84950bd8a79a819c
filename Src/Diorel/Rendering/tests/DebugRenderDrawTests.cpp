// Debug geometry of the scene, of a camera and of a visual reaches the camera's output,
// in world and object space, and the auto-clearing ones are gone the next frame.

#include "Src/Diorel/Components/Visuals/BaseMeshVisual.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Primitives/DebugRender.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/SceneRendering/FlatCapture.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRenderer.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRendererRenderTarget.h"
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"
#include "Src/Diorel/Rendering/OpenGL/tests/RenderingTestSupport.h"
#include "Src/Diorel/Rendering/tests/InlineShaderProvider.h"
#include "Src/Diorel/Rendering/tests/SceneRenderTestSupport.h"
#include "Src/Diorel/Rendering/RenderTargetProvider.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using namespace BV::Diorel;

// Draws debug lines into a 32 x 16 colour target through an orthographic camera and finds them
// again by exact pixel colour. The fixture builds the scene, its output and its camera; a test
// adds visuals and lines, calls frame(), then asks matching() which rows or columns hold a colour.
// Lines are placed with worldX() and worldY(), so an expected row or column is the very index
// given to them. Successive frames of a test share one capture, which lets it check what survives
// from one frame to the next.
constexpr unsigned WIDTH = 32;
constexpr unsigned HEIGHT = 16;
constexpr float ASPECT = static_cast<float>(WIDTH) / HEIGHT;

// World coordinates of pixel centres under the test camera (x from -2 to 2, y from -1 to 1).
float worldX(unsigned column) { return ((column + 0.5f) / WIDTH * 2.0f - 1.0f) * ASPECT; }
// Rows count from the top while world y points up, hence the subtraction: row 3 gives 1 - 3.5 / 16
// * 2 = 0.5625 and row 12 gives -0.5625.
float worldY(unsigned row) { return 1.0f - (row + 0.5f) / HEIGHT * 2.0f; }

class DebugRenderDrawTest : public BV::Testing::GLBackendTest {
protected:
    // A skip in the base SetUp returns from that function alone, so it is tested here before the
    // renderer is used. Target, output texture and camera are tied together both ways: the camera
    // draws into the texture, and the provider is told its camera.
    void SetUp() override {
        GLBackendTest::SetUp();
        if (IsSkipped())
            return;
        scene = Testing::makeScene();
        renderer = dynamic_cast<Rendering::ForwardRenderer*>(resources->getRenderer());
        ASSERT_NE(renderer, nullptr);
        output = std::make_shared<Resources::RenderTargetProvider>(scene.get());
        output->setResolution({WIDTH, HEIGHT});
        auto texture = std::make_shared<Primitives::Texture>(scene.get(), output);
        scene->setRenderOutput(texture);
        camera = Testing::addOrthographicCamera(*scene, texture, ASPECT);
        camera->setClearColorOption(Components::ClearColorOption::CustomColor);
        camera->setClearColor(glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
        output->setCamera(camera);
    }
    // Lets go in reverse order of creation: the capture before the flat scene and the scene it was
    // built from, and the scene before the base class tears down the back end. It also runs after
    // a skipped SetUp, when the pointers are still null and the resets do nothing.
    void TearDown() override {
        capture.reset();
        flat.reset();
        camera.reset();
        output.reset();
        scene.reset();
        GLBackendTest::TearDown();
    }

    // Builds the capture on the first call and keeps it for later ones, so objects and lines added
    // between two calls have to be picked up by the existing capture.
    void frame() {
        if (!capture) {
            flat = std::make_unique<Rendering::FlatSceneRes>(scene.get());
            capture = std::make_unique<Rendering::FlatCapture>(Rendering::FlatCapture::Mode::Host, *scene, *flat);
        }
        Testing::renderCapturedFrame(*renderer, *capture, {WIDTH, HEIGHT});
    }

    // Rows (top first) of `column`, or columns of `row`, whose pixel is exactly `rgb`.
    std::set<unsigned> matching(bool alongColumn, unsigned at, glm::ivec3 rgb) {
        auto* gl = dynamic_cast<Rendering::GLTexture*>(output->getRenderTarget()->getNativeTexture().get());
        EXPECT_NE(gl, nullptr);
        std::set<unsigned> found;
        // The expectation above records a failure but does not leave the function, so a missing GL
        // texture has to return here before it is dereferenced.
        if (!gl)
            return found;
        const auto bytes = readPictureRGBA(gl->getTextureID(), WIDTH, HEIGHT);
        const unsigned count = alongColumn ? HEIGHT : WIDTH;
        for (unsigned i = 0; i < count; ++i) {
            // One coordinate is fixed at `at` while the other runs. Column 8 at row 3 is pixel 3 *
            // 32 + 8 = 104, which starts at byte 416.
            const unsigned x = alongColumn ? at : i, y = alongColumn ? i : at;
            const uint8_t* p = bytes.data() + (y * WIDTH + x) * 4;
            // Compares without tolerance and ignores alpha, so a blended or smoothed line would
            // not be found.
            if (p[0] == rgb.r && p[1] == rgb.g && p[2] == rgb.b)
                found.insert(i);
        }
        return found;
    }

    std::unique_ptr<Scene> scene;
    // Not owned: it points at the renderer held by the base fixture's resources.
    Rendering::ForwardRenderer* renderer = nullptr;
    std::shared_ptr<Resources::RenderTargetProvider> output;
    std::shared_ptr<Components::Camera> camera;
    std::unique_ptr<Rendering::FlatSceneRes> flat;
    std::unique_ptr<Rendering::FlatCapture> capture;
};

const glm::ivec3 RED{255, 0, 0}, GREEN{0, 255, 0}, BLUE{0, 0, 255};

TEST_F(DebugRenderDrawTest, SceneCameraAndVisualLinesReachTheOutputAndAutoClearedOnesGo) {
    // A visual (a small quad in the corner) whose debug line runs down its own y axis; it
    // sits at the centre of column 24.
    auto object = scene->addSceneObject("Quad");
    // worldX(24) is (24.5 / 32 * 2 - 1) * 2 = 1.0625. The quad lies between y 0.8 and 0.9, within
    // row 1, so the samples taken on column 8 and row 6 miss it.
    object->getTransform()->setLocalPosition(glm::vec3(worldX(24), 0.0f, 0.0f));
    auto visual = std::make_shared<Components::BaseMeshVisual>();
    object->addComponent(visual);
    visual->setRenderMesh(std::make_shared<Primitives::RenderMesh>(
        scene.get(), Primitives::Mesh::createRectangle(-0.1f, 0.8f, 0.0f, 0.9f)));
    auto material = std::make_shared<Primitives::Material>(scene.get());
    material->createPass(std::make_shared<Testing::InlineShaderProvider>(scene.get(), Testing::FLAT_COLOR_SHADER))
        ->setVec4Parameter(BV::PooledString("baseColor"), glm::vec4(1, 1, 0, 1));
    visual->addMaterial(material);
    // Runs from -2 to 2 while the camera shows -1 to 1, so the line fills the whole column.
    visual->getDebugRender()->drawLine(glm::vec3(0, -2, 0), glm::vec3(0, 2, 0), glm::vec4(0, 0, 1, 1));

    // The scene's line from a script (world space) on row 3, the camera's on row 12.
    const std::string y3 = std::to_string(worldY(3));
    // 0.5625 survives std::to_string exactly, as "0.562500", so the script's line lies on the same
    // row centre as one placed from C++.
    EXPECT_EQ(Testing::evalScript(*scene, "debugRenderSystem.drawLine(new vec3(-3," + y3 + ",0), new vec3(3," + y3 +
                                              ",0), new vec4(1,0,0,1))"),
              "undefined");
    camera->getDebugRender()->drawLine(glm::vec3(-3, worldY(12), 0), glm::vec3(3, worldY(12), 0),
                                       glm::vec4(0, 1, 0, 1));

    frame();
    EXPECT_EQ(matching(true, 8, RED), std::set<unsigned>{3});
    EXPECT_EQ(matching(true, 8, GREEN), std::set<unsigned>{12});
    EXPECT_EQ(matching(false, 6, BLUE), std::set<unsigned>{24}) << "the visual's line in its object space";
    // Of the 16 rows, 3 and 12 show the red and green lines instead, which leaves 14 blue ones.
    EXPECT_EQ(matching(true, 24, BLUE).size(), HEIGHT - 2) << "crossed by the two lines only";

    // Nothing is drawn anew before this second frame, so what still shows was kept from the first.
    frame();
    EXPECT_TRUE(matching(true, 8, RED).empty()) << "the scene's clears after the frame";
    EXPECT_TRUE(matching(true, 8, GREEN).empty()) << "the camera's clears after its draw";
    EXPECT_EQ(matching(false, 6, BLUE), std::set<unsigned>{24}) << "the visual's stays until cleared";
}

TEST_F(DebugRenderDrawTest, AVisualsDebugLinesIgnoreItsInternalTransform) {
    // The object sits at column 8; its internal (layout) transform moves the mesh to column 24.
    // The debug line follows the object, not the moved mesh.
    auto object = scene->addSceneObject("Laid out");
    object->getTransform()->setLocalPosition(glm::vec3(worldX(8), 0.0f, 0.0f));
    auto visual = std::make_shared<Components::BaseMeshVisual>();
    object->addComponent(visual);
    // The quad is 0.2 wide and a column 0.125. Centred on 1.0625 it spans 0.9625 to 1.1625, which
    // holds the centre of column 24 but not those of 23 (0.9375) and 25 (1.1875).
    visual->setRenderMesh(std::make_shared<Primitives::RenderMesh>(
        scene.get(), Primitives::Mesh::createRectangle(-0.1f, 0.8f, 0.1f, 0.9f)));
    auto material = std::make_shared<Primitives::Material>(scene.get());
    material->createPass(std::make_shared<Testing::InlineShaderProvider>(scene.get(), Testing::FLAT_COLOR_SHADER))
        ->setVec4Parameter(BV::PooledString("baseColor"), glm::vec4(1, 0, 0, 1));
    visual->addMaterial(material);
    visual->setUseInternaltransform(true);
    // The offset is 1.0625 - (-0.9375) = 2.0, or 16 columns, and adds to the object's own
    // position.
    visual->getInternalTransform()->setLocalPosition(glm::vec3(worldX(24) - worldX(8), 0.0f, 0.0f));
    visual->getDebugRender()->drawLine(glm::vec3(0, -2, 0), glm::vec3(0, 2, 0), glm::vec4(0, 0, 1, 1));

    frame();
    EXPECT_EQ(matching(false, 1, RED), std::set<unsigned>{24}) << "the mesh moved by the internal transform";
    EXPECT_EQ(matching(false, 8, BLUE), std::set<unsigned>{8}) << "the line at the object's own place";
}

TEST_F(DebugRenderDrawTest, TheScenesAndTheCamerasDebugLinesAreNotCountedAsDrawsButAVisualsAre) {
    const auto draws = [&] {
        const auto& statistics = renderer->getFrameStatistics();
        return statistics.opaqueDrawCallCount + statistics.blendDrawCallCount;
    };
    // The counting processor (the OpenGL back end's own counts nothing).
    renderer->setStatisticsProcessor(
        std::make_unique<Rendering::ForwardRendererFrameStatisticsProcessor>(renderer->getMutableFrameStatistics()));
    renderer->setFrameStatisticsEnabled(true);
    frame();
    const auto plain = draws();
    camera->getDebugRender()->drawLine(glm::vec3(-3, 0, 0), glm::vec3(3, 0, 0), glm::vec4(0, 1, 0, 1));
    EXPECT_EQ(Testing::evalScript(*scene,
                                  "debugRenderSystem.drawLine(new vec3(-3,0.5,0), new vec3(3,0.5,0), "
                                  "new vec4(1,0,0,1))"),
              "undefined");
    frame();
    // Guards the next check, since a line that was never drawn would leave the count unchanged
    // too. At y = 0 the line lies on the border of rows 7 and 8, so the number of rows is checked
    // and not which one.
    EXPECT_EQ(matching(true, 8, GREEN).size(), 1u) << "the line was drawn";
    EXPECT_EQ(draws(), plain);

    // A visual's debug line is drawn among the lens's own draws, and counted with them.
    auto object = scene->addSceneObject("Quad");
    auto visual = std::make_shared<Components::BaseMeshVisual>();
    object->addComponent(visual);
    visual->setRenderMesh(std::make_shared<Primitives::RenderMesh>(
        scene.get(), Primitives::Mesh::createRectangle(-0.1f, 0.8f, 0.0f, 0.9f)));
    auto material = std::make_shared<Primitives::Material>(scene.get());
    material->createPass(std::make_shared<Testing::InlineShaderProvider>(scene.get(), Testing::FLAT_COLOR_SHADER))
        ->setVec4Parameter(BV::PooledString("baseColor"), glm::vec4(1, 1, 0, 1));
    visual->addMaterial(material);
    frame();
    // The scene's and the camera's lines have cleared themselves by now, so this baseline holds
    // the quad's draws without them.
    const auto withVisual = draws();
    EXPECT_GT(withVisual, plain);
    visual->getDebugRender()->drawLine(glm::vec3(0, -2, 0), glm::vec3(0, 2, 0), glm::vec4(0, 0, 1, 1));
    frame();
    EXPECT_FALSE(matching(false, 6, BLUE).empty()) << "the visual's line was drawn";
    // The counts have to be those of a single frame: if they added up over frames, the quad's own
    // draws would raise the total further.
    EXPECT_EQ(draws(), withVisual + 1);
    renderer->setFrameStatisticsEnabled(false);
}

}  // namespace

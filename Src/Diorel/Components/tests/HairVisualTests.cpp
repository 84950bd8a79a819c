// The hair visual over strands modelled as spline components in scenes made here: the
// scene form with its core-version conversions, the script class, the collider list, and
// the two paths, simulated (instanced drawing) and the static fallback mesh.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/TimeMachine.h"
#include "Src/CoreSimulation/LevelsetCollider.h"
#include "Src/Diorel/Components/FaceVisuals/HairSimulationColliderComponent.h"
#include "Src/Diorel/Components/FaceVisuals/HairVisual.h"
#include "Src/Diorel/Components/Animation/SplineComponent.h"
#include "Src/Diorel/Components/tests/VisualTestSupport.h"
#include "Src/Diorel/Core/CoreVersionChecks.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Serialization/Factory.h"
#include "Src/Diorel/Core/Time.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "testing/engine/LogCapture.h"

using namespace BV::Diorel;
using Components::HairStrandNeighbourSearchType;
using Components::HairVisual;

namespace {

// Two separate objects: the head carries the visual, the other holds the strand splines as
// children. The visual knows nothing of the strands until a test calls setStrandsSceneObject, so
// strands and settings can be prepared first.
struct HairScene {
    explicit HairScene(Testing::GraphicsService graphics) : backend(4, graphics), scene(Testing::makeScene(25)) {
        head = scene->addSceneObject("head");
        strands = scene->addSceneObject("strands");
        visual = std::dynamic_pointer_cast<HairVisual>(head->createComponent(std::string(HairVisual::typeNameString)));
    }
    // A child of the strands object with one spline of `points` points hanging from `root`.
    void addStrand(glm::vec3 root, int points) {
        auto object = scene->addSceneObject("strand");
        object->setParent(strands.get(), false);
        auto spline = std::dynamic_pointer_cast<Components::SplineComponent>(
            object->createComponent(std::string(Components::SplineComponent::typeNameString)));
        for (int i = 0; i < points; ++i)
            spline->addPoint(root + glm::vec3(0.0f, -static_cast<float>(i), 0.0f));
    }
    // A visual attached as the scene reader attaches one: not awake yet, so it can read.
    std::shared_ptr<HairVisual> unread() const {
        auto fresh = std::make_shared<HairVisual>();
        head->initComponent(fresh);
        return fresh;
    }
    // Null while the visual has no provider, as before the first successful update or after a mode
    // change. Tests therefore assert the pointer before using it.
    std::shared_ptr<Primitives::Mesh> mesh() const {
        auto provider = visual->getRenderObjectProvider();
        return provider ? provider->getOrLoadMesh() : nullptr;
    }
    // Declared first so that it is built before the scene and destroyed after it and the objects
    // below.
    Testing::NoGpuBackend backend;
    std::unique_ptr<Scene> scene;
    std::shared_ptr<SceneObject> head, strands;
    std::shared_ptr<HairVisual> visual;
};

// Wraps whatever the callback writes in one object named "hair" and returns the bytes. The
// callback may write single keys by hand, to imitate stored files, or call the visual's own write.
std::vector<char> fields(const std::function<void(Serialization::BinarySerializer&)>& write) {
    Serialization::BinarySerializer writer;
    writer.begin("hair");
    write(writer);
    writer.end();
    std::vector<char> bytes;
    writer.close(bytes);
    return bytes;
}

// The object name must match the one used by fields, and the visual should come from unread so
// that it is not awake yet.
void readInto(HairVisual& visual, Scene& scene, const std::vector<char>& bytes) {
    Serialization::BinaryDeserializer reader(bytes, &scene);
    reader.begin("hair");
    visual.read(&reader);
    reader.end();
}

// The versions are picked on both sides of each switch. Up to 98 the stored frameRate 30 and damp
// 5 come out as 45 and 10, from 99 they are kept. Up to 120 the aberration changes sign, from 121
// it is kept. From 127 the old search types log a warning.
TEST(HairVisual, SceneFormFollowsTheCoreVersion) {
    struct Case {
        int32_t version;
        float aberration;
        int32_t frameRate;
        float damp;
        std::size_t warnings;
    };
    // Files hold aberration 0.5, frameRate 30, timeSubs 3, damp 5 and no search type.
    for (const Case& c : {Case{98, -0.5f, 45, 10.0f, 0}, Case{99, -0.5f, 30, 5.0f, 0}, Case{120, -0.5f, 30, 5.0f, 0},
                          Case{121, 0.5f, 30, 5.0f, 0}, Case{126, 0.5f, 30, 5.0f, 0}, Case{127, 0.5f, 30, 5.0f, 1}}) {
        SCOPED_TRACE(c.version);
        HairScene s(Testing::GraphicsService::None);
        // Set before reading, since the conversions depend on the version of the scene the visual
        // belongs to.
        s.scene->getCoreVersionChecks()->coreVersion = c.version;
        // Starts before the visual is attached, so the count covers both attaching and reading.
        BV::Testing::LogCapture log;
        s.visual = s.unread();
        readInto(*s.visual, *s.scene, fields([](Serialization::BinarySerializer& w) {
            w.writeFloat("strandBunchAberration", 0.5f);
            w.writeInt32("frameRate", 30);
            w.writeInt32("timeSubs", 3);
            w.writeFloat("damp", 5.0f);
        }));
        EXPECT_FLOAT_EQ(s.visual->strandBunchAberration, c.aberration);
        EXPECT_EQ(s.visual->simulationParams().frameRate, c.frameRate);
        EXPECT_FLOAT_EQ(s.visual->simulationParams().damp, c.damp);
        EXPECT_EQ(log.count("Old hair strand neighbor search algorithms deprecated"), c.warnings);
        // The data holds no search type, so the old default stays in place, which is also what
        // causes the warning at 127.
        EXPECT_EQ(s.visual->getStrandNeighbourSearchType(), HairStrandNeighbourSearchType::NearestOnCurrent);
        // Keys missing from the data leave the default values untouched.
        EXPECT_FLOAT_EQ(s.visual->simulationParams().stretchStiff, 600.0f);
        EXPECT_TRUE(s.visual->simulationParams().headRepulsionEnable);
    }

    // Written and read back at the current version.
    HairScene s(Testing::GraphicsService::None);
    // Above every switch tested earlier, so the values must come back without conversion.
    s.scene->getCoreVersionChecks()->coreVersion = 130;
    s.visual->setStrandNeighbourSearchType(HairStrandNeighbourSearchType::TriangleGrids);
    s.visual->multiStrandInterpolationInstanceCount = 4;
    s.visual->simulationParams().gravity = glm::vec3(0, -9, 0);
    s.visual->setStrandsSceneObject(s.strands);
    const auto bytes = fields([&](Serialization::BinarySerializer& w) { s.visual->write(&w); });
    Serialization::BinaryDeserializer check(bytes, s.scene.get());
    check.begin("hair");
    // The keys are inspected with a plain reader first. A round trip alone would not notice a
    // changed number or key name, since write and read could change together.
    EXPECT_EQ(check.readInt32("strandNeighbourSearchType"), 2);
    // timeSubs belongs to the older form and is not written any more.
    EXPECT_FALSE(check.hasValue("timeSubs"));
    check.end();
    auto back = s.unread();
    readInto(*back, *s.scene, bytes);
    EXPECT_EQ(back->getStrandNeighbourSearchType(), HairStrandNeighbourSearchType::TriangleGrids);
    EXPECT_EQ(back->multiStrandInterpolationInstanceCount, 4u);
    EXPECT_EQ(back->simulationParams().gravity, glm::vec3(0, -9, 0));
}

TEST(HairVisual, FactoryRegistersItAtTheClassLevel) {
    const Serialization::Factory factory;
    const int32_t level = HairVisual::getVisibility();
    EXPECT_EQ(level, 25);
    EXPECT_TRUE(factory.hasActivator(HairVisual::typeNameString, level));
    // One level above the class's own, the factory no longer offers it.
    EXPECT_FALSE(factory.hasActivator(HairVisual::typeNameString, level + 1));
}

// The strands are 2 and 4 long. A scale of 0.5 gives tips at 1 and 2 in absolute mode. In relative
// mode the cap is half of the longest, 2, so the short strand keeps its full length.
TEST(HairVisual, CutsStrandsWithItsOwnScaleSettings) {
    // No scene or owner object is needed, as cutting uses only the two scale settings.
    HairVisual visual;
    Components::HairStrandMap input;
    input[3].push_back({{0, 0, 0}, {0, 1, 0}, {0, 2, 0}});
    input[5].push_back({{0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {0, 3, 0}, {0, 4, 0}});
    struct Case {
        bool relative;
        float scale;
        float shortTip;
        float longTip;
    };
    for (const Case& item : {Case{false, 0.5f, 1.0f, 2.0f}, Case{true, 0.5f, 2.0f, 2.0f}}) {
        SCOPED_TRACE(item.relative ? "relative" : "absolute");
        visual.setRelativeStrandScaleEnabled(item.relative);
        visual.setStrandScale(item.scale);
        Components::HairStrandMap output;
        visual.cutStrands(input, output);
        EXPECT_NEAR(output.at(3)[0].back().y, item.shortTip, 1e-5f);
        EXPECT_NEAR(output.at(5)[0].back().y, item.longTip, 1e-5f);
        EXPECT_EQ(input.at(5)[0].back().y, 4.0f);
    }
}

TEST(HairVisual, ScriptClassCollidersAndSearchTypes) {
    HairScene s(Testing::GraphicsService::None);
    s.scene->getCoreVersionChecks()->coreVersion = 127;
    std::vector<std::shared_ptr<Components::HairSimulationColliderComponent>> colliders;
    for (int i = 0; i < 3; ++i) {
        colliders.push_back(std::dynamic_pointer_cast<Components::HairSimulationColliderComponent>(
            s.head->createComponent(std::string(Components::HairSimulationColliderComponent::typeNameString))));
        s.visual->addCollider(colliders.back());
    }
    // Removing the middle one closes the gap: the third collider moves from index 2 to index 1.
    s.visual->removeColliderByIndex(1);
    ASSERT_EQ(s.visual->getColliderCount(), 2u);
    EXPECT_EQ(s.visual->getCollider(0), colliders[0]);
    EXPECT_EQ(s.visual->getCollider(1), colliders[2]);
    // Index 2 equals the count and is the first invalid one. A refused removal must leave the list
    // alone, otherwise the checks after it would run against another count.
    for (uint32_t bad : {2u, 3u}) {
        EXPECT_THROW(s.visual->getCollider(bad), BV::Exception);
        EXPECT_THROW(s.visual->removeColliderByIndex(bad), BV::Exception);
    }
    // A copy starts without colliders.
    auto other = s.scene->addSceneObject("other");
    auto copied = std::dynamic_pointer_cast<HairVisual>(other->copyComponent(s.visual));
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->getColliderCount(), 0u);

    // A second scene with scripting, at the version from which the old search types warn.
    Testing::ScriptSceneFixture script(25);
    script.scene->getCoreVersionChecks()->coreVersion = 127;
    auto object = script.scene->addSceneObject("o");
    auto scripted =
        std::dynamic_pointer_cast<HairVisual>(object->createComponent(std::string(HairVisual::typeNameString)));
    // The script reaches the visual by calling hair(). The lambda holds its own reference, so the
    // component stays alive as long as the published function does.
    script.publish("hair", [scripted] { return scripted; });
    // The numbers do not follow the order of the names: NearestOnCurrent is 1 and NearestOnNext is
    // 0 on the script side.
    EXPECT_EQ(script.eval("[StrandNeighbourSearchType.enumKeyNearestOnCurrent, "
                          "StrandNeighbourSearchType.enumKeyNearestOnNext, "
                          "StrandNeighbourSearchType.enumKeyTriangleGrids].join()"),
              "1,0,2");
    BV::Testing::LogCapture log;
    // frameRate 44 reads as timeSubs 2, and writing timeSubs 3 makes frameRate 45. That fits 15
    // frames per step with the fraction dropped: 44 / 15 gives 2, and 3 × 15 gives 45.
    EXPECT_EQ(script.eval("(function(){ var h = hair(); h.frameRate = 44; var before = h.timeSubs; h.timeSubs = 3;"
                          "h.strandNeighbourSearchType = 2; return [before, h.frameRate].join(); })()"),
              "2,45");
    // Choosing the triangle grids, value 2, is not deprecated and logs nothing.
    EXPECT_EQ(log.count("Old hair strand neighbor search algorithms deprecated"), 0u);
    EXPECT_EQ(script.eval("hair().strandNeighbourSearchType = StrandNeighbourSearchType.enumKeyNearestOnCurrent"), "1");
    EXPECT_EQ(log.count("Old hair strand neighbor search algorithms deprecated"), 1u);
    // The script key NearestOnCurrent carries the value 1, and in C++ that value is NearestOnNext.
    // The two sides agree on the number, not on the name, so renumbering either one changes what
    // existing scripts select.
    EXPECT_EQ(scripted->getStrandNeighbourSearchType(), HairStrandNeighbourSearchType::NearestOnNext);
    EXPECT_EQ(script.eval("hair().strandNeighbourSearchType = 'x'"), "ERROR: Argument 0: Value is not a number (enum)");
    EXPECT_EQ(script.eval("hair().strandWidth = 'x'"), "ERROR: Argument 0: Value is not a number");
    // The refused assignments above leave the earlier value in place.
    EXPECT_EQ(scripted->getStrandNeighbourSearchType(), HairStrandNeighbourSearchType::NearestOnNext);
    EXPECT_EQ(script.eval("hair().getCollider(0)"), "ERROR: [HairVisual] collider index out of range");
}

// Follows the static mesh through its life: nothing without strands, built by the first update
// that has them, rewritten in place on request, and dropped when the mode is switched.
TEST(HairVisual, FallbackMeshIsBuiltOnceAndDroppedWhenTheModeChanges) {
    HairScene s(Testing::GraphicsService::Instanced);
    s.scene->getCoreVersionChecks()->coreVersion = 130;
    s.addStrand({0, 0, 0}, 3);
    s.addStrand({1, 0, 0}, 3);
    auto material = std::make_shared<Primitives::Material>(s.scene.get(), BV::uid());
    s.visual->setFallbackMode(true);
    s.visual->setFallbackHairMaterial(material);
    // Without a strands object nothing happens.
    s.visual->onUpdate();
    EXPECT_FALSE(s.visual->isFallbackInitialized());
    EXPECT_EQ(s.visual->getRenderObjectProvider(), nullptr);

    s.visual->setStrandsSceneObject(s.strands);
    s.visual->onUpdate();
    ASSERT_TRUE(s.visual->isFallbackInitialized());
    // The two paths keep separate flags, and the fallback must not mark the simulated one as set
    // up.
    EXPECT_FALSE(s.visual->isInitialized());
    auto mesh = s.mesh();
    ASSERT_TRUE(mesh);
    // Two strands of three points, the guides only: 12 vertices, (6·6 − 6) indices.
    EXPECT_EQ(mesh->getTotalVertexCount(), 12u);
    // The index buffer is counted in bytes, so 30 indices of two bytes give 60. Thirty is six for
    // each of the five gaps between six points in a row, the gap between the two strands included:
    // the four real segments alone would need 24.
    EXPECT_EQ(mesh->indices.size(), 30u * 2u);
    EXPECT_EQ(mesh->indexType, Primitives::IndexType::UInt16);
    ASSERT_EQ(s.visual->getMaterials().size(), 1u);
    EXPECT_EQ(s.visual->getMaterials()[0], material);
    EXPECT_EQ(s.visual->getRenderMesh()->getProvider(), s.visual->getRenderObjectProvider());
    // The root's left vertex: position (0, 0, 0), strand position t = 0, texture (0, 1).
    float first[14];
    // The vertices are stored as raw bytes, so the first 14 floats are copied out before they are
    // read as numbers.
    std::memcpy(first, mesh->vertices.data(), sizeof(first));
    EXPECT_EQ(first[9], 1.0f);
    EXPECT_EQ(first[13], 1.0f);

    // Later updates leave the mesh; a rebuild writes the same bytes into it.
    const std::vector<uint8_t> before = mesh->vertices;
    s.visual->onUpdate();
    s.visual->rebuildFallbackResources();
    s.visual->onUpdate();
    // The same mesh object must survive a rebuild, so that whoever holds it sees the new content.
    EXPECT_EQ(s.mesh(), mesh);
    EXPECT_EQ(mesh->vertices, before);

    // Off and on again: both flags cleared, no provider until the next update.
    s.visual->setFallbackMode(false);
    s.visual->setFallbackMode(true);
    EXPECT_FALSE(s.visual->isFallbackInitialized());
    EXPECT_FALSE(s.visual->isInitialized());
    EXPECT_EQ(s.visual->getRenderObjectProvider(), nullptr);
}

// Strands of 5 and 9 points stay in two groups, each simulated on its own, while one mesh template
// serves both.
TEST(HairVisual, SimulatedPathMakesOneSimulatorPerGroupPlacedWithTheVisual) {
    HairScene s(Testing::GraphicsService::Instanced);
    s.scene->getCoreVersionChecks()->coreVersion = 130;
    // Without this support the simulated path would not be open, and the checks below would fail
    // for an unrelated reason.
    ASSERT_TRUE(s.visual->isHardwareSupported());
    s.addStrand({0, 0, 0}, 5);
    s.addStrand({1, 0, 0}, 9);
    s.head->getTransform()->setLocalPosition({0, 10, 0});
    s.visual->setStrandsSceneObject(s.strands);
    s.visual->onUpdate();
    ASSERT_TRUE(s.visual->isInitialized());
    EXPECT_FALSE(s.visual->isFallbackInitialized());
    ASSERT_EQ(s.visual->getProcessedStrandGroupCount(), 2u);
    // This call takes the position of a group, in rising order of point count.
    // getProcessedStrandPoint and getProcessedStrandCount take the point count itself, so the
    // second group is 1 here and 9 there.
    EXPECT_EQ(s.visual->getProcessedStrandPointCount(0), 5u);
    EXPECT_EQ(s.visual->getProcessedStrandPointCount(1), 9u);
    // Roots sit where the strands object puts them under the visual's object.
    EXPECT_NEAR(glm::length(s.visual->getProcessedStrandPoint(9, 0, 0) - glm::vec3(1, 10, 0)), 0.0f, 1e-4f);
    // The template: two vertices per point of the longest strand, a triangle strip.
    auto mesh = s.mesh();
    ASSERT_TRUE(mesh);
    // The longest strand has 9 points, hence 2 × 9 = 18 vertices.
    EXPECT_EQ(mesh->getTotalVertexCount(), 18u);
    EXPECT_EQ(mesh->topology, Primitives::Topology::TriangleStrip);
    // An unknown group surfaces as the standard exception, unlike a bad collider index, which
    // raises BV::Exception.
    EXPECT_THROW(s.visual->getProcessedStrandCount(7), std::out_of_range);

    // A changed point count prepares again; the template never shrinks.
    s.visual->setRebuildStrandPointCount(5);
    s.visual->onUpdate();
    // Resampling to five points merges both strands into one group. Ten vertices would now do, but
    // the mesh keeps its 18.
    ASSERT_EQ(s.visual->getProcessedStrandGroupCount(), 1u);
    EXPECT_EQ(s.visual->getProcessedStrandCount(5), 2u);
    EXPECT_EQ(s.mesh()->getTotalVertexCount(), 18u);
}

// Runs the simulation frame by frame on a clock driven by the test and checks four things in turn:
// the strands fall, they stay out of the sphere, the roots follow the head, and a skipped frame
// resets the hair.
TEST(HairVisual, SimulatedStrandsFallStayOutsideTheColliderAndFollowTheHead) {
    HairScene s(Testing::GraphicsService::Instanced);
    s.scene->getCoreVersionChecks()->coreVersion = 130;
    // The head's collider: a unit sphere as the exact signed distance.
    auto collider = std::dynamic_pointer_cast<Components::HairSimulationColliderComponent>(
        s.head->createComponent(std::string(Components::HairSimulationColliderComponent::typeNameString)));
    // get returns a const reference, and the cast lets the test fill the distance grid by hand.
    auto& grid = const_cast<BV::CoreSimulation::LevelsetCollider&>(collider->get());
    grid.cellSize = 0.1f;
    // 41 samples at 0.1 spacing from -2 reach exactly +2 on each axis. x runs fastest: the centre
    // sample (20, 20, 20) has index 34460 and holds -1, and (30, 20, 20) lies on the surface and
    // holds 0.
    grid.gridSize = glm::ivec3(41);
    grid.gridOrigin = glm::vec3(-2.0f);
    grid.distances.resize(41 * 41 * 41);
    for (int z = 0; z < 41; ++z)
        for (int y = 0; y < 41; ++y)
            for (int x = 0; x < 41; ++x)
                grid.distances[x + 41 * (y + 41 * z)] = glm::length(grid.gridOrigin + 0.1f * glm::vec3(x, y, z)) - 1.0f;
    // The bounds enclose the sphere itself, not the larger grid around it.
    grid.boundsMin = glm::vec3(-1.0f);
    grid.boundsMax = glm::vec3(1.0f);
    s.visual->addCollider(collider);
    // A fan of six strands from the top of the sphere outwards.
    for (int k = 0; k < 6; ++k) {
        auto object = s.scene->addSceneObject("strand");
        object->setParent(s.strands.get(), false);
        auto spline = std::dynamic_pointer_cast<Components::SplineComponent>(
            object->createComponent(std::string(Components::SplineComponent::typeNameString)));
        // Sixty degrees per strand, so six of them cover the full circle. Each starts 0.02 above
        // the top of the sphere and reaches 1.05 outwards in seven steps of 0.15.
        const float angle = static_cast<float>(k) * 1.0471976f;
        for (int j = 0; j < 8; ++j)
            spline->addPoint(glm::vec3(0, 1.02f, 0) +
                             0.15f * static_cast<float>(j) * glm::vec3(std::cos(angle), 0.0f, std::sin(angle)));
    }
    // A reference, so the values set here are the ones the simulation uses, and the collision
    // check below reads the same offset.
    auto& p = s.visual->simulationParams();
    p.headRepulsionOffset = 0.1f;
    p.headRepulsionStiff = 50.0f;
    p.stretchLimitEnable = true;
    p.preserveStiff = 0.0f;
    s.visual->setStrandsSceneObject(s.strands);

    BV::TimeMachine& clock = *BV::TimeMachine::Instance();
    // The clock is a singleton shared with other tests, so its whole state is copied here and put
    // back at the end.
    const BV::TimeMachine saved = clock;
    // The order matters: the clock moves first, the scene time then picks up the step, the frame
    // number advances, and only then does the visual update.
    const auto frame = [&] {
        clock.lastFrameTime += 1.0 / 30.0;
        s.scene->getTime()->update();
        s.scene->getTime()->nextUpdateFrame();
        s.visual->onUpdate();
    };
    s.scene->getTime()->update();  // from here on each frame is 1/30 s
    frame();
    ASSERT_TRUE(s.visual->isInitialized());
    // The tip starts at rest at y 1.02 and falls.
    const glm::vec3 firstTip = s.visual->getProcessedStrandPoint(8, 0, 7);
    EXPECT_LT(firstTip.y, 1.02f);
    // 45 frames are 1.5 seconds of simulated time, in which the tip has to drop by more than 0.1.
    for (int i = 0; i < 45; ++i)
        frame();
    EXPECT_LT(s.visual->getProcessedStrandPoint(8, 0, 7).y, 1.02f - 0.1f);
    // The first two points of each strand are left out. For the rest the limit is 1 - 0.1 = 0.9
    // from the centre, so a point may sink into the sphere by up to the repulsion offset.
    for (uint32_t k = 0; k < 6; ++k)
        for (uint32_t j = 2; j < 8; ++j)
            EXPECT_GT(glm::length(s.visual->getProcessedStrandPoint(8, k, j)), 1.0f - p.headRepulsionOffset) << k;

    // The head moves: the roots move with it.
    s.head->getTransform()->setLocalPosition({0.5f, 0.0f, 0.0f});
    for (int i = 0; i < 3; ++i)
        frame();
    EXPECT_NEAR(glm::length(s.visual->getProcessedStrandPoint(8, 0, 0) - glm::vec3(0.5f, 1.02f, 0.0f)), 0.0f, 1e-4f);
    // A missed frame puts the hair back at rest under the current placement: the next
    // frame repeats the first one, moved with the head.
    s.scene->getTime()->nextUpdateFrame();
    // The frame number has now advanced twice since the visual last updated, and that gap is what
    // it takes as a missed frame.
    frame();
    EXPECT_NEAR(glm::length(s.visual->getProcessedStrandPoint(8, 0, 7) - (firstTip + glm::vec3(0.5f, 0, 0))), 0.0f,
                1e-3f);
    clock = saved;
}

TEST(HairVisual, SimulationSetUpLogsTheStrandGroupsAsRead) {
    HairScene s(Testing::GraphicsService::Instanced);
    s.scene->getCoreVersionChecks()->coreVersion = 130;
    s.addStrand({0, 0, 0}, 5);
    s.addStrand({1, 0, 0}, 5);
    s.addStrand({2, 0, 0}, 9);
    s.visual->setStrandsSceneObject(s.strands);
    // Capture begins before the first update, because that is the one that sets up the simulation.
    BV::Testing::LogCapture log;
    s.visual->onUpdate();
    const std::vector<std::string> lines = log.lines();
    const std::vector<std::string> expected{"________________\n", "Hair group count - 2:\n",
                                            "Hair group strand count - 2, point count - 5\n",
                                            "Hair group strand count - 1, point count - 9\n"};
    // Other messages may come before the block, so its first line is searched for. The size check
    // then keeps the four-line range inside the captured log.
    const auto first = std::find(lines.begin(), lines.end(), expected[0]);
    ASSERT_NE(first, lines.end());
    ASSERT_GE(static_cast<std::size_t>(lines.end() - first), expected.size());
    EXPECT_EQ(std::vector<std::string>(first, first + 4), expected);
    // Later frames set nothing up and log nothing more.
    log.clear();
    s.visual->onUpdate();
    EXPECT_EQ(log.count("Hair group"), 0u);
}

// The provider's mesh can be reached and changed by lens code; the visual writes only
// into the attributes it made.
TEST(HairVisual, MeshesThatLostTheirAttributesAreRefused) {
    // Turns the outcome into text, so that a failed comparison shows the actual message. Only
    // BV::Exception is caught, and anything else still fails the test.
    const auto refusal = [](HairVisual& visual) -> std::string {
        try {
            visual.onUpdate();
        } catch (const BV::Exception& e) {
            return e.what();
        }
        return "no error";
    };
    {
        HairScene s(Testing::GraphicsService::Instanced);
        s.scene->getCoreVersionChecks()->coreVersion = 130;
        s.addStrand({0, 0, 0}, 3);
        s.visual->setFallbackMode(true);
        s.visual->setStrandsSceneObject(s.strands);
        s.visual->onUpdate();
        auto mesh = s.mesh();
        ASSERT_TRUE(mesh);
        const Primitives::Attribute* properties = mesh->layout.getAttribute(BV::PooledString("strandProperties"));
        ASSERT_NE(properties, nullptr);
        mesh->removeAttribute(properties->index);
        // Without this request the update would leave the finished mesh alone and never look for
        // the attribute.
        s.visual->rebuildFallbackResources();
        EXPECT_EQ(refusal(*s.visual), "[Diorel] Required attribute is missing or invalid.");
        // A failed rebuild must not count as done.
        EXPECT_FALSE(s.visual->isFallbackInitialized());
    }
    {
        HairScene s(Testing::GraphicsService::Instanced);
        s.scene->getCoreVersionChecks()->coreVersion = 130;
        s.addStrand({0, 0, 0}, 3);
        s.visual->setStrandsSceneObject(s.strands);
        s.visual->onUpdate();
        auto mesh = s.mesh();
        ASSERT_TRUE(mesh);
        ASSERT_EQ(mesh->getTotalVertexCount(), 6u);
        // Swaps the layout for a single two-component position. The vertex size is then computed
        // again, and the old bytes are dropped because they were laid out for the previous size.
        mesh->layout = Primitives::VertexLayout{Primitives::defaultPosition2DAttribute()};
        mesh->layout.calculateVertexSize();
        mesh->vertices.clear();
        // A longer strand makes the template grow, into a position of two components.
        s.addStrand({1, 0, 0}, 5);
        // Five points need 10 vertices where the template has 6. Setting the strands object again
        // makes the next update read the strands anew and try to grow the mesh.
        s.visual->setStrandsSceneObject(s.strands);
        EXPECT_EQ(refusal(*s.visual), "[Diorel] Position attribute is missing or invalid.");
    }
}

}  // namespace

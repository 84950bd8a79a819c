// The particles visual over an emitter of a particle file made with the kit's writer:
// loading, playback and its states, following the object, the scene file and scripts.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Src/Common/Randomizer.h"
#include "Src/Common/TimeMachine.h"
#include "Src/Diorel/Primitives/tests/MaterialTestSupport.h"
#include "Src/Image/ImageFileWriter.h"
#include "testing/base/TempFolder.h"
#include "Src/Diorel/Components/EffectVisuals/ParticlesVisual.h"
#include "Src/Diorel/Resources/ParticlesSystem.h"
#include "Src/Diorel/Primitives/ParticlesAsset.h"
#include "Src/Diorel/Primitives/ParticlesProvider.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"
#include "Src/Diorel/Core/Time.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/tests/support/ParticlesTestSupport.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "platform/particlekit/MagicParticles.h"
#include "platform/particlekit/ParticleFileBuilders.h"
#include "platform/particlekit/ParticleFileWriter.h"

using namespace BV;
using namespace BV::Diorel;
using namespace Platform::ParticleKit;
using namespace Platform::ParticleKit::Builders;
using Components::ParticlesVisual;
using State = ParticlesVisual::PlayingState;

namespace {

// Forwards to the shared support, so every test here plays the same small particle file, written
// into the given folder.
std::shared_ptr<Primitives::ParticlesAsset> sparks(const QuorTesting::TempFolder& folder) {
    return Testing::sparksAsset(folder);
}

// The scene written to its binary form and read into a new scene.
std::unique_ptr<Scene> readBack(Scene& scene) {
    // The writer hands its bytes over only in close(), so the buffer is filled before a reader is
    // built on it. The reader also takes the new scene, since the entities it makes belong there
    // and not to the scene that was written.
    Diorel::Serialization::BinarySerializer writer;
    scene.write(&writer);
    std::vector<char> bytes;
    writer.close(bytes);
    auto loaded = Testing::makeScene();
    Diorel::Serialization::BinaryDeserializer reader(bytes, loaded.get());
    loaded->read(&reader);
    return loaded;
}

// Fixture with one object, "fx", that carries a particles visual. Member order matters: the clock
// is saved before anything can change it, and folder and backend are made before the scene and
// destroyed after it.
struct ParticleScene {
    // A copy of the process-wide clock. The destructor puts it back, so a test's made-up times do
    // not leak into the next test.
    TimeMachine saved = *TimeMachine::Instance();
    // A fixed seed makes runs repeatable. The scope comes before the visual, so the visual is
    // created and played under the seeded generator.
    Randomizer::ReproducibleGeneratorScope random{
        Randomizer::setReproducibleGeneratorInternal(std::make_shared<std::mt19937>(5))};
    QuorTesting::TempFolder folder;
    Testing::FakeBackend backend;
    std::unique_ptr<Scene> scene = Testing::makeScene();
    std::shared_ptr<SceneObject> object = scene->addSceneObject("fx");
    std::shared_ptr<ParticlesVisual> visual = std::make_shared<ParticlesVisual>();

    // Asset and emitter name are set before the component is attached, and onStart() is called by
    // hand because no scene loop runs here. The clock is then pinned to 100.0 and reset, so the
    // first frame() is measured from a known time.
    explicit ParticleScene(const std::string& emitter = "sparks") {
        visual->setParticles(sparks(folder));
        visual->setEmitter(emitter);
        object->addComponent(visual);
        visual->onStart();
        TimeMachine::Instance()->lastFrameTime = 100.0;
        scene->getTime()->reset(true);
        scene->getTime()->update();
    }
    ~ParticleScene() { *TimeMachine::Instance() = saved; }
    // One frame of `seconds` on the scene clock.
    void frame(float seconds) {
        // The order is global clock, scene clock, visual: onUpdate() must see the new time step.
        // With frame(0.1f) the global time goes from 100.0 to about 100.1 and the scene clock
        // picks up the difference.
        TimeMachine::Instance()->lastFrameTime += seconds;
        scene->getTime()->update();
        visual->onUpdate();
    }
    int particles() {
        // The kit call takes an emitter id but no context, so the visual's own context is selected
        // first.
        visual->selectContext();
        return Magic_GetParticlesCount(visual->getEmitterId());
    }
    // Where the kit draws the emitter's particles along x: the mean of their vertices.
    float drawnX() {
        // Returns -1000, far from any position used in these tests, when there is nothing to draw
        // or the kit refuses a step.
        visual->selectContext();
        MAGIC_RENDERING_START start{};
        MAGIC_ARRAY_INFO vertexArray{}, indexArray{};
        // The checks run left to right and stop at the first failure, so the array descriptions
        // are asked for only after the preparation succeeded with at least one vertex.
        if (Magic_PrepareRenderArrays(visual->getEmitterId(), &start, 0, 1, false) != MAGIC_SUCCESS ||
            start.vertices <= 0 ||
            Magic_GetRenderArrayData(&start, MAGIC_VERTEX_ARRAY, &vertexArray) != MAGIC_SUCCESS ||
            Magic_GetRenderArrayData(&start, MAGIC_INDEX_ARRAY, &indexArray) != MAGIC_SUCCESS)
            return -1000.0f;
        // Each factor is widened before multiplying, so the byte count is not computed in int.
        std::vector<uint8_t> vertices(std::size_t(vertexArray.length) * std::size_t(vertexArray.bytes_per_one));
        std::vector<uint8_t> indices(std::size_t(indexArray.length) * std::size_t(indexArray.bytes_per_one));
        // Both buffers are handed over before the fill and must stay alive through it, because the
        // kit writes straight into them. Offset 0 with a stride of bytes_per_one packs the
        // elements without gaps.
        Magic_SetRenderArrayData(&start, MAGIC_VERTEX_ARRAY, vertices.data(), 0, vertexArray.bytes_per_one);
        Magic_SetRenderArrayData(&start, MAGIC_INDEX_ARRAY, indices.data(), 0, indexArray.bytes_per_one);
        Magic_FillRenderArrays(&start);
        double sum = 0.0;
        for (int i = 0; i < vertexArray.length; ++i) {
            float x = 0.0f;  // each vertex begins with its position
            // Vertex i starts at byte i * bytes_per_one. The float is copied out because the
            // buffer is plain bytes.
            std::memcpy(&x, vertices.data() + std::size_t(i) * std::size_t(vertexArray.bytes_per_one), sizeof x);
            sum += x;
        }
        return float(sum / vertexArray.length);
    }
};

TEST(ParticlesVisual, PlaysPausesAndStopsItsEmitter) {
    ParticleScene s;
    ASSERT_NE(s.visual->getEmitterId(), 0);
    ASSERT_TRUE(s.visual->getRenderMesh());
    EXPECT_EQ(s.visual->playingState, State::Stopped);
    // A frame passes before any play() to show that time alone does not start the emitter.
    s.frame(0.1f);
    EXPECT_EQ(s.particles(), 0);  // stopped: nothing advances

    s.visual->play(false);
    s.frame(0.1f);
    // The baseline for the pause, stop-emitting and resume checks below.
    const int afterPlay = s.particles();
    EXPECT_GT(afterPlay, 0);
    s.visual->pause();
    // The object moves during the pause, so the next frame has a new position to handle while the
    // particle count must stay the same.
    s.object->getTransform()->setLocalPosition({3, 0, 0});
    s.frame(0.1f);
    EXPECT_EQ(s.particles(), afterPlay);  // paused: no new particles
    s.visual->play(false);
    // Only emission ends here: living particles may age and die, so the count may fall but not
    // grow, and the state stays Started.
    s.visual->stopEmitting();
    s.frame(0.1f);
    EXPECT_LE(s.particles(), afterPlay);
    EXPECT_EQ(s.visual->playingState, State::Started);
    s.visual->resumeEmitting();
    s.frame(0.1f);
    EXPECT_GT(s.particles(), afterPlay);
    // Unlike pause(), stop() drops the living particles at once, with no frame in between.
    s.visual->stop();
    EXPECT_EQ(s.visual->playingState, State::Stopped);
    EXPECT_EQ(s.particles(), 0);  // restarted
    s.visual->play(true);
    EXPECT_EQ(s.visual->playingState, State::Started);

    // The id is kept because the visual reports 0 after destroy(). Asking the kit about the old id
    // then shows that the emitter itself has no particles left.
    const int emitter = s.visual->getEmitterId();
    s.visual->destroy();
    EXPECT_EQ(s.visual->getEmitterId(), 0);
    EXPECT_EQ(Magic_GetParticlesCount(emitter), 0);
}

TEST(ParticlesVisual, AnEmitterThatEndsStopsItsVisualUnlessLooped) {
    for (bool looped : {false, true}) {
        SCOPED_TRACE(looped);
        ParticleScene s;
        s.visual->setForceLooped(looped);
        s.visual->play(false);
        s.frame(0.1f);
        ASSERT_GT(s.particles(), 0);
        // Ending emission lets the emitter run dry, which is what the visual has to notice.
        s.visual->stopEmitting();
        // At most 100 frames of 0.5 s, or 50 s of scene time, so an emitter that never runs dry
        // fails the assertion below instead of hanging the test.
        for (int i = 0; i < 100 && s.particles() > 0; ++i)
            s.frame(0.5f);
        ASSERT_EQ(s.particles(), 0);
        EXPECT_EQ(s.visual->playingState, looped ? State::Started : State::Stopped);
    }
}

TEST(ParticlesVisual, AMissingEmitterStopsAtTheNextFrameUnlessLooped) {
    for (bool looped : {false, true}) {
        SCOPED_TRACE(looped);
        // The asset is valid and only the name matches nothing, so the visual gets no emitter id.
        ParticleScene s("no such emitter");
        EXPECT_EQ(s.visual->getEmitterId(), 0);
        EXPECT_TRUE(s.visual->getRenderMesh());  // the placeholder is built all the same
        s.visual->setForceLooped(looped);
        s.visual->play(false);
        // play() itself does not look for the emitter. The state changes only in the update of the
        // next frame.
        EXPECT_EQ(s.visual->playingState, State::Started);
        s.frame(0.1f);
        EXPECT_EQ(s.visual->playingState, looped ? State::Started : State::Stopped);
    }
}

TEST(ParticlesVisual, SceneFileCopiesAndScripts) {
    ParticleScene s;
    // Locality, play state and mask are set before writing, so the loaded visual can be checked
    // against them.
    s.visual->setLocal(true);
    s.visual->play(false);
    // All four flags are set on purpose: the scene file keeps the fourth, while copy() below
    // clears it.
    s.visual->colorMask = glm::bvec4(true);
    // The asset belongs to no scene and has no scene-file form yet: the record holds a null reference.
    const auto asset = s.visual->getParticles();
    s.visual->setParticles(nullptr);
    // The visual is written without its asset, so the loaded one keeps its emitter name and
    // Started state but has no emitter id.
    auto loaded = readBack(*s.scene);
    auto object = loaded->find("fx");
    ASSERT_TRUE(object);
    auto found = object->getComponents(ParticlesVisual::typeNameString);
    ASSERT_EQ(found.size(), 1u);
    auto read = std::dynamic_pointer_cast<ParticlesVisual>(found.front());
    EXPECT_EQ(read->getEmitter(), "sparks");
    EXPECT_FALSE(read->getParticles());
    EXPECT_EQ(read->getEmitterId(), 0);
    EXPECT_EQ(read->playingState, State::Started);
    EXPECT_TRUE(read->getLocal());
    EXPECT_FALSE(read->getForceDepthTest());
    EXPECT_EQ(read->colorMask, glm::bvec4(true));
    // The loaded visual is also listed in the new scene's registry, and just once.
    EXPECT_EQ(loaded->getEntityRegistry()->list<ParticlesVisual>().size(), 1u);

    // The asset goes back before copying, so the copies have one to share or duplicate.
    s.visual->setParticles(asset);
    auto target = s.scene->addSceneObject("copy");
    // With false the context leaves assets out of the copying, and the new visual points to the
    // same asset as its source.
    Diorel::Serialization::ReferenceSerializationContext context(s.scene.get(), false);
    auto* copy = dynamic_cast<ParticlesVisual*>(s.visual->copy(target.get(), &context));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getEmitter(), "sparks");
    EXPECT_EQ(copy->playingState, State::Started);
    EXPECT_EQ(copy->colorMask, glm::bvec4(true, true, true, false));
    EXPECT_EQ(copy->getParticles(), s.visual->getParticles());
    EXPECT_EQ(copy->getEmitterId(), 0);

    // Copying with the assets gives the copy the asset's one copy once references resolve.
    Diorel::Serialization::ReferenceSerializationContext withAssets(s.scene.get(), true);
    // The order is write, copy, resolve: the context first sees the visual's references, and the
    // deep copy's asset is checked only after resolveReferences().
    s.visual->write(&withAssets);
    auto* deep = dynamic_cast<ParticlesVisual*>(s.visual->copy(s.scene->addSceneObject("deep").get(), &withAssets));
    ASSERT_NE(deep, nullptr);
    withAssets.resolveReferences();
    ASSERT_TRUE(deep->getParticles());
    EXPECT_NE(deep->getParticles(), asset);
}

// A scene file's state outside the table is kept as read; such a visual neither advances
// nor follows its object, where a paused one follows it.
TEST(ParticlesVisual, AStateOutsideTheTableIsReadAsItIs) {
    ParticleScene s;
    s.visual->setLocal(true);  // the particles are drawn where the emitter is
    s.visual->play(false);
    s.frame(0.1f);
    const int running = s.particles();
    ASSERT_GT(running, 0);
    // Set directly on the field, since play(), pause() and stop() lead only to named states.
    s.visual->playingState = static_cast<State>(5);
    auto loaded = readBack(*s.scene);
    auto object = loaded->find("fx");
    ASSERT_TRUE(object);
    auto found = object->getComponents(ParticlesVisual::typeNameString);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(static_cast<int>(std::dynamic_pointer_cast<ParticlesVisual>(found.front())->playingState), 5);

    // Measured before the move. The particles are frozen, so any later difference in x can come
    // only from the emitter's position.
    const float drawn = s.drawnX();
    s.object->getTransform()->setLocalPosition({3, 0, 0});
    s.frame(0.1f);
    EXPECT_EQ(s.particles(), running);
    EXPECT_FLOAT_EQ(s.drawnX(), drawn) << "the emitter stays where it was";
    EXPECT_EQ(static_cast<int>(s.visual->playingState), 5);

    // Leaving the unknown state through pause() is enough: the next frame applies the move from x
    // = 0 to x = 3 that was ignored until now, still without new particles.
    s.visual->pause();
    s.frame(0.1f);
    EXPECT_EQ(s.particles(), running);
    EXPECT_NEAR(s.drawnX(), drawn + 3.0f, 1e-4f) << "a paused emitter follows its object";
}

TEST(ParticlesVisual, ThePlaceholderMeshIsOneEmptyVertexAndOneDegenerateTriangle) {
    ParticleScene s;
    const auto& mesh = s.visual->getMeshProvider()->getOrLoadMesh();
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->layout.getAttributeCount(), 3u);
    // The vertex data is a byte array, so a size equal to one vertex's size means exactly one
    // vertex.
    EXPECT_EQ(mesh->vertices.size(), mesh->layout.getVertexSize());
    // Six zero bytes are three 16-bit indices, all 0. The triangle uses vertex 0 three times and
    // covers no area.
    EXPECT_EQ(mesh->indices, std::vector<uint8_t>(6, 0));
    EXPECT_EQ(mesh->indexType, Primitives::IndexType::UInt16);
}

}  // namespace

// The visual handler table: which steps each kind takes, the unit type that routes a kind to
// its drawer, and the kinds whose visibility or pass state the handlers decide themselves.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "Src/Common/Geometry/Frustum.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/PooledString.h"
#include "Src/Common/Randomizer.h"
#include "Src/Diorel/Components/EffectVisuals/DepthSetter.h"
#include "Src/Diorel/Components/FaceVisuals/EyeColorVisual.h"
#include "Src/Diorel/Components/FaceVisuals/FaceInsetVisual.h"
#include "Src/Diorel/Components/FaceVisuals/FaceStretchVisual.h"
#include "Src/Diorel/Components/FaceVisuals/HairVisual.h"
#include "Src/Diorel/Components/FaceVisuals/FaceMaskVisual.h"
#include "Src/Diorel/Components/EffectVisuals/Image.h"
#include "Src/Diorel/Components/FaceVisuals/LiquifyVisual.h"
#include "Src/Diorel/Components/EffectVisuals/ParticlesVisual.h"
#include "Src/Diorel/Primitives/ParticlesAsset.h"
#include "Src/Diorel/SceneRendering/Visuals/internal/ParticlesVisualHandler.h"
#include "Src/Diorel/tests/support/ParticlesTestSupport.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/Diorel/Resources/ParticlesSystem.h"
#include "platform/particlekit/MagicParticles.h"
#include "Src/Diorel/Components/Animation/SplineComponent.h"
#include "Src/Diorel/Components/EffectVisuals/SpriteVisual.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Core/CoreVersionChecks.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/SceneRendering/FlatCapture.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/FaceModel/Landmarks/Landmarks.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRenderer.h"
#include "Src/Diorel/Rendering/RenderUnit.h"
#include "Src/Diorel/SceneRendering/Visuals/AllShared.h"
#include "Src/Diorel/Resources/ColorEyeRenderObjectProvider.h"
#include "Src/Diorel/Resources/DepthTextureProvider.h"
#include "Src/Diorel/Resources/LandmarksRenderObjectProvider.h"
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"
#include "Src/Diorel/Rendering/RenderTargetProvider.h"
#include "Src/Diorel/Primitives/TextureProvider.h"
#include "Src/Diorel/Rendering/OpenGL/tests/RenderingTestSupport.h"
#include "Src/Diorel/Rendering/tests/SceneRenderTestSupport.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/tests/support/NoGpuBackend.h"
#include "testing/facemodel/FaceCoreResources.h"

namespace {

using namespace BV::Diorel;
using namespace BV::Diorel::Rendering;
using T = VisualHandlerType;

// The filled entries of a record, one character per entry: its number in hex, or '.'.
std::string filledEntries(const VisualHandler& h) {
    // The order of these tests fixes the characters used in the expected strings: 0 is `present`,
    // 1 to 4 the source table, 5 and 6 the frame table, 7 and 8 the resource table, 9 to B the
    // updates and the visibility check, C and D the units, E and F the render hooks. Moving one
    // entry shifts the meaning of all strings below.
    const bool filled[16] = {
        h.present != nullptr,         h.createSrcTable != nullptr,        h.assignSrcTable != nullptr,
        h.copySrcTable != nullptr,    h.destroySrcTable != nullptr,       h.createTmpTable != nullptr,
        h.destroyTmpTable != nullptr, h.createResTable != nullptr,        h.destroyResTable != nullptr,
        h.updateResources != nullptr, h.updateVisibilities != nullptr,    h.checkVisibilities != nullptr,
        h.addUnits != nullptr,        h.addVisualizationUnits != nullptr, h.customRenderVisuals != nullptr,
        h.onRenderVisuals != nullptr};
    std::string out;
    for (int i = 0; i < 16; ++i)
        out += filled[i] ? "0123456789ABCDEF"[i] : '.';
    return out;
}

// Compares the whole set of steps for each listed kind, so an entry gained by accident fails as
// well as one lost. ClearScreen, for example, is twelve dots, C and three dots: it adds units and
// does nothing else.
TEST(VisualHandlerTable, EachKindTakesItsSteps) {
    const struct {
        T type;
        const char* entries;
    } cases[] = {
        {T::BaseMeshVisual, "..........ABCD.."},     {T::BillboardVisual, "..........A.CD.."},
        {T::ClearScreen, "............C..."},        {T::DepthSetter, "01234..789..CD.F"},
        {T::FaceMaskVisual, "01234....9.BCD.."},     {T::Image, "01234..78.ABCD.."},
        {T::SpriteVisual, "01234..78.ABCD.."},       {T::Label, "01234..78.ABCD.."},
        {T::Inpainting, ".......789..CD.."},         {T::LiquifyVisual, "...........BC..."},
        {T::MaterialMeshVisual, "..........ABCD.."}, {T::PostEffectVisual, ".......789..CD.."},
        {T::RenderMeshVisual, "..........ABCD.."},   {T::RetouchVisual, ".........9.BCD.."},
        {T::FaceStretchVisual, "...........BC..."},  {T::EyeColorVisual, "01234.....ABCD.."},
        {T::FaceInsetVisual, "01234.....ABCD.."},    {T::HairVisual, "..........ABCD.."},
        {T::ParticlesVisual, "01234..789..C.E."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(filledEntries(kVisualHandlers[static_cast<std::size_t>(c.type)]), c.entries)
            << "kind " << static_cast<int>(c.type);
    // Goes over the table itself and not over the cases, so a kind added to the table without a
    // row above is still checked for the step that adds its units.
    for (std::size_t k = 0; k < kVisualHandlers.size(); ++k)
        EXPECT_NE(kVisualHandlers[k].addUnits, nullptr) << "kind " << k << " adds no units";
}

// One frame's flat content over hand-made visuals, each with one empty pass.
struct HandlerFrame {
    // A null component stands for a replayed visual. The visual's `handlerIndex` is its place
    // among those of its own kind, while the returned id is its place among all visuals: adding an
    // image, a sprite and an image gives ids 0, 1, 2 and handler indices 0, 0, 1.
    FlatVisualId add(T type, const Components::Visual* component = nullptr, const glm::mat4& world = glm::mat4(1.0f)) {
        FlatPass pass;
        pass.passCount = 1;
        src.passes.push_back(pass);
        FlatVisualSrc visual;
        visual.handlerType = type;
        // Read before the component is pushed below, so it is the index the component is about to
        // get. Taken after the push it would be one too high and point past the kind's table.
        visual.handlerIndex = static_cast<std::uint16_t>(byType[static_cast<std::size_t>(type)].size());
        visual.worldMatrix = world;
        visual.visual = component;
        // The pass was pushed above, so the last index is the visual's own. Each visual gets a
        // pass to itself, and a test can reach the newest one through `src.passes.back()`.
        visual.passIds = {FlatPassId(static_cast<std::uint16_t>(src.passes.size() - 1))};
        byType[static_cast<std::size_t>(type)].push_back(component);
        src.visuals.push_back(visual);
        return FlatVisualId(static_cast<std::uint16_t>(src.visuals.size() - 1));
    }
    // Copies the components' settings into the source tables and then starts the frame from `src`.
    // Visuals, tracked faces, versions and modes have to be in `src` before this; afterwards the
    // tests go through `content`.
    void begin(FlatSceneRes* resources = nullptr) {
        src.visualTables.assign(byType);
        content.beginWithScene(src, resources, nullptr);
    }
    // Runs the kind's per-frame update for one visual. A kind without that step is left as it is,
    // which matches an empty A in the table.
    void update(FlatVisualId id) {
        const auto& handler =
            kVisualHandlers[static_cast<std::size_t>(content.getSrc().visuals[id.index()].handlerType)];
        if (handler.updateVisibilities)
            handler.updateVisibilities(content, std::span<const FlatVisualId>(&id, 1));
    }
    // The handler writes the ids it finds visible to `out` and returns the end of what it wrote.
    // With one id passed in, an end equal to `out` means hidden and anything else means seen.
    bool visible(FlatVisualId id, const BV::Frustum& frustum = BV::Frustum{},
                 const glm::vec3& axis = glm::vec3(0, 0, 1)) const {
        const auto& handler =
            kVisualHandlers[static_cast<std::size_t>(content.getSrc().visuals[id.index()].handlerType)];
        // A kind without a check is not culled by its handler, so it counts as seen.
        if (!handler.checkVisibilities)
            return true;
        FlatVisualId out[1];
        return handler.checkVisibilities(content, std::span<const FlatVisualId>(&id, 1), frustum, axis, out) != out;
    }
    // Collects the visual types of the units one visual adds, either for normal drawing or for
    // visualisation. A kind without the requested step yields an empty list, not an error.
    std::vector<RenderUnit::VisualType> unitTypes(FlatVisualId id, bool visualization = false) {
        std::vector<RenderUnit> units;
        VisualizationRenderUnitListBuilder visualizationBuilder;
        RenderUnitListBuilder plainBuilder;
        // Both builders write to the same vector, but only one of the two branches below runs, so
        // the units are never mixed.
        visualizationBuilder.units = &units;
        plainBuilder.units = &units;
        const auto& handler =
            kVisualHandlers[static_cast<std::size_t>(content.getSrc().visuals[id.index()].handlerType)];
        const std::span<const FlatVisualId> one(&id, 1);
        if (visualization && handler.addVisualizationUnits)
            handler.addVisualizationUnits(content, one, visualizationBuilder);
        else if (!visualization && handler.addUnits)
            handler.addUnits(content, one, plainBuilder);
        std::vector<RenderUnit::VisualType> types;
        for (const RenderUnit& unit : units)
            types.push_back(unit.visualType);
        return types;
    }

    // One list of components per kind, indexed by the kind's number. Null entries are kept for
    // replayed visuals, so that `handlerIndex` still matches.
    std::array<std::vector<const Components::Visual*>, VISUAL_HANDLER_TYPE_COUNT> byType;
    FlatSceneSrc src;
    FlatContent content;
};

TEST(VisualHandlerTable, UnitTypesRouteKindsToTheirDrawers) {
    using V = RenderUnit::VisualType;
    // The drawer depends on the unit's type and not on the kind: a label is drawn as a sprite, and
    // most kinds fall back to the generic drawer when visualised. An empty second list goes with a
    // kind that has no visualisation step.
    const struct {
        T type;
        std::vector<V> units, visualization;
    } cases[] = {
        {T::BaseMeshVisual, {V::Generic}, {V::Generic}},
        {T::LiquifyVisual, {V::Liquify}, {}},
        {T::FaceStretchVisual, {V::FaceStretch}, {}},
        {T::HairVisual, {V::Hair}, {V::Generic}},
        {T::Image, {V::Image}, {V::Generic}},
        {T::SpriteVisual, {V::Sprite}, {V::Generic}},
        {T::Label, {V::Sprite}, {V::Generic}},
        {T::PostEffectVisual, {V::Generic}, {V::Generic}},
        {T::ClearScreen, {V::Generic}, {}},
        {T::RetouchVisual, {V::Generic}, {V::Generic}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        // A new frame for each case, so the visual is the only one in it and has the first index
        // of its kind.
        HandlerFrame frame;
        const FlatVisualId id = frame.add(c.type);
        frame.begin();
        EXPECT_EQ(frame.unitTypes(id), c.units);
        EXPECT_EQ(frame.unitTypes(id, true), c.visualization);
    }
}

// Visualisation may leave out sprites and images (1), screen effects (2) or both (3).
TEST(VisualHandlerTable, VisualizationScreenModeLeavesOutItsKinds) {
    // The mode works as two bits, 1 for sprites and images and 2 for screen effects. Mode 3 sets
    // both, and a mesh is drawn under all four. The `sprite` column holds for the image as well.
    const struct {
        std::uint8_t screenMode;
        bool sprite, post, mesh;
    } cases[] = {{0, true, true, true}, {1, false, true, true}, {2, true, false, true}, {3, false, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.screenMode));
        HandlerFrame frame;
        const FlatVisualId sprite = frame.add(T::SpriteVisual), image = frame.add(T::Image),
                           post = frame.add(T::PostEffectVisual), mesh = frame.add(T::BaseMeshVisual);
        // Set before `begin()`, since the handlers read it from the frame's content while adding
        // units.
        frame.src.visualizationMode.screenMode = c.screenMode;
        frame.begin();
        EXPECT_EQ(frame.unitTypes(sprite, true).size(), c.sprite ? 1u : 0u);
        EXPECT_EQ(frame.unitTypes(image, true).size(), c.sprite ? 1u : 0u);
        EXPECT_EQ(frame.unitTypes(post, true).size(), c.post ? 1u : 0u);
        EXPECT_EQ(frame.unitTypes(mesh, true).size(), c.mesh ? 1u : 0u);
    }
}

TEST(LiquifyVisibility, OnlyLiveWarpingPointsFacingTheCameraInViewAreSeen) {
    BV::Frustum frustum;
    // A box from -1 to 1 in x and y, so the point moved to x = 5 is clearly outside even with its
    // radius of 0.5, while one at the origin is inside.
    frustum.loadFromViewProjection(glm::ortho(-1.0f, 1.0f, -1.0f, 1.0f, -10.0f, 10.0f));
    // Half a turn about y points the visual's z axis along -z, against the axis (0, 0, 1) that
    // `visible()` passes by default.
    const glm::mat4 facingAway = glm::rotate(glm::mat4(1.0f), glm::radians(180.0f), glm::vec3(0, 1, 0));
    const glm::mat4 offScreen = glm::translate(glm::mat4(1.0f), glm::vec3(5, 0, 0));
    // Each hidden row differs from the first one in a single respect, so a failure names the
    // condition that broke. The smallest radius, 0.00078125, is 1 / 1280 and is itself still seen.
    // A negative radius counts by its size. For floats, 1 + 5e-7 is a value distinct from 1, so
    // that row does test the tolerance and not plain equality.
    const struct {
        const char* name;
        float radius, intensity;
        glm::mat4 world;
        bool enabled, withComponent, visible;
    } cases[] = {
        {"a warping point", 0.5f, 2.0f, glm::mat4(1.0f), true, true, true},
        {"a negative radius", -0.5f, 0.5f, glm::mat4(1.0f), true, true, true},
        {"a radius under a grid cell", 0.0007f, 2.0f, glm::mat4(1.0f), true, true, false},
        {"the smallest radius", 0.00078125f, 2.0f, glm::mat4(1.0f), true, true, true},
        {"intensity 1", 0.5f, 1.0f, glm::mat4(1.0f), true, true, false},
        {"intensity within 1e-6 of 1", 0.5f, 1.0f + 5e-7f, glm::mat4(1.0f), true, true, false},
        {"intensity just off 1", 0.5f, 1.001f, glm::mat4(1.0f), true, true, true},
        {"facing away", 0.5f, 2.0f, facingAway, true, true, false},
        {"outside the frustum", 0.5f, 2.0f, offScreen, true, true, false},
        {"disabled", 0.5f, 2.0f, glm::mat4(1.0f), false, true, false},
        {"replayed without its component", 0.5f, 2.0f, glm::mat4(1.0f), true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto liquify = std::make_shared<Components::LiquifyVisual>();
        liquify->setRadius(c.radius);
        liquify->setIntensity(c.intensity);
        liquify->setEnabled(c.enabled);
        HandlerFrame frame;
        // The frame stores a bare pointer, and `liquify` is declared before the frame so that it
        // lives longer. The replayed row passes null although radius and intensity would be enough
        // to be seen.
        const FlatVisualId id = frame.add(T::LiquifyVisual, c.withComponent ? liquify.get() : nullptr, c.world);
        frame.begin();
        EXPECT_EQ(frame.visible(id, frustum), c.visible);
    }
}

// A made-up face whose 93 points are all different and lie inside the 640 x 480 image. They form a
// grid ten wide with steps of 10: point 0 is at (300, 200), point 37 at (370, 230) and the last,
// 92, at (320, 290). The row comes from the integer division i / 10.
BV::Diorel::Rendering::FlatLandmarks trackedFace() {
    FlatLandmarks face;
    face.width = 640;
    face.height = 480;
    face.points.assign(93, glm::vec2(300, 200));
    for (std::size_t i = 0; i < face.points.size(); ++i)
        face.points[i] += glm::vec2(static_cast<float>(i % 10) * 10.0f, static_cast<float>(i / 10) * 10.0f);
    return face;
}

// A face mask follows its face: no face, or a face index at or past the face count, hides it;
// a tracked face rebuilds the mask's mesh and draws it.
TEST(FaceMaskVisibility, AMaskIsSeenOnlyWhileItsFaceIsTracked) {
    BV::Testing::registerFaceCoreResources();  // the mask's landmark triangles
    auto scene = BV::Diorel::Testing::makeScene(25);
    // Index 1 is hidden with one face and seen with two, which places the limit at the face count
    // itself.
    const struct {
        std::size_t faces;
        std::int32_t faceIndex;
        bool visible;
    } cases[] = {{0, 0, false}, {1, 0, true}, {1, 1, false}, {2, 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.faces << " faces, index " << c.faceIndex);
        auto mask = std::make_shared<Components::FaceMaskVisual>(BV::uid());
        scene->addSceneObject("Mask")->addComponent(mask);
        mask->setFaceIndex(c.faceIndex);
        ASSERT_TRUE(mask->getProvider());
        HandlerFrame frame;
        const FlatVisualId id = frame.add(T::FaceMaskVisual, mask.get());
        // The mask's handler takes its faces from the frame's tracking data, so no tracking system
        // is needed here; the faces must be in `src` before `begin()`.
        frame.src.trackingData.faces.assign(c.faces, trackedFace());
        frame.begin();
        EXPECT_EQ(frame.visible(id), c.visible);
        // `add()` sets no provider, so one found here was put there while the frame was worked on.
        // It is read after `visible()` has run the handler's check.
        const auto* drawn = frame.content.getTmp().visuals[id.index()].renderObjectProvider;
        EXPECT_EQ(drawn == mask->getProvider().get(), c.visible);
        if (c.visible) {
            // Asked only for a seen mask: a mesh with vertices shows that the landmarks reached
            // the triangles and that the provider is not merely assigned.
            EXPECT_GT(mask->getProvider()->getOrLoadMesh()->getTotalVertexCount(), 0u);
        }
    }
}

// The least a tracking frame needs to hand landmarks to the scene. All three counts are the size
// of `faces`, and the remaining answers are neutral: camera type 0 and no expression.
class FaceFrame final : public Infrastructure::ITrackingFrame {
public:
    std::int32_t getCameraType() const override { return 0; }
    std::size_t getFaceCount() const override { return faces.size(); }
    std::size_t getFaceDataCount() const override { return faces.size(); }
    std::optional<Infrastructure::ExpressionState> getExpression(std::size_t, std::int32_t) const override {
        return std::nullopt;
    }
    std::size_t getFaceLandmarkCount() const override { return faces.size(); }
    const BV::Landmarks* getFaceLandmarks(std::size_t i) const override {
        // Points into the vector and is null past its end, so `faces` must not be resized while
        // somebody holds a result.
        return i < faces.size() ? &faces[i] : nullptr;
    }

    std::vector<BV::Landmarks> faces;
};

// The visuals that follow a face are seen only while it is tracked: no face, or an index at
// or past the face count, hides them; eye colour also needs the face's landmarks, face
// stretch a feature. A seen eye colour draws its provider's iris mesh.
TEST(FaceVisualVisibility, FaceVisualsAreSeenOnlyWhileTheirFaceIsTracked) {
    BV::Testing::registerFaceCoreResources();  // the face models of the stretch and the inset
    auto scene = BV::Diorel::Testing::makeScene(25);
    // The last two rows take one thing away each. Without landmarks only the eye colour
    // disappears; without a feature only the stretch does. The inset needs neither, just a face at
    // its index.
    const struct {
        std::size_t faces;
        std::int32_t faceIndex;
        bool landmarks, feature;
        bool eye, stretch, inset;  // seen
    } cases[] = {
        {0, 0, true, true, false, false, false}, {1, 0, true, true, true, true, true},
        {1, 1, true, true, false, false, false}, {2, 1, true, true, true, true, true},
        {1, 0, false, true, false, true, true},  {1, 0, true, false, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.faces << " faces, index " << c.faceIndex << ", landmarks " << c.landmarks
                                        << ", feature " << c.feature);
        SceneObject* owner = scene->addSceneObject("Face").get();
        auto eye = std::make_shared<Components::EyeColorVisual>(BV::uid());
        auto stretch = std::make_shared<Components::FaceStretchVisual>(BV::uid());
        auto inset = std::make_shared<Components::FaceInsetVisual>(BV::uid());
        owner->addComponent(eye);
        owner->addComponent(stretch);
        owner->addComponent(inset);
        ASSERT_TRUE(eye->getProvider());
        // The eye colour keeps its face index in its provider, as a 16-bit number; the other two
        // take it on the visual itself.
        eye->getProvider()->setFaceIndex(static_cast<std::int16_t>(c.faceIndex));
        stretch->setFaceIndex(c.faceIndex);
        inset->setFaceIndex(c.faceIndex);
        if (c.feature)
            stretch->addOrReplaceFeature("Chin", {}, 1.0f);
        FaceFrame tracking;
        tracking.faces.resize(c.faces);
        for (BV::Landmarks& face : tracking.faces) {
            // The image size is set even when the points are left out, so the face exists and only
            // its landmarks are absent.
            face.size = {640, 480};
            if (c.landmarks)
                face.points = trackedFace().points;
        }
        // Faces reach the visuals by two roads: the live components read the tracking system, the
        // handlers read the frame's tracking data filled below. Both get the same number of faces,
        // with or without points, so that they cannot disagree.
        scene->getSystem<Infrastructure::TrackingSystem>()->update(&tracking);
        // Has to follow the tracking update, so that the inset updates itself from this case's
        // faces and not from the state before.
        inset->onUpdate();
        HandlerFrame frame;
        const FlatVisualId eyeId = frame.add(T::EyeColorVisual, eye.get());
        const FlatVisualId stretchId = frame.add(T::FaceStretchVisual, stretch.get());
        const FlatVisualId insetId = frame.add(T::FaceInsetVisual, inset.get());
        for (std::size_t i = 0; i < c.faces; ++i) {
            FlatLandmarks face = trackedFace();
            if (!c.landmarks)
                face.points.clear();
            frame.src.trackingData.faces.push_back(face);
        }
        frame.begin();
        // Eye colour is the one visual updated here before its check. Its update step fills in the
        // frame's entry, which the provider comparison below reads.
        frame.update(eyeId);
        EXPECT_EQ(frame.visible(eyeId), c.eye);
        // A tracked face gives the iris mesh to draw, rebuilt when the face has landmarks.
        const bool tracked = static_cast<std::size_t>(c.faceIndex) < c.faces;
        // Being tracked and being seen differ here: in the row without landmarks the face still
        // gives the eye its provider, although the eye is not visible.
        EXPECT_EQ(frame.content.getTmp().visuals[eyeId.index()].renderObjectProvider == eye->getProvider(), tracked);
        EXPECT_EQ(frame.visible(stretchId), c.stretch);
        EXPECT_EQ(frame.visible(insetId), c.inset);
        // The scene lives on after this case while `tracking` is local to the loop, so the system
        // is given null before that object goes out of scope.
        scene->getSystem<Infrastructure::TrackingSystem>()->update(nullptr);
    }
}

// Hair is seen once its strands' provider holds a mesh (here its fallback mesh); a hair
// visual without its component (replayed) is not.
TEST(HairVisibility, HairIsSeenOnceItsMeshIsThere) {
    // Created before the scene and so destroyed after it: the scene's meshes and materials need a
    // graphics backend for as long as they live.
    BV::Diorel::Testing::NoGpuBackend backend(4, BV::Diorel::Testing::GraphicsService::Instanced);
    auto scene = BV::Diorel::Testing::makeScene(25);
    scene->getCoreVersionChecks()->coreVersion = 130;
    auto head = scene->addSceneObject("head"), strands = scene->addSceneObject("strands");
    auto hair = std::dynamic_pointer_cast<Components::HairVisual>(
        head->createComponent(std::string(Components::HairVisual::typeNameString)));
    ASSERT_TRUE(hair);
    // The strands are the children of one object: `strand` hangs under `strands`, and the hair is
    // later given the parent.
    auto strand = scene->addSceneObject("strand");
    strand->setParent(strands.get(), false);
    auto spline = std::dynamic_pointer_cast<Components::SplineComponent>(
        strand->createComponent(std::string(Components::SplineComponent::typeNameString)));
    // Three points straight down, at y = 0, -1 and -2, enough for one strand with some length.
    for (int i = 0; i < 3; ++i)
        spline->addPoint(glm::vec3(0.0f, -static_cast<float>(i), 0.0f));
    // Fallback mode with a material of its own makes the hair build an ordinary mesh.
    hair->setFallbackMode(true);
    hair->setFallbackHairMaterial(std::make_shared<Primitives::Material>(scene.get(), BV::uid()));
    // The order matters, because both rounds use the same hair. The first sees it without strands;
    // the second attaches them, and nothing detaches them again.
    for (bool built : {false, true}) {
        SCOPED_TRACE(built ? "fallback mesh built" : "no strands yet");
        if (built)
            hair->setStrandsSceneObject(strands);
        // The fallback mesh is built by this update, so it must come after the strands are set and
        // before the frame asks whether the hair is visible.
        hair->onUpdate();
        HandlerFrame frame;
        const FlatVisualId live = frame.add(T::HairVisual, hair.get());
        // The same kind with a null component, in the same frame as the live one. It stays hidden
        // in both rounds, so the live hair's mesh does not make its neighbour visible.
        const FlatVisualId replayed = frame.add(T::HairVisual);
        frame.begin();
        frame.update(live);
        frame.update(replayed);
        EXPECT_EQ(frame.visible(live), built);
        EXPECT_FALSE(frame.visible(replayed));
    }
}

// The flattened frame carries the tracked faces, so a face mask of a live scene follows its
// face through its handler, and a frame without tracking data hides it.
class FaceCaptureTest : public BV::Testing::GLBackendTest {};

// Follows one face the whole way: tracking system, capture, flat scene, content and at last the
// mask's handler. The second round repeats it with the same scene, mask and capture but no
// tracking data, so faces left over from the first round would show up.
TEST_F(FaceCaptureTest, TheCaptureCarriesTheFramesFaces) {
    auto scene = BV::Diorel::Testing::makeScene(25);
    auto target = std::make_shared<Resources::RenderTargetProvider>(scene.get());
    target->setResolution({64, 36});
    auto output = std::make_shared<Primitives::Texture>(scene.get(), target);
    scene->setRenderOutput(output);
    // The camera has the target's own proportions, 64 / 36, and is given to the target, which is
    // the scene's render output.
    target->setCamera(BV::Diorel::Testing::addOrthographicCamera(*scene, output, 64.0f / 36.0f));
    auto mask = std::make_shared<Components::FaceMaskVisual>(BV::uid());
    scene->addSceneObject("Mask")->addComponent(mask);
    FaceFrame tracking;
    tracking.faces.resize(1);
    // A reference into the vector; `tracking.faces` must keep its size from here on.
    BV::Landmarks& face = tracking.faces[0];
    face.size = {640, 480};
    const FlatLandmarks flat = trackedFace();
    face.points = flat.points;
    // Start and end of the points of each iris, the end not included. The capture turns them into
    // a start and a count: 77 - 68 = 9 and 86 - 77 = 9.
    face.irisLandmarksStart = {68, 77};
    face.irisLandmarksEnd = {77, 86};
    FlatSceneRes resources(scene.get());
    FlatCapture capture(FlatCapture::Mode::Host, *scene, resources);
    for (bool tracked : {true, false}) {
        SCOPED_TRACE(tracked ? "tracked" : "no tracking data");
        scene->getSystem<Infrastructure::TrackingSystem>()->update(tracked ? &tracking : nullptr);
        capture.beginRender();
        const FlatSceneSrc& src = *capture.getRenderArgs().source;
        // Checks on `src` have to come before the move further down, which takes the contents out
        // of the same object.
        ASSERT_EQ(src.trackingData.faces.size(), tracked ? 1u : 0u);
        if (tracked) {
            const FlatLandmarks& captured = src.trackingData.faces[0];
            EXPECT_EQ(captured.width, 640);
            EXPECT_EQ(captured.height, 480);
            EXPECT_EQ(captured.points, face.points);
            EXPECT_EQ(captured.irisStart, (std::array<std::uint16_t, 2>{68, 77}));
            EXPECT_EQ(captured.irisCount, (std::array<std::uint16_t, 2>{9, 9}));
        }
        FlatContent content;
        FlatSceneSrc copy;
        // The captured scene is moved, not copied, into a local one, and the content then works on
        // that.
        copy = std::move(*capture.getRenderArgs().source);
        content.beginWithScene(copy, &resources, nullptr);
        // The mask is the only visual the scene holds, which is why id 0 can be used below without
        // a search.
        ASSERT_EQ(content.getSrc().visuals.size(), 1u);
        const FlatVisualId id(0);
        EXPECT_EQ(content.getSrc().visuals[0].handlerType, T::FaceMaskVisual);
        FlatVisualId out[1];
        // The handler is called as `HandlerFrame::visible` does it: an end that differs from `out`
        // means the mask's id was written.
        const bool visible =
            kVisualHandlers[static_cast<std::size_t>(T::FaceMaskVisual)].checkVisibilities(
                content, std::span<const FlatVisualId>(&id, 1), BV::Frustum{}, glm::vec3(0, 0, 1), out) != out;
        EXPECT_EQ(visible, tracked);
        // Closed in the reverse order of opening, the content first and the capture after it,
        // since the content is still given the capture's source here.
        content.endWithScene(capture.getRenderArgs().source, nullptr);
        capture.endRender();
    }
}

// Reads a provider's vertex data as plain floats. A null provider, a provider of another type and
// one without a mesh all give an empty list, so a caller that compares two results must first make
// sure that one is not empty.
std::vector<float> positionsOf(Resources::RenderObjectProvider* provider) {
    auto* meshes = dynamic_cast<Resources::MeshRenderObjectProvider*>(provider);
    if (!meshes || !meshes->getOrLoadMesh())
        return {};
    const Primitives::Mesh& mesh = *meshes->getOrLoadMesh();
    // The vertices are held as bytes, so 48 bytes make 12 floats. Copying them avoids reading
    // floats through a pointer to bytes.
    std::vector<float> out(mesh.vertices.size() / sizeof(float));
    std::memcpy(out.data(), mesh.vertices.data(), out.size() * sizeof(float));
    return out;
}

// Content replayed without its images and sprites lays out the kind's own quads from the
// copied layouts: the same meshes and model matrices as the live components get.
TEST(QuadLayout, ReplayedQuadsAreLaidOutLikeTheLiveOnes) {
    // Lays out the same component twice, once as a live visual and once as a replayed one that has
    // only its copied settings, and compares the two frames' meshes and matrices.
    auto scene = BV::Diorel::Testing::makeScene(25);
    using Make = std::function<std::shared_ptr<Components::BaseMeshVisual>()>;
    const struct {
        const char* name;
        T type;
        Make make;
    } cases[] = {
        {"image, fit, flipped", T::Image,
         [] {
             auto image = std::make_shared<Components::Image>();
             image->setStretchMode(Components::StretchMode::Fit);
             image->setSize(glm::vec2(2.0f, 1.0f));
             image->setPivot(glm::vec2(0.5f, -0.5f));
             image->setFlipX(true);
             return image;
         }},
        {"image, fill and cut", T::Image,
         [] {
             auto image = std::make_shared<Components::Image>();
             image->setStretchMode(Components::StretchMode::FillAndCut);
             image->setSize(glm::vec2(2.0f, 1.0f));
             return image;
         }},
        {"sprite, flipped, off-centre", T::SpriteVisual,
         [] {
             auto sprite = std::make_shared<Components::SpriteVisual>();
             sprite->setFlipY(true);
             sprite->setPivot(glm::vec2(0.25f, -0.5f));
             return sprite;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto object = scene->addSceneObject("Quad");
        // Position and scale differ per axis, so a matrix with swapped axes, or with the layout
        // applied on the wrong side of the world matrix, does not come out equal by chance.
        object->getTransform()->setLocalPosition(glm::vec3(0.5f, -0.25f, 2.0f));
        object->getTransform()->setLocalScale(glm::vec3(2.0f, 3.0f, 1.0f));
        auto visual = c.make();
        object->addComponent(visual);
        const glm::mat4 world = object->getTransform()->getMatrix();

        // Each frame gets resources of its own, so the replayed quad cannot borrow a mesh from the
        // live one. They are declared before the frames, which hold pointers to them, and are
        // destroyed later.
        FlatSceneRes liveResources(scene.get()), replayResources(scene.get());
        HandlerFrame live, replay;
        const FlatVisualId liveId = live.add(c.type, visual.get(), world);
        // The live visual draws the mesh of its component, as set here. The replayed one is left
        // without a provider, and its handler has to supply one.
        live.src.visuals.back().renderObjectProvider = visual->getRenderMesh()->getProvider().get();
        // Added with its component on purpose: `begin()` copies the settings from there into the
        // source table. Only the visual's own pointer is cleared next, so the handler finds the
        // layout but no component. Adding it with null would leave no layout to copy.
        const FlatVisualId replayId = replay.add(c.type, visual.get(), world);
        replay.src.visuals.back().visual = nullptr;
        live.begin(&liveResources);
        replay.begin(&replayResources);
        live.update(liveId);
        replay.update(replayId);

        const FlatVisualTmp& liveFrame = live.content.getTmp().visuals[liveId.index()];
        const FlatVisualTmp& replayFrame = replay.content.getTmp().visuals[replayId.index()];
        ASSERT_NE(replayFrame.renderObjectProvider, nullptr);
        // If both frames shared a provider, the comparison of positions below would hold without
        // proving anything.
        EXPECT_NE(replayFrame.renderObjectProvider, liveFrame.renderObjectProvider);
        // The source entry and the frame entry must name the same provider, because drawing and
        // culling read them separately.
        EXPECT_EQ(replay.content.getSrc().visuals[replayId.index()].renderObjectProvider,
                  replayFrame.renderObjectProvider)
            << "the draw reads another provider than the culling";
        const std::vector<float> livePositions = positionsOf(liveFrame.renderObjectProvider);
        // `positionsOf` returns an empty list on failure, and two empty lists are equal, so this
        // has to be ruled out first.
        ASSERT_FALSE(livePositions.empty());
        // Vertices must match exactly, while the matrices are allowed 1e-5 because they are
        // reached by different products.
        EXPECT_EQ(positionsOf(replayFrame.renderObjectProvider), livePositions);
        for (int col = 0; col < 4; ++col)
            for (int row = 0; row < 4; ++row)
                EXPECT_NEAR(replayFrame.modelMatrix[col][row], liveFrame.modelMatrix[col][row], 1e-5f)
                    << col << "," << row;
    }
}

// The core draws nothing itself: the handler's pass writes are all this test looks at.
class PassRenderer : public ForwardRenderer {
public:
    // The drawing methods have empty bodies and the questions get fixed answers. What remains is
    // the base renderer's handling of a frame, which is where the frame's own passes live.
    void render(Resources::RenderObjectProvider*, FlatPassId, const glm::mat4&) override {}
    std::int32_t getTextureOrigin() const override { return 1; }
    void blit(const std::shared_ptr<BV::Graphics::INativeTexture>&, std::uint32_t,
              const std::shared_ptr<BV::Graphics::INativeTexture>&, std::uint32_t) override {}
    int getMaxSamplesSupported() const override { return 1; }
    bool canGenerateMipmap(int, int, BV::Graphics::INativeTexture::Format) const override { return false; }
    void renderVisual(FlatVisualId, FlatPassId) override {}
    bool getAllowAntialiasing(const Chain&) const override { return false; }
    bool getAllowFXAA() const override { return false; }
    bool isHardwareSupported(Primitives::WrapMode, bool) const override { return true; }
    bool isShaderBound() const override { return false; }
    void drawFullScreenQuad(std::span<const ScreenTextureEffect::ColorDescriptor>) override {}
};

// The value of a float parameter, or -1 when the pass has no parameters, no such name or an empty
// entry. A parameter that was not written then fails the comparison instead of crashing the test.
float scalarOf(const FlatPass& pass, const BV::PooledString& name) {
    if (!pass.parameters)
        return -1.0f;
    const auto found = pass.parameters->find(name);
    return found == pass.parameters->end() || !found->second ? -1.0f : found->second->getValue<float>();
}

// Before its unit is drawn a depth setter's frame pass takes its map's scale, and with the
// guided filter the packed-disparity define and numerator, without it no define; the
// material's pass keeps its own, also through the frame's visual update.
TEST(DepthSetterPass, TheFramePassFollowsTheMapsScaleAndPacking) {
    // Names shared by both rounds; `PACKED` is a define, the other two are parameters.
    static const BV::PooledString DEPTH_SCALE("depthScale"), NUMERATOR("depthToDisparityNumerator"),
        PACKED("PACKED_DISPARITY");
    auto scene = BV::Diorel::Testing::makeScene(25);
    auto setter = std::make_shared<Components::DepthSetter>();
    scene->addSceneObject("Depth")->addComponent(setter);
    ASSERT_TRUE(setter->getDepthTextureProvider());
    // The pass that belongs to the material, by reference. The test changes it only to set up each
    // round, and checks at the end that the handler did not write to it.
    Primitives::Pass& shared = *setter->getMaterials().front()->getPasses().front();
    for (bool guided : {true, false}) {
        SCOPED_TRACE(guided ? "guided filter" : "plain");
        setter->setGuidedFilterEnabled(guided);
        // The material's pass carries the other packing: the frame copy must follow the map.
        if (guided)
            shared.removeDefine(PACKED);
        else
            shared.addDefine(PACKED);
        static_cast<Components::Visual&>(*setter).onUpdateBeforeFrameRender();  // as the frame capture does
        HandlerFrame frame;
        const FlatVisualId id = frame.add(T::DepthSetter, setter.get());
        // The frame's pass starts as a copy of the material's. The pass count is written after the
        // copy, so whatever `assign` leaves there does not matter.
        frame.src.passes.back().assign(shared);
        frame.src.passes.back().passCount = 1;
        PassRenderer renderer;
        SceneRenderArgs args;
        args.source = &frame.src;
        // `begin()` is not used here, since the renderer opens the frame itself. The tables must
        // therefore be filled by hand before `beginRenderWithScene`.
        frame.src.visualTables.assign(frame.byType);
        FlatSceneRes resources(scene.get());
        args.resources = &resources;
        renderer.beginRenderWithScene(args);
        bool draw = true;
        // The hook gets one draw flag for each visual and may clear it. The flag starts as true
        // and must still be true afterwards.
        kVisualHandlers[static_cast<std::size_t>(T::DepthSetter)].onRenderVisuals(
            renderer, FlatCameraId(0), std::span<const FlatVisualId>(&id, 1), std::span<bool>(&draw, 1));
        // Fetched after the hook has run, from the renderer's content and not from `frame.src`,
        // because the hook writes to the renderer's frame.
        const FlatPass& pass = renderer.getFlatContent().getPass(FlatPassId(0));
        const float scale = setter->getDepthTextureProvider()->getScale();
        EXPECT_TRUE(draw);
        EXPECT_FLOAT_EQ(scalarOf(pass, DEPTH_SCALE), scale);
        ASSERT_TRUE(pass.defines);
        EXPECT_EQ(pass.defines->count(PACKED) == 1, guided);
        if (guided) {
            // The numerator is 10 divided by the map's scale: a scale of 2 would give 5. It is
            // checked only with the guided filter.
            EXPECT_FLOAT_EQ(scalarOf(pass, NUMERATOR), 10.0f / scale);
        }
        // The define is still as the round set it up, that is, present only without the guided
        // filter. Neither parameter may have reached the material either.
        EXPECT_EQ(shared.getDefines().count(PACKED) == 1, !guided) << "the material's pass was changed";
        EXPECT_EQ(shared.getParameters().count(DEPTH_SCALE), 0u);
        EXPECT_EQ(shared.getParameters().count(NUMERATOR), 0u);
        renderer.endRenderWithScene(args);
    }
}

// A pass whose textures are b then a: up to core version 113 the smaller name is the second
// texture; above it several candidates leave none.
TEST(QuadTextures, TheSecondaryTextureIsChosenByVersion) {
    auto scene = BV::Diorel::Testing::makeScene(25);
    Resources::TextureProvider* providers[3] = {};
    std::vector<std::shared_ptr<Primitives::Texture>> textures;
    for (auto*& provider : providers) {
        // The vector keeps the textures alive, since the array and the passes hold only bare
        // pointers to their providers.
        textures.push_back(std::make_shared<Primitives::Texture>(scene.get()));
        provider = textures.back()->getProvider().get();
    }
    // The two versions stand on either side of the change. At 113 the candidates are b and a, and
    // a wins by name although it comes later in the pass, so its provider is entry 2. At 114 the
    // same two candidates give null.
    const struct {
        std::int32_t version;
        Resources::TextureProvider* secondary;
    } cases[] = {{113, providers[2]}, {114, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        HandlerFrame frame;
        const FlatVisualId id = frame.add(T::Image);
        FlatPass& pass = frame.src.passes.back();
        pass.textures.resize(3);
        pass.textures[0].name = BV::PooledString("baseTex");
        pass.textures[0].provider = providers[0];
        pass.textures[1].name = BV::PooledString("b");
        pass.textures[1].provider = providers[1];
        pass.textures[2].name = BV::PooledString("a");
        pass.textures[2].provider = providers[2];
        frame.src.constants.exporterCoreVersion = c.version;
        frame.begin();
        const auto [main, secondary] =
            findMainAndSecondaryTextures(frame.content, frame.content.getSrc().visuals[id.index()].passIds);
        // `baseTex` is the main texture at both versions; the version affects only the second one.
        EXPECT_EQ(main, providers[0]);
        EXPECT_EQ(secondary, c.secondary);
    }
    HandlerFrame none;
    none.add(T::Image);
    // A default id names no pass. The lookup has to answer with two nulls and must not index the
    // pass list with it.
    none.src.visuals.back().passIds = {FlatPassId()};
    none.begin();
    const auto both = findMainAndSecondaryTextures(none.content, none.content.getSrc().visuals[0].passIds);
    EXPECT_EQ(both.first, nullptr);
    EXPECT_EQ(both.second, nullptr);
}

// Content replayed without its particle visuals' components: the handler loads each emitter
// once from the copied settings, moves it with the visual, advances it only while playing,
// restarts it once after it was stopped, and owns what it loaded.
TEST(ParticlesHandler, ReplayedVisualsDriveTheirOwnEmitters) {
    using State = Components::ParticlesVisual::PlayingState;
    using namespace Platform::ParticleKit;
    ParticleFileContents file;
    file.header.fileIdentity = 11;
    file.materials = {Builders::material(3, {})};
    file.root.children = {Builders::emitterEntry("sparks", {Builders::particleType("spark", 50, 1, 3, {})})};
    const std::vector<std::uint8_t> bytes = writeParticleFile(file);
    // Emission draws on random numbers, so the generator is fixed for the length of the test and
    // the particle counts do not vary between runs.
    BV::Randomizer::ReproducibleGeneratorScope random{
        BV::Randomizer::setReproducibleGeneratorInternal(std::make_shared<std::mt19937>(5))};
    // A stopped visual does not even load its emitter, and an unknown name leaves none, while a
    // paused one is loaded but stays without particles. That is why `loaded` and `advanced` are
    // separate.
    const struct {
        const char* name;
        const char* emitter;
        State state;
        bool loaded, advanced;
    } cases[] = {
        {"playing", "sparks", State::Started, true, true},
        {"paused", "sparks", State::Paused, true, false},
        {"stopped", "sparks", State::Stopped, false, false},
        {"no such emitter", "none", State::Started, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto scene = Testing::makeScene();
        auto particles = std::make_shared<Components::ParticlesVisual>();
        particles->setParticles(std::make_shared<Primitives::ParticlesAsset>(
            nullptr, std::make_shared<Testing::BytesParticlesProvider>(bytes, "fx/sparks.ptc")));
        particles->setEmitter(c.emitter);
        scene->addSceneObject("Particles")->addComponent(particles);
        particles->playingState = c.state;
        {
            // The inner block ends the frame and its resources before the scene goes, as the
            // handler's own emitter lives in the scene's particle context.
            FlatSceneRes resources(scene.get());
            HandlerFrame frame;
            const FlatVisualId id =
                frame.add(T::ParticlesVisual, particles.get(), glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)));
            frame.src.deltaTime = 0.5f;
            frame.begin(&resources);
            // Cleared after `begin()`, when the settings are already in the source table. From
            // here on the handler can work only from those.
            frame.content.getSrc().visuals[id.index()].visual = nullptr;  // replayed
            const auto& handler = kVisualHandlers[static_cast<std::size_t>(T::ParticlesVisual)];
            // Two steps of half a second each. The second has to find the emitter loaded by the
            // first, and together they give a playing emitter time to produce particles.
            for (int step = 0; step < 2; ++step)
                handler.updateResources(frame.content, std::span<const FlatVisualId>(&id, 1));
            // Zero means that the handler holds no emitter for this visual; the two cases without
            // one end here.
            const int emitter = ParticlesVisualHandler::emitterOf(frame.content, id);
            EXPECT_EQ(emitter != 0, c.loaded);
            if (emitter == 0)
                continue;
            EXPECT_NE(emitter, particles->getEmitterId()) << "the handler's own emitter";
            // The kit counts in the context that is selected, so the scene's is selected before
            // each count and the test does not depend on what the handler left selected.
            Magic_SelectContext(scene->getSystem<Infrastructure::ParticlesSystem>()->getContext());
            EXPECT_EQ(Magic_GetParticlesCount(emitter) > 0, c.advanced);
            if (c.state != State::Started)
                continue;
            // Stopped after playing: restarted, its particles gone.
            particles->playingState = State::Stopped;
            // The new state is on the component, which the visual no longer points at. `byType`
            // still does, so the table is copied again; without this the handler would go on with
            // the old state and keep advancing.
            frame.content.getSrc().visualTables.assign(frame.byType);
            handler.updateResources(frame.content, std::span<const FlatVisualId>(&id, 1));
            Magic_SelectContext(scene->getSystem<Infrastructure::ParticlesSystem>()->getContext());
            EXPECT_EQ(Magic_GetParticlesCount(emitter), 0);
        }
    }
}

// A fatal kit error reaches the handler inside the kit's call: it is kept and thrown once the
// call has returned; lesser messages are only logged.
TEST(ParticlesHandler, AFatalKitErrorIsThrownAfterTheKitCallReturns) {
    // Puts the handler's callback in place for the whole process and then provokes an error by
    // updating an emitter that does not exist.
    Magic_SetErrorCallback(ParticlesVisualHandler::magicErrorCallback);
    EXPECT_EQ(Magic_Update(987654, 10.0), MAGIC_ERROR);  // returned, not thrown
    try {
        // Throws what the callback kept. The number in the message shows that it is the error from
        // the update above and not one left from elsewhere.
        ParticlesVisualHandler::throwPendingKitError();
        ADD_FAILURE() << "no exception";
    } catch (const BV::Exception& error) {
        EXPECT_NE(std::string(error.what()).find("no emitter 987654"), std::string::npos) << error.what();
    }
    // Throwing also clears the kept error, otherwise a later, harmless call would fail with an old
    // message.
    EXPECT_NO_THROW(ParticlesVisualHandler::throwPendingKitError()) << "thrown once";
    // Called directly, with no kit call around it: a warning must not be kept, so the check that
    // follows has nothing to throw.
    ParticlesVisualHandler::magicErrorCallback(MAGIC_ERROR_LEVEL_WARNING, "a note");
    EXPECT_NO_THROW(ParticlesVisualHandler::throwPendingKitError());
    // The callback is global to the kit, so it is removed here and later tests do not report into
    // this handler.
    Magic_SetErrorCallback(nullptr);
}

}  // namespace

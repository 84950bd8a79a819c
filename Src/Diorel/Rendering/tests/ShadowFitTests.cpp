// How a light's shadow camera is fitted to the shadow casters it sees each frame.

#include "Src/Diorel/Primitives/RenderObjectProvider.h"
#include "Src/Diorel/Rendering/FlatScene.h"
#include "Src/Diorel/Rendering/FlatSceneTmp.h"
#include "Src/Diorel/Rendering/RenderObject.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <memory>

namespace {

using namespace BV::Diorel;
using namespace BV::Diorel::Rendering;

// A provider of one render object of a fixed box, at a chosen load status.
class BoxProvider : public Resources::RenderObjectProvider {
public:
    // The base class gets a null scene: the box and the load status below are what the fit is
    // given to work with.
    explicit BoxProvider(const BV::Aabb& box) : Resources::RenderObjectProvider(nullptr) { object.setAabb(box); }
    void setStatus(Resources::LoadStatus status) { loadStatus_ = status; }
    // Hands out the address of a member, so the provider has to outlive every visual that points
    // at it; the fixture's shared pointer sees to that.
    RenderObject* acquireInternal() override { return &object; }
    const std::shared_ptr<Primitives::Mesh>& getOrLoadMesh() override { return mesh; }
    bool hasMesh() const override { return false; }
    void invalidateRenderObject() override {}
    void clear() override {}
    void visit(Resources::IResourceProviderVisitor*) override {}
    void write(Serialization::ISerializationContext*) override {}
    void load(Resources::LoadHint) override {}
    std::int32_t getReplayResourceKind() const override { return 0; }

private:
    RenderObject object;
    std::shared_ptr<Primitives::Mesh> mesh;
};

// One light and one shadow camera in `src`, from which `derive()` works out the frame's camera in
// `tmp`. A test edits `src` or the provider's status first and derives afterwards.
class ShadowFitTest : public ::testing::Test {
protected:
    void SetUp() override {
        FlatDirLight light;
        light.flags =
            FlatDirLight::Enabled | FlatDirLight::AutoLightSourcePosition | FlatDirLight::AutoShadowFrustumSize;
        src.dirLights.push_back(light);
        FlatCameraSrc camera;
        camera.flags = FlatCameraSrc::EnabledInHierarchy | FlatCameraSrc::ShadowCamera;
        camera.shadowLightId = FlatDirLightId(0);
        // The same layer as `addVisual` gives its visuals, so that the caster flag alone decides
        // which of them the camera lists.
        camera.renderLayer = 1;
        camera.config.near = 1.0f;
        // Size 50 and far 500 are far from any fitted value here (6 and 7), so finding them again
        // shows that no fit took place.
        camera.config.size = 50.0f;
        camera.config.far = 500.0f;
        src.cameras.push_back(camera);
        src.constants.exporterCoreVersion = 134;
    }
    // A caster (or not) at x = 10 whose box has half sizes (1, 2, 2): a bounding sphere of radius 3.
    void addVisual(bool castsShadows) {
        FlatVisualSrc visual;
        visual.renderLayer = 1;
        visual.flags = castsShadows ? FlatVisualSrc::CastsShadows : 0;
        visual.worldMatrix = glm::translate(glm::mat4(1.0f), glm::vec3(10.0f, 0.0f, 0.0f));
        visual.renderObjectProvider = provider.get();
        src.visuals.push_back(visual);
    }
    // The result refers into `tmp`, which the next call fills anew. Check one derived camera
    // before deriving another.
    const FlatCameraTmp& derive() {
        tmp.assign(src);
        return tmp.cameras.at(0);
    }

    // The box is centred on the origin, so the visual's translation alone places the sphere. Its
    // radius is sqrt(1 + 4 + 4) = 3.
    std::shared_ptr<BoxProvider> provider =
        std::make_shared<BoxProvider>(BV::Aabb{glm::vec3(0.0f), glm::vec3(1.0f, 2.0f, 2.0f)});
    FlatSceneSrc src;
    FlatSceneTmp tmp;
};

TEST_F(ShadowFitTest, TheCameraBacksOffToTheCastersSphereAndFitsItsSizeAndFar) {
    addVisual(true);
    addVisual(false);  // not a caster: not in the shadow camera's list
    const FlatCameraTmp& camera = derive();
    ASSERT_EQ(camera.visualIds.size(), 1u);
    EXPECT_FLOAT_EQ(camera.worldMatrix[3].x, 10.0f);
    EXPECT_FLOAT_EQ(camera.worldMatrix[3].y, 0.0f);
    EXPECT_FLOAT_EQ(camera.worldMatrix[3].z, 4.0f);  // radius 3 plus the near plane
    // The sphere's diameter, 2 x 3. The far plane is the near plane plus that diameter, 1 + 6 = 7,
    // which is also the distance from z = 4 to the sphere's far side at z = -3.
    EXPECT_FLOAT_EQ(camera.config.size, 6.0f);
    EXPECT_FLOAT_EQ(camera.config.far, 7.0f);
    // The view follows the moved camera.
    EXPECT_FLOAT_EQ(camera.viewProjection.viewMatrix[3].z, -4.0f);

    // Moving without fitting the frustum.
    src.dirLights[0].flags &= static_cast<std::uint8_t>(~FlatDirLight::AutoShadowFrustumSize);
    // The position still comes from the sphere while size and far fall back to the camera's own 50
    // and 500: the two flags work independently here.
    const FlatCameraTmp& moved = derive();
    EXPECT_FLOAT_EQ(moved.worldMatrix[3].z, 4.0f);
    EXPECT_FLOAT_EQ(moved.config.size, 50.0f);
    EXPECT_FLOAT_EQ(moved.config.far, 500.0f);
}

TEST_F(ShadowFitTest, CastersNotLoadedOrAnAutoPositionOffLeaveTheCamera) {
    addVisual(true);
    // The visual still casts shadows, but its object is not loaded, so there is no sphere to fit
    // and the camera keeps both its matrix and its size.
    provider->setStatus(Resources::LoadStatus::Loading);
    const FlatCameraTmp& waiting = derive();
    EXPECT_EQ(waiting.worldMatrix, glm::mat4(1.0f));
    EXPECT_FLOAT_EQ(waiting.config.size, 50.0f);

    provider->setStatus(Resources::LoadStatus::Loaded);
    src.dirLights[0].flags = FlatDirLight::Enabled | FlatDirLight::AutoShadowFrustumSize;
    src.cameras[0].config.orthonormalizeTransform = true;
    const FlatCameraTmp& still = derive();
    EXPECT_EQ(still.worldMatrix, glm::mat4(1.0f));
    EXPECT_TRUE(still.config.orthonormalizeTransform) << "a current scene keeps its camera's flag";

    // Scenes of version 79 and older orthonormalize only while both fits are on.
    src.constants.exporterCoreVersion = 79;
    // The camera's own flag is true and yet the result is false, since the automatic position is
    // off. With both fits on, the flag below is false and the result true: at this version the
    // fits decide, not the flag.
    EXPECT_FALSE(derive().config.orthonormalizeTransform);
    src.dirLights[0].flags |= FlatDirLight::AutoLightSourcePosition;
    src.cameras[0].config.orthonormalizeTransform = false;
    EXPECT_TRUE(derive().config.orthonormalizeTransform);
}

}  // namespace

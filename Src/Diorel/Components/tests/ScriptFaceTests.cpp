/*
 * Evaluates script expressions against a small scene with a mesh visual, a camera and a sprite,
 * and compares the text each one gives; a script failure arrives as text that starts with "ERROR:
 * ". VisualScripts builds the scene for one visibility level and publishes functions through which
 * scripts reach the objects. The first test builds such a scene for each level and checks which
 * names exist. The other two each keep a single scene at the INTERNAL level, so what one
 * expression sets is still there for the next, and the order of their lines matters.
 */
#include <gtest/gtest.h>

#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/Visuals/RenderMeshVisual.h"
#include "Src/Diorel/Components/EffectVisuals/SpriteVisual.h"
#include "Src/Diorel/Components/tests/VisualTestSupport.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Scripting/Visibility.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Components;

namespace {
// The published functions capture this and read the members when a script calls them, so an
// instance must stay at its address while scripts run. visual(), camera() and sprite() give the
// same object on every call, which is why a value set in one expression can be read in another.
struct VisualScripts : Testing::ScriptSceneFixture {
    explicit VisualScripts(int32_t level) : ScriptSceneFixture(level) {
        object = scene->addSceneObject("o");
        visual = std::make_shared<RenderMeshVisual>();
        object->addComponent(visual);
        camera = std::make_shared<Camera>();
        object->addComponent(camera);
        sprite = std::make_shared<SpriteVisual>();
        scene->addSceneObject("s")->addComponent(sprite);
        publish("visual", [this] { return visual; });
        publish("camera", [this] { return camera; });
        publish("sprite", [this] { return sprite; });
        // Unlike the three above, this makes a new material on each call, so two calls in one
        // expression give two different materials.
        publish("material", [this] { return std::make_shared<Primitives::Material>(scene.get()); });
    }
    std::shared_ptr<SceneObject> object;
    std::shared_ptr<RenderMeshVisual> visual;
    std::shared_ptr<Camera> camera;
    std::shared_ptr<SpriteVisual> sprite;
};

// Which of the names exist on the object the expression gives, as "1"/"0" per name.
std::string presence(VisualScripts& s, const std::string& object, const std::vector<std::string>& names) {
    // One character per name, in the order of names. A member that holds null still counts as
    // present, since the test is against undefined. An evaluation that fails adds its error text
    // instead of a digit and so cannot match an expected string.
    std::string result;
    for (const auto& name : names)
        result += s.eval("(" + object + ")." + name + " !== undefined ? 1 : 0");
    return result;
}
}  // namespace

TEST(VisualScriptFace, MembersExistByTheLensLevel) {
    using namespace Infrastructure::VisibilityLevel;
    // The order fixes the meaning of the strings below: "0100" at PUBLIC says that of these four
    // only getRenderOrder exists, and "1100" at RESTRICTED adds renderOrder.
    const std::vector<std::string> visualMembers{"renderOrder", "getRenderOrder", "internalRenderOrder", "debugRender"};
    // For these, "100110" stands for mesh, blendShape and mainPass; RESTRICTED adds setRenderMesh,
    // and getRenderMesh and setBlendShapeWeight appear at INTERNAL.
    const std::vector<std::string> meshMembers{"mesh",       "setRenderMesh", "getRenderMesh",
                                               "blendShape", "mainPass",      "setBlendShapeWeight"};
    const std::vector<std::string> cameraMembers{"fov", "clearColorOption", "colorRenderTargets",
                                                 "trackingCameraScreenSpaceToWorldSpace"};
    // Each string has one digit per name in the matching list, so adding or moving a name means
    // changing that column in all three rows.
    struct Case {
        int32_t level;
        const char* visual;
        const char* mesh;
        const char* camera;
        const char* globals;
    };
    // globals: StretchMode.FillNCut, Camera.Type, Camera.CameraMaskChannel,
    // Camera.createColorRenderTarget, ClearColorOption, TextureStretchMode, RenderingSpace
    const Case cases[] = {
        {PUBLIC, "0100", "100110", "1000", "0100000"},
        {RESTRICTED, "1100", "110110", "1000", "1100010"},
        {INTERNAL, "1111", "111111", "1111", "1111111"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        // The level is given at construction, so each case needs a scene of its own. No material
        // has been set in it, so mainPass reads as null and does not throw during the presence
        // check.
        VisualScripts s(c.level);
        EXPECT_EQ(presence(s, "visual()", visualMembers), c.visual);
        EXPECT_EQ(presence(s, "visual()", meshMembers), c.mesh);
        EXPECT_EQ(presence(s, "camera()", cameraMembers), c.camera);
        // The typeof guards are needed because reading an undeclared global throws in a script,
        // while typeof on it gives 'undefined'; && then stops before the member is touched.
        std::string globals;
        for (const char* expression :
             {"typeof StretchMode !== 'undefined' && StretchMode.FillNCut === 5",
              "typeof Camera !== 'undefined' && Camera.Type.Orthographic === 1",
              "typeof Camera !== 'undefined' && Camera.CameraMaskChannel !== undefined",
              "typeof Camera !== 'undefined' && Camera.createColorRenderTarget !== undefined",
              "typeof ClearColorOption !== 'undefined'", "typeof TextureStretchMode !== 'undefined'",
              "typeof RenderingSpace !== 'undefined'"})
            globals += s.eval(expression) == "true" ? "1" : "0";
        EXPECT_EQ(globals, c.globals);
    }
}

TEST(VisualScriptFace, MaterialsMainPassAndLayoutThroughScripts) {
    VisualScripts s(Infrastructure::VisibilityLevel::INTERNAL);
    EXPECT_EQ(s.eval("visual().mainMaterial"), "null");
    EXPECT_EQ(s.eval("visual().mainPass"), "null");
    // Setting the main material twice replaces the first entry: the count is 1 although two
    // different materials were assigned.
    EXPECT_EQ(s.eval("(visual().mainMaterial = material(), visual().mainMaterial = material(), "
                     "visual().getMaterialsCount())"),
              "1");
    // With one material the valid index is 0, so both the count itself and a negative index are
    // refused.
    EXPECT_EQ(s.eval("visual().getMaterial(1)"), "ERROR: N\\A");
    EXPECT_EQ(s.eval("visual().getMaterial(-1)"), "ERROR: N\\A");
    // The fraction is cut off, so 1.9 asks for index 1. Had addMaterial(null) stored an entry,
    // that index would hold null and the answer would be false.
    EXPECT_EQ(s.eval("(visual().addMaterial(null), visual().addMaterial(material()), visual().getMaterial(1.9)) "
                     "!== null"),
              "true");
    EXPECT_EQ(s.eval("visual().getMaterial('x')"), "ERROR: Argument 0: Value is not a number");
    // The same getter gave null when there was no material. Now there is a main material without
    // passes, and it throws.
    EXPECT_EQ(s.eval("visual().mainPass"), "ERROR: N\\A");
    EXPECT_EQ(s.eval("visual().mainPass = null"), "ERROR: Can't set pass.");
    EXPECT_EQ(s.eval("visual().mainMaterial = null"), "ERROR: setMainMaterial: Can't set null material");
    // The number is narrowed to eight bits before the range check: 261 is 256 + 5 and is stored as
    // 5, while 6 is refused.
    EXPECT_EQ(s.eval("(visual().stretchMode = 261, visual().stretchMode)"), "5");
    EXPECT_EQ(s.eval("visual().stretchMode = 6"), "ERROR: Invalid StretchMode set");
    EXPECT_EQ(s.eval("visual().verticalAlignment = 3"), "ERROR: BaseMeshVisual::Alignment::Vertical: invalid value");
    EXPECT_EQ(s.eval("(visual().meshShadowMode = 7, visual().meshShadowMode)"), "7");
    // The getter hands out a copy, so changing c.x leaves the visual's colour at 1. A script has
    // to assign the whole colour back to change it.
    EXPECT_EQ(s.eval("(function(){ var c = visual().shadowColor; c.x = 0; return visual().shadowColor.x; })()"), "1");
    // The number of arguments must match exactly; a surplus one is an error and is not ignored.
    EXPECT_EQ(s.eval("visual().getRenderMesh(1)"), "ERROR: Wrong argument number count, expected 0, got 1");
    EXPECT_EQ(s.eval("visual().snap(null)"), "ERROR: Can't snap with null camera");
    EXPECT_EQ(s.eval("visual().getRenderMeshName()"), "ERROR: Can't snap without mesh");
    // A weight can be set by name with no mesh present and is remembered; a name that was never
    // set throws on reading.
    EXPECT_EQ(s.eval("(visual().setBlendShapeWeight('a', 0.5), visual().getBlendShapeWeight('a'))"), "0.5");
    EXPECT_EQ(s.eval("visual().getBlendShapeWeight('b')"), "ERROR: BlendShape can not be found");
    EXPECT_EQ(s.eval("visual().blendShapesEnabled"), "true");
    EXPECT_EQ(s.eval("(visual().renderingSpace = 3, visual().renderingSpace)"), "3");
    EXPECT_EQ(s.eval("(visual().renderOrder = 9, visual().getRenderOrder())"), "9");
    EXPECT_EQ(s.eval("(sprite().fillMode = 5, sprite().fillMode)"), "5");
    // Searches for a part of the message, so the text around it may vary.
    EXPECT_NE(s.eval("sprite().fillMode = 6").find("Such TextureStretchMode does not exist"), std::string::npos);
    EXPECT_EQ(s.eval("(sprite().flipX = true, sprite().flipX)"), "true");
    EXPECT_EQ(s.eval("sprite().getMeshSize().x"), "1");
}

TEST(CameraScriptFace, SettersRefuseThroughScriptsAndTargetsAreShared) {
    VisualScripts s(Infrastructure::VisibilityLevel::INTERNAL);
    EXPECT_EQ(s.eval("camera().fov = 0"), "ERROR: [Camera] FOV cannot be less than or equal to zero : 0.000000");
    // NaN is refused as zero is, with 0.000000 in the text, so the two expected strings are equal.
    EXPECT_EQ(s.eval("camera().fov = NaN"), "ERROR: [Camera] FOV cannot be less than or equal to zero : 0.000000");
    // rfind with position 0 matches only at the start, which makes this a prefix check and leaves
    // out the rest of the message. As a 32-bit float 3.1415927 is the value nearest to Pi and is
    // refused; 3.14159 below is just under it and passes.
    EXPECT_EQ(s.eval("camera().fov = 3.1415927").rfind("ERROR: [Camera] FOV cannot be greater or equal than Pi", 0),
              0u);
    EXPECT_EQ(s.eval("(camera().fov = 3.14159, camera().fov > 3.1)"), "true");
    EXPECT_EQ(s.eval("camera().devicePropertyUsage = -1"), "ERROR: Invalid device property provided");
    // devicePropertyUsage is not assigned here: turning isPhysical on changes it to 3. The next
    // line shows the same kind of link between enableClearColor and clearColorOption.
    EXPECT_EQ(s.eval("(camera().isPhysical = true, camera().devicePropertyUsage)"), "3");
    EXPECT_EQ(s.eval("(camera().enableClearColor = true, camera().clearColorOption)"), "4");
    // Narrowed to eight bits like stretchMode: 257 is 256 + 1 and is stored as 1.
    EXPECT_EQ(s.eval("(camera().type = 257, camera().type)"), "1");
    // The width is the size times the aspect, 10 * 2 = 20.
    EXPECT_EQ(s.eval("(camera().aspect = 2, camera().size = 10, camera().getOrthographicSize().x)"), "20");
    EXPECT_EQ(s.eval("camera().addRenderLayer(32)"), "ERROR: Invalid id provided");
    // getAllRenderLayers lists all 32 ids, 0 to 31, whichever of them the camera has: removing
    // layer 0 neither shortens the list nor takes 0 from its front.
    EXPECT_EQ(s.eval("(camera().removeRenderLayer(0), camera().getAllRenderLayers().length)"), "32");
    EXPECT_EQ(s.eval("camera().getAllRenderLayers()[0]"), "0");
    EXPECT_EQ(s.eval("camera().supportedColorRenderTargetCount = 3"), "ERROR: Property is read-only");
    // The value is converted before the write is refused, so a string fails with the conversion
    // error and not with the read-only one.
    EXPECT_EQ(s.eval("camera().supportedColorRenderTargetCount = 'x'"), "ERROR: Argument 0: Value is not a number");
    EXPECT_EQ(s.eval("camera().colorRenderTargets = []"),
              "ERROR: [Camera] setColorRenderTargets - color attachment count should be in range [1..4]");
    // The null element gets through the reading of the array, and the setter is what refuses it,
    // as its name in the text shows.
    EXPECT_EQ(s.eval("camera().colorRenderTargets = [Camera.createColorRenderTarget(), null]"),
              "ERROR: [Camera] setColorRenderTargets - color render target cannot be null");
    // The first target's colour is changed after the list was assigned, and the camera's
    // clearColor.x still reads 1. So the camera keeps the script's own target objects, not copies,
    // and its clear colour is that of target 0.
    EXPECT_EQ(s.eval("(function(){ var t = [0,1,2,3].map(function(){ return Camera.createColorRenderTarget(); });"
                     " camera().colorRenderTargets = t; t[0].clearColor = new vec4(1, 0, 0, 1);"
                     " return camera().clearColor.x + ',' + camera().colorRenderTargets.length; })()"),
              "1,4");
    EXPECT_EQ(s.eval("camera().worldSpaceToScreenSpace()"), "ERROR: Wrong argument number count, expected 1, got 0");
    EXPECT_EQ(s.eval("camera().worldSpaceToScreenSpace(new vec2(0, 0))"),
              "ERROR: Argument 0: Incorrect native object type");
    // A point straight ahead on the negative z axis projects to the middle of the screen, so y is
    // 0.5.
    EXPECT_EQ(s.eval("camera().worldSpaceToScreenSpace(new vec3(0, 0, -5)).y"), "0.5");
    // A NaN radius raises no error; the answer is simply false.
    EXPECT_EQ(s.eval("camera().isSphereVisible(new vec3(0, 0, 500), NaN)"), "false");
    EXPECT_EQ(s.eval("Camera.createDepthStencilRenderTarget().clearDepth"), "1");
    // Unlike an element of the colour list, the depth-stencil target may be set to null, which
    // removes it.
    EXPECT_EQ(s.eval("(camera().depthStencilRenderTarget = Camera.createDepthStencilRenderTarget(),"
                     " camera().depthStencilRenderTarget = null, camera().depthStencilRenderTarget)"),
              "null");
}

// The crop providers as a lens script reaches them: the scene's binding table leaves their
// classes to this package, which plugs them; a script makes each through the scene and
// reaches every member of its class.

#include <gtest/gtest.h>

#include <string>

#include "Src/Diorel/Core/PluggedTypes.h"
#include "Src/Diorel/Features/NN/Providers/CropTextureProvider.h"
#include "Src/Diorel/Features/NN/Providers/FaceCropTextureProvider.h"
#include "Src/Diorel/Features/NN/Providers/ObjectTrackingTextureProvider.h"
#include "Src/Diorel/Features/NN/Providers/RectCropTextureProvider.h"
#include "Src/Diorel/Primitives/tests/MaterialTestSupport.h"
#include "Src/Diorel/Scripting/Visibility.h"

using namespace BV::Diorel;
namespace Providers = Features::NN::Providers;

namespace {

// The lookup takes the class path as plain text and returns the function that fills in the script
// class. Comparing function addresses shows that each name leads to its own class's bindScript and
// not to another provider's. Renaming or moving a class therefore means changing its string as
// well.
TEST(CropProviderBindings, ThePackagePlugsEachClassOfTheTable) {
    EXPECT_EQ(pluggedScriptBinding("Features::NN::Providers::CropTextureProvider"),
              &Providers::CropTextureProvider::bindScript);
    EXPECT_EQ(pluggedScriptBinding("Features::NN::Providers::FaceCropTextureProvider"),
              &Providers::FaceCropTextureProvider::bindScript);
    EXPECT_EQ(pluggedScriptBinding("Features::NN::Providers::RectCropTextureProvider"),
              &Providers::RectCropTextureProvider::bindScript);
    EXPECT_EQ(pluggedScriptBinding("Features::NN::Providers::ObjectTrackingTextureProvider"),
              &Providers::ObjectTrackingTextureProvider::bindScript);
}

TEST(CropProviderBindings, AScriptReachesEveryMember) {
    Testing::ScriptScene lens(Infrastructure::VisibilityLevel::INTERNAL);
    // The body runs inside a function called on the spot, so it can use return and its variables
    // don't leak into the next body run on the same scene.
    const auto run = [&](const std::string& body) { return lens.eval("(function(){ " + body + " })()"); };

    // The members are set first and read back together as one joined string. The fractions are all
    // exact in binary, so they print without rounding digits. The landmarks may be null or an
    // array, as no tracking data has been supplied here.
    EXPECT_EQ(run("var c = scene.createResourceProvider('FaceCropTextureProvider');"
                  "var t = scene.createRenderTargetTexture(); c.inputTexture = t;"
                  "c.faceCenterMouthWeight = 0.5; c.alignmentType = MachineLearning.AlignmentType.CelebAHQ;"
                  "c.textureScale = new vec2(2, 3); c.faceIndex = 2; c.eyeIndex = 1;"
                  "c.horizontalMargin = 0.25; c.upMargin = 0.125; c.downMargin = 0.375;"
                  "var marks = c.getCroppedLandmarks();"
                  "return [c.isOfType('Provider.FaceCropTextureProvider'), c.inputTexture.isSame(t),"
                  " c.faceCenterMouthWeight, c.alignmentType === MachineLearning.AlignmentType.CelebAHQ,"
                  " c.textureScale.x + 'x' + c.textureScale.y, c.faceIndex, c.eyeIndex, c.horizontalMargin,"
                  " c.upMargin, c.downMargin, marks === null || marks.length >= 0].join();"),
              "true,true,0.5,true,2x3,2,1,0.25,0.125,0.375,true");
    // The setter checks the range, and its exception comes back from eval as text after "ERROR: ".
    EXPECT_EQ(run("scene.createResourceProvider('FaceCropTextureProvider').eyeIndex = 2;"),
              "ERROR: Eye index must be 0 or 1, got 2");

    // Rect.create takes left, right, bottom, top, whereas the C++ constructor takes left, bottom,
    // right, top. Here the top is the fourth number, 0.75.
    EXPECT_EQ(run("var c = scene.createResourceProvider('RectCropTextureProvider');"
                  "var t = scene.createRenderTargetTexture(); c.inputTexture = t;"
                  "c.cropRect = Rect.create(-0.5, 0.5, -0.25, 0.75); c.rotation = 0.5;"
                  "return [c.isOfType('Provider.RectCropTextureProvider'), c.inputTexture.isSame(t),"
                  " c.cropRect.left, c.cropRect.top, c.rotation].join();"),
              "true,true,-0.5,0.75,0.5");

    // join writes null as an empty string, so the two commas at the end of the result stand for a
    // model that starts out null and accepts null again.
    EXPECT_EQ(run("var c = scene.createResourceProvider('ObjectTrackingTextureProvider');"
                  "c.objectIndex = 3; c.objectLabel = 'hand'; var before = c.model; c.model = null;"
                  "return [c.isOfType('Provider.ObjectTrackingTextureProvider'), c.objectIndex, c.objectLabel,"
                  " before, c.model].join();"),
              "true,3,hand,,");
}

// A public lens sees the public members only.
TEST(CropProviderBindings, InternalMembersStayHiddenFromPublicLenses) {
    Testing::ScriptScene open(Infrastructure::VisibilityLevel::PUBLIC);
    auto crop = std::make_shared<Providers::FaceCropTextureProvider>(open.scene.get());
    open.publish("crop", [crop] { return crop; });
    // The in operator asks whether a member exists without reading it, so no getter runs. The
    // published name is a function, hence crop().
    EXPECT_EQ(open.eval("['faceIndex', 'eyeIndex', 'getCroppedLandmarks', 'inputTexture']"
                        ".map(function(m) { return m in crop(); }).join()"),
              "true,false,false,true");
}

}  // namespace

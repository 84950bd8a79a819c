// The placeholder textures that providers hand out before they have a picture of their own:
// taken from their lens's shared resources, whichever set is current on the thread.

#include <gtest/gtest.h>

#include <memory>

#include "Src/Common/Utils.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Resources/AvatoonTextureProvider.h"
#include "Src/Diorel/Resources/FaceTextureProvider.h"
#include "Src/Diorel/Resources/FacelessTextureProvider.h"
#include "Src/Diorel/Resources/tests/TextureTestSupport.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "testing/facemodel/FaceCoreResources.h"

namespace {

using namespace BV::Diorel;
using BV::Graphics::INativeTexture;
using Infrastructure::PredefinedTexture;
using Infrastructure::SharedResources;

TEST(LensPlaceholders, ComeFromTheLensResourcesWhicheverSetIsCurrent) {
    // The faceless texture's face model is read from the core folder this program installs.
    static const bool written = (BV::Testing::writeFaceCoreResources(BV::Utils::getCoreResourcesPath()), true);
    (void)written;
    Testing::MemoryBackend current;
    SharedResources lensResources(std::make_shared<Testing::MemoryResolver>());
    auto lens = Testing::makeLens();
    lens->sharedResources = &lensResources;
    Scene scene(lens);
    // A scene whose lens has no resources of its own takes the current ones.
    auto bareLens = Testing::makeLens();
    bareLens->sharedResources = nullptr;
    Scene bare(bareLens);

    const auto predefined = [](SharedResources& set, PredefinedTexture which) {
        return set.getPredefinedNativeTexture(which).get();
    };
    Resources::FaceTextureProvider face(&scene, false), bareFace(&bare, false);
    auto faceless = std::make_shared<Resources::FacelessTextureProvider>(&scene);
    auto sticker = std::make_shared<Resources::AvatoonTextureProvider>(&scene);
    const struct {
        const char* what;
        INativeTexture* handedOut;
        INativeTexture* expected;
    } rows[] = {
        {"face texture", face.acquireInternal(), predefined(lensResources, PredefinedTexture::Blank)},
        {"face texture of a lens without resources", bareFace.acquireInternal(),
         predefined(current.resources, PredefinedTexture::Blank)},
        {"faceless texture before its first load", faceless->acquireInternal(),
         predefined(lensResources, PredefinedTexture::Blank)},
        {"waiting sticker", sticker->acquireInternal(), predefined(lensResources, PredefinedTexture::TransparentWhite)},
    };
    for (const auto& row : rows) {
        EXPECT_NE(row.expected, nullptr) << row.what;
        EXPECT_EQ(row.handedOut, row.expected) << row.what;
    }
    EXPECT_NE(predefined(lensResources, PredefinedTexture::Blank),
              predefined(current.resources, PredefinedTexture::Blank));
}

}  // namespace

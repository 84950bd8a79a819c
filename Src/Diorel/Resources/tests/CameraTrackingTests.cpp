// The camera texture provider's part in the scene's tracking request.

#include <gtest/gtest.h>

#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Primitives/tests/MaterialTestSupport.h"
#include "Src/Diorel/Resources/CameraTextureProvider.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/Time.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"

using namespace BV::Diorel;
using BV::Diorel::Resources::CameraTextureProvider;

TEST(CameraTextureProvider, AsksTheTrackersForTheCameraTextureOnlyWhileDrawn) {
    auto lens = Testing::makeLens();
    // Gives both sides of the request as one pair: the scene's requirement bits and the camera
    // texture flag that the tracking system sets in fresh parameters.
    auto request = [](Scene& scene) {
        BV::TrackingParameters parameters;
        scene.getSystem<Infrastructure::TrackingSystem>()->updateTrackingParameters(parameters);
        return std::pair{scene.getTrackingRequirements(), parameters.isCameraTextureRequired()};
    };
    // Steps update and render time three frames on without acquiring, so that an earlier acquire
    // no longer counts as drawn.
    auto lapse = [](Scene& scene) {
        for (int i = 0; i < 3; ++i) {
            scene.getTime()->nextUpdateFrame();
            scene.getTime()->nextRenderFrame();
        }
    };
    struct Case {
        int32_t coreVersion;
        bool tracking;
        bool registered;
    };
    // Versions 127 and 128 lie on either side of the change: with tracking on, 128 asks and 127
    // does not. The third case has a later version but tracking off, and must ask for nothing
    // either.
    for (const Case& c : {Case{128, true, true}, Case{127, true, false}, Case{134, false, false}}) {
        Scene scene(lens);
        scene.setExporterCoreVersion(c.coreVersion);
        CameraTextureProvider provider(&scene, c.tracking);
        lapse(scene);
        EXPECT_EQ(request(scene), std::pair(0u, false)) << "never acquired: nothing asked";
        (void)provider.acquire();
        const auto drawn =
            c.registered ? std::pair(CameraTextureProvider::TRACKING_REQUIREMENT, true) : std::pair(0u, false);
        EXPECT_EQ(request(scene), drawn) << c.coreVersion << " " << c.tracking;
        lapse(scene);
        EXPECT_EQ(request(scene), std::pair(0u, false)) << "no longer drawn";
    }
    Scene scene(lens);
    scene.setExporterCoreVersion(128);
    {
        // The provider is acquired and then destroyed at the end of this block. No frames pass
        // before the request, so the empty answer can come only from its destruction, not from the
        // lapse tested above.
        CameraTextureProvider gone(&scene, true);
        (void)gone.acquire();
    }
    EXPECT_EQ(request(scene), std::pair(0u, false)) << "a destroyed provider leaves the registry";
}

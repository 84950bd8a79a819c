// The scene's segmentation system over a fake segmentation service: one shared handle
// per model, registration on first use and unregistering on the last release, the
// tracking requirement and the frame hand-over.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Src/Diorel/Infrastructure/ISegmentationService.h"
#include "Src/Diorel/Infrastructure/SegmentationSystem.h"
#include "Src/Diorel/Primitives/ModelAssets.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "Src/Diorel/Core/Serialization/FileLocation.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "testing/base/TempFolder.h"

using namespace BV::Diorel;
using BV::Diorel::Infrastructure::SegmentationSystem;

namespace {

// Records each register and unregister call as text in a log and counts the frames, so the tests
// can check both the calls and their order.
class FakeService final : public Infrastructure::ISegmentationService {
public:
    Infrastructure::ISegmentationMasks* registerSystem(const std::string& name, const std::string& path) override {
        (void)name;
        if (refuses)
            throw std::runtime_error("the segmentation service refused the model");
        // Only the part after the last slash is logged: a path ending in "/models/people.json"
        // gives "register people.json", whatever the temporary folder is called.
        log->push_back("register " + path.substr(path.rfind('/') + 1));
        // The address of slot stands in for a masks object. It is non-null, which is all the tests
        // need, but it must not be dereferenced as masks.
        return reinterpret_cast<Infrastructure::ISegmentationMasks*>(&slot);
    }
    void unregisterSystem(const std::string&) override { log->push_back("unregister"); }
    // The 0.5 is a marker value that a test looks for to see that the request got through to the
    // service.
    void updateTrackingParameters(BV::TrackingParameters& parameters) const override {
        parameters.cropRect.width = 0.5f;
    }
    void updateContext(const Infrastructure::ITrackingFrame*) override { ++frames; }

    // Shared rather than a plain member, so a test can hold the log and read it after the service
    // is destroyed.
    std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
    int frames = 0;
    int slot = 0;
    bool refuses = false;
};

// Builds a scene whose segmentation system uses the fake service, or has no service when
// withService is false.
struct SegmentationScene {
    explicit SegmentationScene(bool withService = true) {
        folder.write("models/people.json", "{}");
        // The maker has to be registered before makeScene, as the scene's system gets its service
        // from it. It captures this, so it is cleared right after the scene is made and cannot be
        // called once this object is gone.
        if (withService)
            Infrastructure::registerSegmentationServiceMaker([this] { return service; });
        scene = Testing::makeScene();
        Infrastructure::registerSegmentationServiceMaker({});
    }
    // Throws rather than returning null, so callers can use the reference without a check.
    SegmentationSystem& system() {
        for (const auto& system : scene->getSystems())
            if (auto* found = dynamic_cast<SegmentationSystem*>(system.get()))
                return *found;
        throw std::runtime_error("the scene has no segmentation system");
    }
    std::shared_ptr<Primitives::SegmentationModel> model(const std::string& name) {
        auto provider = std::make_shared<Resources::BinFileProvider>(
            scene.get(), BV::IO::FileInfo(name, folder.path() + "/", Serialization::FileLocation::LENS_RELATIVE));
        return std::make_shared<Primitives::SegmentationModel>(scene.get(), BV::uid(), provider);
    }

    // Members are destroyed in reverse order: the scene goes first, while the service and the
    // folder with the model file still exist.
    QuorTesting::TempFolder folder;
    std::shared_ptr<FakeService> service = std::make_shared<FakeService>();
    std::unique_ptr<Scene> scene;
};

}  // namespace

TEST(SegmentationSystem, OneSharedHandlePerModelUntilTheLastRelease) {
    SegmentationScene s;
    SegmentationSystem& system = s.system();
    EXPECT_EQ(system.getTrackingRequirement(), 0u);
    auto people = s.model("models/people.json");
    auto first = system.getSegmentationMaskProvider(people.get());
    auto second = system.getSegmentationMaskProvider(people.get());
    ASSERT_NE(first, nullptr);
    // Neither pointer ordering before the other means they share one control block. Comparing
    // addresses would prove nothing here, since the fake returns the same address for every
    // registration.
    EXPECT_FALSE(first.owner_before(second) || second.owner_before(first)) << "one ownership group";
    EXPECT_EQ(*s.service->log, std::vector<std::string>{"register people.json"});
    // The requirement is a bit mask: 0 before any model was asked for, 0x20000 (bit 17)
    // afterwards.
    EXPECT_EQ(system.getTrackingRequirement(), 0x20000u);

    first.reset();
    // The second handle still holds the registration, so the log has its single "register" line
    // and no "unregister" yet.
    EXPECT_EQ(s.service->log->size(), 1u);
    second.reset();
    EXPECT_EQ(s.service->log->back(), "unregister");
    EXPECT_EQ(system.getTrackingRequirement(), 0x20000u) << "the expired entry stays";
    // The entry left behind has expired, so asking again must register the model anew instead of
    // returning a dead handle.
    auto again = system.getSegmentationMaskProvider(people.get());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(s.service->log->back(), "register people.json");

    // A handle that outlives the scene (and its service) unregisters nothing.
    const auto log = s.service->log;
    // The order matters: the test's own reference goes first, so that destroying the scene
    // releases the service, and only then is the handle dropped.
    s.service.reset();
    s.scene.reset();
    again.reset();
    EXPECT_EQ(log->back(), "register people.json");
}

TEST(SegmentationSystem, ModelsWithoutFilesOrServiceGetNoMask) {
    SegmentationScene s;
    // This model is made without a file provider, so there is no path to register and the log
    // stays empty.
    auto missing = std::make_shared<Primitives::SegmentationModel>(s.scene.get(), BV::uid());
    EXPECT_EQ(s.system().getSegmentationMaskProvider(missing.get()), nullptr);
    EXPECT_EQ(s.system().getSegmentationMaskProvider(nullptr), nullptr);
    EXPECT_TRUE(s.service->log->empty());

    SegmentationScene bare(false);
    EXPECT_EQ(bare.system().getService(), nullptr);
    EXPECT_EQ(bare.system().getSegmentationMaskProvider(bare.model("models/people.json").get()), nullptr);
    // The update is counted even though there is no service to pass the frame to.
    bare.system().onTrackingDataUpdated(nullptr);
    EXPECT_EQ(bare.system().getUpdateCount(), 1);
}

TEST(SegmentationSystem, FramesAndRequestsReachTheService) {
    SegmentationScene s;
    for (int i = 0; i < 3; ++i)
        s.system().onTrackingDataUpdated(nullptr);
    EXPECT_EQ(s.system().getUpdateCount(), 3);
    EXPECT_EQ(s.service->frames, 3) << "with no model asked for too";
    BV::TrackingParameters parameters;
    s.system().updateTrackingParameters(parameters);
    EXPECT_FLOAT_EQ(parameters.cropRect.width, 0.5f);
}

TEST(SegmentationSystem, AModelTheServiceRefusedLeavesNoEntryBehind) {
    SegmentationScene s;
    SegmentationSystem& system = s.system();
    auto people = s.model("models/people.json");
    // The fake throws before it logs or returns a handle; the requirement staying 0 shows that no
    // half-made entry is kept, and the same model can be registered once the service accepts it.
    s.service->refuses = true;
    EXPECT_THROW(system.getSegmentationMaskProvider(people.get()), std::runtime_error);
    EXPECT_EQ(system.getTrackingRequirement(), 0u) << "nothing was registered";
    s.service->refuses = false;
    EXPECT_NE(system.getSegmentationMaskProvider(people.get()), nullptr);
    EXPECT_NE(system.getTrackingRequirement(), 0u);
}

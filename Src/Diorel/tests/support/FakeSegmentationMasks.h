/*
 * Lets a test play the segmentation service: the service hands its one masks object to each system
 * that registers, so the test and the system work on the same labels, images and parameters. A
 * mask is ready once its label is registered and the test has put an image for it in the map.
 * SegmentationScene installs the service just long enough to build a scene, then finds the scene's
 * segmentation system and drives it with tracking updates that carry no data.
 */
#pragma once
// A segmentation context for scene tests: one model's masks set by the test, a log of
// registrations, and a scene made while the fake is the installed service.

#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "Src/Diorel/Infrastructure/ISegmentationMasks.h"
#include "Src/Diorel/Infrastructure/ISegmentationService.h"
#include "Src/Diorel/Infrastructure/SegmentationSystem.h"
#include "Src/Diorel/Primitives/ModelAssets.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "Src/Diorel/Core/Serialization/FileLocation.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "testing/base/TempFolder.h"

namespace BV::Diorel::Testing {

class FakeSegmentationMasks final : public Infrastructure::ISegmentationMasks {
public:
    void registerMask(const std::string& label) override {
        log.push_back("register " + label);
        registered.insert(label);
        // Registering a label again resets its parameters to the defaults, while the log gains
        // another line.
        parameters.maskParameters[label] = MaskParams{};
    }
    void unregisterMask(const std::string& label) override {
        log.push_back("unregister " + label);
        registered.erase(label);
        parameters.maskParameters.erase(label);
    }
    const std::set<std::string>& getSupportedMaskLabels() const override { return labels; }
    bool isMaskReady(const std::string& label) const override {
        return registered.contains(label) && images.contains(label);
    }
    std::shared_ptr<ImageObjC> getMaskImage(const std::string& label) const override {
        const auto found = images.find(label);
        // The image must be both set by the test and registered, the same condition as in
        // isMaskReady, so an image set early stays hidden until registerMask.
        return registered.contains(label) && found != images.end() ? found->second : nullptr;
    }
    float getMaskPercentage(const std::string& label) const override { return label == "sky" ? 0.25f : 0.0f; }
    bool isPointInMask(const std::string& label, const glm::vec3& point) const override {
        return label == "sky" && point.y < 0.5f;
    }
    glm::vec2 getCentroid(const std::string& label) const override {
        return label == "sky" ? glm::vec2(0.5f, 0.25f) : glm::vec2(-1.0f);
    }
    SystemParameters& systemParameters() override { return parameters; }

    std::set<std::string> labels{"hair", "person", "sky"};
    std::set<std::string> registered;
    std::map<std::string, std::shared_ptr<ImageObjC>> images;
    std::vector<std::string> log;
    SystemParameters parameters;
};

class FakeSegmentationService final : public Infrastructure::ISegmentationService {
public:
    Infrastructure::ISegmentationMasks* registerSystem(const std::string&, const std::string& path) override {
        ++systems;
        paths.push_back(path);
        // The pointer is to a member, so it holds only while the service lives, and systems
        // registered together share one state.
        return &masks;
    }
    // Leaves masks and paths as they are, so a test can still read the log afterwards.
    void unregisterSystem(const std::string&) override { --systems; }
    void updateTrackingParameters(TrackingParameters&) const override {}
    void updateContext(const Infrastructure::ITrackingFrame*) override {}

    FakeSegmentationMasks masks;
    int systems = 0;
    std::vector<std::string> paths;  // of every registration
};

// A scene whose segmentation system runs on the fake, and segmentation models of files
// in a temporary folder.
struct SegmentationScene {
    SegmentationScene() {
        folder.write("models/people.json", "{}");
        Infrastructure::registerSegmentationServiceMaker([this] { return service; });
        scene = makeScene();
        // The maker holds this, so it is replaced before the constructor ends and a later scene
        // cannot call it through a dead object.
        Infrastructure::registerSegmentationServiceMaker({});
    }
    Infrastructure::SegmentationSystem& system() {
        for (const auto& system : scene->getSystems())
            if (auto* found = dynamic_cast<Infrastructure::SegmentationSystem*>(system.get()))
                return *found;
        throw std::runtime_error("the scene has no segmentation system");
    }
    std::shared_ptr<Primitives::SegmentationModel> model(const std::string& name = "models/people.json") {
        // Each call makes a new provider and a model with a new uid; the constructor writes a file
        // for the default name only.
        auto provider = std::make_shared<Resources::BinFileProvider>(
            scene.get(), BV::IO::FileInfo(name, folder.path() + "/", Serialization::FileLocation::LENS_RELATIVE));
        return std::make_shared<Primitives::SegmentationModel>(scene.get(), BV::uid(), provider);
    }
    // One tracking update: the segmentation system counts it and the providers follow.
    void trackingUpdate() { system().onTrackingDataUpdated(nullptr); }
    FakeSegmentationMasks& masks() { return service->masks; }

    QuorTesting::TempFolder folder;
    std::shared_ptr<FakeSegmentationService> service = std::make_shared<FakeSegmentationService>();
    // Declared last so that it is destroyed first, while the service and the folder its systems
    // use still exist.
    std::unique_ptr<Scene> scene;
};

}  // namespace BV::Diorel::Testing

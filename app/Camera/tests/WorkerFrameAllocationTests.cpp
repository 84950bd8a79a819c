// The worker's whole frame at its steady state, for every kind of lens the catalogue
// offers: the processing, the output's copy, the GL driver finishing it and the events
// after it make no allocation of the program's own, but for the frame's new tracking data
// record with what its trackers write into it, the same every frame, and the launch of a
// background prediction (its packaged task's blocks, the same few at every launch, at most
// one launch a frame). The parts of the frame have their own such tests; this one catches
// an allocation that comes back between them (a request built afresh every frame, a map a
// prediction returns).
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <epoxy/gl.h>
#include <QCoreApplication>
#include <QImage>
#include <gtest/gtest.h>

#include "CommunicationServiceClient/IVirtualCamService.h"
#include "Src/Common/FileUtils.h"
#include "Src/Common/Utils.h"
#include "Src/Effects/Scene/LensArchiveWriter.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/PipelineLoader.h"
#include "Src/Tracking/TrackingData.h"
#include "app/Camera/CoreServiceWorker.h"
#include "testing/allocation/AllocationCounter.h"
#include "testing/base/TempFolder.h"
#include "testing/gl/GLTestContext.h"
#include "testing/qt/QtApplication.h"

namespace {

namespace Lenses = BV::Diorel::Infrastructure;

constexpr int WIDTH = 1280;
constexpr int HEIGHT = 720;
constexpr const char* FACE_PICTURE = "/usr/share/doc/opencv-doc/examples/data/messi5.jpg";
// A lens's first frames build its resources and fill the frame road's pools, and a face
// lens's networks meet their sizes once the face is found: the frames before the
// counted ones run until this many in a row allocated nothing, or until the most.
constexpr int QUIET_FRAMES_IN_A_ROW = 10;
constexpr int MOST_WARM_FRAMES = 600;
constexpr int COUNTED_FRAMES = 31;

// Takes every frame and drops it, as a relay that keeps up would.
struct DroppingOutput : VCam::IVirtualCamService {
    bool install() override { return true; }
    bool isInstalled() override { return true; }
    bool start(SessionCallback callback) override {
        callback(true, "test");
        return true;
    }
    bool setFormat(const VCam::VirtualCamFormat&) override { return false; }
    bool getFormat(VCam::VirtualCamFormat&) override { return false; }
    bool writeFrame(std::shared_ptr<uint8_t> data, unsigned long size) override {
        last = data.get()[size - 1];
        return true;
    }
    volatile std::uint8_t last = 0;
};

enum class Kind { PassThrough, CheckerMask, FaceMesh, SoftSkin, GreenScreen };

// A segmentation launch's own blocks: its packaged task's shared state and result slot,
// the task's shared holder and the queue's item.
constexpr std::uint64_t SEGMENTATION_LAUNCH_ALLOCATIONS = 4;
// The segmentation record's entries, made anew each frame: the mask table's and the
// availability's nodes with their copies of the long system key, and the label's node.
constexpr std::uint64_t SEGMENTATION_RECORD_ALLOCATIONS = 5;
// The face tracker's results written into a new record's empty lists (the faces with
// their trigger names), counted for each face lens.
constexpr std::uint64_t FACE_RECORD_ALLOCATIONS = 17;
constexpr std::uint64_t FACE_MESH_RECORD_ALLOCATIONS = 19;

struct Case {
    const char* name;
    Kind kind;
    // What a frame that launches a prediction allocates for it.
    std::uint64_t launchAllocations = 0;
    // What the trackers write into every frame's new tracking data record.
    std::uint64_t recordAllocations = 0;
    friend void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }
};

// The green screen takes the models folder's person segmentation as its own model;
// empty without it.
std::map<std::string, std::string> segmentationModel() {
    const std::string models = BV::Utils::getModelsPath() + "engine/";
    std::map<std::string, std::string> files;
    for (const auto& [source, name] : {std::pair<const char*, const char*>{"selfie-segmentation.json", "config.json"},
                                       {"selfie.dnn", "selfie.dnn"},
                                       {"selfie-labels.json", "selfie-labels.json"}}) {
        if (!std::filesystem::exists(models + source))
            return {};
        const std::vector<std::uint8_t> bytes = BV::FileUtils::readFileToVector(models + source);
        files[name].assign(bytes.begin(), bytes.end());
    }
    return files;
}

Lenses::SceneLensDescription describe(Kind kind) {
    Lenses::SceneLensDescription description;
    description.hasRenderOutput = true;
    switch (kind) {
        case Kind::PassThrough: break;
        case Kind::CheckerMask: {
            Lenses::SceneLensFaceMask mask;
            mask.dark = glm::vec4(0.9f, 0.1f, 0.5f, 1.0f);
            mask.light = glm::vec4(1.0f, 0.85f, 0.1f, 1.0f);
            description.faceMask = mask;
            break;
        }
        case Kind::FaceMesh: description.faceMesh = Lenses::SceneLensFaceMesh{glm::vec4(0.0f, 0.9f, 1.0f, 1.0f)}; break;
        case Kind::SoftSkin: {
            Lenses::SceneLensRetouch retouch;
            retouch.flags = 2;
            retouch.skinMask = true;
            description.retouch = retouch;
            break;
        }
        case Kind::GreenScreen: {
            Lenses::SceneLensGreenScreen screen;
            screen.modelFiles = segmentationModel();
            screen.networkBesideFrames = true;
            description.greenScreen = screen;
            break;
        }
    }
    return description;
}

class WorkerFrameAllocations : public ::testing::TestWithParam<Case> {};

TEST_P(WorkerFrameAllocations, ASteadyFrameAllocatesOnlyItsNewTrackingRecord) {
    BV_REQUIRE_GL();
    const Kind kind = GetParam().kind;
    const QImage face(FACE_PICTURE);
    if (kind != Kind::PassThrough && face.isNull())
        GTEST_SKIP() << "opencv-doc's messi5.jpg is not installed";
    if (kind == Kind::GreenScreen && segmentationModel().empty())
        GTEST_SKIP() << "no converted person segmentation in the models folder (tools/convert-models.sh)";
    BV::Testing::GLTestContext::useRepositoryCoreResources();
    QuorTesting::qtApplication();
    QuorTesting::TempFolder folder;
    const std::string lens = folder.file("lens.lns");
    {
        // The writer makes a lens context, whose shared resources need a current context.
        BV::Testing::GLTestContext context;
        context.makeCurrent();
        Lenses::writeSceneLensArchive(describe(kind), folder.file("lens"), lens);
    }
    // Each tracked frame fills a new record. Counted before the worker starts, whose face
    // tracker loads its pipeline on other threads, and the fewest of a few counts, as other
    // threads' allocations count too.
    BV::Tracking::Face::PipelineLoader::waitForPreparations();
    std::uint64_t newRecord = UINT64_MAX;
    for (int i = 0; i < 5; ++i) {
        const QuorTesting::AllocationCounter counter;
        const auto record = std::make_shared<BV::TrackingData>();
        newRecord = std::min(newRecord, counter.ownAllocations());
    }
    auto output = std::make_shared<DroppingOutput>();
    VCam::CoreServiceWorker worker{nullptr, output};
    worker.init();
    worker.setLens("lens", QString::fromStdString(lens));
    QImage frame(WIDTH, HEIGHT, QImage::Format_RGBA8888);
    frame.fill(QColor(90, 140, 200));
    if (kind != Kind::PassThrough)
        frame = face.scaled(WIDTH, HEIGHT, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .convertToFormat(QImage::Format_RGBA8888);
    int index = 0;
    const auto ownAllocationsOfAFrame = [&] {
        const QuorTesting::AllocationCounter counter;
        worker.processFrame(frame, index++ / 30.0);
        glFinish();
        // As the application's thread does between ticks: released preview copies go back.
        QCoreApplication::processEvents();
        return counter.ownAllocations();
    };
    const std::uint64_t launch = GetParam().launchAllocations;
    const std::uint64_t records = newRecord + GetParam().recordAllocations;
    const auto quietCount = [launch, records](std::uint64_t count) {
        return count == records || count == records + launch;
    };
    // The face tracker made at the start loads its pipeline and, a while later, makes its
    // landmark stages on the background pool, whatever the lens: that one-time work is over
    // before the frames are counted, and so is any a lens's first frames set out.
    const auto warmUp = [&] {
        BV::Tracking::Face::PipelineLoader::waitForPreparations();
        for (int quiet = 0; quiet < QUIET_FRAMES_IN_A_ROW && index < MOST_WARM_FRAMES;)
            quiet = quietCount(ownAllocationsOfAFrame()) ? quiet + 1 : 0;
    };
    warmUp();
    warmUp();
    std::vector<std::uint64_t> counts;
    for (int i = 0; i < COUNTED_FRAMES; ++i)
        counts.push_back(ownAllocationsOfAFrame());
    std::vector<std::uint64_t> sorted = counts;
    std::nth_element(sorted.begin(), sorted.begin() + COUNTED_FRAMES / 2, sorted.end());
    std::string all;
    for (const std::uint64_t count : counts)
        all += std::to_string(count) + " ";
    EXPECT_PRED1(quietCount, sorted[COUNTED_FRAMES / 2])
        << "the median frame's own allocations (the records' are " << records << ", a launch's " << launch
        << "), after " << index - COUNTED_FRAMES << " frames; each frame's: " << all << "\nthe latest came from:\n"
        << QuorTesting::recentOwnAllocationSites();
}

INSTANTIATE_TEST_SUITE_P(EveryLensKind, WorkerFrameAllocations,
                         ::testing::Values(Case{"PassThrough", Kind::PassThrough},
                                           Case{"CheckerMask", Kind::CheckerMask, 0, FACE_RECORD_ALLOCATIONS},
                                           Case{"FaceMesh", Kind::FaceMesh, 0, FACE_MESH_RECORD_ALLOCATIONS},
                                           Case{"SoftSkin", Kind::SoftSkin, 0, FACE_RECORD_ALLOCATIONS},
                                           Case{"GreenScreen", Kind::GreenScreen, SEGMENTATION_LAUNCH_ALLOCATIONS,
                                                SEGMENTATION_RECORD_ALLOCATIONS}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace

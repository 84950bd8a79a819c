// A face lens through the worker: the face tracker's search for a face runs beside the frame, on
// another thread than the one that processes the frames (in the frame it held each faceless
// frame for the whole search), and still finds a real face (opencv-doc's messi5.jpg).
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "Src/Effects/Scene/LensArchiveWriter.h"
#include "app/Camera/CoreServiceWorker.h"
#include "platform/coreimage/FaceDetector.h"
#include "testing/base/TempFolder.h"
#include "testing/gl/GLTestContext.h"
#include "testing/qt/QtApplication.h"

namespace {

namespace CI = Platform::CoreImage;

struct Searches {
    std::mutex mutex;
    std::vector<std::thread::id> threads;
    std::size_t faces = 0;
    std::size_t count() {
        std::lock_guard lock(mutex);
        return threads.size();
    }
};

// The platform's detector, noting the thread of each search and the faces it finds.
class NotingDetector : public CI::IFaceDetector {
public:
    NotingDetector(std::shared_ptr<CI::IFaceDetector> detector, std::shared_ptr<Searches> searches)
        : detector_(std::move(detector)), searches_(std::move(searches)) {}
    std::vector<CI::Rect> featuresInImage(const CI::ImageView& image, const CI::DetectionOptions& options) override {
        std::vector<CI::Rect> faces = detector_->featuresInImage(image, options);
        std::lock_guard lock(searches_->mutex);
        searches_->threads.push_back(std::this_thread::get_id());
        searches_->faces += faces.size();
        return faces;
    }
    std::string searchName() const override { return detector_->searchName(); }

private:
    std::shared_ptr<CI::IFaceDetector> detector_;
    std::shared_ptr<Searches> searches_;
};

class FaceSearchBesideTheFrame : public ::testing::Test {
protected:
    void SetUp() override {
        BV_REQUIRE_GL();
        BV::Testing::GLTestContext::useRepositoryCoreResources();
        QuorTesting::qtApplication();
        // Before the worker: its engine makes its face detectors at once.
        CI::registerFaceDetectorFactory(
            [searches = searches](CI::Accuracy accuracy) -> std::shared_ptr<CI::IFaceDetector> {
                std::shared_ptr<CI::IFaceDetector> detector = CI::createPlatformFaceDetector(accuracy);
                if (!detector)
                    return nullptr;
                return std::make_shared<NotingDetector>(std::move(detector), searches);
            });
        worker = std::make_unique<VCam::CoreServiceWorker>(nullptr);
        worker->init();
    }
    void TearDown() override {
        worker.reset();
        CI::registerFaceDetectorFactory(nullptr);
    }

    std::shared_ptr<Searches> searches = std::make_shared<Searches>();
    std::unique_ptr<VCam::CoreServiceWorker> worker;
};

TEST_F(FaceSearchBesideTheFrame, AFaceLensSearchesOnAnotherThreadAndFindsTheFace) {
    const QImage picture(QStringLiteral("/usr/share/doc/opencv-doc/examples/data/messi5.jpg"));
    if (picture.isNull())
        GTEST_SKIP() << "opencv-doc's messi5.jpg is not installed";
    QuorTesting::TempFolder folder;
    const std::string lens = folder.file("head.lns");
    BV::Diorel::Infrastructure::SceneLensDescription description;
    description.head = BV::Diorel::Infrastructure::SceneLensHead{};
    BV::Diorel::Infrastructure::writeSceneLensArchive(description, folder.file("head"), lens);
    worker->setLens("head", QString::fromStdString(lens));
    // Fitted on the camera's grey 1280x720 frame.
    QImage frame(1280, 720, QImage::Format_RGBA8888);
    frame.fill(QColor(128, 128, 128));
    {
        const QImage fitted = picture.scaled(1280, 720, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPainter painter(&frame);
        painter.drawImage((1280 - fitted.width()) / 2, (720 - fitted.height()) / 2, fitted);
    }
    // The detectors are made on the engine's worker pool; searches start once they are ready.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);  // hang guard
    const auto found = [&] {
        std::lock_guard lock(searches->mutex);
        return searches->faces > 0;
    };
    for (int i = 0; !found() && std::chrono::steady_clock::now() < giveUp; ++i) {
        worker->processFrame(frame, i / 30.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(searches->count(), 1u) << "the face lens never searched";
    EXPECT_TRUE(found()) << "no search found the face";
    std::lock_guard lock(searches->mutex);
    for (const std::thread::id thread : searches->threads)
        EXPECT_NE(thread, std::this_thread::get_id()) << "a search ran in the frame";
}

}  // namespace

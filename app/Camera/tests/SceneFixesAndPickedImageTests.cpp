// What the worker does to the lenses it loads and with the pictures the user
// picks: colour look-up post effects switched off while colour correction is
// disabled, and the picked picture handed to the lens with the face the face tracker
// finds on it (rows counted from the bottom), or dropped when the lens filters for faces.
#include <gtest/gtest.h>

// The scene framework's headers first: they use names Qt defines as macros.
#include "app/Camera/tests/NullVirtualCam.h"
#include "Src/Common/ClientInterfaceData.h"
#include "Src/CoreManager/CoreManager.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/EffectVisuals/PostEffectVisual.h"
#include "Src/Diorel/Infrastructure/ClientInterfaceSystem.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Effects/ComplexEffect.h"
#include "Src/Effects/EffectsManager.h"
#include "Src/Effects/Scene/LensArchiveWriter.h"

#include <QFile>
#include <QImage>
#include <QPainter>

#include <filesystem>

#include "CommunicationServiceClient/IVirtualCamService.h"
#include "app/Camera/CoreServiceWorker.h"
#include "platform/coreimage/FaceDetector.h"
#include "testing/base/TempFolder.h"
#include "testing/gl/GLTestContext.h"
#include "testing/qt/QtApplication.h"

namespace {

using VCam::Testing::NullVirtualCam;

class PickedImages : public BV::IExternalImageObserver {
public:
    void startObservingExternalImageUpdate() override {}
    void stopObservingExternalImageUpdate() override {}
    void onExternalImageUpdate(const std::string& path, const FaceRect& faceRect, int orientation) override {
        received.push_back({path, faceRect, orientation});
    }
    void onExternalImageUpdate(const std::shared_ptr<const BV::ImageObjC>&, const FaceRect&, int) override {}
    struct Picked {
        std::string path;
        FaceRect faceRect;
        int orientation;
    };
    std::vector<Picked> received;
};

class WorkerLensTest : public ::testing::Test {
protected:
    void SetUp() override {
        BV_REQUIRE_GL();
        BV::Testing::GLTestContext::useRepositoryCoreResources();
        QuorTesting::qtApplication();
        worker = std::make_unique<VCam::CoreServiceWorker>(nullptr, std::make_shared<NullVirtualCam>());
        worker->init();
    }
    void TearDown() override { worker.reset(); }
    QString writeLens(const std::string& name, const BV::Diorel::Infrastructure::SceneLensDescription& description) {
        const std::string archive = work.path() + "/" + name + ".lns";
        BV::Diorel::Infrastructure::writeSceneLensArchive(description, work.path() + "/" + name + ".d", archive);
        return QString::fromStdString(archive);
    }
    BV::Diorel::Scene* runningScene() {
        auto effect = worker->engine()->getEffectsManager().getComplexEffect();
        return effect ? effect->getDiorelScene() : nullptr;
    }
    BV::Diorel::Components::PostEffectVisual* postEffect(const std::string& objectName) {
        for (const auto& component : runningScene()->getComponents())
            if (auto* visual = dynamic_cast<BV::Diorel::Components::PostEffectVisual*>(component.get()))
                if (visual->getOwner() && visual->getOwner()->getName() == objectName)
                    return visual;
        return nullptr;
    }

    QuorTesting::TempFolder work;
    std::unique_ptr<VCam::CoreServiceWorker> worker;
};

TEST_F(WorkerLensTest, DisabledColourCorrectionSwitchesOffOnlyLookUpTablePostEffects) {
    BV::Diorel::Infrastructure::SceneLensDescription description;
    description.postEffects = {
        {"Lut", {{512, 512}}}, {"Small", {{256, 256}}}, {"Two", {{512, 512}, {512, 512}}}, {"Wide", {{512, 256}}}};
    const QString lens = writeLens("graded", description);
    QImage frame(64, 36, QImage::Format_RGBA8888);
    frame.fill(Qt::gray);

    worker->setLens("graded", lens);
    ASSERT_TRUE(runningScene());
    // The writer leaves the camera's far plane at its default; every load gives ten times that.
    const float defaultFar = BV::Diorel::Components::Camera().getFar();
    auto farPlane = [this] {
        for (const auto& component : runningScene()->getComponents())
            if (auto* camera = dynamic_cast<BV::Diorel::Components::Camera*>(component.get()))
                return camera->getFar();
        return 0.0f;
    };
    EXPECT_FLOAT_EQ(farPlane(), 10.0f * defaultFar);
    for (const char* name : {"Lut", "Small", "Two", "Wide"}) {
        ASSERT_TRUE(postEffect(name)) << name;
        EXPECT_TRUE(postEffect(name)->isEffectivelyEnabled()) << name << " with colour correction on";
    }

    // The switch reloads the lens at once, even when it repeats the last value.
    for (int round = 0; round < 2; ++round) {
        worker->setDisableColorCorrection(true);
        ASSERT_TRUE(runningScene());
        EXPECT_FALSE(postEffect("Lut")->isEffectivelyEnabled());
        EXPECT_TRUE(postEffect("Lut")->isEnabled()) << "the lens's own view of the visual stays";
        EXPECT_TRUE(postEffect("Small")->isEffectivelyEnabled());
        EXPECT_TRUE(postEffect("Two")->isEffectivelyEnabled());
        EXPECT_TRUE(postEffect("Wide")->isEffectivelyEnabled());
        worker->processFrame(frame, round / 30.0);
    }
    EXPECT_FLOAT_EQ(farPlane(), 10.0f * defaultFar) << "a reload starts from the lens's own far plane";
    worker->setDisableColorCorrection(false);
    ASSERT_TRUE(runningScene());
    EXPECT_TRUE(postEffect("Lut")->isEffectivelyEnabled()) << "the reload brings the look-up table back";
}

// A lens that fails to load is answered by its error alone; the lens before it
// stays gone, and the failed request is what the colour-correction switch replays.
TEST_F(WorkerLensTest, ALensThatFailsToLoadIsAnsweredByItsErrorAlone) {
    QStringList answers;
    QObject::connect(worker.get(), &VCam::CoreServiceWorker::lensLoaded, [&] { answers << "loaded"; });
    QObject::connect(worker.get(), &VCam::CoreServiceWorker::supportedExternalEventsChanged,
                     [&](const QStringList& events) { answers << "triggers:" + events.join(','); });
    QObject::connect(worker.get(), &VCam::CoreServiceWorker::lensLoadError, [&](const QString& message) {
        answers << (message.isEmpty() ? "error without a reason" : "error");
    });
    worker->setLens("good", writeLens("good", {}));
    ASSERT_TRUE(runningScene());
    const QString broken = QString::fromStdString(work.path() + "/broken.lns");
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a lens archive");
    }
    worker->setLens("broken", broken);
    EXPECT_FALSE(worker->engine()->getEffectsManager().hasComplexEffect()) << "the lens before runs again";
    worker->setDisableColorCorrection(false);
    EXPECT_FALSE(worker->engine()->getEffectsManager().hasComplexEffect());
    EXPECT_EQ(answers, (QStringList{"loaded", "triggers:", "error", "error"}));
}

constexpr const char* REAL_PICTURE = "/usr/share/doc/opencv-doc/examples/data/messi5.jpg";

TEST_F(WorkerLensTest, APickedPictureReachesTheLensWithItsFaceCountedFromTheBottom) {
    if (!std::filesystem::exists(REAL_PICTURE) ||
        !Platform::CoreImage::createFaceDetector(Platform::CoreImage::Accuracy::High))
        GTEST_SKIP() << "opencv-doc or the face cascade is not installed";
    // The picture at twice its size on a grey 1280×720 frame, with red and blue exchanged: the
    // tracker reads the red channel, and the build's synthetic pipeline was fitted to this
    // frame's blue one.
    const QImage original(QString::fromLatin1(REAL_PICTURE));
    QImage picture(1280, 720, QImage::Format_RGBA8888);
    picture.fill(QColor(90, 90, 90));
    {
        QPainter painter(&picture);
        painter.drawImage(QPoint(92, 18), original.rgbSwapped().scaled(original.size() * 2, Qt::IgnoreAspectRatio,
                                                                       Qt::SmoothTransformation));
    }
    const QString path = QString::fromStdString(work.file("picked.png"));
    ASSERT_TRUE(picture.save(path));
    QImage plain(200, 100, QImage::Format_RGBA8888);
    plain.fill(Qt::white);
    const QString plainPath = QString::fromStdString(work.file("plain.png"));
    ASSERT_TRUE(plain.save(plainPath));

    worker->setExternalImage(path);  // no lens yet: nothing happens

    worker->setLens("picker", writeLens("picker", {}));
    ASSERT_TRUE(runningScene());
    auto& client = *runningScene()->getSystem<BV::Diorel::Infrastructure::ClientInterfaceSystem>();
    PickedImages observer;
    client.addExternalImageObserver(&observer);

    // The face's landmarks: around its centre, (582, 242) from the top left of the frame,
    // which is 478 rows from the bottom, and about its size.
    worker->setExternalImage(path);
    ASSERT_EQ(observer.received.size(), 1u);
    EXPECT_EQ(observer.received[0].path, path.toStdString());
    const auto& rect = observer.received[0].faceRect;
    const float x = rect.x, y = rect.y, width = rect.z, height = rect.w;
    EXPECT_LT(x, 582.0f);
    EXPECT_GT(x + width, 582.0f);
    EXPECT_LT(y, 478.0f);
    EXPECT_GT(y + height, 478.0f);
    EXPECT_GT(width, 50.0f);
    EXPECT_LT(width, 180.0f);
    EXPECT_GE(y, 0.0f);
    EXPECT_LE(y + height, static_cast<float>(picture.height()));
    EXPECT_EQ(observer.received[0].orientation, 0);
    ASSERT_TRUE(client.getExternalImageLandmarks()) << "the picture was searched for landmarks first";

    // Without a face the lens still gets the picture (its whole area), unless it filters for faces.
    worker->setExternalImage(plainPath);
    ASSERT_EQ(observer.received.size(), 2u);
    EXPECT_EQ(observer.received[1].faceRect, (BV::IExternalImageObserver::FaceRect{0, 100, 0, 0}));

    BV::ClientInterfaceData filtering;
    filtering.setValue(BV::ClientInterfaceData::FaceFilteringEnabledKey(), BV::Any("true"));
    ASSERT_TRUE(client.performWithData(BV::InterfaceControl::ImagePicker, BV::InterfaceAction::Show,
                                       filtering));  // the lens shows its picker with face filtering
    worker->setExternalImage(plainPath);
    EXPECT_EQ(observer.received.size(), 2u) << "a picture without a face is dropped";
    worker->setExternalImage(path);
    EXPECT_EQ(observer.received.size(), 3u) << "each picture is searched afresh";

    // A picture that cannot be read reaches nobody and leaves the worker running.
    worker->setExternalImage(QString::fromStdString(work.file("missing.png")));
    EXPECT_EQ(observer.received.size(), 3u);
    client.removeExternalImageObserver(&observer);
}

}  // namespace

// Host messages reach the running lens's external script events (the test
// lens's handler throws, so what it received shows in the engine's report).
#include <gtest/gtest.h>

#include <QImage>

#include "app/Camera/tests/NullVirtualCam.h"
#include "CommunicationServiceClient/IVirtualCamService.h"
#include "Src/Effects/Scene/LensArchiveWriter.h"
#include "app/Camera/CoreServiceWorker.h"
#include "testing/base/TempFolder.h"
#include "testing/gl/GLTestContext.h"
#include "testing/qt/QtApplication.h"
#include "testing/qt/QtLogCapture.h"

namespace {

using VCam::Testing::NullVirtualCam;

TEST(ExternalEvents, AMessageReachesTheLensesExternalEventsOnTheNextFrame) {
    BV_REQUIRE_GL();
    BV::Testing::GLTestContext::useRepositoryCoreResources();
    QuorTesting::qtApplication();
    QuorTesting::QtLogCapture messages;
    VCam::CoreServiceWorker worker(nullptr, std::make_shared<NullVirtualCam>());
    worker.init();
    QImage frame(64, 36, QImage::Format_RGBA8888);
    frame.fill(Qt::gray);

    worker.proccessExternalEvent({"trigger1", "early"});  // no lens yet: nothing happens
    worker.processFrame(frame, 0.0);

    QuorTesting::TempFolder work;
    const std::string lens = work.path() + "/external.lns";
    BV::Diorel::Infrastructure::SceneLensDescription description;
    description.scripts.push_back({"external.js",
                                   "script.createEvent('ExternalEvent').bind(function(e){"
                                   " throw new Error('external ' + e.getType() + '=' + e.getData()); });",
                                   {},
                                   std::nullopt});
    BV::Diorel::Infrastructure::writeSceneLensArchive(description, work.path() + "/external.d", lens);
    worker.setLens("external", QString::fromStdString(lens));
    worker.processFrame(frame, 1.0 / 30);

    worker.proccessExternalEvent({"trigger1", "go"});
    worker.processFrame(frame, 2.0 / 30);
    worker.processFrame(frame, 3.0 / 30);
    // The lens's handler raises an error naming what it received; the engine reports it.
    EXPECT_GT(messages.count("Error: external trigger1=go"), 0u);
    EXPECT_EQ(messages.count("external trigger1=early"), 0u);
}

// A loaded lens is announced first, then the triggers its scripts answer; switching the
// lens off announces it the same way, with no triggers.
TEST(ExternalEvents, ALoadedLensIsAnnouncedBeforeItsTriggers) {
    BV_REQUIRE_GL();
    BV::Testing::GLTestContext::useRepositoryCoreResources();
    QuorTesting::qtApplication();
    VCam::CoreServiceWorker worker(nullptr, std::make_shared<NullVirtualCam>());
    worker.init();
    QStringList answers;
    QObject::connect(&worker, &VCam::CoreServiceWorker::lensLoaded, [&] { answers << "loaded"; });
    QObject::connect(&worker, &VCam::CoreServiceWorker::supportedExternalEventsChanged,
                     [&](const QStringList& events) { answers << "triggers:" + events.join(','); });

    QuorTesting::TempFolder work;
    BV::Diorel::Infrastructure::SceneLensDescription description;
    description.scripts.push_back({"triggers.js",
                                   "script.createEvent('ExternalEvent').bind(function(e){\n"
                                   "  if (e.getType() == 'trigger1') print('seen');\n});",
                                   {},
                                   std::nullopt});
    const std::string lens = work.path() + "/triggers.lns";
    BV::Diorel::Infrastructure::writeSceneLensArchive(description, work.path() + "/triggers.d", lens);
    worker.setLens("triggers", QString::fromStdString(lens));
    worker.setLens("none", "");
    EXPECT_EQ(answers, (QStringList{"loaded", "triggers:trigger1", "loaded", "triggers:"}));
}

}  // namespace

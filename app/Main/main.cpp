// Quor Camera: the desktop application. Sets what the graphics driver and Qt read
// at its start, before any thread, refuses a second copy for the same user (which brings the
// running one forward), logs to "Log.txt", checks the start-up requirements,
// then runs the stores and the window until the orderly quit.
#include "Src/Common/Base/ProgramStartUp.h"

#include <QFileInfo>
#include <QFont>
#include <QLocalSocket>
#include <QMessageBox>
#include <memory>

#include "app/Application/Application.h"
#include "app/Startup/Logger.h"
#include "app/Application/MetaTypes.h"
#include "app/Application/SingleAppCheck.h"
#include "app/Camera/ApplicationGLContext.h"
#include "app/Foundation/Constants.h"
#include "app/Foundation/CrashReporting.h"
#include "app/Foundation/DriverTuning.h"
#include "app/Startup/RequirementsCheck.h"

namespace {

constexpr int SECOND_INSTANCE_CONNECT_TIMEOUT_MS = 3000;

// Brings the running copy forward through its server; false when it does not answer.
void handOverToRunningInstance(bool minimized) {
    if (minimized)
        return;
    QLocalSocket socket;
    socket.connectToServer(VCam::Application::singleInstanceServerName(), QIODevice::ReadWrite);
    if (socket.waitForConnected(SECOND_INSTANCE_CONNECT_TIMEOUT_MS)) {
        socket.disconnectFromServer();
        return;
    }
    qInfo() << socket.error();
    QMessageBox::information(nullptr, QString(),
                             QObject::tr("Other instance of %0 is already running, please use only one at a "
                                         "time.\n\nCheck your system toolbar though, maybe it's there?")
                                 .arg(VCam::Constants::General::APPLICATION_NAME),
                             QMessageBox::Ok);
}

}  // namespace

int main(int argc, char** argv) {
    // First of all, before any thread: the environment, final before any thread can read it.
    VCam::DriverTuning::prepareEnvironment();
    BV::StartUp::initialiseProgram();
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication::setOrganizationName(VCam::Constants::General::ORGANIZATION_NAME);
    QCoreApplication::setApplicationName(VCam::Constants::General::APPLICATION_NAME);
    qInfo() << "Application started";
    qInfo() << "Quor Camera version:" << VCam::Constants::General::VIRTUAL_CAM_VERSION.toString();
    VCam::MetaTypes::registerMetaTypes();

    auto application = std::make_unique<VCam::Application>(argc, argv);
    // Before any engine context: the engine's contexts share with Qt's.
    if (!VCam::ApplicationGLContext::useQtDisplay())
        qInfo() << "The engine's OpenGL contexts do not share Qt's EGL display";
    const QString executableName = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName();
    auto singleAppCheck =
        std::make_unique<VCam::SingleAppCheck>(VCam::Constants::General::APPLICATION_NAME, executableName);
    if (!singleAppCheck->tryToRun()) {
        handOverToRunningInstance(application->isMinimizedMode());
        return 1;
    }

    qInstallMessageHandler(VCam::Logger::writeLog);
    VCam::Logger::takeFFmpegMessages();
    auto font = std::make_unique<QFont>();
    font->setPixelSize(14);
    QApplication::setFont(*font);
    VCam::Logger::logSystemInfo();
    VCam::CrashReporting::setupCrashReporting();
    VCam::RequirementsCheck::processAllRequirements(
        application->isMinimizedMode() ? VCam::RequirementsCheck::Silent : VCam::RequirementsCheck::Interactive);
    application->handleQuitSignals();
    application->setup();
    const int code = application->exec();

    font.reset();
    singleAppCheck.reset();
    application.reset();
    qInstallMessageHandler(nullptr);
    return code;
}

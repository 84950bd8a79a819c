// QuorAssistantServiceServer: the frame relay service.
#include <signal.h>
#include <sys/stat.h>
#include <syslog.h>

#include <cstdio>
#include <string>
#include <thread>

#include "CommunicationServiceClient/RelayLog.h"
#include "CommunicationServiceClient/Types.h"
#include "assistant/Assistant.h"
#include "platform/coremediaio/CoreFoundation.h"
#include "platform/xpc/XpcLinux.h"

namespace {

// Opens the system log before main and closes it at exit.
struct SystemLogSession {
    SystemLogSession() {
        Platform::Syslog::log(VCam::RelayLog::TRACE_PRIORITY, "Open syslog");
        Platform::Syslog::open("QuorAssistantServiceServer", 0, LOG_USER);
    }
    ~SystemLogSession() {
        Platform::Syslog::log(VCam::RelayLog::TRACE_PRIORITY, "Close syslog");
        Platform::Syslog::close();
    }
} systemLogSession;

}  // namespace

int main(int, char**) {
    VCAM_TRACE("");
    // Termination signals end the run loop so that the service shuts down
    // cleanly (peers cancelled, socket file removed).
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    auto service = VCam::Infrastructure::Builders::createAssistantService(VCam::Constants::Relay::SERVICE_NAME);
    if (!service) {
        Platform::Syslog::log(VCam::RelayLog::ERROR_PRIORITY, "%s", "Can't create AssistantService");
        // The system log may go nowhere (no /dev/log): whoever started the relay is told why.
        std::string reason;
        const std::string path = Platform::Xpc::serviceSocketPath(VCam::Constants::Relay::SERVICE_NAME, true, &reason);
        struct stat taken {};
        if (path.empty())
            std::fprintf(stderr, "QuorAssistantServiceServer: Can't create AssistantService: %s\n", reason.c_str());
        else if (::lstat(path.c_str(), &taken) == 0 && !S_ISSOCK(taken.st_mode))
            // Nothing but a socket left by a relay that died is replaced there.
            std::fprintf(stderr,
                         "QuorAssistantServiceServer: Can't create AssistantService: %s is a %s, not a socket: move it "
                         "away and start the relay again\n",
                         path.c_str(),
                         S_ISDIR(taken.st_mode)   ? "folder"
                         : S_ISREG(taken.st_mode) ? "file"
                         : S_ISLNK(taken.st_mode) ? "symbolic link"
                                                  : "special file");
        else if (Platform::Xpc::servicePathIsHeld(VCam::Constants::Relay::SERVICE_NAME))
            std::fprintf(stderr, "QuorAssistantServiceServer: Can't create AssistantService: another relay holds %s\n",
                         path.c_str());
        else
            std::fprintf(stderr, "QuorAssistantServiceServer: Can't create AssistantService (see the system log)\n");
        return -1;
    }
    std::thread signalWaiter([&stopSignals] {
        int received = 0;
        sigwait(&stopSignals, &received);
        CFRunLoopStop(CFRunLoopGetMain());
    });
    Platform::Syslog::log(VCam::RelayLog::TRACE_PRIORITY, "Start service...");
    service->startServiceSync();
    Platform::Syslog::log(VCam::RelayLog::TRACE_PRIORITY, "Service finished...");
    signalWaiter.join();
    service.reset();
    return 0;
}

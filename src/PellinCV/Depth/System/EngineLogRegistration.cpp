// Routes the stereo SDK's lines into the engine's log in the start-up of every program that links
// the depth system, once the host installs its logger (the engine's first
// setSharedLogger), as the vision core's lines are routed. Each line keeps its text
// (time stamp, level name, tabs, message) and is passed at the engine type of its
// level, under the engine's mask, so one place sets the levels and one capture in a
// test sees every line.
#include <string>

#include "Src/Common/LibraryStartUp.h"
#include "Src/Common/Logging.h"
#include "src/PellinCV/Depth/StereoLog.h"

namespace ORV_STEREO {

namespace {

unsigned engineTypeOf(TLogLevel level) {
    switch (level) {
        case logERROR: return BV::LogType::ERROR;
        case logWARNING: return BV::LogType::WARNING;
        case logINFO: return BV::LogType::INFO;
        default: return BV::LogType::DEBUG;
    }
}

void forwardToEngine(TLogLevel level, const std::string& line) {
    const unsigned type = engineTypeOf(level);
    if (!BV_LOG_IS_ON(type))
        return;
    if (auto logger = BV::Logger::sharedLogger())
        logger->log(type != BV::LogType::ERROR, type, "src/PellinCV/Depth/StereoLog", "", 0, "%s", line.c_str());
}

void routeIntoEngine() { registerStereoLogSink(&forwardToEngine); }

bool registerPlugins() {
    BV::Detail::registerLogRouter(&routeIntoEngine);
    return true;
}

}  // namespace

}  // namespace ORV_STEREO

namespace BV::StartUp {

// pellincv_depth_system's initialiser, called by the start-up of every program that links it.
void initialiseStereoSystem() {
    ORV_STEREO::registerPlugins();
    libraryInitialised("pellincv_depth_system");
}

}  // namespace BV::StartUp

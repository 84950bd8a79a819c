#include "app/Application/MediaBackendWarmUp.h"

#include <QDebug>
#include <QLibrary>

#include "app/Foundation/Utils.h"

namespace VCam::MediaBackendWarmUp {

namespace {

// A function of the library Qt Multimedia's GStreamer service loads, resolved at run time:
// the application neither links it nor needs it where no media backend is installed. The
// library stays loaded (a QLibrary unloads only when asked).
template <typename Function>
Function gstreamerFunction(const char* name) {
    QLibrary library(QStringLiteral("gstreamer-1.0"), 0);
    return reinterpret_cast<Function>(library.resolve(name));
}

}  // namespace

bool initialise() {
    using InitCheck = int (*)(int* argc, char*** argv, void** error);
    const auto init = gstreamerFunction<InitCheck>("gst_init_check");
    return init && init(nullptr, nullptr, nullptr) != 0;
}

void startInBackground(QObject* context) {
    Utils::runInBackground(initialise, context, [](bool started) {
        if (!started)
            qInfo() << "The media backend did not start ahead; a video's player starts it";
    });
}

bool isInitialised() {
    using IsInitialized = int (*)();
    const auto initialised = gstreamerFunction<IsInitialized>("gst_is_initialized");
    return initialised && initialised() != 0;
}

}  // namespace VCam::MediaBackendWarmUp

#pragma once
// The media backend's first start, made ahead on a pool thread. The window's first video
// player otherwise starts GStreamer on the GUI thread: it reads (or, uncached, rebuilds) its
// plug-in registry there, a quarter of a second in which no click, frame or lens hand-over
// is handled. Started once, the backend stays for the process.

#include <QObject>

namespace VCam::MediaBackendWarmUp {

// Initialises GStreamer on this thread; false where it is not installed or will not start.
// Safe beside a player's own start: GStreamer serialises its initialisation.
bool initialise();

// initialise() on a pool thread; a failure is logged, nothing else depends on it.
void startInBackground(QObject* context);

// Whether GStreamer has been initialised in this process.
bool isInitialised();

}  // namespace VCam::MediaBackendWarmUp

#pragma once
// The application's one Qt message handler: every line goes to "Log.txt" in
// the configuration folder (emptied by the first line of a run) and to
// standard error, whole and flushed at once, from every thread.

#include <QtGlobal>

class QString;
class QMessageLogContext;

namespace VCam::Logger {

void writeLog(QtMsgType type, const QMessageLogContext& context, const QString& message);
// One information message describing the machine.
void logSystemInfo();

}  // namespace VCam::Logger

#pragma once
// The application's one Qt message handler: every message, from every thread,
// goes whole to "Log.txt" in the configuration folder (rewritten each run)
// and to standard error; and the system report written once at start.

#include <QDebug>
#include <QString>
#include <QtGlobal>

#include "app/Actions/ActionPayloads.h"

namespace VCam::Logger {

void writeLog(QtMsgType type, const QMessageLogContext& context, const QString& message);
void logSystemInfo();
// FFmpeg's errors and warnings (a damaged video's) into this log, each once.
void takeFFmpegMessages();

}  // namespace VCam::Logger

QDebug operator<<(QDebug debug, VCam::GestureType type);
QDebug operator<<(QDebug debug, const VCam::GestureEvent& event);
QDebug operator<<(QDebug debug, const VCam::ExternalEvent& event);

#pragma once
// A stream's state as the camera pipeline reports it.

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <string>

namespace VCam {

struct StreamState {
    QString name;
    std::string state;
    std::string application;
    std::string details;
    QDateTime time;
    int32_t code = -1;
};

}  // namespace VCam

Q_DECLARE_METATYPE(VCam::StreamState)

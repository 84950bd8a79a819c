#pragma once
// The log text of the gesture and external events that actions carry.

#include <QDebug>

#include "app/Actions/ActionPayloads.h"

namespace VCam {

QDebug operator<<(QDebug debug, GestureType type);
QDebug operator<<(QDebug debug, const GestureEvent& event);
QDebug operator<<(QDebug debug, const ExternalEvent& event);

}  // namespace VCam

#pragma once
// The values the interface reads from its root context, in a fixed order.

#include <QString>
#include <QVariant>
#include <QVector>
#include <utility>

namespace VCam::Constants::QML {

// Built anew on every call (the licence page follows the executable's folder).
QVector<std::pair<QString, QVariant>> getContextProperties();

}  // namespace VCam::Constants::QML

#include "app/Foundation/MacDarkModeCheck.h"

#include <QGuiApplication>
#include <QPalette>

namespace VCam::MacDarkModeCheck {

bool isDarkMode() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    const QPalette palette = QGuiApplication::palette();
    // Light text on a darker window is what a dark theme looks like.
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

}  // namespace VCam::MacDarkModeCheck

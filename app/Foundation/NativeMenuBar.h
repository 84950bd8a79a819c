#pragma once

class QDBusConnection;

namespace VCam {

// Whether the desktop shows a window's menus in its own menu bar: always on macOS; elsewhere
// when a global-menu host is registered on the session bus (the host the platform menu bar
// hands its menus to). Without one, windows carry their menus themselves.
bool hasNativeMenuBar();

// The same question asked of one bus.
bool globalMenuHostOn(const QDBusConnection& bus);

}  // namespace VCam

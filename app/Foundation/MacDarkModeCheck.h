#pragma once
// Whether the desktop uses a dark appearance, read from the application's palette.

namespace VCam::MacDarkModeCheck {

// False without a GUI application.
bool isDarkMode();

}  // namespace VCam::MacDarkModeCheck

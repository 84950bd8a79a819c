#pragma once
// The OpenGL context that every context of the application shares objects
// with: Qt's global share context when Qt made one (a GUI run), else one
// context made here once per process (headless runs and tests). Texture names
// and fences are then valid in the engine's, the preview's and the destruction
// pool's contexts alike.

#include "Src/PlatformSpecific/OpenGLContext.h"

namespace VCam::ApplicationGLContext {

// Never made current by anyone here; lives until the process exits. Null when
// the machine cannot make a context.
BV::OpenGL::Context shareContext();

// In a GUI run, makes the engine's contexts live on the EGL display of Qt's
// contexts (EGL shares objects only within one display). Call it once the Qt
// application exists and before any engine context is made; false when Qt's
// contexts are not EGL ones or it comes too late.
bool useQtDisplay();

}  // namespace VCam::ApplicationGLContext

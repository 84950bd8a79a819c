#pragma once
// What the graphics driver and Qt's platform layer read from the environment, all
// decided at the very start of main, before any thread runs: setenv may move the
// environment under a thread reading it (Mesa reads it while it makes a context),
// so nothing here may change once a second thread exists.

namespace VCam::DriverTuning {

namespace DriverTuningConstants {
// Mesa's options for the LLVM code of its software rasterizers (llvmpipe).
inline constexpr char MESA_LLVM_OPTIONS[] = "GALLIVM_PERF";
// Without LLVM's optimisation passes.
inline constexpr char WITHOUT_OPTIMISATION[] = "nopt";
// Qt's choice of the X window system's OpenGL integration, and the one whose
// contexts live on EGL, as the engine's do.
inline constexpr char XCB_GL_INTEGRATION[] = "QT_XCB_GL_INTEGRATION";
inline constexpr char XCB_EGL_INTEGRATION[] = "xcb_egl";
// Qt's platform plug-in choice.
inline constexpr char QPA_PLATFORM[] = "QT_QPA_PLATFORM";
// Qt's switch that keeps a copy of the text glyph cache in memory.
inline constexpr char GLYPH_CACHE_UPLOAD_SWITCH[] = "QT_ENABLE_GLYPH_CACHE_WORKAROUND";
// Qt's switch that leaves the shapes' vendor path-rendering check out.
inline constexpr char SHAPE_PATH_RENDERING_SWITCH[] = "QT_NO_NVPR";
// Mesa's own switches that force its software rasterizer.
inline constexpr char MESA_ALWAYS_SOFTWARE[] = "LIBGL_ALWAYS_SOFTWARE";
inline constexpr char MESA_GALLIUM_DRIVER[] = "GALLIUM_DRIVER";
// Where the kernel offers its graphics processors' render nodes.
inline constexpr char RENDER_NODE_FOLDER[] = "/dev/dri";
}  // namespace DriverTuningConstants

// Sets, where the user did not set them (a value the user set, even an empty one, is kept):
// - llvmpipe compiles each shader variant with LLVM when it first draws it, and the window's
//   first picture needs a dozen of them at once. Without LLVM's optimisation passes a compile
//   takes about half as long, while the shaders run about as fast (Mesa lays out their vector
//   code itself). Hardware drivers do not read the option.
// - On the X window system, Qt's contexts on EGL: the engine's contexts are EGL contexts that
//   share with Qt's, so the preview can draw the engine's textures (with GLX contexts the two
//   cannot share and the preview stays black). Qt falls back to GLX where EGL cannot start.
// - Where the drawing is likely on the processor (see likelySoftwareRasterizer): the glyph
//   cache's copy in memory (a larger cache is filled by an upload, not by a drawing whose
//   shader the rasterizer would compile for the first picture alone), and no vendor
//   path-rendering check for the shapes (it made a context of its own).
// Call it first in main, before any thread starts.
void prepareEnvironment();

// Whether the drawing will likely be done by a software rasterizer, told before any OpenGL
// context exists: Mesa is asked for it by name, or the machine offers no render node this
// user may open. Only the start's speed depends on it.
bool likelySoftwareRasterizer();

}  // namespace VCam::DriverTuning

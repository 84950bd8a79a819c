#pragma once
// Settings the graphics driver reads once, when the process makes its first
// OpenGL context: made before that, at the start of main.

namespace VCam::DriverTuning {

namespace DriverTuningConstants {
// Mesa's options for the LLVM code of its software rasterizers (llvmpipe).
inline constexpr char MESA_LLVM_OPTIONS[] = "GALLIVM_PERF";
// Without LLVM's optimisation passes.
inline constexpr char WITHOUT_OPTIMISATION[] = "nopt";
}  // namespace DriverTuningConstants

// llvmpipe compiles each shader variant with LLVM when it first draws it, and
// the window's first picture needs a dozen of them at once. Without LLVM's
// optimisation passes a compile takes about half as long, while the shaders run
// about as fast (Mesa lays out their vector code itself). Hardware drivers do
// not read the option; a value the user set, even an empty one, is kept.
void prepareEnvironment();

}  // namespace VCam::DriverTuning

#pragma once
// Hands the front end's Core ML compilation its engine-to-Core ML converter
// (the front end sits below the converter and cannot reach it itself).

namespace ZavaVid::ModelConversion {

// Installs the conversion PlatformSpecifics::CompileCoreMLModelFromDarido
// uses: layers fused, for the system's Core ML version, written to the path.
void InstallCoreMLConversion();

}  // namespace ZavaVid::ModelConversion

// zavavid_model_conversion's initialiser: the front end's Core ML compilation
// converts through this library, which sits above it.
#include "Src/Common/LibraryStartUp.h"
#include "src/ZavaVid/ModelConversion/CoreMLConversion.h"

namespace BV::StartUp {

// Called by the start-up of every program that links the converter.
void initialiseModelConversion() {
    ZavaVid::ModelConversion::InstallCoreMLConversion();
    libraryInitialised("zavavid_model_conversion");
}

}  // namespace BV::StartUp

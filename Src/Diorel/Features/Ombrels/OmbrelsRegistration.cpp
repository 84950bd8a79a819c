// Plugs the face-swap script classes into the scene's script bindings in every program that
// links this library.

#include "Src/Common/LibraryStartUp.h"
#include "Src/Diorel/Features/Ombrels/FaceNeutralityDataSender.h"
#include "Src/Diorel/Features/Ombrels/FaceSegmentationPostprocessor.h"
#include "Src/Diorel/Core/PluggedTypes.h"

namespace {

namespace Ombrels = BV::Diorel::Features::Ombrels;

bool registerPlugins() {
    BV::Diorel::registerScriptBinding("Features::Ombrels::FaceSegmentationPostprocessor",
                                      &Ombrels::FaceSegmentationPostprocessor::bindScript);
    BV::Diorel::registerScriptBinding("Features::Ombrels::FaceNeutralityDataSender",
                                      &Ombrels::FaceNeutralityDataSender::bindScript);
    return true;
}

}  // namespace

namespace BV::StartUp {

// vistrel_ombrels_features's initialiser, called by the start-up of every program that links it.
void initialiseOmbrelsFeatures() {
    registerPlugins();
    libraryInitialised("vistrel_ombrels_features");
}

}  // namespace BV::StartUp

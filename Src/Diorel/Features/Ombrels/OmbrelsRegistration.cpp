// Plugs the face-swap script classes into the scene's script bindings in every program that
// links this library.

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

// Kept by the linker in every program that links vistrel_ombrels_features (quor_keep_registration).
extern "C" const bool quor_registration_vistrel_ombrels_features;
extern "C" const bool quor_registration_vistrel_ombrels_features = registerPlugins();

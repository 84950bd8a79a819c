/*
 * Registers the neural-network names with the script binder in one pass. Scopes work as a stack: a
 * name lands in whichever scope is open when it is added, so the order of the begin, add and end
 * calls decides where scripts find it. Enumerations and factory functions are added here directly,
 * while the classes add themselves through their own bindScript, called last with the same binder.
 */
#include "Src/Diorel/Features/NN/Common/NeuralEffectsBinds.h"

#include "Src/Diorel/Features/NN/Common/TensorMathJS.h"
#include "Src/Diorel/Features/NN/Primitives/Builders.h"
#include "Src/Diorel/Features/NN/Primitives/Placeholders.h"
#include "Src/Diorel/Features/NN/Primitives/Transformer.h"
#include "Src/Diorel/Scripting/Binder.h"

namespace BV::Diorel::Features::NN::Common {

void NeuralEffectsBinds::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using namespace Primitives;
    // Stays open across the four enumerations and three factories below. Its own endScope is the
    // second of the two in a row after FrameTiming; dropping either would nest TransformerRotation
    // and the classes inside it.
    binder.beginScope("MachineLearning", PUBLIC);
    binder.beginScope("OutputMode", PUBLIC);
    binder.addEnumValue("Texture", 1, PUBLIC);
    binder.addEnumValue("Data", 0, PUBLIC);
    binder.endScope();
    binder.beginScope("ModelState", PUBLIC);
    binder.addEnumValue("Running", 1, PUBLIC);
    binder.addEnumValue("Loading", 0, PUBLIC);
    binder.addEnumValue("Idle", 2, PUBLIC);
    binder.addEnumValue("NotReady", 3, PUBLIC);
    binder.endScope();
    // OutputMode and ModelState are already closed here, so the three factories become direct
    // members of MachineLearning.
    binder.addNativeFunction(
        "createInputBuilder", [] { return InputBuilder::createInputBuilder(); }, PUBLIC);
    binder.addNativeFunction(
        "createOutputBuilder", [] { return OutputBuilder::createOutputBuilder(); }, PUBLIC);
    binder.addNativeFunction(
        "createTransformerBuilder", [] { return TransformerBuilder::createTransformerBuilder(); }, PUBLIC);
    binder.beginScope("InferenceMode", PUBLIC);
    binder.addEnumValue("CPU", 0, PUBLIC);
    binder.addEnumValue("GPU", 1, PUBLIC);
    binder.addEnumValue("Accelerator", 2, PUBLIC);
    binder.addEnumValue("Auto", 3, PUBLIC);
    // The three INTERNAL values are registered under a different visibility level from the PUBLIC
    // ones, and their numbers 4 to 6 continue the same range, so a new mode must avoid them too.
    binder.addEnumValue("NativeCPU", 5, INTERNAL);
    binder.addEnumValue("Darido", 4, INTERNAL);
    binder.addEnumValue("DSP", 6, INTERNAL);
    binder.endScope();
    binder.beginScope("FrameTiming", PUBLIC);
    // Numbering starts at 1 here, whereas None of TransformerRotation is 0.
    binder.addEnumValue("None", 1, PUBLIC);
    binder.addEnumValue("Update", 2, PUBLIC);
    binder.addEnumValue("LateUpdate", 3, PUBLIC);
    binder.addEnumValue("OnRender", 4, PUBLIC);
    binder.endScope();
    binder.endScope();

    binder.beginScope("TransformerRotation", PUBLIC);
    binder.addEnumValue("None", 0, PUBLIC);
    binder.addEnumValue("Rotate90", 1, PUBLIC);
    binder.addEnumValue("Rotate180", 2, PUBLIC);
    binder.addEnumValue("Rotate270", 3, PUBLIC);
    binder.endScope();

    TensorMathJS::bindScript(binder);
    BasePlaceholder::bindScript(binder);
    InputPlaceholder::bindScript(binder);
    OutputPlaceholder::bindScript(binder);
    InputBuilder::bindScript(binder);
    OutputBuilder::bindScript(binder);
    TransformerBuilder::bindScript(binder);
    Transformer::bindScript(binder);
}

}  // namespace BV::Diorel::Features::NN::Common

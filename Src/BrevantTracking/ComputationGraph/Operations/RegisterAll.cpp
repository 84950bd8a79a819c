/*
 * Runs the registration functions of the operation families in one call, which enters their
 * dimension rules and kernels under the names that graph nodes refer to. A new family is reached
 * through this call once its own function is added to the list.
 */
#include "Src/BrevantTracking/ComputationGraph/Core/Registry.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/Casting.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/ElementWise.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/RandomOps.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/Reduction.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/Shaping.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/SlicingJoining.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/TensorMath.h"

namespace BV::CG {

void registerAllOperations() {
    registerActivationFunctions();
    registerArithmeticOperations();
    registerBasicMathOperations();
    registerCastingOperations();
    registerComplexNumbersOperations();
    registerReductionOperations();
    registerShapingOperations();
    registerSlicingAndJoiningOperations();
    registerTensorMathOperations();
    // The random initialisers have one registration function each.
    registerNormalOperation();
    registerTruncatedNormalOperation();
    registerUniformOperation();
}

}  // namespace BV::CG

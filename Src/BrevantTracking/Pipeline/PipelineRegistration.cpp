// Registers the pipeline's classes in the library's initialiser (the program's start-up),
// so every program that links the library can create them by name (descriptions and model files name classes no code
// mentions). registerPipelineClasses is also the loader's explicit call.

#include "Src/BrevantTracking/Data/Registration.h"
#include "Src/BrevantTracking/Imaging/Interpolations/BoxBlurInterpolation.h"
#include "Src/BrevantTracking/Imaging/Interpolations/NnInterpolation.h"
#include "Src/BrevantTracking/Math/AffineTransform.h"
#include "Src/BrevantTracking/Math/LinearOperator.h"
#include "Src/BrevantTracking/Math/SparseAffineTransform.h"
#include "Src/BrevantTracking/Pipeline/PipelineRegistration.h"
#include "Src/BrevantTracking/Processing/Frame.h"
#include "Src/BrevantTracking/Processing/MeshModel.h"
#include "Src/BrevantTracking/Processing/PipelineCompiler.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/ShapeInitializationRegressor.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/ShapeRegressor.h"
#include "Src/BrevantTracking/Tracking/Stages/FaceDetectorStage.h"
#include "Src/BrevantTracking/Tracking/Stages/TrackingStage.h"
#include "Src/BrevantTracking/Processing/Shape2D.h"
#include "Src/BrevantTracking/Processing/ShapeFitter.h"
#include "Src/BrevantTracking/Processing/Shape2DScaleCorrectionFitter.h"
#include "Src/BrevantTracking/Processing/ShapeModelSetterStage.h"
#include "Src/BrevantTracking/Processing/Shape3D.h"

namespace BV {

// The work happens in the initialiser of the function's static array. C++ runs that initialiser on
// the first call only and makes concurrent first callers wait for it, so the start-up call and the
// loader's call can come in either order. If a registration throws, the array stays uninitialised
// and the next call starts again from the first entry. Nothing called from a registration may call
// this function again, because re-entering a static's initialiser is undefined behaviour.
void registerPipelineClasses() {
    // The entries are evaluated from top to bottom, and the array's length follows the list, so
    // adding a class takes one line here and its header above. Each template instantiation is a
    // type of its own and needs its own entry: LinearOperator appears for float, double and
    // Point<float>, and List for ShapeRegressor and Shape2D. Builders are listed beside the
    // classes they build for the same reason. The stored Type values are not read afterwards; the
    // array exists for the calls that fill it.
    static Type const REGISTERED[] = {
        Detail::registerClass<Math::AffineTransform>(),
        Detail::registerClass<Math::AffineTransformBuilder>(),
        Detail::registerClass<Math::LinearOperator<float>>(),
        Detail::registerClass<Math::LinearOperator<double>>(),
        Detail::registerClass<Math::LinearOperator<Point<float>>>(),
        Detail::registerClass<Math::SparseAffineTransform>(),
        Detail::registerClass<Math::SparseAffineTransformBuilder>(),
        Detail::registerClass<MeshModel>(),
        Detail::registerClass<MeshModelBuilder>(),
        Detail::registerClass<MeshTopology>(),
        Detail::registerClass<MeshTopologyBuilder>(),
        Detail::registerClass<Shape2D>(),
        Detail::registerClass<Shape3D>(),
        Detail::registerClass<RawShape3D>(),
        Detail::registerClass<Shape2DFitter>(),
        Detail::registerClass<CompositeImageDecorator>(),
        Detail::registerClass<AffineTransformImageDecorator>(),
        Detail::registerClass<LogPolarImageDecorator>(),
        Detail::registerClass<BoxBlurInterpolation>(),
        Detail::registerClass<BoxBlurInterpolationFactory>(),
        Detail::registerClass<NnInterpolation>(),
        Detail::registerClass<NnInterpolationFactory>(),
        Detail::registerClass<Frame>(),
        Detail::registerClass<PipelineContext>(),
        Detail::registerClass<PipelineStage>(),
        Detail::registerClass<PipelineCompiler>(),
        Detail::registerClass<ShapeRegressor>(),
        Detail::registerClass<CascadeRegressor>(),
        Detail::registerClass<List<ShapeRegressor>>(),
        Detail::registerClass<ShapeInitializationRegressor>(),
        Detail::registerClass<TrackingStage>(),
        Detail::registerClass<FaceDetector>(),
        Detail::registerClass<FaceDetectorStage>(),
        Detail::registerClass<ClearTrackingDataStage>(),
        Detail::registerClass<List<Shape2D>>(),
        Detail::registerClass<Shape2DScaleCorrectionFitter>(),
        Detail::registerClass<ShapeModelSetterStage>(),
    };
    (void)REGISTERED;
}

}  // namespace BV

namespace BV::StartUp {

// vistrel_bt_pipeline's initialiser, called by the start-up of every program that links it.
void initialiseTrackingPipeline() { BV::registerPipelineClasses(); }

}  // namespace BV::StartUp

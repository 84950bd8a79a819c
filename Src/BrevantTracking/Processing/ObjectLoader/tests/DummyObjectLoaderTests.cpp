/*
 * Races several threads through the loader's initialisation, then looks up each listed class name
 * in the type registry, makes an instance and compares the name it reports.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Src/BrevantTracking/Data/Type.h"
#include "Src/BrevantTracking/Processing/ObjectLoader/DummyObjectLoader.h"

namespace {

using namespace BV;

// The classes pipeline descriptions and model files name.
char const* const NAMED_CLASSES[] = {
    "BV::DependencyGraph",
    "BV::BoxBlurInterpolationFactory",
    "BV::NnInterpolationFactory",
    "BV::Math::AffineTransform",
    "BV::Math::LinearOperator<float>",
    "BV::Math::SparseAffineTransform",
    "BV::Shape2DKalmanFilter",
    "BV::Shape2DLinearTrajectoryFilter",
    "BV::ShapeModelSetterStage",
    "BV::FaceDetectorStage",
    "BV::ClearTrackingDataStage",
    "BV::BarycentricPointEncoder",
    "BV::CascadeRegressor",
    "BV::ComplexRegressor",
    "BV::ConfidenceRegressor",
    "BV::Ert16Regressor",
    "BV::Estimate3DFrom2DRegressor",
    "BV::EyeballRegressor",
    "BV::MirroredRegressor",
    "BV::NnRegressor",
    "BV::PartShapeRegressor",
    "BV::RemoveLandmarksRegressor",
    "BV::RestoreLandmarksRegressor",
    "BV::ShapeInitializationRegressor",
    "BV::TrackingStage",
    "BV::Shape2DScaleCorrectionFitter",
    "BV::DeepNetRegressor",
    "BV::DeepNetRegressorBuilder",
    "BV::PhaseCorrelationSparseFlow",
    "BV::MotionRegressor",
    "BV::SkullRegressor",
};

TEST(DummyObjectLoader, EveryNamedClassIsMadeByName) {
    // Concurrent first calls run the registrations once.
    std::vector<std::thread> callers;
    // Callers that lose the race block inside std::call_once until the winner has finished, so
    // none returns with classes half registered.
    for (int i = 0; i < 4; ++i)
        callers.emplace_back([] { DummyObjectLoader::initialize(); });
    // Destroying a joinable std::thread terminates the process, so all are joined before any
    // assertion can leave the test early.
    for (std::thread& t : callers)
        t.join();
    DummyObjectLoader::initialize();
    for (char const* name : NAMED_CLASSES) {
        Type type = Type::fromName(name);
        // A fatal assertion: the first unknown name ends the test, so no instance is asked of a
        // none type.
        ASSERT_FALSE(type.isNone()) << name;
        Object made = type.createInstance();
        ASSERT_FALSE(made.isNone()) << name;
        // Compares characters, not pointers, and catches a name registered to another class; a
        // mismatch lets the loop continue.
        EXPECT_EQ(made.getType().getClassName().view(), std::string(name));
    }
    // Only the lookup is checked for this list type; no instance is made.
    EXPECT_FALSE(Type::fromName("BV::List<BV::ShapeRegressor>").isNone());
}

}  // namespace

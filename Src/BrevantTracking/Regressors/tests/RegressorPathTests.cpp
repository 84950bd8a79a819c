#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "Src/BrevantTracking/Data/ObjectHelper.h"
#include "Src/BrevantTracking/Math/Geometry/Triangulation2D.h"
#include "Src/BrevantTracking/Regressors/tests/RegressorFixtures.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Composite/ComplexRegressor.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Composite/ConfidenceRegressor.h"
#include "Src/BrevantTracking/Tracking/Stages/TrackingStage.h"
#include "testing/base/TempFolder.h"

namespace {

using namespace BV;

TEST(RegressorReference, TextsRegressorsAndBuildersResolve) {
    QuorTesting::TempFolder folder;
    std::string file = folder.file("model.bin");
    std::string notRegressor = folder.file("shape.bin");
    ASSERT_TRUE(ObjectHelper::serializeObjectToFile(ConfidenceRegressor(1, 0), String(file)));
    ASSERT_TRUE(ObjectHelper::serializeObjectToFile(Testing::squareShape({}), String(notRegressor)));
    Triangulation2D::Builder triangles;
    triangles.addPoint({0, 0});
    triangles.addPoint({1, 0});
    triangles.addPoint({0, 1});
    triangles.addTriangle(0, 1, 2);
    struct Case {
        char const* name;
        Object reference;
        bool resolves;
    };
    Case const cases[] = {
        {"none", Object(None{}), false},
        {"a model file", String(file), true},
        {"a file holding a shape", String(notRegressor), false},
        {"a regressor", ConfidenceRegressor(1, 0), true},
        {"a builder of a regressor", ComplexRegressorBuilder(), true},
        {"a builder of something else", triangles, false},
        {"another object", Testing::squareShape({}), false},
    };
    for (Case const& c : cases) {
        TrackingStage stage;
        stage.setRegressorReference(c.reference);
        PipelineContext context;
        EXPECT_EQ(stage.initialize(context), c.resolves) << c.name;
    }
    TrackingStage byPath;
    byPath.setRegressorPath(String(file));
    EXPECT_EQ(byPath.getRegressorPath(), String(file));
    TrackingStage byObject;
    byObject.setRegressorReference(ConfidenceRegressor(1, 0));
    EXPECT_TRUE(byObject.getRegressorPath().empty());
    std::remove(file.c_str());
    std::remove(notRegressor.c_str());
}

}  // namespace

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "Src/BrevantTracking/Data/ObjectHelper.h"
#include "Src/BrevantTracking/Processing/MeshModel.h"
#include "Src/BrevantTracking/Regressors/tests/RegressorFixtures.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Composite/ComplexRegressor.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Composite/ConfidenceRegressor.h"
#include "Src/BrevantTracking/Tracking/Stages/TrackingStage.h"
#include "testing/base/TempFolder.h"

namespace {

using namespace BV;

TEST(RegressorPath, NamesAFileHoldingARegressor) {
    QuorTesting::TempFolder folder;
    std::string file = folder.file("model.bin");
    std::string notRegressor = folder.file("shape.bin");
    ASSERT_TRUE(ObjectHelper::serializeObjectToFile(ConfidenceRegressor(1, 0), String(file)));
    ASSERT_TRUE(ObjectHelper::serializeObjectToFile(Testing::squareShape({}), String(notRegressor)));
    struct Case {
        char const* name;
        std::string path;
        bool resolves;
    };
    Case const cases[] = {
        {"empty", "", false},
        {"a model file", file, true},
        {"a file holding a shape", notRegressor, false},
        {"a missing file", folder.file("missing.bin"), false},
        {"a missing context value", "Context.Regressor", false},
    };
    for (Case const& c : cases) {
        TrackingStage stage;
        stage.setRegressorPath(String(c.path));
        PipelineContext context;
        EXPECT_EQ(stage.initialize(context), c.resolves) << c.name;
    }

    // The path is a text value: it is stored and read back as one.
    TrackingStage stage;
    EXPECT_TRUE(stage.getRegressorPath().empty());
    stage.setRegressorPath(String(file));
    std::string stored = folder.file("stage.bin");
    ASSERT_TRUE(ObjectHelper::serializeObjectToFile(stage, String(stored)));
    TrackingStage back = object_cast<TrackingStage>(ObjectHelper::deserializeFile(String(stored)));
    ASSERT_FALSE(back.isNone());
    EXPECT_EQ(back.getRegressorPath(), String(file));
    EXPECT_TRUE(TrackingStage::RegressorPathProperty.getValueType() == Type::of<String>());
    std::remove(file.c_str());
    std::remove(notRegressor.c_str());
    std::remove(stored.c_str());
}

// The reference may also be a regressor or a builder of one.
TEST(RegressorPath, AReferenceResolvesToARegressor) {
    PipelineContext context;
    ConfidenceRegressor regressor(1, 0);
    ComplexRegressorBuilder builder;
    struct Case {
        char const* name;
        Object reference;
        bool resolves;
    };
    Case const cases[] = {
        {"none", Object(None{}), false},
        {"an empty path", String(), false},
        {"a regressor", regressor, true},
        {"a builder of regressors", builder, true},
        {"a builder of something else", MeshModelBuilder(), false},
        {"an object of another kind", Testing::squareShape({}), false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(!TrackingStage::resolveRegressor(c.reference, context).isNone(), c.resolves) << c.name;
    EXPECT_TRUE(TrackingStage::resolveRegressor(regressor, context).classInfo() == typeid(ConfidenceRegressor));
}

}  // namespace

#include "src/OE/FacialExpression/FacialExpressionSystem.h"

#include "src/OE/Common/Utility/File.h"

#include <gtest/gtest.h>

namespace OE::FacialExpression {
namespace {

InputData oneFace() {
    InputData input;
    input.image = cv::Mat(8, 8, CV_8UC1, cv::Scalar(7));
    input.faces = {{cv::Point(1, 2), cv::Point(3, 4)}};
    return input;
}

TEST(FacialExpressionSystem, NeverAnswersWhetherOrNotALoadWasAsked) {
    System system(true, "/cache");
    EXPECT_TRUE(system.isAsynchronous());
    EXPECT_EQ(system.cachePath(), "/cache");

    system.initIfNecessary(nullptr);
    EXPECT_FALSE(system.isLoadRequested());
    system.process(oneFace());
    EXPECT_TRUE(system.getFacialExpressionDescriptors().empty());

    system.initIfNecessary(std::make_shared<SystemFileFactory>("/models/first"));
    system.initIfNecessary(std::make_shared<SystemFileFactory>("/models/second"));
    EXPECT_TRUE(system.isLoadRequested());
    EXPECT_FALSE(system.isModelLoaded());
    for (int frame = 0; frame < 3; ++frame)
        system.process(oneFace());
    EXPECT_TRUE(system.getFacialExpressionDescriptors().empty());
    system.restart();
    EXPECT_TRUE(system.getFacialExpressionDescriptors().empty());
}

}  // namespace
}  // namespace OE::FacialExpression

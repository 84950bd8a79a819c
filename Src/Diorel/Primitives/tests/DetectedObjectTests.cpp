/*
 * Detected objects and hands are turned into text, asked for their types and read from scripts.
 * Native code fills a Hand and passes it to the object's constructor; the text and the script
 * getters then read the same fields. A script sees the hand getters even when the function that
 * hands the object over is declared to return the base class.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Src/Diorel/Primitives/DetectedObject.h"
#include "Src/Diorel/Primitives/tests/MaterialTestSupport.h"
#include "Src/Diorel/Scripting/Visibility.h"

using namespace BV::Diorel;
using Primitives::DetectedHandObject;
using Primitives::DetectedObject;

namespace {

TEST(DetectedObjects, TextsAndTypes) {
    EXPECT_EQ(DetectedObject({0.5f, 0.25f}, {0.1f, 0.2f}, "cat", 3).toString(),
              "DetectedObject center: vec2(0.500000, 0.250000), size: vec2(0.100000, 0.200000), label: cat, id: 3");
    // The default id is -1, which keeps an unset object apart from one numbered 0.
    const DetectedObject empty;
    EXPECT_EQ(empty.toString(),
              "DetectedObject center: vec2(0.000000, 0.000000), size: vec2(0.000000, 0.000000), label: , id: -1");
    EXPECT_FALSE(empty.isOfType("DetectedHandObject"));

    // normDirection and the open and closed flags are left alone, so the text below also shows
    // their defaults. The hand's text replaces the base one: centre, size, label and id don't
    // appear in it.
    DetectedHandObject::Hand hand;
    hand.palmPoint = {1, 2};
    hand.wristPoint = {1, 2};
    hand.palmDirection = {0, 0, 1};
    hand.handSize = 0.5f;
    hand.posePoint = true;
    const DetectedHandObject handObject({0, 0}, {1, 1}, "hand", 7, hand);
    EXPECT_EQ(handObject.toString(),
              "DetectedHandObject palmPoint: vec2(1.000000,2.000000), wristPoint: vec2(1.000000, 2.000000), "
              "palmDirection: vec3(0.000000, 0.000000, 1.000000), normDirection: vec3(0.000000, 0.000000, 0.000000), "
              "isOpened: false, isClosed: false, isPointing: true, handSize: 0.500000");
    // A type test accepts the object's own name and those of its ancestors.
    for (const char* name : {"ScriptObject", "DetectedObject", "DetectedHandObject"})
        EXPECT_TRUE(handObject.isOfType(name)) << name;
    EXPECT_FALSE(handObject.isOfType("HandObject"));
}

TEST(DetectedObjects, ScriptsReadHandsThroughBothClasses) {
    Testing::ScriptScene s(Infrastructure::VisibilityLevel::INTERNAL);
    DetectedHandObject::Hand hand;
    hand.wristPoint = {3, 4};
    hand.poseOpen = true;
    auto object = std::make_shared<DetectedHandObject>(glm::vec2(0.5f, 0.5f), glm::vec2(0.2f), "hand", 2, hand);
    // The declared return type is the base class, so the hand getters used below are found through
    // the object's actual type.
    s.publish("found", [&]() -> std::shared_ptr<DetectedObject> { return object; });
    EXPECT_EQ(s.eval("found().getLabel() + found().getId()"), "hand2");
    EXPECT_EQ(s.eval("found().getWristPoint().y + ' ' + found().isOpened() + ' ' + found().isPointing()"),
              "4 true false");
    EXPECT_EQ(s.eval("found().getCenter().x"), "0.5");
}

}  // namespace

// Rectangles, date-time values and alignments as scripts make and use them, and the
// scene-file records of rectangles and alignment names.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Src/Diorel/Core/Alignment.h"
#include "Src/Diorel/Core/Rect.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"

using namespace BV::Diorel;

TEST(ScriptValueObjects, RectanglesFromScriptsFollowTheirCornerConventions) {
    // One scene serves every case. Each script builds its own values, so the cases don't depend on
    // their order.
    auto scene = Testing::makeScene(0);
    struct Case {
        const char* script;
        // A script error arrives as text that begins with "ERROR: ", so results and failures share
        // this one column.
        const char* expected;
    };
    // Rect.create takes left, right, bottom, top. setSize keeps the centre: (0, 2, 0, 1) is
    // centred on (1, 0.5), so size (4, 2) gives left 1 - 2 = -1 and bottom 0.5 - 1 = -0.5.
    // setCenter keeps the size. Setting one edge moves no other, so left = 5 beside right = 2
    // gives width -3. Argument numbers in errors count from 0. NaN and the infinities become 0,
    // but 1e39 is finite as a script number and turns infinite only when narrowed to float.
    const std::vector<Case> cases{
        {"(function(){ var r = Rect.create(0, 2, 0, 1); var s = r.getSize(), c = r.getCenter();"
         " return [s.x, s.y, c.x, c.y].join(); })()",
         "2,1,1,0.5"},
        {"Rect.create(0, 2, 0, 1).toString()", "Rect with edges Left: 0 Right: 2 Bottom: 0 Top: 1"},
        {"(function(){ var r = Rect.create(NaN, Infinity, -Infinity, 5);"
         " return [r.left, r.right, r.bottom, r.top].join(); })()",
         "0,0,0,5"},
        {"(function(){ var r = Rect.create(0, 2, 0, 1); r.setSize(new vec2(4, 2));"
         " return [r.left, r.right, r.bottom, r.top].join(); })()",
         "-1,3,-0.5,1.5"},
        {"(function(){ var r = Rect.create(0, 2, 0, 1); r.setCenter(new vec2(0, 0));"
         " return [r.left, r.right, r.bottom, r.top].join(); })()",
         "-1,1,-0.5,0.5"},
        {"(function(){ var r = Rect.create(0, 2, 0, 1); r.left = 5; return r.getSize().x; })()", "-3"},
        {"Rect.create(0, 1, 0, 1).isOfType('Rect') + ',' + Rect.create(0, 1, 0, 1).isOfType('Texture')", "true,false"},
        {"Rect.create(1, 2, 3)", "ERROR: Wrong argument number count, expected 4, got 3"},
        {"Rect.create(1, '2', 3, 4)", "ERROR: Argument 1: Value is not a number"},
        {"Rect.create(1, 2, null, '4')", "ERROR: Argument 2: Value is not a number"},
        {"Rect.create(1, 2, 3, 4, 5)", "ERROR: Wrong argument number count, expected 4, got 5"},
        {"Rect.create(1, 2, 3, 1e39).top", "Infinity"},
        {"(function(){ var d = new DateTime();"
         " return [d.year, d.month, d.day, d.hour, d.minute, d.second, d.millisecond].join(); })()",
         "1970,1,1,0,0,0,0"},
        {"(function(){ var d = new DateTime(); d.year = 2024; d.month = 11; d.day = 31; d.hour = 23;"
         " return [d.year, d.month, d.day, d.hour].join(); })()",
         "2024,11,31,23"},
        {"VerticalAlignment.Top + ',' + HorizontalAlignment.Left + ',' + HorizontalAlignment.Center", "2,0,1"},
    };
    // In the DateTime cases months count from 1, and day 31 stays beside month 11 without rolling
    // over into December.
    for (const Case& c : cases)
        EXPECT_EQ(Testing::evalScript(*scene, c.script), c.expected) << c.script;
    // Only this part of the message is matched, so the text around it may differ.
    EXPECT_NE(Testing::evalScript(*scene, "new DateTime(1)").find("Wrong argument number count"), std::string::npos);
}

TEST(ScriptValueObjects, ARectangleRecordWithoutAnEdgeKeepsThatEdge) {
    auto scene = Testing::makeScene();
    Serialization::BinarySerializer writer;
    // The record leaves out "top", the one edge that must survive the read.
    writer.begin("rect");
    writer.writeFloat("left", -1.0f);
    writer.writeFloat("right", 3.0f);
    writer.writeFloat("bottom", -2.0f);
    writer.end();
    std::vector<char> bytes;
    writer.close(bytes);
    // The C++ constructor takes left, bottom, right, top, unlike the script call. So 7 is the top
    // edge, a value the record doesn't hold.
    Rect rect(0.0f, 0.0f, 1.0f, 7.0f);
    Serialization::BinaryDeserializer reader(bytes, scene.get());
    reader.begin("rect");
    // The keys are looked up in the open block, so the read has to stand between begin and end.
    rect.read(&reader);
    reader.end();
    EXPECT_EQ(rect, Rect(-1.0f, -2.0f, 3.0f, 7.0f));
}

// Scene files store alignments by name through these tables; scripts see the same numbers.
TEST(ScriptValueObjects, AlignmentNamesMapToTheScriptNumbers) {
    using H = Alignment::Horizontal;
    using V = Alignment::Vertical;
    // Comparing whole maps also catches an added name, which the loops below would accept if
    // scripts knew it too.
    EXPECT_EQ(Alignment::stringToVerticalAlignment,
              (std::map<std::string, V>{{"Bottom", V::Bottom}, {"Center", V::Center}, {"Top", V::Top}}));
    EXPECT_EQ(Alignment::stringToHorizontalAlignment,
              (std::map<std::string, H>{{"Left", H::Left}, {"Center", H::Center}, {"Right", H::Right}}));
    auto scene = Testing::makeScene();
    for (const auto& [name, value] : Alignment::stringToVerticalAlignment)
        EXPECT_EQ(Testing::evalScript(*scene, "VerticalAlignment." + name), std::to_string(static_cast<int>(value)));
    for (const auto& [name, value] : Alignment::stringToHorizontalAlignment)
        EXPECT_EQ(Testing::evalScript(*scene, "HorizontalAlignment." + name), std::to_string(static_cast<int>(value)));
}

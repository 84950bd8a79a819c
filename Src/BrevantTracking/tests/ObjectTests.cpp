/*
 * Checks the object core from the handle up: shared blocks and their use counts, the table that
 * holds an object's values, text forms, accessor properties, the type registry, aligned memory and
 * assertion reports. Values usually go in by parseValue, writeValue or a setter and come out by
 * another route, so that storing and reading are checked against each other. Tests of reports
 * capture stderr just before the call and fetch it right after, because fetching ends the capture.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <typeindex>

#include "Src/BrevantTracking/Data/ObjectHelper.h"
#include "Src/BrevantTracking/Data/Registration.h"
#include "Src/BrevantTracking/Utilities/AlignedMemory.h"
#include "Src/BrevantTracking/Utilities/Assert.h"
#include "Src/BrevantTracking/tests/TestClasses.h"
#include "testing/base/CommaLocale.h"

namespace {

using namespace BV;
using BV::Testing::DerivedSample;
using BV::Testing::Sample;

TEST(ObjectHandles, CopiesShareMovesTakeOver) {
    Sample a;
    // Copying a handle shares the block, so the count set through b is read through a, and the
    // block has two users.
    Sample b = a;
    b.setCount(9);
    EXPECT_EQ(a.getCount(), 9);
    EXPECT_EQ(ObjectHelper::useCount(a), 2);
    // Neither assignment below may change the count of 2: one assigns a handle to itself, the
    // other assigns between handles that already share a block.
    Sample& alias = a;
    a = alias;  // assigning the same block changes nothing
    b = a;
    EXPECT_EQ(ObjectHelper::useCount(a), 2);

    Sample c;
    // The block addresses are noted before the move to show that d ends up with the old block of c
    // instead of becoming none. That block therefore lives on until d lets it go.
    void const* cBlock = c.identity();
    Sample d;
    void const* dBlock = d.identity();
    c = std::move(d);  // exchanges the two handles
    EXPECT_EQ(c.identity(), dBlock);
    EXPECT_EQ(d.identity(), cBlock);

    Object none(None{});
    EXPECT_TRUE(none.isNone());
    EXPECT_EQ(ObjectHelper::useCount(none), 0);
    // object_cast goes by the class of the object held: a String is no Sample and gives none,
    // while a DerivedSample passes and keeps its own class.
    EXPECT_TRUE(object_cast<Sample>(Object(String("x"))).isNone());
    EXPECT_EQ(object_cast<Sample>(Object(DerivedSample())).classInfo(), typeid(DerivedSample));

    // The reference cast answers as object_cast and reports a failed cast as "ptr".
    testing::internal::CaptureStderr();
    EXPECT_EQ(reference_cast<Sample>(Object(DerivedSample())).classInfo(), typeid(DerivedSample));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(reference_cast<Sample>(Object(String("x"))).isNone());
    std::string const report = testing::internal::GetCapturedStderr();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The prefix stops before the line number, which is left open.
    EXPECT_EQ(report.rfind("\nAssertion failed!\n\nFile: Src/BrevantTracking/Data/Object, Line ", 0), 0u) << report;
    EXPECT_TRUE(report.ends_with("\nExpression: ptr\n")) << report;
}

TEST(ObjectValueTable, GrowsAtValuesTwoThreeSixElevenAndHalvesOnRemoval) {
    std::vector<AttachedProperty> properties;
    for (int i = 0; i < 12; ++i) {
        static std::deque<std::string> names;  // descriptors keep the name texts
        // A deque does not move its elements when it grows at the end, so the text pointers handed
        // to earlier descriptors stay valid. A vector could move short strings and leave those
        // pointers dangling.
        names.push_back("Grow" + std::to_string(i));
        properties.push_back(
            Detail::makeAttachedProperty<Sample, int>(names.back().c_str(), PropertyFlags::ORDINARY, 0));
    }
    Sample sample;
    std::vector<std::uint32_t> sizes;
    for (int i = 0; i < 12; ++i) {
        Detail::writeValue(sample, properties[static_cast<std::size_t>(i)], i);
        sizes.push_back(Detail::ObjectDetails::valueTableEntries(sample));
    }
    // In this sequence the table is never more than two thirds full. Five values fit in 8 entries
    // and the sixth doubles the table to 16; ten fit in 16 and the eleventh doubles it to 32.
    // Reading all twelve back then shows that no value was lost in the growing.
    EXPECT_EQ(sizes, (std::vector<std::uint32_t>{2, 4, 8, 8, 8, 16, 16, 16, 16, 16, 32, 32}));
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(Detail::readValue<int>(sample, properties[static_cast<std::size_t>(i)]), i);

    Sample small;
    // The result tells whether a value was there to remove, so clearing an unset property gives
    // false.
    EXPECT_FALSE(small.clearValue(properties[0]));
    Detail::writeValue(small, properties[0], 1);
    EXPECT_TRUE(small.clearValue(properties[0]));
    EXPECT_EQ(Detail::ObjectDetails::valueTableEntries(small), 2u);  // the last removal keeps the table

    // Shrinking lags behind growing: the sixth value brings the table to 16 entries, but it falls
    // back to 8 only when three are left. Adding and removing one value around the same count thus
    // does not resize the table each time. The three remaining values must survive the move to the
    // smaller table.
    Sample sixteen;
    for (int i = 0; i < 6; ++i)
        Detail::writeValue(sixteen, properties[static_cast<std::size_t>(i)], i);
    ASSERT_EQ(Detail::ObjectDetails::valueTableEntries(sixteen), 16u);
    sixteen.clearValue(properties[0]);
    EXPECT_EQ(Detail::ObjectDetails::valueTableEntries(sixteen), 16u);  // 5 left
    sixteen.clearValue(properties[1]);
    EXPECT_EQ(Detail::ObjectDetails::valueTableEntries(sixteen), 16u);  // 4 left
    sixteen.clearValue(properties[2]);
    EXPECT_EQ(Detail::ObjectDetails::valueTableEntries(sixteen), 8u);  // 3 left
    for (int i = 3; i < 6; ++i)
        EXPECT_EQ(Detail::readValue<int>(sixteen, properties[static_cast<std::size_t>(i)]), i);
}

TEST(ObjectTextForms, WrittenAndReadBack) {
    // The written text is checked after failed parses too. Such a parse leaves a stored zero and
    // not the property's default: Count reads 3 when unset, but 0 after "x1".
    struct Case {
        Property property;
        // Doubles are written in hexadecimal form, so 3.0, which is 1.5 times 2, comes out as
        // 0x1.8p+1, while decimal input is read as well. The Corner texts are accepted in either
        // letter case, written in upper case, and refused when shorter than the value.
        char const* text;
        bool parses;
        char const* written;  // after parsing
    } cases[] = {
        {Sample::FlagProperty, "False", true, "False"},
        {Sample::FlagProperty, "true", false, "False"},  // a failed parse keeps the constructed zero
        {Sample::FlagProperty, "yes", false, "False"},
        {Sample::CountProperty, "  -12abc", true, "-12"},
        {Sample::CountProperty, "x1", false, "0"},
        {Sample::RatioProperty, "3.0", true, "0x1.8p+1"},
        {Sample::RatioProperty, "0x1p-1", true, "0x1p-1"},
        {Sample::RatioProperty, "abc", false, "0x0p+0"},
        {Sample::RatioProperty, "0x", false, "0x0p+0"},             // the C scan takes no bare prefix
        {Sample::RatioProperty, "infin", false, "0x0p+0"},          // nor a cut-off "infinity"
        {Sample::CountProperty, "2147483648", true, "2147483647"},  // held at the int range
        {Sample::LabelProperty, "some text", true, "some text"},
        {Sample::CornerProperty, "0000803F000000C0", true, "0000803F000000C0"},
        {Sample::CornerProperty, "0000803f000000c0", true, "0000803F000000C0"},
        {Sample::CornerProperty, "00", false, "0000000000000000"},
    };
    for (Case const& c : cases) {
        Sample sample;
        EXPECT_EQ(sample.parseValue(c.property, String(c.text)), c.parses) << c.text;
        EXPECT_EQ(sample.stringifyValue(c.property).view(), c.written) << c.text;
        // A value is stored in every row, including those where parsing failed.
        EXPECT_NE(sample.getValuePtr(c.property), nullptr) << c.text;
    }
    // Number texts ignore the process locale.
    QuorTesting::CommaLocale comma;
    // Without a comma locale in force the checks below would pass and prove nothing.
    ASSERT_TRUE(comma.active());
    Sample sample;
    EXPECT_TRUE(sample.parseValue(Sample::RatioProperty, String("2.5")));
    EXPECT_EQ(Detail::readValue<double>(sample, Sample::RatioProperty), 2.5);
    EXPECT_EQ(sample.stringifyValue(Sample::RatioProperty).view().find(','), std::string_view::npos);
}

TEST(ObjectTextForms, DoublesReadBackBitExactAndBinaryFormIsLowNibbleFirst) {
    for (double value : {0.1, -1e-310, 123456789.123, 1e300, -0.0}) {
        Sample sample;
        String text = Detail::PropertyHelper::toString(value);
        double back = 0;
        ASSERT_TRUE(Detail::PropertyHelper::parse(text, back)) << text.view();
        // Compares bytes because -0.0 == 0.0 holds, so an ordinary comparison would not notice a
        // lost sign.
        EXPECT_EQ(std::memcmp(&back, &value, sizeof(double)), 0) << text.view();
    }
    unsigned char bytes[2] = {0x01, 0xAB};
    // Each byte gives its low digit first: 0x01 becomes "10" and 0xAB becomes "BA". Reading takes
    // lower case as well, but the text must have exactly two digits per byte, so three digits for
    // two bytes fail.
    EXPECT_EQ(Detail::PropertyHelper::binaryToString(bytes, 2).view(), "10BA");
    unsigned char back[2] = {0, 0};
    EXPECT_TRUE(Detail::PropertyHelper::parseBinary(String("10ba"), back, 2));
    EXPECT_EQ(back[1], 0xAB);
    EXPECT_FALSE(Detail::PropertyHelper::parseBinary(String("10b"), back, 2));
}

TEST(ObjectValues, ReadsDoNotStoreAndObjectPropertiesTakeTheText) {
    Sample sample;
    EXPECT_EQ(sample.getCount(), 3);
    // Count read as 3 just above, yet no value is stored: the default is handed out without
    // entering the table.
    EXPECT_EQ(sample.getValuePtr(Sample::CountProperty), nullptr);
    // A property that holds an object has no text form to parse, so the text itself is stored as a
    // String object and the parse succeeds.
    EXPECT_TRUE(sample.parseValue(Sample::ChildProperty, String("text")));
    EXPECT_EQ(object_cast<String>(sample.getObjectValue(Sample::ChildProperty)).view(), "text");

    Sample child;
    sample.setObjectValue(Sample::ChildProperty, child);
    EXPECT_TRUE(sample.getObjectValue(Sample::ChildProperty).isSameObject(child));
    // A value of the wrong class in a typed slot becomes the none object.
    sample.setObjectValue(Sample::ItemsProperty, child);
    EXPECT_TRUE(sample.getObjectValue(Sample::ItemsProperty).isNone());
    Sample fresh;
    // Nothing is stored under Items yet, so the value is made on request.
    EXPECT_FALSE(fresh.getOrCreateObjectValue(Sample::ItemsProperty).isNone());
}

TEST(ObjectValues, AccessorPropertiesGoThroughGetterAndSetter) {
    Sample sample;
    // Doubled is computed as twice Count, 6 for the default of 3, and setting it to 10 stores a
    // Count of 5.
    EXPECT_EQ(sample.stringifyValue(Sample::DoubledProperty).view(), "6");
    EXPECT_TRUE(sample.parseValue(Sample::DoubledProperty, String("10")));
    EXPECT_EQ(sample.getCount(), 5);
    // A text that does not parse never reaches the setter, so Count stays 5. Stored properties
    // differ here: a failed parse leaves them at zero.
    EXPECT_FALSE(sample.parseValue(Sample::DoubledProperty, String("ten")));
    EXPECT_EQ(sample.getCount(), 5);
    // An accessor property has no entry in the value table, so there is no pointer to give and the
    // visit below passes it by.
    EXPECT_EQ(sample.getValuePtr(Sample::DoubledProperty), nullptr);
    int visited = 0;
    ObjectHelper::visitWith(sample, [&visited](Object const&, Property const&) { return ++visited > 0; });
    EXPECT_EQ(visited, 1);  // the stored Count only

    // An object-valued accessor reads and writes through the getter and setter.
    String caption("seen");
    sample.setObjectValue(Sample::CaptionProperty, caption);
    // Writing Caption puts the very same object into Label, so both properties lead to one block.
    EXPECT_TRUE(sample.getObjectValue(Sample::LabelProperty).isSameObject(caption));
    EXPECT_TRUE(sample.getObjectValue(Sample::CaptionProperty).isSameObject(caption));
    EXPECT_TRUE(Sample(None{}).getObjectValue(Sample::CaptionProperty).isNone());
}

TEST(Types, RegistryFindsTypesPropertiesAndNames) {
    Type sample = Type::of<Sample>();
    ASSERT_FALSE(sample.isNone());
    EXPECT_EQ(Type::fromName("BV::Testing::Sample"), sample);
    EXPECT_EQ(sample.getClassName().view(), "BV::Testing::Sample");
    // The names of template classes spell out the namespaces of their arguments and keep a space
    // between closing brackets.
    EXPECT_EQ(Type::of<Testing::Holder<Point<float>>>().getClassName().view(),
              "BV::Testing::Holder<BV::Point<float> >");
    EXPECT_EQ(Testing::hiddenClassName().view(), "BV::Testing::(anonymous namespace)::Hidden");
    // The full class name contains the anonymous namespace, but the lookup takes the name without
    // it.
    EXPECT_EQ(Type::fromName("BV::Testing::Hidden"), Testing::makeHidden().getType());

    EXPECT_FALSE(sample.getProperty("Count").isNull());
    EXPECT_TRUE(sample.getProperty("Hidden").isNull());  // not listed
    // Name belongs to ObjectHelper and is found on every type asked here, even on a list that does
    // not declare it.
    EXPECT_EQ(sample.getProperty("Name"), Property(ObjectHelper::NameProperty));
    EXPECT_EQ(Type::of<List<char>>().getProperty("Name"), Property(ObjectHelper::NameProperty));
    EXPECT_TRUE(Type::of<DerivedSample>().getProperty("Count").isNull());  // base classes are not searched
    EXPECT_TRUE(sample.getProperty("Tag").isNull());
    // findProperty reaches further than getProperty: Tag is unknown to the one and found by the
    // other.
    EXPECT_EQ(sample.findProperty("Tag"), Property(Sample::TagProperty));
    EXPECT_EQ(sample.getContentProperty(), Sample::ItemsProperty);

    Object made = Type::of<DerivedSample>().createInstance();
    EXPECT_EQ(made.classInfo(), typeid(DerivedSample));
    // An object of a derived class counts as an instance of the base type, but not the other way
    // round.
    EXPECT_TRUE(sample.isInstanceOfType(made));
    EXPECT_FALSE(Type::of<DerivedSample>().isInstanceOfType(Sample()));
    EXPECT_TRUE(Type::undefined().createInstance().isNone());
    // An unset handle still has its class.
    EXPECT_EQ(ObjectHelper::none<String>().getType(), Type::of<String>());
    EXPECT_EQ(ObjectHelper::none<Sample>().getType(), sample);
    EXPECT_EQ(Object(None{}).getType(), Type::of<Object>());
    EXPECT_EQ(Type::of<Sample>().typeInfo(), std::type_index(typeid(Sample)));
    EXPECT_TRUE(Type::fromName("BV::Nothing").isNone());
    EXPECT_GT(Type::all().size(), 10);
}

TEST(AlignedMemory, AlignsToAtLeastSixteen) {
    // A request for 8 is raised to 16, and one for 64 is kept. Blocks from aligned_malloc go back
    // through aligned_free, which also accepts null.
    for (std::size_t alignment : {std::size_t{8}, std::size_t{64}}) {
        void* block = Detail::aligned_malloc(100, alignment);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % std::max<std::size_t>(alignment, 16), 0u);
        std::memset(block, 1, 100);
        Detail::aligned_free(block);
    }
    Detail::aligned_free(nullptr);
}

TEST(AssertionsDeathTest, ReportingLevelsReturnFatalOnesAbort) {
    testing::internal::CaptureStderr();
    // The braces hold the expression, the file, the line and the level; the call adds a message in
    // printf style. Level 5 reports and returns, so the test can go on.
    Diagnostics::Detail::Assert{"a == b", "Src/BrevantTracking/X.cpp", 7, 5}("value %d", 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\nAssertion failed!\n\nFile: Src/BrevantTracking/X.cpp, Line 7\nExpression: a == b\nMessage: value 3\n");
    // Level 0 ends the process, so the call runs in a child process whose error output is matched.
    // Called without arguments, the report has no message.
    EXPECT_DEATH((Diagnostics::Detail::Assert{"x", "f", 1, 0}()), "Expression: x");

    // Where the checkout lies is not part of the report.
    for (char const* file : {"/home/build/checkout/Src/BrevantTracking/Data/Object.cpp",
                             "../../Src/BrevantTracking/Data/Object.cpp", "Src/BrevantTracking/Data/Object.cpp"}) {
        testing::internal::CaptureStderr();
        Diagnostics::Detail::Assert{"ptr", file, 3, 5}("m");
        // Absolute, relative and plain paths all give the same report, with the file name starting
        // at Src/.
        EXPECT_EQ(
            testing::internal::GetCapturedStderr(),
            "\nAssertion failed!\n\nFile: Src/BrevantTracking/Data/Object.cpp, Line 3\nExpression: ptr\nMessage: m\n")
            << file;
    }
    testing::internal::CaptureStderr();
    // The check hands its condition back, so it can stand inside an if. This form takes file and
    // line from its arguments; BV_CHECK_TEXT below reports the place where it is written.
    EXPECT_FALSE(BV_CHECK_AT(false, "Src/BrevantTracking/Known", 43, 5));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\nAssertion failed!\n\nFile: Src/BrevantTracking/Known, Line 43\nExpression: false\n");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(BV_CHECK_TEXT(false, "check", 5));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("\nFile: Src/BrevantTracking/tests/ObjectTests.cpp, Line "),
              std::string::npos);
}

}  // namespace

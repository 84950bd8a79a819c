/*
 * Pins the binary object format down to single bytes and checks that object graphs survive a write
 * and a read, plain and scrambled. Small helpers turn an object into a byte string and back, and
 * build records by hand from one-letter markers and length-prefixed texts. The later reader tests
 * feed such records in to check back references, cycles and refused input, and compare a count of
 * live instances to see that released graphs are really gone. The last test checks which
 * differences between objects show in their digest.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Src/BrevantTracking/Data/ObjectHelper.h"
#include "Src/BrevantTracking/Data/Registration.h"
#include "Src/BrevantTracking/IO/BinaryFormatter.h"
#include "Src/BrevantTracking/IO/HashSerializer.h"
#include "Src/BrevantTracking/IO/MemoryStream.h"
#include "Src/BrevantTracking/tests/TestClasses.h"

namespace {

using namespace BV;
using BV::Testing::Payload;
using BV::Testing::Sample;

// The size is passed along because the records contain zero bytes, at which a plain C string would
// end.
std::string bytesOf(IO::MemoryStream const& stream) {
    return std::string(reinterpret_cast<char const*>(stream.data()), stream.size());
}

std::string write(Object const& object, bool obfuscate) {
    IO::BinaryFormatter formatter;
    formatter.setObfuscate(obfuscate);
    IO::MemoryStream stream;
    formatter.serialize(stream, object);
    return bytesOf(stream);
}

// The caller owns the formatter so that it can look at the error afterwards. Several tests reuse
// one after a refused read, so a later good read must clear the old error.
Object read(std::string const& bytes, IO::BinaryFormatter& formatter) {
    IO::MemoryStream stream(bytes.data(), static_cast<int>(bytes.size()));
    return formatter.deserialize(stream);
}

// One length byte, then the characters: text("ab") gives 02 61 62. The texts used here are short
// enough for that single byte.
std::string text(std::string_view t) {
    std::string out(1, static_cast<char>(t.size()));
    out.append(t);
    return out;
}

// The pieces one after another (appending, not operator+, which GCC 12 misreads).
template <class... Parts>
std::string cat(Parts const&... parts) {
    // A bare literal becomes a string_view that stops at its first NUL, so pieces with zero bytes
    // must be passed as std::string with an explicit length.
    std::string out;
    (out.append(std::string_view(parts)), ...);
    return out;
}

TEST(BinaryRecords, PlainBytesAreExact) {
    EXPECT_EQ(write(Object(None{}), false), "n");
    // A string without stored properties takes the short "s" record, with no class name and no
    // property section.
    EXPECT_EQ(write(String("ab"), false), cat("s", text("ab")));

    std::string list = cat("o", text("BV::List<BV::Object>"), "e");
    // The element count follows the "e" that closes the properties, as four bytes with the lowest
    // first.
    EXPECT_EQ(write(List<Object>(), false), cat(list, std::string(4, '\0')));

    String named("ab");
    // A second handle to the same object, so the name set through it is written with `named`
    // below.
    Object namedObject = named;
    ObjectHelper::setName(namedObject, String("n"));
    // With a property stored, the short form no longer fits: the string becomes a full "o" record,
    // with its own text after the "e". The property is listed under the class that declares it,
    // BV::Object, not under BV::String.
    EXPECT_EQ(write(named, false),
              cat("o", text("BV::String"), "p", text("BV::Object"), text("Name"), text("n"), "e", text("ab")));

    Sample sample;
    List<Object> shared;
    shared.add(sample);
    shared.add(sample);
    // the back reference names the sample, the second object written in full
    EXPECT_EQ(write(shared, false), cat(list, std::string("\x02\0\0\0", 4), "o", text("BV::Testing::Sample"), "e", "r",
                                        std::string("\x01\0\0\0", 4)));

    // A value without a text form is written with an empty text and reads back as its type's default.
    Sample holding;
    Object held = holding;
    Detail::writeValue(held, Sample::ResourceProperty, std::make_shared<int>(7));
    std::string bytes = write(holding, false);
    EXPECT_EQ(bytes,
              cat("o", text("BV::Testing::Sample"), "p", text("BV::Testing::Sample"), text("Resource"), text(""), "e"));
    IO::BinaryFormatter formatter;
    Object back = read(bytes, formatter);
    ASSERT_FALSE(back.isNone());
    // A non-null pointer here shows that the property is stored; the value it points to is the
    // null shared_ptr.
    auto const* resource = static_cast<std::shared_ptr<int> const*>(back.getValuePtr(Sample::ResourceProperty));
    ASSERT_NE(resource, nullptr) << "stored";
    EXPECT_EQ(*resource, nullptr);
    // The digests agree although one object holds a pointer to 7 and the other a null one, so a
    // value without a text form does not tell objects apart.
    EXPECT_EQ(ObjectHelper::computeDataHash(back).view(), ObjectHelper::computeDataHash(holding).view());
}

TEST(BinaryRecords, RoundTripsSharingAndBackReferencesAcrossPayloads) {
    for (bool obfuscate : {false, true}) {
        Sample sample;
        sample.setCount(12);
        sample.parseValue(Sample::RatioProperty, String("0.25"));
        sample.parseValue(Sample::LabelProperty, String("label"));
        Payload payload;
        payload.values() = {1.5f, -2.0f};
        // The sample is reached through the list and from inside the payload, and the payload
        // through the list and Child. The read must rebuild two shared objects, not four copies.
        payload.nested() = sample;
        List<Object> items;
        items.add(sample);
        items.add(payload);
        // A none element keeps its place, so the list must read back with three elements, not two.
        items.add(Object(None{}));
        Sample root;
        Detail::writeValue(root, Sample::ItemsProperty, items);
        root.setObjectValue(Sample::ChildProperty, payload);

        IO::BinaryFormatter formatter;
        Object back = read(write(root, obfuscate), formatter);
        ASSERT_FALSE(formatter.hasLastError()) << formatter.getLastError().view();
        ASSERT_EQ(back.classInfo(), typeid(Sample));
        auto backItems = object_cast<List<Object>>(back.getObjectValue(Sample::ItemsProperty));
        ASSERT_EQ(backItems.size(), 3);
        EXPECT_EQ(object_cast<Sample>(backItems[0]).getCount(), 12);
        Payload backPayload = object_cast<Payload>(backItems[1]);
        EXPECT_EQ(backPayload.values(), (std::vector<float>{1.5f, -2.0f}));
        EXPECT_TRUE(backPayload.nested().isSameObject(backItems[0]));  // a back reference from inside a payload
        EXPECT_TRUE(back.getObjectValue(Sample::ChildProperty).isSameObject(backPayload));
        EXPECT_TRUE(backItems[2].isNone());
        // Covers what the checks above leave out, such as the Ratio and Label values.
        EXPECT_EQ(ObjectHelper::computeDataHash(back).view(), ObjectHelper::computeDataHash(root).view());
    }
}

TEST(BinaryRecords, ScrambledWritesDifferAndStartWithTheirSeed) {
    Sample sample;
    sample.parseValue(Sample::LabelProperty, String("a label that should not show"));
    std::string first = write(sample, true), second = write(sample, true);
    // The same object written twice must give different bytes, so a fixed seed would fail here.
    EXPECT_NE(first, second);
    EXPECT_EQ(first[0], 'S');
    // Neither the property text nor the class name may show in the scrambled bytes.
    EXPECT_EQ(first.find("label"), std::string::npos);
    EXPECT_EQ(first.find("Sample"), std::string::npos);
    IO::BinaryFormatter formatter;
    // The reader is not told that the input is scrambled; the leading "S" has to be enough.
    EXPECT_EQ(object_cast<Sample>(read(second, formatter)).stringifyValue(Sample::LabelProperty).view(),
              "a label that should not show");
    // 0x80 is negative where char is signed, so this fails if writing and reading widen the byte
    // differently.
    std::string oddName(1, '\x80');
    std::string odd = cat(oddName, "xyz");
    EXPECT_EQ(object_cast<String>(read(write(String(odd), true), formatter)).view(), odd);
}

TEST(BinaryRecords, RecordsReferBackToTheObjectsThatHoldThem) {
    using BV::Testing::Counted;
    // As a back reference this is index 0, the first object record of the stream. A record takes
    // its number when it opens, which is why its own content can already refer to it.
    std::string zero(4, '\0');
    IO::BinaryFormatter formatter;
    // a list whose one element is the list itself
    Object self = read(cat("o", text("BV::List<BV::Object>"), "e", std::string("\x01\0\0\0", 4), "r", zero), formatter);
    ASSERT_FALSE(formatter.hasLastError()) << formatter.getLastError().view();
    List<Object> selfList = object_cast<List<Object>>(self);
    ASSERT_EQ(selfList.size(), 1);
    EXPECT_TRUE(selfList[0].isSameObject(self));
    // The list holds itself, so its reference count cannot reach zero until the element is
    // removed.
    selfList.clear();

    // a written graph with a child and a list element that refer back to their holder
    for (bool obfuscate : {false, true}) {
        Sample root;
        List<Object> items;
        items.add(root);
        Detail::writeValue(root, Sample::ItemsProperty, items);
        // The root is now in two cycles, one directly through Child and one through the list in
        // Items.
        root.setObjectValue(Sample::ChildProperty, root);
        Object back = read(write(root, obfuscate), formatter);
        ASSERT_FALSE(formatter.hasLastError()) << formatter.getLastError().view();
        EXPECT_TRUE(back.getObjectValue(Sample::ChildProperty).isSameObject(back));
        auto backItems = object_cast<List<Object>>(back.getObjectValue(Sample::ItemsProperty));
        ASSERT_EQ(backItems.size(), 1);
        EXPECT_TRUE(backItems[0].isSameObject(back));
        // The digest must also come to an end on a graph that leads back to itself.
        EXPECT_EQ(ObjectHelper::computeDataHash(back).view(), ObjectHelper::computeDataHash(root).view());
        // Both the written and the read graph are cyclic, and each needs both links cleared: one
        // remaining cycle would keep its objects alive.
        for (Object* graph : {static_cast<Object*>(&root), &back}) {
            graph->clearValue(Sample::ChildProperty);
            graph->clearValue(Sample::ItemsProperty);
        }
    }

    // a refused read releases the cycle it had built
    std::string counted =
        cat("o", text("BV::Testing::Counted"), "p", text("BV::Testing::Counted"), text("Link"), "r", zero);
    // Later counts are compared with this number rather than with zero, so instances that are
    // alive already do not matter.
    int before = Counted::live();
    {
        // `counted` is left open after a Link to index 0, here the record itself. The marker added
        // to it decides the outcome: "e" closes it properly, while "q" below is no property
        // marker.
        Object linked = read(cat(counted, "e"), formatter);
        ASSERT_FALSE(formatter.hasLastError()) << formatter.getLastError().view();
        EXPECT_TRUE(linked.getObjectValue(Counted::LinkProperty).isSameObject(linked));
        EXPECT_EQ(Counted::live(), before + 1);
        // Without this the object would outlive the block through its own link, and the count
        // would stay at before + 1.
        linked.clearValue(Counted::LinkProperty);
    }
    EXPECT_EQ(Counted::live(), before);
    // The failure comes after the self-link has been made, so the reader has to undo the link
    // itself; the caller gets only the none object and could not.
    EXPECT_TRUE(read(cat(counted, "q"), formatter).isNone());
    EXPECT_EQ(formatter.getLastError().view(), "Invalid format error.");
    EXPECT_EQ(Counted::live(), before);
    // Index 0 now names the list, not the Counted record. The first element is complete and the
    // second, "x", is refused, so the half-filled list must be released along with its element.
    std::string nested = cat("o", text("BV::List<BV::Object>"), "e", std::string("\x02\0\0\0", 4), counted, "e", "x");
    EXPECT_TRUE(read(nested, formatter).isNone());
    EXPECT_EQ(Counted::live(), before);

    // a second value for one object property would orphan a cycle: refused
    std::string link = cat("p", text("BV::Testing::Counted"), text("Link"));
    std::string selfLinked = cat("o", text("BV::Testing::Counted"), link, "r", std::string("\x01\0\0\0", 4), "e");
    // The outer record is object 0 and the inner one, linked to itself, is object 1. Putting the
    // second value, none, in Link would drop the only way to reach the inner cycle, so even none
    // is refused.
    EXPECT_TRUE(read(cat("o", text("BV::Testing::Counted"), link, selfLinked, link, "ne"), formatter).isNone());
    EXPECT_EQ(formatter.getLastError().view(), "Invalid format error.");
    EXPECT_EQ(Counted::live(), before);
    // a record of another class than its property's becomes none, and a cycle inside it goes;
    // a cycle the result holds stays
    std::string sampleClass = text("BV::Testing::Sample");
    {
        // A dropped record still uses up its number: the sample is 0, the Counted under Items is 1
        // and the one under Child is 2. Both link to themselves, but only the second fits its
        // property.
        Object kept = read(cat("o", sampleClass, "p", sampleClass, text("Items"), "o", text("BV::Testing::Counted"),
                               link, "r", std::string("\x01\0\0\0", 4), "e", "p", sampleClass, text("Child"), "o",
                               text("BV::Testing::Counted"), link, "r", std::string("\x02\0\0\0", 4), "ee"),
                           formatter);
        ASSERT_FALSE(formatter.hasLastError()) << formatter.getLastError().view();
        EXPECT_TRUE(kept.getObjectValue(Sample::ItemsProperty).isNone());
        Object child = kept.getObjectValue(Sample::ChildProperty);
        EXPECT_TRUE(child.getObjectValue(Counted::LinkProperty).isSameObject(child));
        // One instance, not two: the record that did not fit Items is gone although it referred to
        // itself.
        EXPECT_EQ(Counted::live(), before + 1);
        child.clearValue(Counted::LinkProperty);
    }
    EXPECT_EQ(Counted::live(), before);
    // a string record's released instance lets go of the values read before its text
    Object string = read(cat("o", text("BV::String"), link,
                             cat("o", text("BV::Testing::Counted"), link, "r", zero, "e"), "e", text("ab")),
                         formatter);
    // The nested Counted names object 0, the string record whose text had not been read yet. The
    // string must still arrive whole, and the count must show that the Counted is gone.
    ASSERT_FALSE(formatter.hasLastError()) << formatter.getLastError().view();
    EXPECT_EQ(object_cast<String>(string).view(), "ab");
    EXPECT_EQ(Counted::live(), before);
}

TEST(BinaryRecords, RefusedInputsGiveNoneAndTheirError) {
    // `sample` stays open so that a case can go on with properties, while `list` is past its "e"
    // and waits for an element count.
    std::string sample = cat("o", text("BV::Testing::Sample"));
    std::string list = cat("o", text("BV::List<BV::Object>"), "e");
    // The exact message is part of each expectation. Input that stops early is not always reported
    // as the end of the stream: a missing property text and a cut payload count as an invalid
    // format. A list count of -1 is refused as such, but 0x7FFFFFFF is accepted and fails only
    // when no elements follow.
    struct Case {
        char const* what;
        std::string bytes;
        char const* error;
    } cases[] = {
        {"empty", "", "Unexpected end of stream."},
        {"unknown marker", "x", "Invalid format error."},
        {"cut class name",
         "o\x10"
         "BV::Te",
         "Unexpected end of stream."},
        {"unregistered class", cat("o", text("BV::Nowhere"), "e"), "Invalid format error."},
        {"registered class without a factory", cat("o", text("BV::Builder"), "e"), "Invalid format error."},
        {"no end marker", sample, "Unexpected end of stream."},
        {"bad property marker", cat(sample, "q"), "Invalid format error."},
        {"unknown declaring class", cat(sample, "p", text("BV::Nowhere"), text("Count"), text("1"), "e"),
         "Invalid format error."},
        {"unknown property", cat(sample, "p", text("BV::Testing::Sample"), text("Nothing"), text("1"), "e"),
         "Invalid format error."},
        {"missing property text", cat(sample, "p", text("BV::Testing::Sample"), text("Count")),
         "Invalid format error."},
        {"back reference beyond the table",
         cat(list, std::string("\x02\0\0\0", 4), "o", text("BV::Testing::Sample"), "e", std::string("r\x05\0\0\0", 5)),
         "Invalid format error."},
        {"negative list count", cat(list, "\xFF\xFF\xFF\xFF"), "Invalid format error."},
        {"huge list count", cat(list, "\xFF\xFF\xFF\x7F"), "Unexpected end of stream."},
        {"huge text length", "s\xFF\xFF\xFF\xFF\x0F", "Unexpected end of stream."},
        {"payload refused", cat("o", text("BV::Testing::Refusing"), "e"), "Invalid format error."},
        {"cut payload", cat("o", text("BV::Testing::Payload"), std::string("e\x03\0\0", 4)), "Invalid format error."},
        {"scrambled header without seed", "S\x01", "Invalid format error."},
        {"deep nesting", cat(std::string(100000, 'S'), "n"), "Invalid format error."},
    };
    for (Case const& c : cases) {
        // A new formatter for each case, so that an error left by the previous one cannot pass for
        // this one's.
        IO::BinaryFormatter formatter;
        Object result = read(c.bytes, formatter);
        EXPECT_TRUE(result.isNone()) << c.what;
        EXPECT_EQ(formatter.getLastError().view(), c.error) << c.what;
    }
    // A nested record of the wrong class becomes the none object without failing.
    IO::BinaryFormatter formatter;
    // Items expects a list, so the nested sample does not fit. The two "e" markers close the
    // nested and the outer record, and reading goes on normally after the mismatch.
    Object wrongClass =
        read(cat(sample, "p", text("BV::Testing::Sample"), text("Items"), "o", text("BV::Testing::Sample"), "ee"),
             formatter);
    EXPECT_FALSE(formatter.hasLastError());
    EXPECT_TRUE(wrongClass.getObjectValue(Sample::ItemsProperty).isNone());
    EXPECT_EQ(Testing::makeHidden().getType(), read(write(Testing::makeHidden(), false), formatter).getType());
}

TEST(Digests, FollowContentNotOrderOrSharing) {
    // Both samples get the same two values in opposite order, which must not show in the digest.
    Sample a, b;
    a.setCount(1);
    a.parseValue(Sample::LabelProperty, String("x"));
    b.parseValue(Sample::LabelProperty, String("x"));
    b.setCount(1);
    EXPECT_EQ(ObjectHelper::computeDataHash(a).view(), ObjectHelper::computeDataHash(b).view());
    // One sample stores a Count and the other stores nothing; that alone must change the digest.
    Sample defaults, storedDefault;
    storedDefault.setCount(3);
    EXPECT_NE(ObjectHelper::computeDataHash(defaults).view(), ObjectHelper::computeDataHash(storedDefault).view());

    // a and b have equal digests, yet a list holding a twice must differ from one holding a and b:
    // whether elements are one object or two counts as content.
    List<Object> twice, separate;
    twice.add(a);
    twice.add(a);
    separate.add(a);
    separate.add(b);
    EXPECT_NE(ObjectHelper::computeDataHash(twice).view(), ObjectHelper::computeDataHash(separate).view());
    // A text held by a property is an object too: sharing it, or storing none, shows.
    String shared("t");
    Sample sharing, copying;
    // Stores the String object itself, so the list's first element and this Label are one object;
    // `copying` gets an equal but separate one.
    sharing.setObjectValue(Sample::LabelProperty, shared);
    copying.setObjectValue(Sample::LabelProperty, String("t"));
    List<Object> sharedText, copiedText;
    sharedText.add(shared);
    sharedText.add(sharing);
    copiedText.add(String("t"));
    copiedText.add(copying);
    EXPECT_NE(ObjectHelper::computeDataHash(sharedText).view(), ObjectHelper::computeDataHash(copiedText).view());
    // A stored none and a stored empty text must stay distinguishable.
    Sample noneText, emptyText;
    noneText.setObjectValue(Sample::LabelProperty, Object(None{}));
    emptyText.setObjectValue(Sample::LabelProperty, String(""));
    EXPECT_NE(ObjectHelper::computeDataHash(noneText).view(), ObjectHelper::computeDataHash(emptyText).view());

    IO::HashSerializer serializer;
    IO::MemoryStream first, second;
    // One serializer is used twice, so state left over from the first run would show as different
    // bytes.
    serializer.serialize(first, a);
    serializer.serialize(second, a);
    EXPECT_EQ(bytesOf(first), bytesOf(second));
    String hash = ObjectHelper::computeDataHash(a);
    // 32 upper-case hexadecimal digits stand for 16 bytes, two digits to a byte.
    ASSERT_EQ(hash.size(), 32);
    EXPECT_EQ(std::string(hash.view()).find_first_not_of("0123456789ABCDEF"), std::string::npos);
    // Ties the hash to the serializer's output: its first digit must be the first one for the
    // first byte written.
    EXPECT_EQ(hash[0], Detail::PropertyHelper::binaryToString(first.data(), 1)[0]);
}

}  // namespace

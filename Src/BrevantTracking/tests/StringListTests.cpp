#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Src/BrevantTracking/Data/Dynamic.h"
#include "Src/BrevantTracking/Data/List.h"
#include "Src/BrevantTracking/IO/BinaryFormatter.h"
#include "Src/BrevantTracking/IO/MemoryStream.h"

namespace {

using namespace BV;

std::string bytesOf(IO::MemoryStream const& stream) {
    return std::string(reinterpret_cast<char const*>(stream.data()), stream.size());
}

TEST(Strings, CopyOnWriteAndComparisons) {
    String a("abc");
    String b = a;
    b += 'd';
    EXPECT_EQ(a.view(), "abc");
    EXPECT_EQ(b.view(), "abcd");
    String unique("x");
    void const* block = unique.identity();
    unique += "yz";
    EXPECT_EQ(unique.identity(), block);  // not shared: changed in place

    String none(None{});
    EXPECT_TRUE(none == String(None{}));
    EXPECT_TRUE(none < String());
    EXPECT_FALSE(String() < none);
    EXPECT_TRUE(String(std::string_view("a\0b", 3)) == String("a"));
    EXPECT_TRUE(String("a") < String("\x80"));  // bytes compare unsigned
    EXPECT_EQ(String("hello").find('l', 0), 2);
    EXPECT_EQ(String("hello").find('z', 0), -1);
    EXPECT_EQ(String("hello").find('\0', 0), 5);
    EXPECT_EQ(String("abc").substr(1, 1), "b");
    EXPECT_EQ(String("abc").substr(3), "");
    const std::function<void()> outside[] = {[] { (void)String("abc").substr(4); },
                                             [] { (void)String("abc").substr(5, 1); },
                                             [] { (void)String("abc").substr(-1); }};
    for (const auto& call : outside) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (std::out_of_range const& e) {
            EXPECT_STREQ(e.what(), "string_view::substr");
        }
    }
    EXPECT_THROW(String(-1, 'x'), std::length_error);
}

TEST(Strings, FormatGrowsUntilTheTextFits) {
    EXPECT_EQ(String::format("%s", "").view(), "");
    EXPECT_EQ(String::format("x").view(), "x");
    std::string wide(1000, 'w');
    EXPECT_EQ(String::format("%s!", wide.c_str()).view(), wide + "!");
}

TEST(Strings, StoredFormIsLengthThenBytes) {
    IO::MemoryStream stream;
    IO::serialize(stream, String(std::string(300, 'q')));
    std::string bytes = bytesOf(stream);
    ASSERT_EQ(bytes.size(), 302u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xAC);
    EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0x02);

    IO::MemoryStream zero(std::string_view("\x03"
                                           "a\0b",
                                           4)
                              .data(),
                          4);
    String read;
    EXPECT_TRUE(IO::deserialize(zero, read));
    EXPECT_EQ(read.view(), "a");

    IO::MemoryStream cut(
        "\x05"
        "ab");
    String untouched("keep");
    EXPECT_FALSE(IO::deserialize(cut, untouched));
    EXPECT_EQ(untouched.view(), "keep");
    // A count far beyond the data fails without allocating for it.
    IO::MemoryStream huge(
        "\xFF\xFF\xFF\x1F"
        "ab");
    EXPECT_FALSE(IO::deserialize(huge, untouched));
}

TEST(Lists, SharedNotCopiedAndByteListsStoreTheirCount) {
    List<Object> a;
    List<Object> b = a;
    b.add(String("x"));
    EXPECT_EQ(a.size(), 1);
    List<Object> three(3, None{});
    EXPECT_EQ(three.size(), 3);
    EXPECT_TRUE(three[2].isNone());
    three.resize(1, None{});
    EXPECT_EQ(three.size(), 1);
    List<String> typed;
    typed.add(String("t"));
    EXPECT_EQ(typed.at(0).view(), "t");
    EXPECT_TRUE(isInstance<List<Object>>(typed));

    List<char> bytes;
    Detail::addToListChar(bytes, 5, 'z');
    Detail::removeFromListChar(bytes, 1, 0);
    IO::MemoryStream stream;
    IO::BinaryFormatter formatter;
    bytes.onSerialized(stream, formatter);
    EXPECT_EQ(bytesOf(stream), std::string("\x05\x00\x00\x00zzzzz", 9));

    IO::MemoryStream shortStream(std::string_view("\x05\x00\x00\x00zz", 6).data(), 6);
    List<char> back;
    EXPECT_FALSE(back.onDeserialized(shortStream, formatter));
    IO::MemoryStream hugeCount(std::string_view("\xFF\xFF\xFF\x3Fzz", 6).data(), 6);
    EXPECT_FALSE(back.onDeserialized(hugeCount, formatter));
}

TEST(Dynamics, ValuesChildrenAndTypedReads) {
    Dynamic node;
    node.setValue(String("k"), Object(String("one")));
    node.setValue(String("k"), Object(String("two")));
    EXPECT_EQ(object_cast<String>(node.getValue(String("k"))).view(), "two");
    node.setValue(String("flag"), true);
    node.setValue(String("ratio"), 0.5);
    node.setValue(String("lower"), Object(String("true")));
    node.setValue(String("object"), Object(Dynamic()));
    EXPECT_EQ(object_cast<String>(node.getValue(String("ratio"))).view(), "0x1p-1");
    bool flag = false;
    EXPECT_TRUE(node.tryGetValue(String("flag"), flag));
    EXPECT_TRUE(flag);
    EXPECT_FALSE(node.tryGetValue(String("lower"), flag));
    int number = 7;
    EXPECT_FALSE(node.tryGetValue(String("object"), number));
    EXPECT_EQ(number, 7);
    double ratio = 0;
    EXPECT_TRUE(node.tryGetValue(String("ratio"), ratio));
    EXPECT_EQ(ratio, 0.5);
    // The typed forms may also be named with their type.
    node.setValue<char>(String("letter"), 'x');
    node.setValue<int>(String("count"), -12);
    char letter = 0;
    EXPECT_TRUE(node.tryGetValue<char>(String("letter"), letter));
    EXPECT_EQ(letter, 'x');
    EXPECT_TRUE(node.tryGetValue<int>(String("count"), number));
    EXPECT_EQ(number, -12);
    EXPECT_EQ(object_cast<String>(node.getValue(String("count"))).view(), "-12");
    String text("kept");
    EXPECT_FALSE(Dynamic::getStringOrNone(node, String("missing"), text));
    EXPECT_EQ(text.view(), "kept");
    EXPECT_TRUE(Dynamic::getStringOrNone(node, String("k"), text));
    EXPECT_EQ(text.view(), "two");
    EXPECT_TRUE(Dynamic::getStringOrNone(node, String("object"), text));
    EXPECT_TRUE(text.isNone()) << "a value that is not a string reads as none";
    // Any handle class: the stored object as that class, or its none object.
    Dynamic child(None{});
    EXPECT_TRUE(node.tryGetValue(String("object"), child));
    EXPECT_TRUE(child.isSameObject(node.getValue(String("object"))));
    List<String> list;
    EXPECT_TRUE(node.tryGetValue(String("k"), list));
    EXPECT_TRUE(list.isNone()) << "a string is no list";
    EXPECT_FALSE(node.tryGetValue(String("missing"), child));
    EXPECT_TRUE(child.isSameObject(node.getValue(String("object")))) << "left alone";
    EXPECT_EQ(node.size(), 0);  // values are not children
    // The key hash: h * 234884987 + signed character over the whole view.
    Detail::StringKeyHash hash;
    EXPECT_EQ(hash(String("ab")), static_cast<std::size_t>('a' * 234884987ull + 'b'));
    EXPECT_EQ(hash(String("\xff")), static_cast<std::size_t>(~0ull));
    String zeroInside(std::string_view("a\0b", 3));
    EXPECT_TRUE(zeroInside == String("a"));
    EXPECT_NE(hash(zeroInside), hash(String("a")));
    Dynamic first, second;
    first.setName(String("first"));
    second.setName(String("second"));
    node.add(first);
    node.add(second);
    EXPECT_EQ(node.size(), 2);
    std::vector<std::string> names;
    for (Dynamic const& child : static_cast<Dynamic const&>(node))
        names.emplace_back(child.getName().view());
    EXPECT_EQ(names, (std::vector<std::string>{"first", "second"}));
    // The children are shared: a change through the tree is seen by the node added.
    for (Dynamic& child : node)
        child.setValue(String("seen"), 1);
    int seen = 0;
    EXPECT_TRUE(first.tryGetValue(String("seen"), seen));
    EXPECT_EQ(seen, 1);
}

}  // namespace

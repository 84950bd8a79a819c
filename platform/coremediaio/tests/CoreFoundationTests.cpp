// Reference counts, collections, strings, numbers, UUIDs and the run loop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#include "platform/coremediaio/CoreFoundation.h"
#include "platform/coremediaio/Dyld.h"

namespace {

// Hands the caller a new reference, which the test must release itself.
CFStringRef text(const char* s) { return CFStringCreateWithCString(nullptr, s, kCFStringEncodingUTF8); }

// The address of the parameter is good only during this call, so the number has to take its own
// copy of the value.
CFNumberRef number(int32_t v) { return CFNumberCreate(nullptr, kCFNumberSInt32Type, &v); }

// Follows the counts through a replacement and two containers. A count of 1 is the test's own
// reference from creation, and each container holding the object adds one more.
TEST(CFCollections, HoldOneReferenceToEachKeyAndValueUntilDestroyed) {
    CFStringRef key = text("k");
    CFNumberRef first = number(1), second = number(2);
    CFMutableDictionaryRef dict =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CFDictionarySetValue(dict, key, first);
    EXPECT_EQ(CFGetRetainCount(key), 2);
    EXPECT_EQ(CFGetRetainCount(first), 2);

    // An equal key replaces the value: the old one is let go, the key kept once.
    CFStringRef equalKey = text("k");
    // The dictionary already holds an equal key, so it keeps the first key object and takes no
    // reference to this one. That is why equalKey stays at 1 while second rises to 2.
    CFDictionarySetValue(dict, equalKey, second);
    EXPECT_EQ(CFDictionaryGetCount(dict), 1);
    EXPECT_EQ(CFGetRetainCount(first), 1);
    EXPECT_EQ(CFGetRetainCount(second), 2);
    EXPECT_EQ(CFGetRetainCount(equalKey), 1);
    // Compares pointers: the lookup finds the entry by the key's content and returns the stored
    // object itself, not a copy.
    EXPECT_EQ(CFDictionaryGetValue(dict, equalKey), second);

    const void* values[] = {first, second};
    CFArrayRef array = CFArrayCreate(nullptr, values, 2, &kCFTypeArrayCallBacks);
    // The dictionary let go of first when its value was replaced, so the 2 is the test plus the
    // array.
    EXPECT_EQ(CFGetRetainCount(first), 2);
    EXPECT_EQ(CFArrayGetCount(array), 2);
    EXPECT_EQ(CFArrayGetValueAtIndex(array, 1), second);
    // With two values, index 2 is one past the end. It and -1 give null instead of reading outside
    // the storage.
    EXPECT_EQ(CFArrayGetValueAtIndex(array, 2), nullptr);
    EXPECT_EQ(CFArrayGetValueAtIndex(array, -1), nullptr);

    CFRelease(dict);
    EXPECT_EQ(CFGetRetainCount(key), 1);
    // The second number stood at 3, held by the test, the dictionary and the array, and loses just
    // the dictionary's share here.
    EXPECT_EQ(CFGetRetainCount(second), 2);
    CFRelease(array);
    EXPECT_EQ(CFGetRetainCount(first), 1);
    EXPECT_EQ(CFGetRetainCount(second), 1);
    for (CFTypeRef o : {CFTypeRef(key), CFTypeRef(equalKey), CFTypeRef(first), CFTypeRef(second)})
        CFRelease(o);
}

TEST(CFCollections, CreateFromListsAndRefuseMissingLists) {
    CFStringRef keys[] = {text("a"), text("b")};
    CFNumberRef values[] = {number(1), number(2)};
    // Both callback tables are null, yet the lookups below still match keys by content.
    CFDictionaryRef dict = CFDictionaryCreate(nullptr, reinterpret_cast<const void**>(keys),
                                              reinterpret_cast<const void**>(values), 2, nullptr, nullptr);
    ASSERT_NE(dict, nullptr);
    EXPECT_EQ(CFDictionaryGetCount(dict), 2);
    EXPECT_EQ(CFDictionaryGetValue(dict, CFSTR("b")), values[1]);
    EXPECT_EQ(CFDictionaryGetValue(dict, CFSTR("c")), nullptr);
    // A count of 1 with no lists has nothing to read and is refused, as is a negative count.
    EXPECT_EQ(CFDictionaryCreate(nullptr, nullptr, nullptr, 1, nullptr, nullptr), nullptr);
    EXPECT_EQ(CFDictionaryCreate(nullptr, nullptr, nullptr, -1, nullptr, nullptr), nullptr);
    EXPECT_EQ(CFArrayCreate(nullptr, nullptr, 1, nullptr), nullptr);
    CFRelease(dict);
    for (int i = 0; i < 2; ++i) {
        // Back to 1 once the dictionary is gone, so it left no reference behind on the key.
        EXPECT_EQ(CFGetRetainCount(keys[i]), 1);
        CFRelease(keys[i]);
        CFRelease(values[i]);
    }
}

TEST(CFObjects, ConstantsAreInternedAndImmortal) {
    CFStringRef a = CFSTR("Quor Camera");
    // Pointer comparison: asking for the same constant twice must give the very same object.
    EXPECT_EQ(a, CFSTR("Quor Camera"));
    // Two releases with no matching retain would destroy an ordinary object. For a constant they
    // must change nothing, because other users hold the same pointer without a reference of their
    // own.
    CFRelease(a);
    CFRelease(a);
    EXPECT_EQ(CFGetRetainCount(a), 1);
    CFUUIDRef u = CFUUIDGetConstantUUIDWithBytes(nullptr, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    EXPECT_EQ(u, CFUUIDGetConstantUUIDWithBytes(nullptr, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16));
    CFRelease(u);
    EXPECT_EQ(CFGetRetainCount(u), 1);

    // A UUID made from bytes is a new object, equal to the constant.
    CFUUIDRef made = CFUUIDCreateFromUUIDBytes(nullptr, CFUUIDGetUUIDBytes(u));
    // Identity and equality are separate matters: the pointers differ, while CFEqual compares the
    // sixteen bytes.
    EXPECT_NE(made, u);
    EXPECT_TRUE(CFEqual(made, u));
    // The byte fields count from zero, so byte15 is the last one and carries the 16 passed as the
    // final argument.
    EXPECT_EQ(CFUUIDGetUUIDBytes(made).byte15, 16);
    // Differs from the other UUID in the last byte alone, so a comparison that stopped early would
    // wrongly report a match.
    EXPECT_FALSE(
        CFEqual(made, CFUUIDGetConstantUUIDWithBytes(nullptr, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17)));
    EXPECT_EQ(CFGetTypeID(made), CFUUIDGetTypeID());
    CFRelease(made);
}

TEST(CFObjects, EqualityComparesValuesOfTheSameKind) {
    double twoPointZero = 2.0, twoPointFive = 2.5;
    CFNumberRef two = number(2);
    CFNumberRef twoReal = CFNumberCreate(nullptr, kCFNumberFloat64Type, &twoPointZero);
    CFNumberRef real = CFNumberCreate(nullptr, kCFNumberFloat64Type, &twoPointFive);
    CFStringRef twoText = text("2");
    // An integer and a floating-point number are the same kind of object, so 2 equals 2.0.
    EXPECT_TRUE(CFEqual(two, twoReal));
    EXPECT_FALSE(CFEqual(two, real));
    // The number 2 and the text "2" are different kinds, so they differ however they would print.
    EXPECT_FALSE(CFEqual(two, twoText));
    EXPECT_TRUE(CFEqual(twoText, CFSTR("2")));
    // Null equals only null, and CFEqual must check for it before asking either side for its type.
    EXPECT_FALSE(CFEqual(two, nullptr));
    EXPECT_TRUE(CFEqual(nullptr, nullptr));
    for (CFTypeRef o : {CFTypeRef(two), CFTypeRef(twoReal), CFTypeRef(real), CFTypeRef(twoText)})
        CFRelease(o);
}

TEST(CFNumbers, ReadsReportWhetherTheValueFitsTheAskedType) {
    // 2147483648, the smallest positive value that no longer fits 32 bits. Widening before the
    // addition keeps the sum itself from overflowing.
    int64_t big = int64_t(INT32_MAX) + 1;
    double half = 1.5;
    CFNumberRef wide = CFNumberCreate(nullptr, kCFNumberSInt64Type, &big);
    CFNumberRef real = CFNumberCreate(nullptr, kCFNumberFloat64Type, &half);
    int32_t i32 = 0;
    int64_t i64 = 0;
    double f64 = 0;
    EXPECT_FALSE(CFNumberGetValue(wide, kCFNumberSInt32Type, &i32));
    EXPECT_TRUE(CFNumberGetValue(wide, kCFNumberSInt64Type, &i64));
    EXPECT_EQ(i64, big);
    EXPECT_TRUE(CFNumberGetValue(wide, kCFNumberFloat64Type, &f64));
    // The value is 2 to the power 31, which a double holds exactly, so the read counts as
    // lossless.
    EXPECT_EQ(f64, double(big));
    // False here means that something was lost, not that nothing was written: 1.5 still arrives
    // cut to 1. Callers must look at the result and not just at the output.
    EXPECT_FALSE(CFNumberGetValue(real, kCFNumberSInt32Type, &i32));
    EXPECT_EQ(i32, 1);
    EXPECT_FALSE(CFNumberGetValue(real, kCFNumberSInt64Type, &i64));
    EXPECT_TRUE(CFNumberGetValue(real, kCFNumberFloat64Type, &f64));
    EXPECT_EQ(f64, 1.5);
    // Not a number, or an unknown type: nothing is read or made.
    EXPECT_FALSE(CFNumberGetValue(reinterpret_cast<CFNumberRef>(CFSTR("1")), kCFNumberSInt32Type, &i32));
    EXPECT_EQ(CFNumberCreate(nullptr, CFNumberType(5), &half), nullptr);
    CFRelease(wide);
    CFRelease(real);
}

// A real number far outside the integer range reads as "does not fit",
// never as undefined behaviour.
TEST(CFNumbers, RealsOutsideTheIntegerRangeDoNotFit) {
    // NaN needs care of its own: every ordered comparison with it is false, so a range check that
    // merely asks "too small or too large" would let it through to the cast.
    for (double v : {1e300, -1e300, double(NAN), double(INFINITY)}) {
        CFNumberRef n = CFNumberCreate(nullptr, kCFNumberFloat64Type, &v);
        int32_t i32 = 7;
        int64_t i64 = 7;
        EXPECT_FALSE(CFNumberGetValue(n, kCFNumberSInt32Type, &i32)) << v;
        EXPECT_FALSE(CFNumberGetValue(n, kCFNumberSInt64Type, &i64)) << v;
        CFRelease(n);
    }
}

TEST(CFStrings, CopyOutOnlyWhenTheTextAndItsEndFit) {
    CFStringRef s = text("camera");
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    // "camera" takes six bytes and a seventh for the terminating zero, so a size of 6 is refused
    // and 7 is the least that works.
    EXPECT_FALSE(CFStringGetCString(s, buffer, 6, kCFStringEncodingUTF8));
    // The refused copy left the buffer alone; no cut-off text was written.
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_TRUE(CFStringGetCString(s, buffer, 7, kCFStringEncodingUTF8));
    EXPECT_STREQ(buffer, "camera");
    // Refused even though the UTF-8 form would fit in eight bytes: this encoding is not offered
    // for copying out.
    EXPECT_FALSE(CFStringGetCString(s, buffer, 8, kCFStringEncodingUTF32LE));
    EXPECT_EQ(CFStringGetLength(s), 6);
    EXPECT_EQ(CFStringCreateWithCString(nullptr, "x", kCFStringEncodingUTF32LE), nullptr);
    CFRelease(s);
}

TEST(CFStrings, Utf32TextBecomesUtf8AndInvalidCodePointsAreRefused) {
    // Packs each code point as four bytes, lowest first: 0x20AC becomes AC 20 00 00.
    auto fromUtf32 = [](std::initializer_list<uint32_t> points) {
        std::string bytes;
        for (uint32_t cp : points)
            for (int i = 0; i < 4; ++i)
                bytes += char((cp >> (8 * i)) & 0xFF);
        return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(bytes.data()), CFIndex(bytes.size()),
                                       kCFStringEncodingUTF32LE, false);
    };
    // One code point for each UTF-8 length, from one to four bytes: 51, then C3 A9, then E2 82 AC,
    // then F0 9F 98 80.
    CFStringRef s = fromUtf32({'Q', 0xE9, 0x20AC, 0x1F600});
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(CFEqual(s, CFSTR("Q\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80")));
    CFRelease(s);
    // 0xD800 is a surrogate, which is no character on its own, and 0x110000 is one past the last
    // valid code point.
    EXPECT_EQ(fromUtf32({0xD800}), nullptr);
    EXPECT_EQ(fromUtf32({0x110000}), nullptr);
    // Three bytes are no whole number of four-byte units, so the UTF-32 read must refuse them.
    const UInt8 odd[] = {'a', 0, 0};
    EXPECT_EQ(CFStringCreateWithBytes(nullptr, odd, 3, kCFStringEncodingUTF32LE, false), nullptr);
    EXPECT_EQ(CFStringCreateWithBytes(nullptr, nullptr, 2, kCFStringEncodingUTF8, false), nullptr);
    // The length decides where the text ends: just the first byte is taken, and the zeros after it
    // are not part of the string.
    CFStringRef utf8 = CFStringCreateWithBytes(nullptr, odd, 1, kCFStringEncodingUTF8, false);
    EXPECT_TRUE(CFEqual(utf8, CFSTR("a")));
    CFRelease(utf8);
}

TEST(CFRunLoop, RunReturnsOnceStoppedAndAnEarlyStopIsKept) {
    // No run is active yet, so the stop has to be remembered. If it were lost, the next line would
    // block forever.
    CFRunLoopStop(CFRunLoopGetMain());
    CFRunLoopRun();  // returns at once: the stop came first
    // The stop was used up: the next run waits for a stop of its own.
    std::atomic<bool> stopped{false};
    // The pause gives the main thread time to enter the second run. The flag is set before the
    // stop, so a run that returned on a leftover stop would find it still false.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stopped = true;
        CFRunLoopStop(CFRunLoopGetMain());
    });
    CFRunLoopRun();
    EXPECT_TRUE(stopped);
    // The thread uses the local flag by reference and must end before the test does.
    stopper.join();
    EXPECT_EQ(CFRunLoopGetCurrent(), CFRunLoopGetMain());
}

TEST(Dyld, ExecutablePathAsksForRoomWhenTheBufferIsShort) {
    // The size goes in as the room available and, when that is too small, comes back as the room
    // needed.
    uint32_t size = 4;
    char tiny[4];
    EXPECT_EQ(_NSGetExecutablePath(tiny, &size), -1);
    ASSERT_GT(size, 4u);
    std::string path(size, 'x');
    // One byte short must still fail and report the full size, which shows that the terminating
    // zero is counted.
    uint32_t shortByOne = size - 1;
    EXPECT_EQ(_NSGetExecutablePath(path.data(), &shortByOne), -1);
    EXPECT_EQ(shortByOne, size);
    uint32_t exact = size;
    ASSERT_EQ(_NSGetExecutablePath(path.data(), &exact), 0);
    EXPECT_EQ(path.back(), '\0');
    // Depends on the name of the test program, so renaming that target breaks this check.
    EXPECT_NE(path.find("coremediaio_tests"), std::string::npos);
}

}  // namespace

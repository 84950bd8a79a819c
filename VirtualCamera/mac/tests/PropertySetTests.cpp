#include <gtest/gtest.h>

#include "VirtualCamera/mac/VirtualCameraPlugin/src/PropertySet.h"

namespace {

using namespace VCam;

constexpr UInt32 OBJ = 7;
enum : UInt32 {
    S_I32 = 1,
    S_U32,
    S_F64,
    S_VEC_D,
    S_VEC_R,
    S_VEC_U,
    S_STR,
    S_WSTR,
    S_FMT,
    S_FMTS,
    S_FMTS_EMPTY,
    S_CLOCK
};

class PropertySetTest : public ::testing::Test {
protected:
    void SetUp() override {
        set.setProperty<PODProperty<int32_t>>(OBJ, S_I32, -1, true);
        set.setProperty<PODProperty<uint32_t>>(OBJ, S_U32, 5, false);
        set.setProperty<PODProperty<double>>(OBJ, S_F64, 30.0, false);
        set.setProperty<VectorProperty<double>>(OBJ, S_VEC_D, {30.0, 15.0}, false);
        set.setProperty<VectorProperty<AudioValueRange>>(OBJ, S_VEC_R, {{30.0, 30.0}}, false);
        set.setProperty<VectorProperty<uint32_t>>(OBJ, S_VEC_U, {3, 4, 5}, false);
        set.setProperty<StringProperty>(OBJ, S_STR, "Quor Camera", false);
        set.setProperty<WStringProperty>(OBJ, S_WSTR, L"Kamera \u00e9", false);
        set.setProperty<VideoFormatProperty>(OBJ, S_FMT, {24, 1280, 720, 30}, false);
        set.setProperty<VideoVectorProperty>(OBJ, S_FMTS, {{24, 1280, 720, 30}}, false);
        set.setProperty<VideoVectorProperty>(OBJ, S_FMTS_EMPTY, {}, false);
        set.setProperty<ClockProperty>(OBJ, S_CLOCK, clock, false);
    }
    void TearDown() override { CFRelease(clock); }

    PropertySet set;
    CFTypeRef clock = CFStringCreateWithCString(nullptr, "a clock stand-in", kCFStringEncodingUTF8);
};

TEST_F(PropertySetTest, DataSizesFollowTheKind) {
    const std::pair<UInt32, UInt32> sizes[] = {{S_I32, 4},    {S_U32, 4},    {S_F64, 8},  {S_VEC_D, 16},
                                               {S_VEC_R, 16}, {S_VEC_U, 12}, {S_STR, 8},  {S_WSTR, 8},
                                               {S_FMT, 8},    {S_FMTS, 8},   {S_CLOCK, 8}};
    for (auto [selector, expected] : sizes) {
        UInt32 size = 0;
        EXPECT_TRUE(set.getPropertyDataSize(OBJ, selector, 0, nullptr, &size)) << selector;
        EXPECT_EQ(size, expected) << selector;
    }
    UInt32 size = 0;
    EXPECT_FALSE(set.getPropertyDataSize(OBJ, 999, 0, nullptr, &size));
    EXPECT_FALSE(set.getPropertyDataSize(OBJ + 1, S_I32, 0, nullptr, &size));
}

TEST_F(PropertySetTest, FixedSizeReadsWriteOnlyIntoABufferThatTakesThem) {
    uint64_t buffer = 0xAAAAAAAAAAAAAAAA;
    UInt32 used = 0;
    EXPECT_FALSE(set.getPropertyData(OBJ, S_I32, 0, nullptr, 8, &used, &buffer));
    EXPECT_EQ(used, 4u);
    EXPECT_EQ(buffer, 0xAAAAAAAAAAAAAAAA);
    // Without an out used size the data goes into any buffer that holds it,
    // and never past a smaller one.
    uint16_t tiny = 0;
    EXPECT_FALSE(set.getPropertyData(OBJ, S_I32, 0, nullptr, 2, nullptr, &tiny));
    EXPECT_EQ(tiny, 0);
    int32_t roomy[2] = {0, 0x55};
    EXPECT_TRUE(set.getPropertyData(OBJ, S_I32, 0, nullptr, 8, nullptr, roomy));
    EXPECT_EQ(roomy[0], -1);
    EXPECT_EQ(roomy[1], 0x55);
    CFTypeRef text[2] = {nullptr, nullptr};
    ASSERT_TRUE(set.getPropertyData(OBJ, S_STR, 0, nullptr, 16, nullptr, text));
    EXPECT_NE(text[0], nullptr);
    EXPECT_EQ(text[1], nullptr);
    CFRelease(text[0]);
    uint32_t half = 0xAAAAAAAA;
    EXPECT_FALSE(set.getPropertyData(OBJ, S_STR, 0, nullptr, 4, nullptr, &half));
    EXPECT_EQ(half, 0xAAAAAAAAu);

    EXPECT_TRUE(set.getPropertyData(OBJ, S_I32, 0, nullptr, 4, &used, nullptr));
    EXPECT_FALSE(set.getPropertyData(OBJ, S_I32, 0, nullptr, 3, &used, nullptr));
    EXPECT_TRUE(set.getPropertyData(OBJ, S_STR, 0, nullptr, 1, &used, nullptr));
    EXPECT_TRUE(set.getPropertyData(OBJ, S_I32, 0, nullptr, 0, nullptr, nullptr));

    int32_t value = 0;
    EXPECT_TRUE(set.getPropertyData(OBJ, S_I32, 0, nullptr, 4, &used, &value));
    EXPECT_EQ(value, -1);

    // Kinds read as one reference take exactly a reference's room too.
    for (UInt32 selector : {S_STR, S_WSTR, S_FMT, S_FMTS, S_CLOCK}) {
        uint32_t small = 0xAAAAAAAA;
        EXPECT_FALSE(set.getPropertyData(OBJ, selector, 0, nullptr, 4, &used, &small)) << selector;
        EXPECT_EQ(small, 0xAAAAAAAAu) << selector;
        EXPECT_EQ(used, 8u) << selector;
    }
}

TEST_F(PropertySetTest, ReadsHandOutNewObjectsForTheHost) {
    CFTypeRef out = nullptr;
    UInt32 used = 0;
    ASSERT_TRUE(set.getPropertyData(OBJ, S_STR, 0, nullptr, 8, &used, &out));
    char text[32];
    ASSERT_TRUE(CFStringGetCString(static_cast<CFStringRef>(out), text, sizeof text, kCFStringEncodingUTF8));
    EXPECT_STREQ(text, "Quor Camera");
    CFRelease(out);

    ASSERT_TRUE(set.getPropertyData(OBJ, S_WSTR, 0, nullptr, 8, &used, &out));
    ASSERT_TRUE(CFStringGetCString(static_cast<CFStringRef>(out), text, sizeof text, kCFStringEncodingUTF8));
    EXPECT_STREQ(text, "Kamera \xc3\xa9");
    CFRelease(out);

    ASSERT_TRUE(set.getPropertyData(OBJ, S_FMT, 0, nullptr, 8, &used, &out));
    EXPECT_EQ(CMFormatDescriptionGetMediaSubType(static_cast<CMFormatDescriptionRef>(out)), 24u);
    EXPECT_EQ(CMVideoFormatDescriptionGetDimensions(static_cast<CMFormatDescriptionRef>(out)).width, 1280);
    CFRelease(out);

    ASSERT_TRUE(set.getPropertyData(OBJ, S_FMTS, 0, nullptr, 8, &used, &out));
    EXPECT_EQ(CFArrayGetCount(static_cast<CFArrayRef>(out)), 1);
    CFRelease(out);

    out = clock;
    ASSERT_TRUE(set.getPropertyData(OBJ, S_FMTS_EMPTY, 0, nullptr, 8, &used, &out));
    EXPECT_EQ(out, nullptr);

    long before = CFGetRetainCount(clock);
    ASSERT_TRUE(set.getPropertyData(OBJ, S_CLOCK, 0, nullptr, 8, &used, &out));
    EXPECT_EQ(out, clock);
    EXPECT_EQ(CFGetRetainCount(clock), before + 1);
    CFRelease(out);
}

TEST_F(PropertySetTest, VectorReadsStayWithinTheHostsArray) {
    uint32_t elements[2] = {0, 0};
    uint32_t guard = 0xDEADBEEF;
    UInt32 used = 0;
    EXPECT_TRUE(set.getPropertyData(OBJ, S_VEC_U, 0, nullptr, sizeof elements, &used, elements));
    EXPECT_EQ(used, 8u);
    EXPECT_EQ(elements[0], 3u);
    EXPECT_EQ(elements[1], 4u);
    EXPECT_EQ(guard, 0xDEADBEEF);
    AudioValueRange range{};
    EXPECT_TRUE(set.getPropertyData(OBJ, S_VEC_R, 0, nullptr, sizeof range, &used, &range));
    EXPECT_EQ(range.mMaximum, 30.0);
}

TEST_F(PropertySetTest, WritesTakeMatchingSizesAndRaiseForReadOnlyKinds) {
    uint32_t v = 9;
    EXPECT_TRUE(set.setPropertyData(OBJ, S_U32, 0, nullptr, 4, &v));  // the store ignores the settable flag
    EXPECT_FALSE(set.setPropertyData(OBJ, S_U32, 0, nullptr, 8, &v));
    uint32_t read = 0;
    UInt32 used;
    set.getPropertyData(OBJ, S_U32, 0, nullptr, 4, &used, &read);
    EXPECT_EQ(read, 9u);

    const std::pair<UInt32, const char*> raising[] = {{S_STR, "Not implemented"},
                                                      {S_VEC_D, "not implemented"},
                                                      {S_FMTS, "Not implemented"},
                                                      {S_CLOCK, "Not implemented"}};
    for (auto [selector, message] : raising) {
        try {
            set.setPropertyData(OBJ, selector, 0, nullptr, 8, &v);
            ADD_FAILURE() << selector;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }

    CMVideoFormatDescriptionRef description;
    ASSERT_EQ(CMVideoFormatDescriptionCreate(nullptr, 32, 640, 480, nullptr, &description), 0);
    EXPECT_TRUE(set.setPropertyData(OBJ, S_FMT, 0, nullptr, 8, &description));
    CFRelease(description);
    CFTypeRef out = nullptr;
    set.getPropertyData(OBJ, S_FMT, 0, nullptr, 8, &used, &out);
    EXPECT_EQ(CMFormatDescriptionGetMediaSubType(static_cast<CMFormatDescriptionRef>(out)), 32u);
    CFRelease(out);
}

TEST_F(PropertySetTest, AddressesMatchByObjectAndSelectorOnly) {
    CMIOObjectPropertyAddress anyScope{S_I32, QUOR_FOURCC('o', 'u', 't', 'p'), 3};
    EXPECT_TRUE(set.hasProperty(OBJ, &anyScope));
    EXPECT_TRUE(set.isSettable(OBJ, &anyScope));
    set.setProperty<PODProperty<int32_t>>(OBJ, S_I32, 4, false);
    EXPECT_FALSE(set.isSettable(OBJ, &anyScope));
    set.eraseProperty(OBJ, &anyScope);
    EXPECT_FALSE(set.hasProperty(OBJ, &anyScope));
    EXPECT_FALSE(set.isSettable(OBJ, &anyScope));
}

}  // namespace

#include "dnn/Transform.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "dnn/Workspace.h"

namespace dnn {
namespace {

std::vector<float> values(const Buffer& b) {
    return std::vector<float>(b.as<float>(), b.as<float>() + b.elementCount());
}

std::shared_ptr<Buffer> make(const Dimensions& dims, std::vector<float> v, Buffer::BufferFormat format = Buffer::NHWC) {
    auto b = std::make_shared<Buffer>(dims, v.data(), true);
    b->format = format;
    return b;
}

TEST(TransformTest, PadFillRules) {
    struct Case {
        PaddingType type;
        std::vector<float> row;
    };
    const Case cases[] = {{PaddingType::REFLECT, {3, 2, 1, 2, 3, 2, 1}},
                          {PaddingType::SYMMETRIC, {2, 1, 1, 2, 3, 3, 2}},
                          {PaddingType::BORDER, {2, 1, 1, 2, 3, 3, 2}},
                          {PaddingType::CONSTANT, {0, 0, 1, 2, 3, 0, 0}}};
    for (const Case& c : cases) {
        for (const auto format : {Buffer::NHWC, Buffer::NCHW}) {
            auto in = make(Dimensions{1, 1, 1, 3}, {1, 2, 3});
            if (format == Buffer::NCHW) {
                in->dims = Dimensions{1, 1, 1, 3};
                in->format = Buffer::NCHW;
            } else {
                in->dims = Dimensions{1, 1, 3, 1};
            }
            const auto out = Transform::Pad(*in, PadAmounts{0, 0, 2, 2}, c.type, nullptr);
            EXPECT_EQ(values(*out), c.row) << static_cast<int>(c.type);
            EXPECT_EQ(out->format, format);
        }
    }
    const auto square = make(Dimensions{1, 2, 2, 1}, {1, 2, 3, 4});
    const auto padded = Transform::Pad(*square, PadAmounts{1, 1, 1, 1}, PaddingType::SYMMETRIC, nullptr);
    EXPECT_EQ(values(*padded), (std::vector<float>{1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}));
    EXPECT_THROW(Transform::Pad(*square, PadAmounts{2, 0, 0, 0}, PaddingType::REFLECT, nullptr), std::runtime_error);

    // Each layout's variant reads the dimensions its own way, whatever the format field says.
    const auto pair = make(Dimensions{1, 2, 1, 1}, {5, 6});  // NHWC: two rows; NCHW: two channels
    const auto byRows =
        Transform::PadGeneric<Buffer::NHWC>(*pair, PadAmounts{0, 0, 1, 0}, PaddingType::CONSTANT, nullptr);
    EXPECT_EQ(byRows->dims, (Dimensions{1, 2, 2, 1}));
    EXPECT_EQ(values(*byRows), (std::vector<float>{0, 5, 0, 6}));
    EXPECT_EQ(byRows->format, Buffer::NHWC);
    const auto byPlanes =
        Transform::PadGeneric<Buffer::NCHW>(*pair, PadAmounts{0, 0, 1, 0}, PaddingType::CONSTANT, nullptr);
    EXPECT_EQ(byPlanes->dims, (Dimensions{1, 2, 1, 2}));
    EXPECT_EQ(values(*byPlanes), (std::vector<float>{0, 5, 0, 6}));
    EXPECT_EQ(byPlanes->format, Buffer::NCHW);
}

TEST(TransformTest, ConcatCopiesFloatsAndRequantisesCodesBitExactly) {
    auto ws = std::make_shared<Workspace>();
    auto a = make(Dimensions{1, 2, 1, 1}, {1, 2}, Buffer::NCHW);
    auto b = make(Dimensions{1, 1, 1, 1}, {3}, Buffer::NCHW);
    EXPECT_EQ(values(*Transform::Concat({a, b}, 1, ws, 0, 1.0f)), (std::vector<float>{1, 2, 3}));
    auto r1 = make(Dimensions{2, 1}, {1, 2});
    auto r2 = make(Dimensions{2, 2}, {3, 4, 5, 6});
    const auto rows = Transform::Concat({r1, r2}, -1, ws, 0, 1.0f);
    EXPECT_EQ(rows->dims, (Dimensions{2, 3}));
    EXPECT_EQ(values(*rows), (std::vector<float>{1, 3, 4, 2, 5, 6}));
    EXPECT_EQ(values(*Transform::Concat({r1, r1}, 0, ws, 0, 1.0f)), (std::vector<float>{1, 2, 1, 2}));

    std::vector<std::uint8_t> same = {1, 2, 3}, other = {30, 31, 5};
    auto q1 = std::make_shared<Buffer>(Dimensions{1, 1, 1, 3}, same.data(), true);
    q1->scale = 1.0f;
    q1->zeroPoint = 128;
    auto q2 = std::make_shared<Buffer>(Dimensions{1, 1, 1, 3}, other.data(), true);
    q2->scale = 0.5f;
    q2->zeroPoint = 10;
    const auto q = Transform::Concat({q1, q2}, 3, ws, 128, 1.0f);
    EXPECT_EQ(q->scale, 1.0f);
    EXPECT_EQ(std::vector<int>(q->data, q->data + 6), (std::vector<int>{1, 2, 3, 138, 139, 126}));
    EXPECT_EQ(Transform::Concat({}, 1, ws, 0, 1.0f), nullptr);
    EXPECT_THROW(Transform::Concat({a, r1}, 1, ws, 0, 1.0f), std::runtime_error);
}

TEST(TransformTest, SplitSliceAndStridedSlice) {
    std::vector<float> six(6 * 2);
    for (int i = 0; i < 12; ++i)
        six[static_cast<std::size_t>(i)] = static_cast<float>(i);
    auto planar = make(Dimensions{1, 6, 1, 2}, six, Buffer::NCHW);
    std::vector<std::shared_ptr<Buffer>> pieces;
    Transform::Split(*planar, 1, 3, &pieces, nullptr);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(values(*pieces[1]), (std::vector<float>{4, 5, 6, 7}));
    Transform::Split(*planar, 1, std::vector<std::int32_t>{1, 4}, &pieces, nullptr);
    EXPECT_EQ(pieces[0]->dims.sizes[1], 1);
    EXPECT_EQ(pieces[1]->dims.sizes[1], 3);
    EXPECT_EQ(pieces[2]->dims.sizes[1], 2);
    EXPECT_THROW(Transform::Split(*planar, 1, 0, &pieces, nullptr), std::length_error);
    EXPECT_EQ(pieces.size(), 3u) << "nothing is touched without a piece";
    // Refused points: the list has already taken the pieces' number, the kept entries unchanged.
    const std::shared_ptr<Buffer> first = pieces[0];
    EXPECT_THROW(Transform::Split(*planar, 1, std::vector<std::int32_t>{4, 2}, &pieces, nullptr), std::runtime_error);
    EXPECT_THROW(Transform::Split(*planar, 1, std::vector<std::int32_t>{7}, &pieces, nullptr), std::runtime_error);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0], first);

    auto packed = make(Dimensions{1, 1, 2, 3}, {0, 1, 2, 3, 4, 5});
    const auto slice = Transform::Slice(*packed, Dimensions{0, 0, 0, 1}, Dimensions{1, 1, 2, 2}, nullptr);
    EXPECT_EQ(values(*slice), (std::vector<float>{1, 2, 4, 5}));
    EXPECT_THROW(Transform::Slice(*packed, Dimensions{0, 0, 0, 2}, Dimensions{1, 1, 2, 2}, nullptr),
                 std::runtime_error);

    std::vector<float> sixteen(16);
    for (int i = 0; i < 16; ++i)
        sixteen[static_cast<std::size_t>(i)] = static_cast<float>(i);
    auto grid = make(Dimensions{1, 1, 4, 4}, sixteen);
    EXPECT_EQ(values(*Transform::StridedSlice(*grid, {0, 0, 0, 0}, {1, 1, 4, 4}, {1, 1, 2, 2}, nullptr)),
              (std::vector<float>{0, 2, 8, 10}));
    auto column = make(Dimensions{4, 1, 1, 1}, {1, 2, 3, 4});
    EXPECT_EQ(values(*Transform::StridedSlice(*column, {3, 0, 0, 0}, {-1, 1, 1, 1}, {-1, 1, 1, 1}, nullptr)),
              (std::vector<float>{4, 3, 2, 1}));
    EXPECT_THROW(Transform::StridedSlice(*grid, {0, 0, 0, 0}, {1, 1, 5, 4}, {1, 1, 1, 1}, nullptr), std::runtime_error);
}

TEST(TransformTest, Im2colAndCol2imInverseSums) {
    std::vector<float> nine(9);
    for (int i = 0; i < 9; ++i)
        nine[static_cast<std::size_t>(i)] = static_cast<float>(i);
    auto planar = make(Dimensions{1, 1, 3, 3}, nine, Buffer::NCHW);
    const auto cols = Transform::Im2col(*planar, 2, 2, 1, 1, 1, 1, 2, 2, nullptr);
    EXPECT_EQ(cols->dims, (Dimensions{1, 4, 4}));
    EXPECT_EQ(values(*cols), (std::vector<float>{0, 1, 3, 4, 1, 2, 4, 5, 3, 4, 6, 7, 4, 5, 7, 8}));
    cols->format = Buffer::NCHW;
    const auto back = Transform::Col2im(*cols, 2, 2, 1, 1, 0, 0, 2, 2, 3, 3, nullptr, false);
    EXPECT_EQ(values(*back), (std::vector<float>{0, 2, 2, 6, 16, 10, 6, 14, 8}));
    // Into a 2 x 2 output the shift bases would be 1: the planar fold ignores the flag.
    for (const bool shift : {false, true}) {
        EXPECT_EQ(values(*Transform::Col2im(*cols, 2, 2, 1, 1, 0, 0, 2, 2, 2, 2, nullptr, shift)),
                  (std::vector<float>{0, 2, 6, 16}))
            << "shift " << shift;
        EXPECT_EQ(values(*Transform::Col2imNCHW(*cols, 2, 2, 1, 1, 0, 0, 2, 2, 2, 2, nullptr, shift)),
                  (std::vector<float>{0, 2, 6, 16}))
            << "shift " << shift;
    }

    // The NHWC forms agree with the NCHW ones on a one-channel image.
    auto packed = make(Dimensions{1, 3, 3, 1}, nine);
    const auto rows = Transform::Im2col(*packed, 2, 2, 1, 1, 1, 1, 2, 2, nullptr);
    EXPECT_EQ(rows->dims, (Dimensions{1, 4, 4}));
    EXPECT_EQ(values(*rows), (std::vector<float>{0, 1, 3, 4, 1, 2, 4, 5, 3, 4, 6, 7, 4, 5, 7, 8}));
    rows->format = Buffer::NHWC;
    EXPECT_EQ(values(*Transform::Col2im(*rows, 2, 2, 1, 1, 0, 0, 2, 2, 3, 3, nullptr, false)),
              (std::vector<float>{0, 2, 2, 6, 16, 10, 6, 14, 8}));
    // Dilation 2 picks every other pixel.
    const auto dilated = Transform::Im2colNHWC(*packed, 2, 2, 1, 1, 2, 2, 1, 1, nullptr);
    EXPECT_EQ(values(*dilated), (std::vector<float>{0, 2, 6, 8}));
}

}  // namespace
}  // namespace dnn

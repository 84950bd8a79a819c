/*
 * Pins down how weights travel from ONNX tensors or raw floats into Darido blobs. The half-float
 * tests fix rounding and bit layout first, since the packing test then relies on those bit
 * patterns. Later tests read tensors from raw bytes or typed fields, and compare the wording of
 * refusals through a helper that turns an exception into its message. The last part checks which
 * data type a bias gets, depending on how the layer's weights are compressed.
 */
#include <gtest/gtest.h>
#include <onnx/onnx_pb.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "dnn/dnn.pb.h"
#include "src/ZavaVid/Exception.h"
#include "src/ZavaVid/ModelConversion/BlobConverter.h"

using namespace ZavaVid;
using ZavaVid::ModelConversion::Blob::Converter;
using ZavaVid::ModelConversion::Blob::FloatToHalf;
using ZavaVid::ModelConversion::Blob::HalfToFloat;

namespace {
// Comparing bits instead of values tells -0.0f from 0.0f, which compare equal as floats, and
// copying with memcpy avoids the aliasing problem of a pointer cast.
std::uint32_t bitsOf(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// Nothing here checks that the dims match the number of values, so tests can build inconsistent
// tensors on purpose.
onnx::TensorProto tensor(std::vector<std::int64_t> dims, std::vector<float> values) {
    onnx::TensorProto t;
    t.set_name("t");
    t.set_data_type(onnx::TensorProto::FLOAT);
    for (auto d : dims)
        t.add_dims(d);
    for (float v : values)
        t.add_float_data(v);
    return t;
}

// The fixed text returned when nothing is thrown makes a missing refusal show up as a failed
// comparison.
std::string messageOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no exception";
}
}  // namespace

TEST(BlobConverter, HalfNarrowingRoundsToNearestEvenAndKeepsSpecials) {
    const float inf = std::numeric_limits<float>::infinity();
    // A half has 10 fraction bits, so 1 + 2^-11 lies midway between 0x3C00 and 0x3C01 and goes to
    // the even 0x3C00; 1 + 3 * 2^-11 lies midway between 0x3C01 and 0x3C02 and goes up. 65520 is
    // midway between the largest half, 65504, and 65536, so it becomes infinity. 2^-26 is below
    // half of the smallest subnormal and vanishes.
    const struct {
        float in;
        std::uint16_t half;
        float back;
    } cases[] = {
        {1.0f, 0x3C00, 1.0f},
        {65520.0f, 0x7C00, inf},                                                  // overflows
        {1.0f + std::ldexp(1.0f, -11), 0x3C00, 1.0f},                             // tie to even
        {1.0f + 3 * std::ldexp(1.0f, -11), 0x3C02, 1.0f + std::ldexp(1.0f, -9)},  // tie, upwards
        {std::ldexp(1.0f, -24), 0x0001, std::ldexp(1.0f, -24)},                   // smallest subnormal
        {std::ldexp(1.0f, -26), 0x0000, 0.0f},
        {-inf, 0xFC00, -inf},
        {-0.0f, 0x8000, -0.0f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FloatToHalf(c.in), c.half) << c.in;
        EXPECT_EQ(bitsOf(HalfToFloat(c.half)), bitsOf(c.back)) << c.in;
    }
    // NaN has many bit patterns and equals nothing, itself included, so it cannot be a row of the
    // table.
    EXPECT_TRUE(std::isnan(HalfToFloat(FloatToHalf(std::numeric_limits<float>::quiet_NaN()))));
}

TEST(BlobConverter, PacksHalvesLowFirstAndTransposesMatrices) {
    protobuf_dnn::BlobProto blob;
    blob.set_num(1);
    blob.set_channels(3);
    blob.set_height(1);
    blob.set_width(1);
    const float values[] = {1.0f, 2.0f, 3.0f};
    // Two halves share one float slot, the earlier in the low 16 bits: 1.0 (0x3C00) and 2.0
    // (0x4000) give 0x40003C00. The odd third value leaves the upper half of the second slot zero.
    Converter::ConvertRawToDarido(values, blob, Float16, false);
    ASSERT_EQ(blob.data_size(), 2);
    EXPECT_EQ(bitsOf(blob.data(0)), 0x40003C00u);
    EXPECT_EQ(bitsOf(blob.data(1)), 0x00004200u);

    protobuf_dnn::BlobProto matrix;
    // The rows (1,2), (3,4), (5,6) become (1,3,5), (2,4,6), so height and width swap along with
    // the values.
    Converter::ConvertOnnxToDarido(tensor({3, 2}, {1, 2, 3, 4, 5, 6}), matrix, 2, Float32, true);
    EXPECT_EQ(matrix.height(), 2);
    EXPECT_EQ(matrix.width(), 3);
    EXPECT_EQ(std::vector<float>(matrix.data().begin(), matrix.data().end()), (std::vector<float>{1, 3, 5, 2, 4, 6}));

    protobuf_dnn::BlobProto bias;
    // A tensor with one dimension lands in channels, with the other three sizes set to 1.
    Converter::ConvertOnnxToDarido(tensor({16}, std::vector<float>(16, 0.5f)), bias, 1, Float32, false);
    EXPECT_EQ((std::vector<int>{bias.num(), bias.channels(), bias.height(), bias.width()}),
              (std::vector<int>{1, 16, 1, 1}));
}

TEST(BlobConverter, RawDataIsReadWithoutAlignmentAndCheckedAgainstDims) {
    onnx::TensorProto t = tensor({2}, {});
    const float values[] = {1.5f, -2.0f};
    std::string raw(1, '\0');  // one leading byte, then the floats: the copy below is unaligned
    raw.append(reinterpret_cast<const char*>(values), sizeof values);
    t.set_raw_data(raw.substr(1));
    EXPECT_EQ(Converter::GetOnnxData(t), (std::vector<float>{1.5f, -2.0f}));
    EXPECT_EQ(Converter::GetOnnxScalar(t), 1.5f);

    onnx::TensorProto shortRaw = t;
    // Four bytes are one float, while the dims still promise two.
    shortRaw.set_raw_data(raw.substr(1, 4));
    EXPECT_EQ(messageOf([&] { Converter::GetOnnxData(shortRaw); }),
              "The ONNX model's tensor 't' holds 4 bytes, its dims give 2 floats");
    EXPECT_EQ(messageOf([&] {
                  Converter::GetOnnxData(tensor({3}, {1, 2}));
              }),
              "The ONNX model's tensor 't' holds 2 values, its dims give 3");

    // With no dims and only an int64 value, the scalar reader converts to float, whereas the array
    // reader takes float data alone.
    onnx::TensorProto integer;
    integer.set_data_type(onnx::TensorProto::INT64);
    integer.add_int64_data(-7);
    EXPECT_EQ(Converter::GetOnnxScalar(integer), -7.0f);
    EXPECT_EQ(messageOf([&] { Converter::GetOnnxData(integer); }),
              "ONNX tensor does not have neither raw data nor float data");
}

TEST(BlobConverter, RefusalsWordForWord) {
    protobuf_dnn::BlobProto blob;
    const auto kernel = tensor({1, 1, 1, 1}, {1});
    EXPECT_EQ(messageOf([&] { Converter::ConvertOnnxToDarido(kernel, blob, 2, Float16, false); }),
              "The ONNX model's tensor dimension is incorrect. Bias and scale tensor dimensions must be 1. Fully "
              "connected layer weight tensor dimension must be 2. Kernel tensor dimension must be 4");
    EXPECT_EQ(messageOf([&] { Converter::ConvertOnnxToDarido(kernel, blob, 4, Float16, true); }),
              "ONNX model only supports transposed weights for fully connected layer");
    // The tensor has the three dimensions the caller asks for, so it is the number three itself
    // that is refused.
    EXPECT_EQ(messageOf([&] {
                  Converter::ConvertOnnxToDarido(tensor({1, 1, 1}, {1}), blob, 3, Float16, false);
              }),
              "Tensor data dimension can only be one, two, or four");
    EXPECT_EQ(messageOf([&] { Converter::ConvertOnnxToDarido(tensor({1}, {1}), blob, 1, UInt8, false); }),
              "Tensor data type can only be either float or half float");

    protobuf_dnn::LayerParameter layer;
    layer.add_blobs()->add_data(1.0f);
    EXPECT_EQ(Converter::GetBiasDataType(layer), Float16);
    // The compression method counts only once the layer is marked compressed: unsigned linear
    // compression turns the bias type from Float16 to Int32, and the legacy method throws.
    layer.set_is_compressed(true);
    layer.set_compression_method(protobuf_dnn::LayerParameter::LINEAR_SYMMETRIC_UNSIGNED_COMPRESSION);
    EXPECT_EQ(Converter::GetBiasDataType(layer), Int32);
    layer.set_compression_method(protobuf_dnn::LayerParameter::LEGACY_COMPRESSION);
    EXPECT_THROW(Converter::GetBiasDataType(layer), RuntimeException);
}

/*
 * Pins down how tensors share, own, convert and pool their bytes, and the exact words with which
 * bad requests are refused. Sharing is checked by comparing data pointers, ownership by a deleter
 * that counts its calls, and conversion against OpenCV's transpose. The last storage test makes
 * operator new fail on demand through the allocation helpers, so it depends on those replacements
 * being linked in. Wrapped buffers belong to the tests and have to outlive the tensors laid over
 * them.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "Src/Common/Base/BlockRecycler.h"
#include "src/ZavaVid/Exception.h"
#include "src/ZavaVid/Tensor.h"
#include "src/ZavaVid/TensorMemoryPool.h"
#include "src/ZavaVid/Util.h"
#include "testing/allocation/AllocationCounter.h"

using namespace ZavaVid;

namespace {
const TensorFormat F32_NHWC{Float32, NHWC};
const TensorFormat F64_NCHW{Float64, NCHW};

// The text of the RuntimeException the call throws.
template <class F>
std::string refusalOf(F&& call) {
    try {
        call();
    } catch (const RuntimeException& e) {
        return e.what();
    }
    // Reached when the call returns normally, so a missing refusal shows up as a readable text
    // mismatch. Exceptions of other types pass through to the test framework.
    return "not refused";
}
}  // namespace

TEST(ZavaVidTensor, SameFormatSharesStorage) {
    std::vector<float> values(6, 1.0f);
    Tensor t = Tensor::Wrap({1, 2, 3, 1}, F32_NHWC, values.data());
    Tensor same = Tensor::ConvertToFormat(t, F32_NHWC);
    EXPECT_EQ(same.GetData(), t.GetData());
}

TEST(ZavaVidTensor, LayoutConversionMatchesTransposeAndRoundTrips) {
    // 2 x 3 pixels of 3 channels, batch 2, with a type change on the way.
    const TensorShape shape{3, 2, 3, 2};
    std::vector<float> hwc(3 * 2 * 3 * 2);
    for (std::size_t i = 0; i < hwc.size(); ++i)
        hwc[i] = static_cast<float>(i);
    Tensor t = Tensor::Wrap(shape, F32_NHWC, hwc.data());
    Tensor chw = Tensor::ConvertToFormat(t, F64_NCHW);
    const auto* planes = reinterpret_cast<const double*>(chw.GetData());
    for (int image = 0; image < 2; ++image) {
        // One image is 3 * 2 * 3 = 18 floats, seen here as 6 pixel rows of 3 channels. For image
        // 1, channel 2, pixel 4, the planar index is 18 + 12 + 4 = 34 and the source index 18 + 4
        // * 3 + 2 = 32, so both sides hold 32.
        cv::Mat pixels(6, 3, CV_32F, hwc.data() + image * 18), expected;
        cv::transpose(pixels, expected);  // rows = channels
        for (int c = 0; c < 3; ++c)
            for (int p = 0; p < 6; ++p)
                EXPECT_EQ(planes[image * 18 + c * 6 + p], expected.at<float>(c, p)) << image << " " << c << " " << p;
    }
    Tensor back = Tensor::ConvertToFormat(chw, F32_NHWC);
    // A bytewise comparison is fair because the values 0 to 35 are exact in both float and double.
    EXPECT_EQ(std::memcmp(back.GetData(), hwc.data(), hwc.size() * sizeof(float)), 0);
}

TEST(ZavaVidTensor, ManageRunsItsDeleterOnceWithTheLastHolderAndWrapNever) {
    int deleted = 0;
    auto* bytes = new unsigned char[16];
    {
        Tensor a = Tensor::Manage({2, 2, 1, 1}, F32_NHWC, bytes, [&deleted](unsigned char* p) {
            ++deleted;
            delete[] p;
        });
        Tensor b = a;
        // Dropping the first holder must leave the bytes alone, since b still refers to them.
        a = Tensor();
        EXPECT_EQ(deleted, 0);
        EXPECT_EQ(b.GetData(), bytes);
    }
    EXPECT_EQ(deleted, 1);

    std::vector<float> mine{1, 2, 3, 4};
    { Tensor w = Tensor::Wrap({2, 2, 1, 1}, F32_NHWC, mine.data()); }
    // The vector still owns its memory after the wrap is gone; a wrap that freed it would break
    // this read and the vector's own destructor.
    EXPECT_EQ(mine[3], 4.0f);
}

TEST(ZavaVidTensor, PoolReusesExactSizesWithinItsBudget) {
    auto guard = Tensor::CreatePoolGuard();
    unsigned char* first;
    {
        auto storage = Tensor::Allocate(1000);
        first = storage.get();
        // A mark to recognise the array by when it is handed out again.
        first[0] = 42;
    }
    auto again = Tensor::Allocate(1000);
    EXPECT_EQ(again.get(), first);
    EXPECT_EQ(again.get()[0], 42) << "reused arrays keep their bytes";
    // One byte more is a different size, so the request gets another array although sizes are
    // close.
    auto other = Tensor::Allocate(1001);
    EXPECT_NE(other.get(), first);
    EXPECT_EQ(other.get()[0], 0);

    // Past the 10,485,760-byte budget new arrays are not pooled.
    const std::uint64_t before = guard->Pool()->PooledBytes();
    // This asks for the whole budget on top of what is already pooled, so it cannot fit.
    auto big = Tensor::Allocate(TensorLimits::POOL_MAX_BYTES);
    EXPECT_EQ(guard->Pool()->PooledBytes(), before);
    // The array has to be given back first; while again holds it, the next request could not
    // receive it.
    again.reset();
    EXPECT_EQ(Tensor::Allocate(1000).get(), first) << "arrays already pooled are still reused";
}

TEST(ZavaVidTensor, SizesAreCheckedAndUnknownTypesRefused) {
    EXPECT_EQ(Tensor::ByteSize({2, 3, 4, 5}, F64_NCHW), 2u * 3 * 4 * 5 * 8);
    std::vector<unsigned char> pixels(4);
    const Tensor bytes = Tensor::Wrap({2, 2, 1, 1}, TensorFormat{UInt8, NHWC}, pixels.data());
    // 65536 * 65536 is 2^32 elements, which at 4 bytes each is 16 GiB; the count alone would
    // already wrap to 0 in 32 bits.
    const TensorShape huge{65536, 65536, 1, 1};
    const TensorShape negative{-1, 1, 1, 1};
    const TensorFormat unknown{static_cast<DataType>(5), NHWC};
    // Class-level functions name the class plainly, members their object's pointer type.
    EXPECT_EQ(refusalOf([&] { Tensor::ByteSize(huge, F32_NHWC); }),
              "Exception in Tensor.ByteSize::Tensor of 4 GiB or more");
    EXPECT_EQ(refusalOf([&] { Tensor::ByteSize(negative, F32_NHWC); }),
              "Exception in Tensor.ByteSize::Negative tensor dimension");
    EXPECT_EQ(refusalOf([&] { Tensor::ConvertToFormat(bytes, F64_NCHW); }),
              "Exception in Tensor.ConvertToFormat::Only Float32 and Float64 tensors can change format");
    EXPECT_EQ(refusalOf([&] { unknown.GetElementSize(); }),
              "Exception in PKN7ZavaVid12TensorFormatE.GetElementSize::Data type not supported");
}

TEST(ZavaVidTensor, StorageThatCannotBeMadeGoesToItsDeleterAndWrapLeavesTheBytes) {
    const TensorShape four{2, 2, 1, 1};
    std::vector<float> mine{1, 2, 3, 4};
    // Live tensors take every kept control block, so the next one has to be allocated.
    std::vector<Tensor> held;
    held.reserve(BV::BlockRecyclerConstants::MAX_KEPT + 1);
    // The bound is inclusive, giving one live tensor more than the recycler can keep.
    for (std::size_t i = 0; i <= BV::BlockRecyclerConstants::MAX_KEPT; ++i)
        held.push_back(Tensor::Wrap(four, F32_NHWC, mine.data()));

    int deleted = 0;
    auto* owned = new unsigned char[16];
    Tensor::Deleter deleter = [&deleted](unsigned char* p) {
        ++deleted;
        delete[] p;
    };
    const auto refused = [](const std::function<void()>& make) {
        // The refusal lasts only for this scope. The std::function argument is built before the
        // body starts, so any allocation it makes is not the one refused.
        const QuorTesting::AllocationRefusal refusal;
        try {
            make();
        } catch (const std::bad_alloc&) {
            return true;
        }
        return false;
    };
    EXPECT_TRUE(refused([&] { Tensor::Manage(four, F32_NHWC, owned, std::move(deleter)); }));
    // Manage had already taken the bytes over when it failed, so they must be freed exactly once,
    // and the test must not delete them itself.
    EXPECT_EQ(deleted, 1);
    EXPECT_TRUE(refused([&] { Tensor::Wrap(four, F32_NHWC, mine.data()); }))
        << "a wrap shares its bytes through a storage of its own";
    EXPECT_EQ(mine, (std::vector<float>{1, 2, 3, 4}));

    // Once blocks are kept, tensors over a caller's frame cost no allocation.
    held.clear();
    // Clearing the held tensors is what fills the recycler, so this wrap can take its control
    // block from there.
    EXPECT_EQ(QuorTesting::allocationsOf([&] { Tensor::Wrap(four, F32_NHWC, mine.data()); }), 0u);
}

TEST(ZavaVidTensor, CompilationMutexIsOnePerKey) {
    // Addresses are compared because the identity of the mutex is what makes callers with the same
    // key exclude each other.
    EXPECT_EQ(&Util::GetModelCompilationMutex(7), &Util::GetModelCompilationMutex(7));
    EXPECT_NE(&Util::GetModelCompilationMutex(7), &Util::GetModelCompilationMutex(8));
}

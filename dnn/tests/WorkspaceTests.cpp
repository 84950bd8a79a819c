#include "dnn/Workspace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "dnn/tests/PoolTestAccess.h"
#include "testing/allocation/AllocationCounter.h"

namespace dnn {
namespace {

// A byte-sized request: `bytes` UINT8 elements.
Dimensions bytes(int n) { return Dimensions{n}; }

TEST(ResizingPoolTest, ServesBestFitGrowsTheLargestAndRestoresStorageShape) {
    NodeResizingBufferPool<true> pool(1 << 20);
    Buffer* first = nullptr;
    {
        BufferHandle h = pool.create(bytes(100), DataType::UINT8);
        first = h.get();
        EXPECT_EQ(PoolTestAccess::totalBytes(pool), 100);
    }
    EXPECT_EQ(PoolTestAccess::freeCount(pool), 1u);
    {
        BufferHandle h = pool.create(Dimensions{10}, DataType::FLOAT);  // 40 bytes: the same buffer, not resized
        EXPECT_EQ(h.get(), first);
        EXPECT_EQ(h->dims, (Dimensions{10}));
        EXPECT_EQ(PoolTestAccess::totalBytes(pool), 100);
    }
    std::shared_ptr<Buffer> back = pool.create(bytes(100), DataType::UINT8);
    EXPECT_EQ(back->dims, bytes(100));  // given back with its own shape
    back.reset();

    // (40, 20, 40) for 50 bytes: the first 40 grows by 10.
    NodeResizingBufferPool<true> small(1 << 20);
    {
        BufferHandle a = small.create(bytes(40), DataType::UINT8);
        BufferHandle b = small.create(bytes(20), DataType::UINT8);
        BufferHandle c = small.create(bytes(40), DataType::UINT8);
        a.reset();
        b.reset();
        c.reset();
    }
    EXPECT_EQ(PoolTestAccess::totalBytes(small), 100);
    { BufferHandle grown = small.create(bytes(50), DataType::UINT8); }
    EXPECT_EQ(PoolTestAccess::totalBytes(small), 110);
    EXPECT_EQ(PoolTestAccess::freeCount(small), 3u);
}

TEST(ResizingPoolTest, PruneFreesFromTheBackWhileOverBudgetAndNeverHandedOutBuffers) {
    NodeResizingBufferPool<true> pool(5242880);
    std::vector<BufferHandle> held;
    for (int i = 0; i < 6; ++i)
        held.push_back(pool.create(bytes(1048576), DataType::UINT8));
    pool.prune();
    EXPECT_EQ(PoolTestAccess::totalBytes(pool), 6 * 1048576);  // all handed out: nothing freed
    held.clear();
    pool.prune();
    EXPECT_LE(PoolTestAccess::totalBytes(pool), 5242880);
    EXPECT_EQ(PoolTestAccess::freeCount(pool), 5u);
}

// Handing a free buffer out and taking it back, also through a shared
// pointer, costs no allocation: the deleter's state lives in the pool.
TEST(ResizingPoolTest, AWarmPoolLendsAndTakesBackWithoutAllocating) {
    NodeResizingBufferPool<true> pool(1 << 20);
    const auto lendTwice = [&] {
        BufferHandle a = pool.create(Dimensions{6}, DataType::FLOAT);
        std::shared_ptr<Buffer> b = shareBuffer(pool.create(bytes(30), DataType::UINT8));
        a.reset();
        b.reset();
    };
    lendTwice();
    EXPECT_EQ(QuorTesting::allocationsOf(lendTwice), 0u);
    EXPECT_EQ(PoolTestAccess::freeCount(pool), 2u);
    EXPECT_EQ(PoolTestAccess::totalBytes(pool), 54);
}

TEST(FixedPoolTest, ReusesOnlyExactByteSizesAndDeletesAfterThePoolIsGone) {
    auto pool = std::make_shared<FixedDimensionBufferPool>();
    Buffer* first = nullptr;
    {
        BufferHandle h = pool->create(Dimensions{4}, DataType::FLOAT);
        first = h.get();
    }
    EXPECT_NE(pool->create(Dimensions{15}, DataType::UINT8).get(), first);
    BufferHandle same = pool->create(Dimensions{16}, DataType::UINT8);
    EXPECT_EQ(same.get(), first);
    EXPECT_EQ(same->dataType, DataType::UINT8);
    pool.reset();
    same.reset();  // released after its pool: deleted (AddressSanitizer checks)
}

TEST(FixedPoolTest, ReusesTheBufferGivenBackLongestAgoFirst) {
    auto pool = std::make_shared<FixedDimensionBufferPool>();
    BufferHandle a = pool->create(Dimensions{8}, DataType::FLOAT);
    BufferHandle b = pool->create(Dimensions{8}, DataType::FLOAT);
    BufferHandle c = pool->create(Dimensions{32}, DataType::UINT8);
    Buffer* first = a.get();
    Buffer* second = b.get();
    Buffer* third = c.get();
    a.reset();
    b.reset();
    c.reset();
    BufferHandle again = pool->create(Dimensions{2, 4}, DataType::INT);
    EXPECT_EQ(again.get(), first);
    BufferHandle next = pool->create(Dimensions{8}, DataType::FLOAT);
    EXPECT_EQ(next.get(), second);
    BufferHandle last = pool->create(Dimensions{32}, DataType::UINT8);
    EXPECT_EQ(last.get(), third);
}

TEST(FixedPoolTest, ResultsMayBeReleasedOnOtherThreads) {
    auto pool = std::make_shared<FixedDimensionBufferPool>();
    std::vector<std::shared_ptr<Buffer>> results;
    for (int i = 0; i < 64; ++i)
        results.push_back(pool->create(Dimensions{8}, DataType::FLOAT));
    std::thread releaser([&] { results.clear(); });
    for (int i = 0; i < 64; ++i)
        pool->create(Dimensions{8}, DataType::FLOAT);
    releaser.join();
    EXPECT_LE(PoolTestAccess::freeCount(*pool), 65u);
}

TEST(WorkspaceTest, DecodesWeightsQuantisesAndKeepsOnes) {
    Workspace ws;
    const unsigned char halves[] = {0x00, 0x3C, 0x00, 0xC0, 0x01, 0x00, 0x00, 0x7C};
    BufferHandle w = ws.createWeightBuffer(Dimensions{4}, halves, DataType::HALF, sizeof halves);
    EXPECT_EQ(w->dataType, DataType::FLOAT);
    EXPECT_EQ(w->as<float>()[0], 1.0f);
    EXPECT_EQ(w->as<float>()[1], -2.0f);
    EXPECT_EQ(w->as<float>()[2], 5.9604645e-08f);  // smallest subnormal half, exact
    EXPECT_TRUE(std::isinf(w->as<float>()[3]));
    EXPECT_THROW(ws.createWeightBuffer(Dimensions{5}, halves, DataType::HALF, sizeof halves), std::runtime_error);
    const float centres[] = {0.5f, 1.5f};
    EXPECT_THROW(ws.createWeightBuffer(Dimensions{2}, centres, 2, std::vector<unsigned char>{0, 2}),
                 std::runtime_error);

    float xs[] = {-64.2f, 0.25f, 0.75f, 100.0f};
    auto source = std::make_shared<Buffer>(Dimensions{4}, xs, false);
    BufferHandle q = ws.createLayerOutputQuantizedBuffer(source, 0.5f, 128, DataType::UINT8);
    EXPECT_EQ(std::vector<int>(q->data, q->data + 4), (std::vector<int>{0, 128, 130, 255}));
    BufferHandle i = ws.createLayerOutputQuantizedBuffer(source, 0.5f, 128, DataType::INT);
    EXPECT_EQ(i->as<int>()[3], 328);
    // Values past the 32-bit codes saturate (the zero point added without overflow) and NaN
    // becomes the zero point.
    float extremes[] = {NAN, INFINITY, -INFINITY, 3e9f, -3e9f};
    auto wild = std::make_shared<Buffer>(Dimensions{5}, extremes, false);
    BufferHandle wq = ws.createLayerOutputQuantizedBuffer(wild, 1.0f, 128, DataType::UINT8);
    EXPECT_EQ(std::vector<int>(wq->data, wq->data + 5), (std::vector<int>{128, 255, 0, 255, 0}));
    BufferHandle wi = ws.createLayerOutputQuantizedBuffer(wild, 1.0f, 128, DataType::INT);
    EXPECT_EQ(std::vector<int>(wi->as<int>(), wi->as<int>() + 5),
              (std::vector<int>{128, 2147483647, -2147483520, 2147483647, -2147483520}));

    unsigned char codes[] = {0, 255};
    auto coded = std::make_shared<Buffer>(Dimensions{2}, codes, false);
    coded->scale = 0.5f;
    coded->zeroPoint = 128;
    BufferHandle d = ws.createLayerOutputDequantizedBuffer(coded);
    EXPECT_EQ(d->as<float>()[0], -64.0f);
    EXPECT_EQ(d->as<float>()[1], 63.5f);

    const float* three = ws.getFloatOnesBuffer(3);
    EXPECT_EQ(ws.getFloatOnesBuffer(2), three);
    const float* ten = ws.getFloatOnesBuffer(10);
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(ten[k], 1.0f);
}

TEST(WorkspaceTest, NetworkOutputOutlivesItsWorkspace) {
    std::shared_ptr<Buffer> result;
    {
        auto ws = std::make_shared<Workspace>();
        float v[] = {3, 4};
        auto source = std::make_shared<Buffer>(Dimensions{2}, v, false);
        source->scale = 0.25f;
        result = ws->createNetworkOutputBuffer(source);
    }
    EXPECT_EQ(result->as<float>()[1], 4.0f);
    EXPECT_EQ(result->scale, 0.25f);
    result.reset();
}

}  // namespace
}  // namespace dnn

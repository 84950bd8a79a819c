/*
 * Checks how the process-wide PerformanceMonitor counts heap and texture bytes. Each test starts
 * from a stopped, zeroed monitor, feeds it allocation and release events, and reads totals and
 * peaks back through report(). Heap blocks are told apart by address and textures by number, so a
 * repeated event for the same key is a resize. Log lines are captured for the tests that expect an
 * error or a warning.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Src/Common/Logging.h"
#include "Src/Common/Performance/PerformanceMonitor.h"
#include "testing/engine/LogCapture.h"

namespace BV {
namespace {

constexpr std::uint32_t GL_RGBA8 = 0x8058;
constexpr std::uint32_t GL_RGBA32F = 0x8814;
// The tests use this as a format with no known size: it counts as 0 bytes and logs an error.
constexpr std::uint32_t GL_DEPTH_COMPONENT32 = 0x81A7;

// The monitor is a singleton, so it is stopped and zeroed on both sides of a test; otherwise one
// test's totals would leak into the next.
class PerformanceMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        monitor.stop();
        monitor.reset();
        log.emplace(Testing::LogCapture::KEEP_MASK);
    }
    void TearDown() override {
        log.reset();
        monitor.stop();
        monitor.reset();
    }
    // "type:text" of every line logged so far.
    std::vector<std::string> lines() {
        std::vector<std::string> typed;
        for (const auto& entry : log->entries())
            typed.push_back(std::string(logTypeName(entry.type)) + ":" + entry.text);
        return typed;
    }

    PerformanceMonitor& monitor = PerformanceMonitor::instance();
    std::optional<Testing::LogCapture> log;
    // Only the addresses of these two matter, as keys for heap blocks; their values are never
    // read.
    int a = 0, b = 0;
};

TEST_F(PerformanceMonitorTest, NothingCountsBeforeStart) {
    monitor.onHeapMemoryAllocated(&a, 100);
    monitor.onGlTextureMemoryAllocated(1, 64, 64, 1, GL_RGBA8, false);
    const PerformanceReport report = monitor.report();
    EXPECT_EQ(report.heapBytes, 0);
    EXPECT_EQ(report.heapPeakBytes, 0);
    EXPECT_EQ(report.textureBytes, 0);
    EXPECT_EQ(report.texturePeakBytes, 0);
    monitor.start();
    monitor.onHeapMemoryReleased(&a);  // allocated while off: unknown
    EXPECT_EQ(monitor.report().heapBytes, 0);
}

TEST_F(PerformanceMonitorTest, HeapTotalsPeaksAndResize) {
    monitor.start();
    monitor.onHeapMemoryAllocated(&a, 100);
    monitor.onHeapMemoryAllocated(&b, 50);
    // 100 + 50 makes the peak of 150; releasing the first block leaves 50 and must not lower the
    // peak.
    monitor.onHeapMemoryReleased(&a);
    EXPECT_EQ(monitor.report().heapBytes, 50);
    EXPECT_EQ(monitor.report().heapPeakBytes, 150);
    monitor.onHeapMemoryAllocated(&a, 100);
    // The same address again replaces its earlier size: 50 + 100 becomes 50 + 30 = 80, not 180.
    monitor.onHeapMemoryAllocated(&a, 30);
    EXPECT_EQ(monitor.report().heapBytes, 80);
    monitor.stop();
    monitor.start();
    EXPECT_EQ(monitor.report().heapBytes, 80) << "totals survive stop and start";
    monitor.reset();
    // After reset the block is unknown, so its release subtracts nothing and the total cannot drop
    // to -50.
    monitor.onHeapMemoryReleased(&b);
    EXPECT_EQ(monitor.report().heapBytes, 0);
    EXPECT_EQ(monitor.report().heapPeakBytes, 0);
}

TEST_F(PerformanceMonitorTest, TextureSizesMipmapsAndRedefinition) {
    monitor.start();
    monitor.onGlTextureMemoryAllocated(7, 256, 256, 1, GL_RGBA8, false);
    EXPECT_EQ(monitor.report().textureBytes, 262144);
    // Each further level is a quarter of the one before, in whole bytes: 65536 + 16384 + ... + 4 +
    // 1 = 87381.
    monitor.onGlTexture2DMipmapsGenerated(7);
    EXPECT_EQ(monitor.report().textureBytes, 262144 + 87381);

    // This overload takes a byte count. With false the new size replaces the old one (100, then
    // 40); with true it is added (100 + 40 = 140 for texture 9).
    monitor.onGlTextureMemoryAllocated(8, 100, false);
    monitor.onGlTextureMemoryAllocated(8, 40, false);
    monitor.onGlTexture2DMipmapsGenerated(8);  // 40 -> 10 + 2
    monitor.onGlTextureMemoryAllocated(9, 100, true);
    monitor.onGlTextureMemoryAllocated(9, 40, true);
    monitor.onGlTextureMemoryReleased(7);
    monitor.onGlTextureMemoryReleased(12345);
    EXPECT_EQ(monitor.report().textureBytes, 52 + 140);
    // The peak was reached just before texture 7 was released, when all three textures were
    // counted.
    EXPECT_EQ(monitor.report().texturePeakBytes, 262144 + 87381 + 52 + 140);
}

TEST_F(PerformanceMonitorTest, BytesPerPixelTable) {
    const std::pair<std::uint32_t, int> cases[] = {
        {0x1906, 1},  {0x8D48, 1},  {0x8F94, 1},      {0x190A, 2},  {0x8D62, 2},
        {0x1907, 3},  {0x81A6, 3},  {0x1908, 4},      {0x88F0, 4},  {0x906F, 4},
        {0x8CAD, 5},  {0x881B, 6},  {0x8D89, 6},      {0x881A, 8},  {0x823C, 8},
        {0x8815, 12}, {0x8D83, 12}, {GL_RGBA32F, 16}, {0x8D82, 16}, {GL_DEPTH_COMPONENT32, 0},
        {0x1902, 0},  {0x83F0, 0},
    };
    for (auto [format, bytes] : cases)
        EXPECT_EQ(PerformanceMonitor::bytesPerPixel(format), bytes) << std::hex << format;
}

TEST_F(PerformanceMonitorTest, UnknownFormatCountsZeroAndIsLoggedEvenWhenStopped) {
    monitor.onGlTextureMemoryAllocated(3, 16, 16, 1, GL_DEPTH_COMPONENT32, false);
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_EQ(lines()[0], "error:Unknown texture internal format: 81a7\n");
    monitor.start();
    monitor.onGlTextureMemoryAllocated(3, 16, 16, 1, GL_DEPTH_COMPONENT32, false);
    EXPECT_EQ(monitor.report().textureBytes, 0);
}

TEST_F(PerformanceMonitorTest, MipmapsOfAnUndefinedTextureOnlyWarn) {
    const int mask = brevantLogLevel;
    BVSetLogLevel(mask | LogType::WARNING);
    monitor.start();
    monitor.onGlTexture2DMipmapsGenerated(99);
    // The old mask is restored before the assertions, since a failing ASSERT leaves the test at
    // once and would keep warnings switched on for later tests.
    BVSetLogLevel(mask);
    EXPECT_EQ(monitor.report().textureBytes, 0);
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_EQ(lines()[0], "warning:Zero level missed, can't estimate mipmaps size");
}

TEST_F(PerformanceMonitorTest, TotalsBeyond2GiBDoNotOverflow) {
    monitor.start();
    // Three 1 GiB textures and one 16 GiB estimate: far past 32-bit totals.
    for (std::uint32_t texture = 1; texture <= 3; ++texture)
        monitor.onGlTextureMemoryAllocated(texture, 16384, 16384, 1, GL_RGBA8, false);
    // 16384 x 16384 pixels x 4 bytes is 2^30 bytes per texture; the mipmaps added below are (2^30
    // - 1) / 3 = 357913941 bytes.
    EXPECT_EQ(monitor.report().textureBytes, 3LL << 30);
    EXPECT_EQ(PerformanceMonitor::estimateTextureSizeBytes(32768, 32768, 1, GL_RGBA32F), 16LL << 30);
    monitor.onGlTexture2DMipmapsGenerated(1);
    EXPECT_EQ(monitor.report().textureBytes, (3LL << 30) + 357913941);
    monitor.onGlTextureMemoryReleased(2);
    EXPECT_EQ(monitor.report().textureBytes, (2LL << 30) + 357913941);
    EXPECT_EQ(monitor.report().texturePeakBytes, (3LL << 30) + 357913941);
    monitor.onHeapMemoryAllocated(&a, 3LL << 30);
    EXPECT_EQ(monitor.report().heapPeakBytes, 3LL << 30);
}

}  // namespace
}  // namespace BV

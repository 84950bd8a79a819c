#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/iosurface/StreamingCopy.h"
#include "platform/iosurface/internal/CopyPaths.h"

namespace {

using Copy = void (*)(void*, const void*, size_t);

// The copy itself and each of its two ways, whichever this processor takes.
class StreamingCopy : public testing::TestWithParam<Copy> {};

// Every length around the stores' widths, at every alignment of either end:
// the bytes before the first aligned store and after the last one are copied
// too, and nothing outside the destination is written.
TEST_P(StreamingCopy, CopiesEveryByteAndNoMoreAtAnyAlignment) {
    const Copy copy = GetParam();
    constexpr size_t GUARD = 80;
    const size_t lengths[] = {0, 1, 15, 16, 17, 63, 64, 65, 127, 200, 4096 + 7, 2764800};
    for (size_t length : lengths) {
        for (size_t toOffset : {0, 1, 8, 15}) {
            for (size_t fromOffset : {0, 3, 16}) {
                std::vector<uint8_t> from(length + 32), to(length + 2 * GUARD, 0xEE);
                for (size_t i = 0; i < from.size(); ++i)
                    from[i] = uint8_t(i * 7 + i / 251);
                copy(to.data() + GUARD + toOffset, from.data() + fromOffset, length);
                SCOPED_TRACE(testing::Message() << length << " bytes to +" << toOffset << " from +" << fromOffset);
                size_t wrong = 0;
                for (size_t i = 0; i < to.size(); ++i) {
                    const bool inside = i >= GUARD + toOffset && i < GUARD + toOffset + length;
                    wrong += to[i] != (inside ? from[i - GUARD - toOffset + fromOffset] : 0xEE);
                }
                EXPECT_EQ(wrong, 0u);
            }
        }
    }
}

std::string wayName(const testing::TestParamInfo<Copy>& info) {
    static const char* const NAMES[] = {"AsChosen", "StreamingStores", "StringMove"};
    return NAMES[info.index];
}

INSTANTIATE_TEST_SUITE_P(Ways, StreamingCopy,
                         testing::Values(&QuorIOSurface::copyStreaming, &QuorIOSurface::detail::copyWithStreamingStores,
                                         &QuorIOSurface::detail::copyWithStringMove),
                         wayName);

}  // namespace

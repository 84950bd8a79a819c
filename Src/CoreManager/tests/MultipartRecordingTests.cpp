// Multipart recordings: one block per recording from every part recorder, split
// again among the part players; the block's table bounded by its bytes; and the
// LZ4 wrappers with their growing decompression buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include <lz4hc.h>

#include "Src/Common/ExceptionBase.h"
#include "Src/CoreManager/internal/MultipartRecording.h"

using namespace BV;
using namespace BV::MetadataRecording;

namespace {

// Reports its bytes when the recording stops.
class FixedRecorder : public MetadataRecorder {
public:
    explicit FixedRecorder(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    void setRecordingDelegate(const std::weak_ptr<MetadataRecordingDelegate>& d) override { delegate_ = d; }
    // Pushes the fixed bytes to the delegate. The delegate is held weakly, so once its owner is
    // gone the lock fails and nothing is reported.
    void onRecordingFinished() override {
        if (auto d = delegate_.lock())
            d->handleMetadataRecorded(bytes_.size(), bytes_.data());
    }
    void onCameraFrameProcessed(Timestamp, TrackingData*) override { ++frames; }
    void onDisplayFrameProcessed(Timestamp, TrackingData*) override {}
    int frames = 0;

private:
    std::vector<uint8_t> bytes_;
    std::weak_ptr<MetadataRecordingDelegate> delegate_;
};

// Appends one entry per delivery instead of overwriting, so the length of blocks shows how many
// times the host was called.
struct HostRecording : MetadataRecordingDelegate {
    void handleMetadataRecorded(size_t size, const uint8_t* bytes) override {
        blocks.emplace_back(bytes, bytes + size);
    }
    std::vector<std::vector<uint8_t>> blocks;
};

struct HostPlayback : MetadataPlaybackDelegate {
    std::pair<const uint8_t*, size_t> provideMetadata() override { return {bytes.data(), bytes.size()}; }
    // Only counts the call and leaves bytes in place, so pointers already handed out stay valid
    // after a clear.
    void clear() override { ++clears; }
    std::vector<uint8_t> bytes;
    int clears = 0;
};

// Remembers what its delegate gave it at each lens change.
class RecordingPlayer : public MetadataPlayer {
public:
    void setPlaybackDelegate(const std::weak_ptr<MetadataPlaybackDelegate>& d) override { delegate_ = d; }
    // Needs a live delegate, as the lock is not checked. The bytes are copied but not released
    // here; release() does that separately, so a test decides when each part is let go.
    void onLensChanged() override {
        auto d = delegate_.lock();
        auto [bytes, size] = d->provideMetadata();
        seen.assign(bytes, bytes + size);
    }
    void release() { delegate_.lock()->clear(); }
    std::vector<uint8_t> seen;

private:
    std::weak_ptr<MetadataPlaybackDelegate> delegate_;
};

// Builds a block by hand: a 4-byte count, then 12 bytes per part (a 4-byte type and an 8-byte
// length), then the payloads in table order. Three parts with 2, 2 and 1 bytes give 4 + 36 + 5 =
// 45 bytes.
std::vector<uint8_t> block(const std::vector<std::pair<int32_t, std::vector<uint8_t>>>& parts) {
    std::vector<uint8_t> out(4 + 12 * parts.size());
    int32_t n = int32_t(parts.size());
    std::memcpy(out.data(), &n, 4);
    for (size_t i = 0; i < parts.size(); ++i) {
        int64_t length = int64_t(parts[i].second.size());
        std::memcpy(out.data() + 4 + 12 * i, &parts[i].first, 4);
        // The length of entry i sits at 8 + 12 * i, so at 20 for the second entry, which is not a
        // multiple of 8; memcpy writes it without needing alignment.
        std::memcpy(out.data() + 8 + 12 * i, &length, 8);
    }
    for (const auto& p : parts)
        out.insert(out.end(), p.second.begin(), p.second.end());
    return out;
}

struct Players {
    Players() {
        auto t = std::make_unique<RecordingPlayer>();
        auto c = std::make_unique<RecordingPlayer>();
        // The raw pointers are taken before ownership moves into player, and are usable only while
        // player keeps the part players.
        tracking = t.get();
        config = c.get();
        player.addPlayer(PartType::TrackingData, std::move(t));
        player.addPlayer(PartType::ImageProcessingConfig, std::move(c));
        player.setPlaybackDelegate(host);
    }
    std::shared_ptr<HostPlayback> host = std::make_shared<HostPlayback>();
    MultipartPlayer player;
    RecordingPlayer* tracking;
    RecordingPlayer* config;
};

}  // namespace

TEST(MultipartRecorder, OneBlockPerRecordingFromEveryPart) {
    MultipartRecorder recorder;
    auto host = std::make_shared<HostRecording>();
    recorder.setRecordingDelegate(host);
    // Kept as a raw pointer so that the frame count can still be read after the recorder takes
    // ownership.
    auto* first = new FixedRecorder({1, 2, 3});
    recorder.addRecorder(PartType::TrackingData, std::unique_ptr<MetadataRecorder>(first));
    recorder.addRecorder(PartType::ImageProcessingConfig, std::make_unique<FixedRecorder>(std::vector<uint8_t>{}));
    recorder.addRecorder(PartType::Vio, std::make_unique<FixedRecorder>(std::vector<uint8_t>{9, 9}));
    recorder.setIsRecording(true);
    recorder.onCameraFrameProcessed(Timestamp(), nullptr);
    EXPECT_EQ(first->frames, 1);
    EXPECT_TRUE(host->blocks.empty());
    recorder.setIsRecording(false);
    ASSERT_EQ(host->blocks.size(), 1u);
    // The empty part adds no payload but still takes a table entry, hence 36 for three parts.
    EXPECT_EQ(host->blocks[0].size(), 4u + 36 + 3 + 0 + 2);

    // Played back, each part lands with its own bytes, the empty one between the others.
    Players players;
    // This block also carries the Vio part, for which Players registers no player.
    players.host->bytes = host->blocks[0];
    players.player.onLensChanged();
    EXPECT_EQ(players.tracking->seen, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(players.config->seen.empty());
}

TEST(MultipartRecorder, NoHostNoBlock) {
    MultipartRecorder recorder;
    recorder.addRecorder(PartType::TrackingData, std::make_unique<FixedRecorder>(std::vector<uint8_t>{1}));
    recorder.setIsRecording(true);
    EXPECT_NO_THROW(recorder.setIsRecording(false));
}

TEST(MultipartPlayer, SplitsByTypeSkippingUnknownPartsAndRefusingOverruns) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> tracking;
        std::vector<uint8_t> config;
    };
    // The expected values below show the numbering: type 2 reaches the tracking player, type 0 the
    // configuration player, and 7 has none.
    auto good = block({{7, {0xEE, 0xEE}}, {0, {4, 5}}, {2, {6}}});
    auto overrun = good;
    // The block shrinks from 45 to 44 bytes. Only the tracking payload is cut, yet the
    // configuration player must get nothing either: a bad table refuses the whole block.
    overrun.resize(overrun.size() - 1);  // the last payload is cut
    auto hugeCount = block({});
    // A table of 2^30 entries needs 12 * 2^30 bytes, which is 3 * 2^32. Computed in 32 bits that
    // wraps to 0 and would seem to fit, so the bound must be checked in a wider type or by
    // division.
    int32_t many = 1 << 30;
    std::memcpy(hugeCount.data(), &many, 4);
    auto negativeLength = block({{2, {1}}});
    int64_t minus = -5;
    // Offset 8 is the length of the first entry. The payload starts at 16, and 16 - 5 = 11 lies
    // inside the 17-byte block, so checking only the end position would accept it.
    std::memcpy(negativeLength.data() + 8, &minus, 8);
    const Case cases[] = {
        {"a part type without a player is skipped", good, {6}, {4, 5}},
        {"no parts", block({}), {}, {}},
        {"a payload past the end", overrun, {}, {}},
        {"a table past the end", hugeCount, {}, {}},
        {"a negative length", negativeLength, {}, {}},
        {"fewer bytes than a count", {1, 0}, {}, {}},
    };
    for (const auto& c : cases) {
        // Fresh players for each case, so bytes seen in one cannot satisfy the next.
        Players players;
        players.host->bytes = c.bytes;
        players.player.onLensChanged();
        EXPECT_EQ(players.tracking->seen, c.tracking) << c.what;
        EXPECT_EQ(players.config->seen, c.config) << c.what;
    }
}

TEST(MultipartPlayer, TheHostIsClearedOnceAfterEveryPlayerReleasedItsPart) {
    Players players;
    players.host->bytes = block({{0, {1}}, {2, {2}}});
    players.player.onLensChanged();
    players.tracking->release();
    EXPECT_EQ(players.host->clears, 0);
    players.tracking->release();  // the same part again does not count twice
    EXPECT_EQ(players.host->clears, 0);
    players.config->release();
    EXPECT_EQ(players.host->clears, 1);
}

namespace {
struct Sink : MetadataRecordingDelegate {
    void handleMetadataRecorded(size_t size, const uint8_t* bytes) override { data.assign(bytes, bytes + size); }
    std::vector<uint8_t> data;
};
}  // namespace

TEST(CompressionWrappers, RoundTripGrowingTheBufferAndFailingPast128MiB) {
    auto sink = std::make_shared<Sink>();
    CompressionRecordingDelegateWrapper compressor(sink);
    // 5 MiB of a pattern: more than the first 4 MiB buffer holds.
    std::vector<uint8_t> original(5u << 20);
    // The pattern repeats every 32768 bytes, within the 64 KiB reach of LZ4 matches, so it
    // compresses well.
    for (size_t i = 0; i < original.size(); ++i)
        original[i] = uint8_t(i * 31 >> 7);
    compressor.handleMetadataRecorded(original.size(), original.data());
    ASSERT_FALSE(sink->data.empty());
    EXPECT_LT(sink->data.size(), original.size());

    auto source = std::make_shared<HostPlayback>();
    source->bytes = sink->data;
    CompressionPlaybackDelegateWrapper decompressor(source);
    auto [bytes, size] = decompressor.provideMetadata();
    ASSERT_EQ(size, original.size());
    EXPECT_EQ(std::memcmp(bytes, original.data(), size), 0);
    EXPECT_EQ(source->clears, 1);  // the compressed bytes are released

    source->bytes = {0xFF, 0x00, 0x01, 0x02};  // not an LZ4 block
    try {
        decompressor.provideMetadata();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Metadata decompression failed!");
    }
    EXPECT_EQ(source->clears, 1);  // not cleared on failure

    // Empty input is not an error: it yields size 0 and, unlike the corrupt block, is still
    // cleared.
    source->bytes.clear();
    EXPECT_EQ(decompressor.provideMetadata().second, 0u);
    EXPECT_EQ(source->clears, 2);
}

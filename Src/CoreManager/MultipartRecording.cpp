/*
 * Packs the output of several recorders into one block and splits such a block among several
 * players. A block is a 32-bit part count, a table of 12-byte entries (32-bit part, 64-bit length)
 * and then the payloads in table order, with integers in little-endian order. The recorder gathers
 * parts until all recorders have reported; the player hands out pointers into the host's bytes and
 * releases them once all players have cleared theirs. Two further wrappers compress and decompress
 * a single part with LZ4.
 */
#include "Src/CoreManager/internal/MultipartRecording.h"

#include <cstring>

#include <lz4.h>
#include <lz4hc.h>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"

namespace BV::MetadataRecording {
namespace {

constexpr std::size_t ENTRY_BYTES = 12;
constexpr int LZ4_HC_LEVEL = 12;

template <typename T>
void put(std::vector<std::uint8_t>& out, std::size_t at, T value) {
    // Writing byte by byte fixes the order to lowest byte first whatever the machine, and needs no
    // alignment: 258 as a 32-bit value becomes 2, 1, 0, 0.
    for (std::size_t i = 0; i < sizeof(T); ++i)
        out[at + i] = std::uint8_t(std::make_unsigned_t<T>(value) >> (8 * i));
}

template <typename T>
T get(const std::uint8_t* bytes) {
    std::make_unsigned_t<T> value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        value |= std::make_unsigned_t<T>(bytes[i]) << (8 * i);
    return T(value);
}

}  // namespace

void MultipartRecorder::addRecorder(PartType part, std::unique_ptr<MetadataRecorder> recorder) {
    auto delegate = std::make_shared<PartRecordingDelegate>(
        part, [this](PartType p, std::size_t size, const std::uint8_t* bytes) { handlePartReady(p, size, bytes); });
    // Recorders keep a weak reference to their delegate, so this list is what keeps it alive. Give
    // each recorder a different part: readiness is counted by distinct parts, and a repeated one
    // would leave the count short for good.
    delegates_.push_back(delegate);
    recorder->setRecordingDelegate(delegate);
    recorders_.push_back(std::move(recorder));
}

void MultipartRecorder::setIsRecording(bool recording) {
    MetadataRecorder::setIsRecording(recording);
    // Stopping a child makes it report its part through handlePartReady(), so the finished block
    // can reach the host from within this loop.
    for (auto& recorder : recorders_)
        recorder->setIsRecording(recording);
}

void MultipartRecorder::onCameraFrameProcessed(Timestamp timestamp, TrackingData* trackingData) {
    for (auto& recorder : recorders_)
        recorder->onCameraFrameProcessed(timestamp, trackingData);
}

void MultipartRecorder::onDisplayFrameProcessed(Timestamp timestamp, TrackingData* trackingData) {
    for (auto& recorder : recorders_)
        recorder->onDisplayFrameProcessed(timestamp, trackingData);
}

void MultipartRecorder::handlePartReady(PartType part, std::size_t size, const std::uint8_t* bytes) {
    BV_LOG_INFO("[MultipartRecorder] Received data for part %d: %zu bytes", int(part), size);
    readyParts_.insert(part);
    auto& data = partData_[part];
    data.assign(bytes, bytes + (bytes ? size : 0));
    // A null pointer with a nonzero size ends up as that many zero bytes, so the stored length
    // still matches the reported one.
    data.resize(size);
    if (readyParts_.size() == recorders_.size())
        onAllPartsReady();
}

void MultipartRecorder::onAllPartsReady() {
    // Cleared before the host check, so that the next recording starts counting from zero even
    // when the host is gone.
    readyParts_.clear();
    auto host = host_.lock();
    if (!host)
        return;
    const std::size_t n = recorders_.size();
    output_.assign(4 + ENTRY_BYTES * n, 0);
    put<std::int32_t>(output_, 0, std::int32_t(n));
    std::size_t total = 0;
    std::size_t k = 0;
    for (const auto& [part, data] : partData_) {
        put<std::int32_t>(output_, 4 + ENTRY_BYTES * k, std::int32_t(part));
        put<std::int64_t>(output_, 8 + ENTRY_BYTES * k, std::int64_t(data.size()));
        total += data.size();
        ++k;
    }
    // Growing the vector keeps the table already written. With two parts of 10 and 5 bytes the
    // table ends at 4 + 24 = 28, the payloads start at 28 and 38, and the block is 43 bytes long.
    output_.resize(4 + ENTRY_BYTES * n + total);
    std::size_t at = 4 + ENTRY_BYTES * n;
    for (const auto& [part, data] : partData_) {
        if (!data.empty())
            std::memcpy(output_.data() + at, data.data(), data.size());
        at += data.size();
    }
    BV_LOG_INFO("[MultipartRecorder] Total recorded metadata size: %zu bytes", output_.size());
    host->handleMetadataRecorded(output_.size(), output_.data());
}

void MultipartPlayer::addPlayer(PartType part, std::unique_ptr<MetadataPlayer> player) {
    auto delegate = std::make_shared<PartPlaybackDelegate>(part, [this](PartType p) { onPartClear(p); });
    delegates_[part] = delegate;
    player->setPlaybackDelegate(delegate);
    players_.push_back(std::move(player));
}

void MultipartPlayer::onLensChanged() {
    // The new ranges must be in place before the players run, because they fetch their bytes from
    // the part delegates during this call.
    updateData();
    for (auto& player : players_)
        player->onLensChanged();
}

void MultipartPlayer::clearPartDelegates() {
    for (auto& [part, delegate] : delegates_)
        delegate->set(nullptr, 0);
}

void MultipartPlayer::updateData() {
    clearedParts_.clear();
    // The delegates may still point into the previous block, so they are emptied before the host
    // is asked for a new one.
    clearPartDelegates();
    auto host = host_.lock();
    if (!host)
        return;
    auto [bytes, size] = host->provideMetadata();
    if (size == 0 || !bytes)
        return;
    if (size < 4) {
        BV_LOG_ERROR("[MultipartPlayer] Metadata block of %zu bytes has no part table\n", size);
        return;
    }
    std::int32_t n = get<std::int32_t>(bytes);
    BV_LOG_INFO("[MultipartPlayer] Starting reading %d parts:", n);
    if (n <= 0)
        return;
    // The table and every payload must lie inside the host's bytes; otherwise no part
    // is handed out, so that no player reads past them.
    if (std::uint64_t(n) > (size - 4) / ENTRY_BYTES) {
        BV_LOG_ERROR("[MultipartPlayer] Part table runs past the %zu bytes of the block\n", size);
        return;
    }
    // The table check above keeps cursor within size, and the length check in the loop preserves
    // that, so size - cursor cannot wrap around.
    std::size_t cursor = 4 + ENTRY_BYTES * std::size_t(n);
    std::vector<std::pair<std::shared_ptr<PartPlaybackDelegate>, std::pair<std::size_t, std::size_t>>> found;
    for (std::int32_t i = 0; i < n; ++i) {
        const std::uint8_t* entry = bytes + 4 + ENTRY_BYTES * std::size_t(i);
        auto part = PartType(get<std::int32_t>(entry));
        std::int64_t length = get<std::int64_t>(entry + 4);
        BV_LOG_INFO("[MultipartPlayer] Reading part %d: %lld bytes", int(part), static_cast<long long>(length));
        if (length < 0 || std::uint64_t(length) > size - cursor) {
            BV_LOG_ERROR("[MultipartPlayer] Part %d runs past the %zu bytes of the block\n", int(part), size);
            return;
        }
        auto delegate = delegates_.find(part);
        // A part without a player is left out, but its length still moves the cursor on to the
        // next payload.
        if (delegate != delegates_.end())
            found.push_back({delegate->second, {cursor, std::size_t(length)}});
        cursor += std::size_t(length);
    }
    // Ranges are handed out after the whole table has passed, so a bad last entry leaves all the
    // players without data.
    for (auto& [delegate, range] : found)
        delegate->set(bytes + range.first, range.second);
}

void MultipartPlayer::onPartClear(PartType part) {
    clearedParts_.insert(part);
    if (clearedParts_.size() != players_.size())
        return;
    clearedParts_.clear();
    // The part pointers go before the host is told to clear, since they refer to memory the host
    // may then free.
    clearPartDelegates();
    if (auto host = host_.lock())
        host->clear();
}

void CompressionRecordingDelegateWrapper::handleMetadataRecorded(std::size_t size, const std::uint8_t* bytes) {
    auto wrapped = wrapped_.lock();
    if (!wrapped)
        return;
    const int bound = LZ4_compressBound(int(size));
    std::vector<std::uint8_t> buffer(std::size_t(std::max(bound, 0)), 0);
    int n = 0;
    if (bound > 0)
        n = LZ4_compress_HC(reinterpret_cast<const char*>(bytes), reinterpret_cast<char*>(buffer.data()), int(size),
                            bound, LZ4_HC_LEVEL);
    // LZ4_compressBound() gives 0 for input beyond the LZ4 limit, which leaves n at 0. The empty
    // part is delivered all the same, so a receiver that counts parts is not left waiting.
    if (n <= 0 && size > 0) {
        // Delivering an empty part would lose the recording without a word.
        BV_LOG_ERROR("[MetadataRecording] Compressing %zu bytes of metadata failed\n", size);
    }
    wrapped->handleMetadataRecorded(std::size_t(std::max(n, 0)), buffer.data());
}

std::pair<const std::uint8_t*, std::size_t> CompressionPlaybackDelegateWrapper::provideMetadata() {
    auto wrapped = wrapped_.lock();
    if (!wrapped)
        return {nullptr, 0};
    auto [compressed, size] = wrapped->provideMetadata();
    if (size == 0) {
        wrapped->clear();
        return {compressed, 0};
    }
    if (size > std::size_t(LZ4_MAX_INPUT_SIZE))
        throw Exception("Metadata decompression failed!");
    buffer_.assign(FIRST_CAPACITY, 0);
    for (;;) {
        // A raw LZ4 block does not carry its decoded size, so the buffer doubles until the data
        // fits. Damaged data fails in the same way as a short buffer and is told apart when
        // LAST_CAPACITY is reached.
        int decoded = LZ4_decompress_safe(reinterpret_cast<const char*>(compressed),
                                          reinterpret_cast<char*>(buffer_.data()), int(size), int(buffer_.size()));
        if (decoded > 0) {
            buffer_.resize(std::size_t(decoded));
            break;
        }
        if (buffer_.size() >= LAST_CAPACITY)
            throw Exception("Metadata decompression failed!");
        buffer_.resize(buffer_.size() * 2, 0);
    }
    // The compressed bytes belong to the wrapped delegate and are released after decoding. The
    // returned pointer refers to buffer_ and holds until the next call.
    wrapped->clear();
    return {buffer_.data(), buffer_.size()};
}

}  // namespace BV::MetadataRecording

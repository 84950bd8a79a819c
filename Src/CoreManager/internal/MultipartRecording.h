#pragma once
// A multipart recording: the outputs of several part recorders bundled into one
// block the host receives once per recording, and on playback the block split
// again among the part players. The block is N (i32), then per part its type
// (i32) and length (i64), then the payloads in table order, little-endian and
// packed. The LZ4 wrappers compress and decompress a part on its way through
// a delegate (one raw LZ4 HC block, level 12, no header).

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Src/CoreManager/internal/MetadataRecording.h"

namespace BV::MetadataRecording {

enum class PartType : std::int32_t { ImageProcessingConfig = 0, TrackingData = 2, Vio = 3 };

struct PartTypeHash {
    size_t operator()(PartType p) const { return std::hash<std::int32_t>()(std::int32_t(p)); }
};

class PartRecordingDelegate : public MetadataRecordingDelegate {
public:
    using Handler = std::function<void(PartType, std::size_t, const std::uint8_t*)>;
    PartRecordingDelegate(PartType part, Handler handler) : part_(part), handler_(std::move(handler)) {}
    void handleMetadataRecorded(std::size_t size, const std::uint8_t* bytes) override { handler_(part_, size, bytes); }

private:
    PartType part_;
    Handler handler_;
};

class MultipartRecorder : public MetadataRecorder {
public:
    // The recorder reports through a delegate of this recorder's own.
    void addRecorder(PartType part, std::unique_ptr<MetadataRecorder> recorder);
    void setRecordingDelegate(const std::weak_ptr<MetadataRecordingDelegate>& delegate) override { host_ = delegate; }
    // The base behaviour, then every part recorder in order, changed or not.
    void setIsRecording(bool recording) override;
    void onCameraFrameProcessed(Timestamp timestamp, TrackingData* trackingData) override;
    void onDisplayFrameProcessed(Timestamp timestamp, TrackingData* trackingData) override;
    void handlePartReady(PartType part, std::size_t size, const std::uint8_t* bytes);

private:
    void onAllPartsReady();

    std::weak_ptr<MetadataRecordingDelegate> host_;
    std::vector<std::unique_ptr<MetadataRecorder>> recorders_;
    std::vector<std::shared_ptr<PartRecordingDelegate>> delegates_;
    std::unordered_set<PartType, PartTypeHash> readyParts_;
    std::unordered_map<PartType, std::vector<std::uint8_t>, PartTypeHash> partData_;
    std::vector<std::uint8_t> output_;
};

class PartPlaybackDelegate : public MetadataPlaybackDelegate {
public:
    PartPlaybackDelegate(PartType part, std::function<void(PartType)> onClear)
        : part_(part), onClear_(std::move(onClear)) {}
    std::pair<const std::uint8_t*, std::size_t> provideMetadata() override { return {data_, size_}; }
    void clear() override { onClear_(part_); }
    void set(const std::uint8_t* data, std::size_t size) {
        data_ = data;
        size_ = size;
    }

private:
    PartType part_;
    std::function<void(PartType)> onClear_;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

class MultipartPlayer : public MetadataPlayer {
public:
    void addPlayer(PartType part, std::unique_ptr<MetadataPlayer> player);
    void setPlaybackDelegate(const std::weak_ptr<MetadataPlaybackDelegate>& delegate) override { host_ = delegate; }
    void onLensChanged() override;
    // Splits the host's block among the part delegates. A table or payload that runs
    // past the host's size is refused whole: every part gets nothing.
    void updateData();
    void clearPartDelegates();
    void onPartClear(PartType part);

private:
    std::weak_ptr<MetadataPlaybackDelegate> host_;
    std::vector<std::unique_ptr<MetadataPlayer>> players_;
    std::unordered_map<PartType, std::shared_ptr<PartPlaybackDelegate>, PartTypeHash> delegates_;
    std::unordered_set<PartType, PartTypeHash> clearedParts_;
};

class CompressionRecordingDelegateWrapper : public MetadataRecordingDelegate {
public:
    explicit CompressionRecordingDelegateWrapper(const std::weak_ptr<MetadataRecordingDelegate>& wrapped)
        : wrapped_(wrapped) {}
    void handleMetadataRecorded(std::size_t size, const std::uint8_t* bytes) override;

private:
    std::weak_ptr<MetadataRecordingDelegate> wrapped_;
};

class CompressionPlaybackDelegateWrapper : public MetadataPlaybackDelegate {
public:
    static constexpr std::size_t FIRST_CAPACITY = 4u << 20;
    static constexpr std::size_t LAST_CAPACITY = 128u << 20;

    explicit CompressionPlaybackDelegateWrapper(const std::weak_ptr<MetadataPlaybackDelegate>& wrapped)
        : wrapped_(wrapped) {}
    // The decompressed bytes, valid until the next call or clear. Bytes that do not
    // decode into 128 MiB throw BV::Exception "Metadata decompression failed!".
    std::pair<const std::uint8_t*, std::size_t> provideMetadata() override;
    void clear() override { buffer_.clear(); }

private:
    std::weak_ptr<MetadataPlaybackDelegate> wrapped_;
    std::vector<std::uint8_t> buffer_;
};

}  // namespace BV::MetadataRecording

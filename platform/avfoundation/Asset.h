// Media assets of the stand-in (AVAsset / AVURLAsset with a resource loader)
// over libavformat: an asset is a file path or a custom URL whose bytes a
// resource-loader delegate serves on request, like AVFoundation's
// AVAssetResourceLoaderDelegate. Its values (duration, tracks) load
// asynchronously; every reader of the asset opens its own demuxer.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/avfoundation/AssetWriter.h"
#include "platform/coremediaio/CoreMedia.h"
#include "platform/dispatch/Dispatch.h"

namespace Platform::AV {

// A 2D affine transform (a, b, c, d, tx, ty), as CGAffineTransform.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    static AffineTransform zero() { return {0, 0, 0, 0, 0, 0}; }
};

struct AssetTrack {
    MediaType mediaType = MediaType::Video;
    float nominalFrameRate = 0;  // video only
    int width = 0, height = 0;   // video only
    AffineTransform preferredTransform;
    bool audible = false;  // carries the audible media characteristic
};

// One request of the resource loader: the content information is asked for
// until the delegate fills a non-zero length; the data request names a byte
// range to respond with.
class LoadingRequest {
public:
    struct ContentInformation {
        std::int64_t contentLength = 0;
        bool byteRangeAccessSupported = false;
        std::string contentType;  // a uniform type identifier
    };

    LoadingRequest(ContentInformation& information, std::int64_t offset, std::int64_t length, std::uint8_t* target)
        : information_(information), offset_(offset), length_(length), target_(target) {}

    ContentInformation& contentInformationRequest() { return information_; }
    std::int64_t requestedOffset() const { return offset_; }
    std::int64_t requestedLength() const { return length_; }
    // Copies at most the bytes still requested; later calls continue after them.
    void respondWithData(const void* data, std::size_t length);
    void finishLoading() { finished_ = true; }
    void finishLoadingWithError(std::string error) {
        finished_ = true;
        error_ = std::move(error);
    }
    std::string debugDescription() const;

    bool isFinished() const { return finished_; }
    const std::string& error() const { return error_; }
    std::int64_t respondedLength() const { return responded_; }

private:
    ContentInformation& information_;
    std::int64_t offset_;
    std::int64_t length_;
    std::uint8_t* target_;
    std::int64_t responded_ = 0;
    bool finished_ = false;
    std::string error_;
};

class ResourceLoaderDelegate {
public:
    virtual ~ResourceLoaderDelegate() = default;
    // Answers (or refuses) the request before returning; true when it took it.
    virtual bool shouldWaitForLoadingOfRequestedResource(LoadingRequest& request) = 0;
};

class Asset : public std::enable_shared_from_this<Asset> {
public:
    // A plain file, read by the demuxer itself.
    static std::shared_ptr<Asset> withFilePath(const std::string& path);
    // A custom URL whose bytes come from the resource loader's delegate.
    static std::shared_ptr<Asset> withURL(const std::string& url);
    // Bytes in memory, kept alive by `owner`. `fileTypeHint` names their file
    // type (a uniform type identifier of FileTypes.h); without one the bytes
    // must tell their type clearly.
    static std::shared_ptr<Asset> withData(std::shared_ptr<const void> owner, const std::uint8_t* bytes,
                                           std::size_t length, std::string fileTypeHint = {});
    virtual ~Asset();

    const std::string& url() const { return url_; }
    // The delegate is not owned (as AVFoundation's resource loader keeps it
    // weakly); its calls run on `queue` (synchronously for the reader).
    void setResourceLoaderDelegate(std::weak_ptr<ResourceLoaderDelegate> delegate, Dispatch::QueuePtr queue);
    // The queue given with the delegate (the resource loader's delegateQueue); null without one.
    Dispatch::QueuePtr resourceLoaderDelegateQueue() const;

    // Loads duration and tracks on a global queue and then runs `completion` there.
    void loadValuesAsync(std::function<void()> completion);
    // Loads them on the caller's thread (once); false when the asset cannot be read.
    bool loadValues();
    bool isLoaded() const;
    std::string error() const;
    // After a failed load: the file type could not be told from the bytes
    // (or the hint names no type known here).
    bool isUnsupportedFileType() const;
    // Invalid until loaded.
    CMTime duration() const;
    std::vector<AssetTrack> tracks() const;
    std::vector<AssetTrack> tracksWithMediaType(MediaType type) const;

    // A demuxer of its own for a reader; see AssetReader.
    struct Source;
    std::unique_ptr<Source> openSource(std::string& error, bool* unsupportedFileType = nullptr) const;

protected:
    explicit Asset(std::string url, bool isFile);

private:
    std::string url_;
    bool isFile_;
    std::shared_ptr<const void> dataOwner_;
    const std::uint8_t* data_ = nullptr;
    std::size_t dataLength_ = 0;
    std::string fileTypeHint_;
    mutable std::mutex lock_;
    std::weak_ptr<ResourceLoaderDelegate> delegate_;
    Dispatch::QueuePtr delegateQueue_;
    bool loadAttempted_ = false;
    bool loaded_ = false;
    std::string error_;
    bool unsupportedFileType_ = false;
    CMTime duration_ = kCMTimeInvalid;
    std::vector<AssetTrack> tracks_;
};

// Decoded video frames of an asset, in presentation order, as 32-bit pixel buffers.
class AssetReader {
public:
    // Null (with `error`) when the asset has no decodable video track.
    static std::unique_ptr<AssetReader> create(const std::shared_ptr<const Asset>& asset, OSType pixelFormat,
                                               std::string& error);
    ~AssetReader();
    AssetReader(const AssetReader&) = delete;
    AssetReader& operator=(const AssetReader&) = delete;

    struct Frame {
        CVPixelBufferRef buffer = nullptr;  // owned by the caller
        double time = 0;                    // presentation time in seconds
        double duration = 0;
    };
    // The next frame; nullopt at the end or on a decoding error (see error()).
    std::optional<Frame> copyNextFrame();
    // The next frame read is the last one at or before `seconds` (or the first).
    bool seek(double seconds);
    std::string error() const { return error_; }

    struct Impl;

private:
    explicit AssetReader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    std::string error_;
};

}  // namespace Platform::AV

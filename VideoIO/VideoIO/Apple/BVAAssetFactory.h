#pragma once
// Media of a lens for the platform's media framework: a file (plain or
// "lns://" path) read into memory, mapped where the file has a descriptor and
// copied otherwise, and video assets that play archive entries from memory
// through a resource loader on a custom URL scheme.

#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include <vector>

#include "platform/avfoundation/Asset.h"
#include "platform/avfoundation/AudioPlayer.h"

namespace BV {

// An immutable block of bytes (NSData): mapped or owned, freed with the last holder.
class BVAData {
public:
    BVAData(const std::uint8_t* bytes, std::size_t length, std::function<void()> deallocator)
        : bytes_(bytes), length_(length), deallocator_(std::move(deallocator)) {}
    ~BVAData() {
        if (deallocator_)
            deallocator_();
    }
    BVAData(const BVAData&) = delete;
    BVAData& operator=(const BVAData&) = delete;

    const std::uint8_t* bytes() const { return bytes_; }
    std::size_t length() const { return length_; }
    bool isMapped() const { return mapped_; }
    void setMapped(bool mapped) { mapped_ = mapped; }

private:
    const std::uint8_t* bytes_;
    std::size_t length_;
    std::function<void()> deallocator_;
    bool mapped_ = false;
};

using BVADataPtr = std::shared_ptr<const BVAData>;

// The whole stream copied into memory; null (with an error line) on failure.
BVADataPtr BVAMemCopiedData(FILE* dataFile, const std::string& path);

class BVAAssetFactory {
public:
    // Throws what opening throws (an archive entry that cannot be opened).
    static BVADataPtr dataWithPath(const std::string& path);
    // dataWithPath with every exception caught (logged, null).
    static BVADataPtr tryGetDataWithPath(const std::string& path);
    static BVADataPtr memMappedIfPossibleDataFromFile(FILE* file, const std::string& path);
    // A Z path plays from memory (bvScheme://<file name>); any other path from the file.
    static std::shared_ptr<Platform::AV::Asset> videoPlayerAssetWithPath(const std::string& path);
    // A plain path plays from the file; a Z path from memory, trying the
    // file-type hints in turn when the bytes do not tell their type. `error`
    // must be given; failures are null with one error line.
    static std::shared_ptr<Platform::AV::AudioPlayer> audioPlayerWithPath(const std::string& path,
                                                                          Platform::AV::Error* error);
    // The file types tried, in order, for sound whose bytes do not tell their type.
    static const std::vector<const char*>& audioFileTypeHints();
    // The uniform type identifier for a file extension; empty when unknown.
    static std::string typeIdentifierForExtension(const std::string& extension);
};

// Answers the media framework's byte-range requests from one block of data.
class BVAAssetResourceLoaderStreamDelegate : public Platform::AV::ResourceLoaderDelegate {
public:
    BVAAssetResourceLoaderStreamDelegate(BVADataPtr data, std::string path)
        : data_(std::move(data)), path_(std::move(path)) {}
    bool shouldWaitForLoadingOfRequestedResource(Platform::AV::LoadingRequest& request) override;

    const BVADataPtr& data() const { return data_; }

private:
    BVADataPtr data_;
    std::string path_;
};

// A URL asset that keeps one object alive as long as itself (the resource
// loader holds its delegate weakly).
class BVAURLAssetWithAssociatedObject : public Platform::AV::Asset {
public:
    static std::shared_ptr<BVAURLAssetWithAssociatedObject> URLAssetWithURL(const std::string& url,
                                                                            std::shared_ptr<void> associatedObject);
    const std::shared_ptr<void>& associatedObject() const { return associatedObject_; }

private:
    BVAURLAssetWithAssociatedObject(std::string url, std::shared_ptr<void> object)
        : Asset(std::move(url), false), associatedObject_(std::move(object)) {}
    std::shared_ptr<void> associatedObject_;
};

}  // namespace BV

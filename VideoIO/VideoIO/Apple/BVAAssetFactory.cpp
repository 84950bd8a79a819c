/*
 * Turns a media path into something the media framework can play. A plain path goes to the
 * framework as a file; a Z path is first read into one BVAData block, which then backs an audio
 * player directly or a video asset through a resource loader delegate. Reading tries to map the
 * file and falls back to copying it, so callers get the same kind of block either way. The block
 * is shared and immutable, and its deallocator runs when the last holder lets go, long after the
 * file itself was closed. Failures come back as null with a log line.
 */
#include "VideoIO/VideoIO/Apple/BVAAssetFactory.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "Src/Common/IO/File.h"
#include "Src/Common/Log.h"
#include "VideoIO/VideoIO/VideoCodecFactory.h"
#include "lns/ZFileSystem.h"
#include "platform/avfoundation/FileTypes.h"

namespace BV {

namespace {

constexpr const char* CUSTOM_SCHEME = "bvScheme";
constexpr const char* MPEG4_TYPE = "public.mpeg-4";

std::string lastPathComponent(const std::string& path) {
    const std::size_t end = path.find_last_not_of('/');
    if (end == std::string::npos)
        return {};
    const std::size_t slash = path.find_last_of("/@", end);
    return path.substr(slash == std::string::npos ? 0 : slash + 1,
                       end - (slash == std::string::npos ? 0 : slash + 1) + 1);
}

}  // namespace

// Measures the stream by seeking to its end and then reads it from the start, so the stream must
// be seekable and its position on entry does not matter. An empty stream counts as a failure.
BVADataPtr BVAMemCopiedData(FILE* dataFile, const std::string& path) {
    if (!dataFile || path.empty()) {
        BV_LOG_ERROR("[BVAAssetFactory] Missed file or path!\n");
        return nullptr;
    }
    if (std::fseek(dataFile, 0, SEEK_END) != 0) {
        BV_LOG_ERROR("[BVAAssetFactory] Can't seek to the end for file with path %s\n", path.c_str());
        return nullptr;
    }
    const long size = std::ftell(dataFile);
    if (size == -1 || size == 0) {
        BV_LOG_ERROR("[BVAAssetFactory] Incorrect file size or empty file for path %s\n", path.c_str());
        return nullptr;
    }
    if (std::fseek(dataFile, 0, SEEK_SET) != 0) {
        BV_LOG_ERROR("[BVAAssetFactory] Can't seek to the head for file with path %s\n", path.c_str());
        return nullptr;
    }
    auto* block = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(size)));
    if (!block) {
        BV_LOG_ERROR("[BVAAssetFactory] Can't alloc memory with len %lld\n", static_cast<long long>(size));
        return nullptr;
    }
    const std::size_t read = std::fread(block, 1, static_cast<std::size_t>(size), dataFile);
    // A short read is a failure, not a smaller result. No BVAData owns the block yet, so it has to
    // be freed by hand here.
    if (read < static_cast<std::size_t>(size)) {
        std::free(block);
        BV_LOG_ERROR("[BVAAssetFactory] Can't copy file data of length %zd to memory\n", static_cast<ssize_t>(size));
        return nullptr;
    }
    // From here the block belongs to the BVAData, and its deallocator pairs the malloc above with
    // free.
    return std::make_shared<BVAData>(block, static_cast<std::size_t>(size), [block] { std::free(block); });
}

BVADataPtr BVAAssetFactory::memMappedIfPossibleDataFromFile(FILE* file, const std::string& path) {
    // A null file and a stream without a descriptor both end up as -1. The copy path then rejects
    // the null file and reads the other through stdio.
    const int descriptor = file ? ::fileno(file) : -1;
    if (descriptor < 0) {
        BV_LOG_INFO("[BVAAssetFactory] Can't open file descriptor for %s\n", path.c_str());
        return BVAMemCopiedData(file, path);
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        BV_LOG_ERROR("[BVAAssetFactory] Can't get file stats for %s\n", path.c_str());
        return BVAMemCopiedData(file, path);
    }
    if (!S_ISREG(status.st_mode)) {
        BV_LOG_ERROR("[BVAAssetFactory] %s is not a regular file\n", path.c_str());
        return BVAMemCopiedData(file, path);
    }
    // mmap refuses a zero length and the copy would refuse an empty file too, so this returns null
    // without trying either.
    if (status.st_size == 0) {
        BV_LOG_ERROR("[BVAAssetFactory] Empty file for %s\n", path.c_str());
        return nullptr;
    }
    const auto length = static_cast<std::size_t>(status.st_size);
    void* bytes = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, descriptor, 0);
    if (bytes == MAP_FAILED) {
        // Saved first, because the calls made while logging may overwrite errno.
        const int error = errno;
        BV_LOG_ERROR("[BVAAssetFactory] Can't map file content %s errno=%d, %s\n", path.c_str(), error,
                     std::strerror(error));
        return BVAMemCopiedData(file, path);
    }
    // A mapping stays valid after its descriptor is closed, which lets dataWithPath close the file
    // at once. munmap needs the length as well as the address, so both are captured.
    auto data = std::make_shared<BVAData>(static_cast<const std::uint8_t*>(bytes), length,
                                          [bytes, length] { ::munmap(bytes, length); });
    // Has to happen before the return, where the pointer becomes one to const BVAData and the
    // setter is out of reach.
    data->setMapped(true);
    return data;
}

BVADataPtr BVAAssetFactory::dataWithPath(const std::string& path) {
    IO::File file = IO::File::openRead(path);
    BVADataPtr data = memMappedIfPossibleDataFromFile(file.getHandle(), path);
    file.close();
    if (!data)
        BV_LOG_ERROR("[BVAAssetFactory] Can't read content of file with path %s\n", path.c_str());
    return data;
}

BVADataPtr BVAAssetFactory::tryGetDataWithPath(const std::string& path) {
    try {
        // Turns anything derived from std::exception into the null that a failed read gives, so
        // the player and asset builders need one check for both.
        return dataWithPath(path);
    } catch (const std::exception&) {
        BV_LOG_ERROR("[BVAAssetFactory] Exception during open file with path %s\n", path.c_str());
        return nullptr;
    }
}

std::shared_ptr<Platform::AV::Asset> BVAAssetFactory::videoPlayerAssetWithPath(const std::string& path) {
    if (!ZFileSystem::isZPath(path))
        return Platform::AV::Asset::withFilePath(path);
    BVADataPtr data = tryGetDataWithPath(path);
    if (!data) {
        BV_LOG_ERROR("[BVAAssetFactory] Can't create video player asset with path %s\n", path.c_str());
        return nullptr;
    }
    auto delegate = std::make_shared<BVAAssetResourceLoaderStreamDelegate>(data, path);
    // The framework cannot load a custom scheme itself, so it turns to the delegate for the bytes.
    // The name in the URL does not locate anything: the delegate already holds the data, plus the
    // full path for finding the content type.
    const std::string url = std::string(CUSTOM_SCHEME) + "://" + lastPathComponent(path);
    auto asset = BVAURLAssetWithAssociatedObject::URLAssetWithURL(url, delegate);
    // The delegate is called on a global queue rather than the caller's thread. It reads nothing
    // but members set at construction, so it needs no lock.
    asset->setResourceLoaderDelegate(delegate,
                                     Platform::Dispatch::globalQueue(Platform::Dispatch::QoS::UserInteractive));
    return asset;
}

std::shared_ptr<Platform::AV::AudioPlayer> BVAAssetFactory::audioPlayerWithPath(const std::string& path,
                                                                                Platform::AV::Error* error) {
    if (!error) {
        BV_LOG_ERROR("Invalid parameter not satisfying: %s", "error");
        return nullptr;
    }
    if (!ZFileSystem::isZPath(path))
        return Platform::AV::AudioPlayer::initWithContentsOfFile(path, error);
    BVADataPtr data = tryGetDataWithPath(path);
    if (!data) {
        BV_LOG_ERROR("[BVAAssetFactory] Can't create audio player with path %s\n", path.c_str());
        return nullptr;
    }
    *error = {};
    // The first attempt passes an empty type hint and leaves the format to be found from the
    // bytes. Success is read from the error, which is why it is cleared beforehand.
    auto player = Platform::AV::AudioPlayer::initWithData(data, data->bytes(), data->length(), {}, error);
    if (!error->isSet())
        return player;
    // Another hint can help only when the type was not recognised; other errors go straight to the
    // log line below.
    if (error->domain == Platform::AV::AudioPlayerError::OSSTATUS_DOMAIN &&
        error->code == Platform::AV::AudioPlayerError::UNSUPPORTED_FILE_TYPE) {
        // The bytes did not tell their type: try the types lens sounds come in.
        for (const char* hint : audioFileTypeHints()) {
            // Each attempt has its own error, so when all hints fail the caller still sees the
            // error of the first attempt without a hint.
            Platform::AV::Error attempt;
            player = Platform::AV::AudioPlayer::initWithData(data, data->bytes(), data->length(), hint, &attempt);
            if (player) {
                *error = {};
                return player;
            }
        }
    }
    BV_LOG_ERROR("[BVAAssetFactory] Can't create audio player with path %s, description:%s\n", path.c_str(),
                 error->description.c_str());
    return player;
}

const std::vector<const char*>& BVAAssetFactory::audioFileTypeHints() {
    namespace Type = Platform::AV::FileType;
    // Built once on first use and then shared by reference. The order is the order of the
    // attempts, and the first hint that yields a player wins.
    static const std::vector<const char*> HINTS = {
        Type::MPEG_LAYER_3, Type::WAVE,   Type::APPLE_M4A,         Type::MPEG4,
        Type::GPP_3,        Type::GPP2_3, Type::CORE_AUDIO_FORMAT, Type::AIFC,
        Type::AIFF,         Type::SUN_AU, Type::ENHANCED_AC3,      Type::AC3,
        Type::AMR};
    return HINTS;
}

std::string BVAAssetFactory::typeIdentifierForExtension(const std::string& extension) {
    static const std::pair<const char*, const char*> TYPES[] = {
        {"mp4", "public.mpeg-4"},
        {"mpeg4", "public.mpeg-4"},
        {"m4v", "com.apple.m4v-video"},
        {"mov", "com.apple.quicktime-movie"},
        {"qt", "com.apple.quicktime-movie"},
        {"3gp", "public.3gpp"},
        {"3g2", "public.3gpp2"},
        {"mp3", "public.mp3"},
        {"m4a", "com.apple.m4a-audio"},
        {"wav", "com.microsoft.waveform-audio"},
        {"aiff", "public.aiff-audio"},
        {"aif", "public.aiff-audio"},
        {"aifc", "public.aifc-audio"},
        {"caf", "com.apple.coreaudio-format"},
        {"au", "public.ulaw-audio"},
        {"ac3", "public.ac3-audio"},
        {"ec3", "public.enhanced-ac3-audio"},
        {"amr", "org.3gpp.adaptive-multi-rate-audio"},
    };
    // The comparison is exact: "mp4" matches, while "MP4" and ".mp4" give the empty result.
    for (const auto& [known, type] : TYPES)
        if (extension == known)
            return type;
    return {};
}

// Answers each request completely before returning, with either the bytes or an error, and returns
// true in both cases to say the request was taken on.
bool BVAAssetResourceLoaderStreamDelegate::shouldWaitForLoadingOfRequestedResource(
    Platform::AV::LoadingRequest& request) {
    auto& information = request.contentInformationRequest();
    // A zero content length is taken to mean the information is not filled in yet; a request that
    // already has it keeps its values.
    if (information.contentLength == 0) {
        information.contentLength = static_cast<std::int64_t>(data_->length());
        information.byteRangeAccessSupported = true;
        std::string type = BVAAssetFactory::typeIdentifierForExtension(VideoCodecFactory::extensionOf(path_));
        if (type.empty()) {
            BV_LOG_ERROR("[BVAAssetResourceLoaderStreamDelegate] Can't detect media file UTType");
            // An unknown extension does not stop playback: the data is announced as MPEG-4.
            type = MPEG4_TYPE;
        }
        information.contentType = type;
    }
    const std::int64_t offset = request.requestedOffset();
    const std::int64_t length = request.requestedLength();
    const auto available = static_cast<std::int64_t>(data_->length());
    // Comparing with what is left after the offset avoids the sum offset + length, which could
    // overflow. With 100 bytes, offset 90 and length 20, 20 exceeds the remaining 10 and the
    // request is refused; offset 100 with length 0 passes.
    if (offset < 0 || length < 0 || offset > available || length > available - offset) {
        char text[512];
        // snprintf cuts the text to fit the buffer, so a long path may push out the request
        // description.
        std::snprintf(text, sizeof(text),
                      "requested range {%lld, %lld} exceeds data length %lu; for "
                      "BVAAssetResourceLoaderStreamDelegate with path %s; loadingRequest: %s",
                      static_cast<long long>(offset), static_cast<long long>(length),
                      static_cast<unsigned long>(data_->length()), path_.c_str(), request.debugDescription().c_str());
        request.finishLoadingWithError(text);
        return true;
    }
    request.respondWithData(data_->bytes() + offset, static_cast<std::size_t>(length));
    request.finishLoading();
    return true;
}

std::shared_ptr<BVAURLAssetWithAssociatedObject> BVAURLAssetWithAssociatedObject::URLAssetWithURL(
    const std::string& url, std::shared_ptr<void> associatedObject) {
    // The constructor is private, so std::make_shared could not reach it.
    return std::shared_ptr<BVAURLAssetWithAssociatedObject>(
        new BVAURLAssetWithAssociatedObject(url, std::move(associatedObject)));
}

}  // namespace BV

/*
 * Decides who plays or records a path. Constructing a factory registers two plain functions as
 * hooks for opening streams and making writers; the stream hook sends WebP files to the built-in
 * player and hands other paths to the factory it is given.
 */
#include "VideoIO/VideoIO/VideoCodecFactory.h"

#include "Src/Common/Log.h"
#include "VideoIO/VideoIO/Webp/WebpVideoStream.h"

namespace BV {

namespace {
std::unique_ptr<VideoWriter> makeWriter(const VideoCodecFactory& factory, const Size<int>& size,
                                        const std::string& path) {
    return factory.createWriter(size, path);
}
}  // namespace

VideoCodecFactory::VideoCodecFactory() {
    registerVideoStreamOpener(&VideoCodecFactory::createStream);
    registerVideoWriterMaker(&makeWriter);
}

// Works on the last path component only, so "/a.b/clip" has no extension, while "/a/Clip.WEBP/"
// gives "webp". A name that ends in a dot gives "".
std::string VideoCodecFactory::extensionOf(const std::string& path) {
    std::size_t end = path.find_last_not_of('/');
    if (end == std::string::npos)
        return {};
    const std::string trimmed = path.substr(0, end + 1);
    const std::size_t slash = trimmed.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos)
        return {};
    std::string extension = name.substr(dot + 1);
    // Only ASCII letters are lowered, which keeps the result independent of the locale.
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return extension;
}

std::unique_ptr<VideoStream> VideoCodecFactory::createStream(const std::string& path,
                                                             const VideoCodecFactory* factory) {
    if (extensionOf(path) == "webp")
        return std::make_unique<WebpVideoStream>(path);
    if (!factory) {
        BV_LOG_ERROR("VideoCodecFactory: no video codec factory for %s", path.c_str());
        return nullptr;
    }
    return factory->createStream(path);
}

}  // namespace BV

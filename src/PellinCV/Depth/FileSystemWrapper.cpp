#include "src/PellinCV/Depth/FileSystemWrapper.h"

#include <opencv2/imgcodecs.hpp>

#include <memory>
#include <mutex>
#include <vector>

#include "Src/Image/OpenCV/OpenCVFiles.h"

namespace ORV_STEREO {

namespace {

struct OpenerState {
    std::mutex mutex;
    std::shared_ptr<const FileSystemWrapper::FileOpenCallback> callback =
        std::make_shared<const FileSystemWrapper::FileOpenCallback>(
            [](const char* path, const char* mode) { return std::fopen(path, mode); });
    bool customOpener = false;
};

OpenerState& opener() {
    static OpenerState state;
    return state;
}

// The callback in use, held while it runs even if another thread replaces it.
std::shared_ptr<const FileSystemWrapper::FileOpenCallback> currentCallback(bool* custom = nullptr) {
    OpenerState& state = opener();
    std::lock_guard<std::mutex> guard(state.mutex);
    if (custom)
        *custom = state.customOpener;
    return state.callback;
}

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

}  // namespace

// An empty callback is installed like any other: every later open then throws
// std::bad_function_call.
void FileSystemWrapper::setFileOpenCallback(const FileOpenCallback& callback) {
    auto copy = std::make_shared<const FileOpenCallback>(callback);
    OpenerState& state = opener();
    std::lock_guard<std::mutex> guard(state.mutex);
    state.callback = std::move(copy);
    state.customOpener = true;
}

FILE* FileSystemWrapper::openFile(const char* path, const char* mode) { return (*currentCallback())(path, mode); }

cv::Mat FileSystemWrapper::readImage(const std::string& path, int flags) {
    bool custom = false;
    const auto callback = currentCallback(&custom);
    if (!custom)
        return BV::openCVFiles().read(path, flags);

    std::unique_ptr<FILE, FileCloser> file((*callback)(path.c_str(), "rb"));
    if (!file)
        return {};
    std::fseek(file.get(), 0, SEEK_END);
    const long size = std::ftell(file.get());
    std::fseek(file.get(), 0, SEEK_SET);
    // A stream that cannot tell its size would ask for an impossible buffer.
    if (size < 0)
        return {};
    // A short read leaves zeros at the tail; an empty file makes the decoder throw.
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size), 0);
    const std::size_t read = std::fread(bytes.data(), 1, bytes.size(), file.get());
    (void)read;
    file.reset();
    return BV::openCVFiles().decode(bytes, flags);
}

}  // namespace ORV_STEREO

#include "Src/Image/OpenCV/OpenCVFiles.h"

#include <dlfcn.h>
#include <unistd.h>

#include "Src/Common/Log.h"

namespace BV {
namespace {

std::string programPath() {
    std::string path(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0)
        return {};
    path.resize(static_cast<std::size_t>(length));
    return path;
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

class FailingVideoFileCapture final : public IVideoFileCapture {
public:
    bool open(const std::string&, int) override { return false; }
    bool isOpened() const override { return false; }
    bool set(int, double) override { return false; }
    double get(int) const override { return 0.0; }
    void read(cv::Mat& image) override { image.release(); }
    void release() override {}
};

class FailingOpenCVFiles final : public IOpenCVFiles {
public:
    cv::Mat decode(cv::InputArray, int) override { return {}; }
    bool encode(const std::string&, cv::InputArray, std::vector<unsigned char>& bytes,
                const std::vector<int>&) override {
        bytes.clear();
        return false;
    }
    cv::Mat read(const std::string&, int) override { return {}; }
    bool write(const std::string&, cv::InputArray, const std::vector<int>&) override { return false; }
    std::unique_ptr<IVideoFileCapture> makeVideoCapture() override {
        return std::make_unique<FailingVideoFileCapture>();
    }
};

}  // namespace

namespace OpenCVFilesLoading {

std::vector<std::string> candidates(const std::string& programPath, const std::string& buildTree) {
    std::vector<std::string> found;
    const std::string programFolder = folderOf(programPath);
    if (!programFolder.empty())
        found.push_back(folderOf(programFolder) + "/" + OpenCVFilesModule::INSTALLED_FOLDER + "/" +
                        OpenCVFilesModule::FILE_NAME);
    // A build tree's programs sit at several depths below it; an installed program never
    // reaches into a build tree.
    if (!buildTree.empty() && programPath.compare(0, buildTree.size() + 1, buildTree + "/") == 0)
        found.push_back(buildTree + "/" + OpenCVFilesModule::INSTALLED_FOLDER + "/" + OpenCVFilesModule::FILE_NAME);
    return found;
}

IOpenCVFiles* load(const std::vector<std::string>& candidates, std::string& error) {
    error.clear();
    if (candidates.empty())
        error = "no place to look for it";
    for (const std::string& path : candidates) {
        if (!error.empty())
            error += "; ";
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            const char* reason = ::dlerror();
            error += reason ? reason : path + ": not loaded";
            continue;
        }
        auto entry = reinterpret_cast<OpenCVFilesEntry>(::dlsym(module, OpenCVFilesModule::ENTRY_POINT));
        IOpenCVFiles* files = entry ? entry() : nullptr;
        if (files) {
            error.clear();
            return files;
        }
        error += path + ": no " + OpenCVFilesModule::ENTRY_POINT;
        ::dlclose(module);
    }
    return nullptr;
}

IOpenCVFiles& loadOrFail(const std::vector<std::string>& candidates) {
    std::string error;
    if (IOpenCVFiles* files = load(candidates, error))
        return *files;
    BV_LOG_ERROR("Pictures and videos cannot be read or written: the module %s did not load (%s)",
                 OpenCVFilesModule::FILE_NAME, error.c_str());
    static FailingOpenCVFiles failing;
    return failing;
}

}  // namespace OpenCVFilesLoading

IOpenCVFiles& openCVFiles() {
#ifdef QUOR_BUILD_TREE
    static IOpenCVFiles& files =
        OpenCVFilesLoading::loadOrFail(OpenCVFilesLoading::candidates(programPath(), QUOR_BUILD_TREE));
#else
    static IOpenCVFiles& files = OpenCVFilesLoading::loadOrFail(OpenCVFilesLoading::candidates(programPath(), {}));
#endif
    return files;
}

}  // namespace BV

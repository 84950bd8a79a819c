#include "Src/Image/OpenCV/OpenCVFiles.h"

#include <dlfcn.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "Src/Common/Log.h"

namespace BV {
namespace {

std::string programPath() {
    std::string path(4096, '\0');
    // readlink writes no terminator and returns the byte count, so the string is cut to that
    // length below. An empty path matches no build tree, which leaves the install prefix.
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0)
        return {};
    path.resize(static_cast<std::size_t>(length));
    return path;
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

std::vector<std::string> candidates(const std::string& programPath, const std::string& installPrefix,
                                    const std::string& buildTree) {
    const std::string module =
        std::string("/") + OpenCVFilesModule::INSTALLED_FOLDER + "/" + OpenCVFilesModule::FILE_NAME;
    // A build tree's programs sit at several depths below it; a program outside it never
    // reaches into it.
    if (!buildTree.empty() && programPath.compare(0, buildTree.size() + 1, buildTree + "/") == 0)
        return {buildTree + module};
    // A relative prefix would depend on the working directory, so it yields no candidate.
    if (!installPrefix.empty() && installPrefix.front() == '/')
        return {(installPrefix == "/" ? std::string() : installPrefix) + module};
    return {};
}

std::string refusal(const std::string& path, uid_t programOwner) {
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved))
        return path + ": " + std::strerror(errno);
    gid_t ownerGroup = 0;
    if (const passwd* entry = ::getpwuid(programOwner))
        ownerGroup = entry->pw_gid;
    auto check = [&](const std::string& at, bool isModule, bool isModuleFolder) -> std::string {
        struct stat info {};
        if (::stat(at.c_str(), &info) != 0)
            return at + ": " + std::strerror(errno);
        if (isModule && !S_ISREG(info.st_mode))
            return at + " is not a regular file";
        if (info.st_uid != 0 && info.st_uid != programOwner)
            return at + " is owned by user " + std::to_string(info.st_uid) + ", neither root nor the program's owner";
        const bool othersWrite =
            (info.st_mode & S_IWOTH) || ((info.st_mode & S_IWGRP) && info.st_gid != 0 && info.st_gid != ownerGroup);
        // The sticky bit stops others from renaming or deleting entries they do not own, but not
        // from adding new ones. So a folder of mode 01777 passes higher up the path and is refused
        // as the module's own folder.
        if (othersWrite && (isModule || isModuleFolder || !(info.st_mode & S_ISVTX)))
            return at + " is writable by others";
        return {};
    };
    std::string at = resolved;
    std::string reason = check(at, true, false);
    // /a/b/m.so is followed by /a/b, /a and /, until / itself has been checked or a reason is
    // found. Only the first step is the module's own folder.
    for (bool moduleFolder = true; reason.empty() && at != "/"; moduleFolder = false) {
        const std::size_t slash = at.rfind('/');
        at = slash == 0 ? "/" : at.substr(0, slash);
        reason = check(at, false, moduleFolder);
    }
    return reason;
}

IOpenCVFiles* load(const std::vector<std::string>& candidates, std::string& error) {
    error.clear();
    if (candidates.empty())
        error = "no place to look for it";
    struct stat program {};
    const uid_t programOwner = ::stat("/proc/self/exe", &program) == 0 ? program.st_uid : ::geteuid();
    for (const std::string& path : candidates) {
        if (!error.empty())
            error += "; ";
        if (std::string refused = refusal(path, programOwner); !refused.empty()) {
            error += refused;
            continue;
        }
        // The path checked is the one loaded, whatever links led to it.
        char resolved[PATH_MAX];
        // RTLD_NOW makes unresolved symbols fail here, where the next candidate can still be
        // tried, instead of at a later call.
        void* module = ::realpath(path.c_str(), resolved) ? ::dlopen(resolved, RTLD_NOW | RTLD_LOCAL) : nullptr;
        if (!module) {
            const char* reason = ::dlerror();
            error += reason ? reason : path + ": not loaded";
            continue;
        }
        auto entry = reinterpret_cast<OpenCVFilesEntry>(::dlsym(module, OpenCVFilesModule::ENTRY_POINT));
        IOpenCVFiles* files = entry ? entry() : nullptr;
        // On success the handle stays open, because the returned object's code lives in the
        // module.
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
    static IOpenCVFiles& files = OpenCVFilesLoading::loadOrFail(
        OpenCVFilesLoading::candidates(programPath(), QUOR_INSTALL_PREFIX, QUOR_BUILD_TREE));
    return files;
}

}  // namespace BV

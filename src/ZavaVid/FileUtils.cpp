#include "src/ZavaVid/FileUtils.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>

#include "src/ZavaVid/ObfuscationUtils.h"

namespace ZavaVid::FileUtils {

namespace fs = std::filesystem;

bool WalkPathRecursive(const std::string& path, const PathVisitor& onFile, const PathVisitor& onDirectory) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (error || !fs::is_directory(status))
        return onFile(path);
    // A folder that cannot be listed is handed over as a file, so the walk fails
    // rather than reporting a folder it never looked into as done.
    fs::directory_iterator it(path, error);
    if (error)
        return onFile(path);
    if (onDirectory && !onDirectory(path))
        return false;
    for (; !error && it != fs::directory_iterator(); it.increment(error))
        if (!WalkPathRecursive(path + "/" + it->path().filename().string(), onFile, onDirectory))
            return false;
    return true;
}

bool ObfuscateDirectoryRecursive(const std::string& path) {
    auto scrambleFile = [](const std::string& file) {
        const std::string scrambled = file + "_tmp";
        {
            std::ifstream in(file, std::ios::binary);
            std::ofstream out(scrambled, std::ios::binary | std::ios::trunc);
            if (!in || !out)
                return false;
            ObfuscationUtils::Obfuscate(in, out);
            if (!out)
                return false;
        }
        std::error_code error;
        fs::remove(file, error);
        fs::rename(scrambled, file, error);
        return !error;
    };
    return WalkPathRecursive(path, scrambleFile, {});
}

namespace {
std::uint32_t nextName() {
    static std::mutex mutex;
    static std::mt19937 generator{std::random_device{}()};
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<std::uint32_t>(generator());
}
}  // namespace

bool DeobfuscateDirectoryRecursive(const std::string& source, std::string& destination) {
    std::string base = source;
    while (!base.empty() && (base.back() == '/' || base.back() == '\\'))
        base.pop_back();
    // mkdir is atomic: a name is ours only when we made the folder.
    bool made = false;
    for (int attempt = 0; attempt < 6 && !made; ++attempt) {
        destination = base + "_" + std::to_string(nextName());
        made = ::mkdir(destination.c_str(), 0700) == 0;
    }
    if (!made)
        return false;
    const std::string root = destination;
    auto relative = [&](const std::string& path) { return path.substr(base.size()); };
    auto makeFolder = [&](const std::string& path) {
        const std::string r = relative(path);
        if (!r.empty())
            ::mkdir((root + r).c_str(), 0700);
        return true;
    };
    auto unscrambleFile = [&](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ofstream out(root + relative(path), std::ios::binary | std::ios::trunc);
        if (in && out)
            ObfuscationUtils::Deobfuscate(in, out);
        return true;
    };
    return WalkPathRecursive(base, unscrambleFile, makeFolder);
}

void DeletePathRecursive(const std::string& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);  // removes links themselves, never what they name
}

}  // namespace ZavaVid::FileUtils

/*
 * File callbacks for tinygltf that let through the model file and paths that resolve below its
 * folder. The parser calls the free functions through a table whose user pointer leads back to the
 * ConfinedFiles object, and allows decides on each path. Reading also checks the nesting and chunk
 * sizes of the model file before handing over its bytes, and writing is refused.
 */
#include "Src/Infrastructure/glTF/internal/ConfinedFiles.h"

#include <filesystem>
#include <fstream>

#include "Src/Infrastructure/glTF/internal/GlbChunks.h"
#include "Src/Infrastructure/glTF/internal/JsonNesting.h"

namespace BV::Infrastructure::glTF {

namespace {

namespace fs = std::filesystem;

bool exists(const std::string& path, void* self) {
    auto* files = static_cast<ConfinedFiles*>(self);
    std::error_code error;
    // A refused path looks just like a missing one. The error code overload reports failures
    // without throwing.
    return files->allows(path) && fs::is_regular_file(path, error);
}

// Paths are used as given: no home or variable expansion.
std::string expand(const std::string& path, void*) { return path; }

bool readWhole(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* self) {
    auto* files = static_cast<ConfinedFiles*>(self);
    if (!files->allows(path)) {
        if (err)
            *err += "File outside the model's folder refused: " + path + "\n";
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        if (err)
            *err += "File open error : " + path + "\n";
        return false;
    }
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    file.seekg(0, std::ios::beg);
    out->resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    // An unknown size fails, while an empty file succeeds with an empty buffer.
    if (size < 0 || (!out->empty() && !file.read(reinterpret_cast<char*>(out->data()), size)))
        return false;
    // Only the exact path given to the constructor counts as the model; buffers and images skip
    // both checks.
    if (path == files->modelPath() &&
        modelFileNestingDepth(out->data(), out->size()) > JsonNestingConstants::MAX_JSON_DEPTH) {
        if (err)
            *err += "JSON nested deeper than " + std::to_string(JsonNestingConstants::MAX_JSON_DEPTH) +
                    " levels refused: " + path + "\n";
        return false;
    }
    if (path == files->modelPath() && !glbChunksFitTheFile(out->data(), out->size())) {
        if (err)
            *err += "GLB binary chunk running past the end of the file refused: " + path + "\n";
        return false;
    }
    return true;
}

bool refuseWrite(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
    if (err)
        *err += "Writing files is not allowed\n";
    return false;
}

}  // namespace

ConfinedFiles::ConfinedFiles(const std::string& modelPath) : modelPath_(modelPath) {
    std::error_code error;
    fs::path folder = fs::path(modelPath).parent_path();
    // A bare file name has no parent path and means the current folder.
    if (folder.empty())
        folder = ".";
    folder_ = fs::weakly_canonical(folder, error).string();
}

tinygltf::FsCallbacks ConfinedFiles::callbacks() {
    // The table keeps this pointer, so the object must outlive its use.
    return tinygltf::FsCallbacks{&exists, &expand, &readWhole, &refuseWrite, this};
}

bool ConfinedFiles::allows(const std::string& path) const {
    if (path == modelPath_)
        return true;
    // The parser joins the folder and the URI with "/"; take the URI part back.
    const std::string prefix = fs::path(modelPath_).parent_path().string();
    std::string relative = path;
    if (!prefix.empty()) {
        // With the model m/a.gltf, m/tex/b.png leaves tex/b.png, and n/b.png is refused.
        if (path.compare(0, prefix.size() + 1, prefix + "/") != 0)
            return false;
        relative = path.substr(prefix.size() + 1);
    }
    const fs::path uri(relative);
    if (relative.empty() || uri.is_absolute() || uri.has_root_name() || uri.has_root_directory())
        return false;
    for (const auto& segment : uri) {
        if (segment == "..")
            return false;
    }
    std::error_code error;
    // Resolving links exposes one that leads out of the folder. The added "/" keeps /m2 from
    // matching /m.
    const std::string resolved = fs::weakly_canonical(fs::path(folder_) / uri, error).string();
    return !error && resolved.compare(0, folder_.size() + 1, folder_ + "/") == 0;
}

}  // namespace BV::Infrastructure::glTF

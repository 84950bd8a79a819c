#pragma once
// File callbacks for the glTF parser that open the model file itself and, for buffer and
// image URIs, only files inside the model's folder: absolute URIs, ".." segments and
// paths resolving outside the folder (through links too) are refused. A model file whose
// JSON nests deeper than the parser's stack allows is refused before it is parsed.

#include <string>

#include <tiny_gltf.h>

namespace BV::Infrastructure::glTF {

class ConfinedFiles {
public:
    explicit ConfinedFiles(const std::string& modelPath);
    // Valid while this object lives.
    tinygltf::FsCallbacks callbacks();

    // Whether the parser may read `path` (the model file or a file below its folder).
    bool allows(const std::string& path) const;
    const std::string& modelPath() const { return modelPath_; }

private:
    std::string modelPath_;
    std::string folder_;
};

}  // namespace BV::Infrastructure::glTF

#pragma once
// What a lens's optional "lensinfo.json" says about the graphics interfaces it supports.

#include "Src/Common/IO/FileInfo.h"

namespace BV::Diorel::Infrastructure {

class LensInfo {
public:
    // Reads "<folder>/lensinfo.json": a missing file keeps the defaults; a file that is not
    // one JSON object throws "Invalid lensinfo.json file"; missing keys and keys of another
    // JSON type keep their defaults; both interfaces off throws "Lens should have at least
    // one API supported."
    explicit LensInfo(const IO::FileInfo& folder);
    LensInfo() = default;

    bool metalSupported = false;
    bool openGLES20Supported = true;
};

}  // namespace BV::Diorel::Infrastructure

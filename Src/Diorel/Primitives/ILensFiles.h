#pragma once
// The lens's file table as the assets use it. Its implementation, the scene's FileSystem,
// belongs to the scene systems' library: a scene publishes it under this interface too, and
// the library installs the maker of a table over a lens folder (SceneSystemMakers.h).

#include <optional>
#include <string>

#include "Src/Common/IO/File.h"

namespace BV::Diorel::Primitives {

class ILensFiles {
public:
    virtual ~ILensFiles() = default;
    // The full file name of a lens name written with or without the "~/" macro.
    virtual std::string getFullFilename(const std::string& name) const = 0;
    // Opens the full file name; nothing when it cannot be opened.
    virtual std::optional<IO::File> tryOpenRead(const std::string& name) const = 0;
};

}  // namespace BV::Diorel::Primitives

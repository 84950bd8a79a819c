#pragma once
// A loaded particle effect file: where it came from and its whole content.

#include <cstdint>
#include <span>
#include <vector>

#include "Src/Common/IO/FileInfo.h"
#include "Src/Common/Resources/IResource.h"
#include "Src/Diorel/Core/Object.h"

namespace BV::Diorel::Primitives {

class Particles final : public Object, public Common::Resources::IResource {
public:
    // Copies both: the loader keeps its own buffer.
    Particles(const IO::FileInfo& info, std::span<const uint8_t> data) : info_(info), data_(data.begin(), data.end()) {}

    // A loaded resource whose queries answer 0, as the other lens files do.
    unsigned memoryUsage() const override { return 0; }
    int getResourceType() const override { return 0; }

    const IO::FileInfo& getFileInfo() const { return info_; }
    const std::vector<uint8_t>& getData() const { return data_; }

private:
    IO::FileInfo info_;
    std::vector<uint8_t> data_;
};

}  // namespace BV::Diorel::Primitives

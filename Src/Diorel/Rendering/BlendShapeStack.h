#pragma once
// A set of weighted blend shapes with one GPU vertex buffer, which the back ends fill with
// the combined per-vertex offsets of the set; only a changed set is uploaded again.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Src/Diorel/Graphics/INativeBuffer.h"

namespace BV::Diorel::Rendering {

class BlendShapeStack {
public:
    explicit BlendShapeStack(std::uint64_t bufferSize) : bufferSize_(bufferSize) {}

    void setBlendShape(const std::string& name, float weight);
    void unsetBlendShape(const std::string& name);
    // Drops every shape not named in `used`; an emptied stack is not dirty.
    void removeUnusedShapes(const std::vector<std::string>& used);
    // Made on first call through the current back end, sized to the stack's buffer size.
    const std::shared_ptr<INativeBuffer>& getVertexBuffer();
    // Uploads bufferSize bytes of `data` when the set changed since the last upload.
    void updateData(const std::uint8_t* data);

    const std::map<std::string, float>& getWeights() const { return weights_; }
    bool isDirty() const { return dirty_; }
    std::uint64_t getBufferSize() const { return bufferSize_; }

private:
    std::map<std::string, float> weights_;
    std::shared_ptr<INativeBuffer> buffer_;
    std::uint64_t bufferSize_ = 0;
    bool dirty_ = false;
};

}  // namespace BV::Diorel::Rendering

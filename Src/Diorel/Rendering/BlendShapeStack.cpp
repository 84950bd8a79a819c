/*
 * Keeps named weights and a dirty flag that limits uploads to sets that have changed. The setters
 * and the pruning raise the flag; updateData() consumes it, fetching the vertex buffer through
 * getVertexBuffer(), which creates it on demand.
 */
#include "Src/Diorel/Rendering/BlendShapeStack.h"

#include <algorithm>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Graphics/Resolver.h"

namespace BV::Diorel::Rendering {

// Setting an equal weight again leaves the flag alone, so repeating the same values causes no
// upload.
void BlendShapeStack::setBlendShape(const std::string& name, float weight) {
    auto [at, inserted] = weights_.try_emplace(name, weight);
    if (inserted) {
        dirty_ = true;
    } else if (!(at->second == weight)) {  // NaN never compares equal
        at->second = weight;
        dirty_ = true;
    }
}

void BlendShapeStack::unsetBlendShape(const std::string& name) {
    if (weights_.erase(name))
        dirty_ = true;
}

void BlendShapeStack::removeUnusedShapes(const std::vector<std::string>& used) {
    for (auto it = weights_.begin(); it != weights_.end();) {
        if (std::find(used.begin(), used.end(), it->first) == used.end()) {
            // erase() returns the following element, so the loop advances here without touching
            // the erased iterator.
            it = weights_.erase(it);
            dirty_ = true;
        } else {
            ++it;
        }
    }
    if (weights_.empty())
        dirty_ = false;
}

const std::shared_ptr<INativeBuffer>& BlendShapeStack::getVertexBuffer() {
    if (!buffer_) {
        Resolver* resolver = &Infrastructure::SharedResources::currentResolver();
        // If the back end returns null, buffer_ stays empty and the next call tries again.
        buffer_.reset(resolver->createPlatformBuffer(NativeBufferType::Vertex));
        if (buffer_)
            buffer_->updateData(nullptr, 0, bufferSize_, DrawUsage::DynamicDraw);
    }
    return buffer_;
}

void BlendShapeStack::updateData(const std::uint8_t* data) {
    if (weights_.empty() || !dirty_)
        return;
    if (const auto& buffer = getVertexBuffer())
        buffer->updateData(data, 0, bufferSize_, DrawUsage::DynamicDraw);
    dirty_ = false;
}

}  // namespace BV::Diorel::Rendering

#pragma once
// An owning pointer to a buffer with the action that gives it back: a pooled
// buffer returns to its pool, a plain one is deleted. Moving it into a
// std::shared_ptr carries the action along.

#include <functional>
#include <memory>

#include "dnn/Buffer.h"

namespace dnn {

using BufferDeleter = std::function<void(Buffer*)>;
using BufferHandle = std::unique_ptr<Buffer, BufferDeleter>;

inline BufferHandle makeOwnedHandle(Buffer* buffer) {
    return BufferHandle(buffer, [](Buffer* b) { delete b; });
}

}  // namespace dnn

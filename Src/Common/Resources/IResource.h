#pragma once
// An engine resource that reports its kind and the memory it holds, for the per-scene
// memory estimates. Native textures, shaders, render objects, files and scripts are resources.

#include <cstdint>

namespace BV::Common::Resources {

enum class ResourceType : int32_t { Untyped = 0, RenderObject = 1, Texture = 2 };

class IResource {
public:
    virtual ~IResource() = default;
    // Bytes held; shaders and scripts report 0.
    virtual unsigned memoryUsage() const = 0;
    // A ResourceType value.
    virtual int getResourceType() const = 0;
};

}  // namespace BV::Common::Resources

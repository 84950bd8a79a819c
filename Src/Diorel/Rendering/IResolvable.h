#pragma once
// A provider that brings its own content up to date before it is sampled.

namespace BV::Diorel::Rendering {
class IRenderer;
}

namespace BV::Diorel::Resources {

class IResolvable {
public:
    virtual ~IResolvable() = default;
    virtual void resolve(Rendering::IRenderer* renderer) = 0;
};

}  // namespace BV::Diorel::Resources

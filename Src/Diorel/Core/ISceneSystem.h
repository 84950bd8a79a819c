#pragma once
// A system the scene makes among its systems and owns until it is destroyed.

#include <string_view>

namespace BV::Diorel::Infrastructure {

class ISceneSystem {
public:
    virtual ~ISceneSystem() = default;
    virtual std::string_view systemName() const = 0;
};

}  // namespace BV::Diorel::Infrastructure

#pragma once
// What the scripts of one lens may hold outside the script heap: native
// objects (scene objects, components, assets) and texture memory. Each object
// a script makes takes a share, which it gives back when it is destroyed, so
// that what a lens frees makes room again. The object may outlive the lens's
// engine: a share keeps the counts alive, not the engine.
#include <cstddef>
#include <memory>
#include <string_view>

namespace BV::Diorel::Scripting {

class NativeBudget {
public:
    NativeBudget();

    // A share of one object and `textureBytes` of texture memory. Throws a
    // script RangeError naming `what` when the lens would hold more objects
    // or texture memory than its limits allow.
    std::shared_ptr<const void> charge(std::string_view what, std::size_t textureBytes = 0);

    std::size_t objects() const;
    std::size_t textureBytes() const;

    // Limits of this lens; the defaults are ScriptBudget's.
    std::size_t objectLimit;
    std::size_t textureByteLimit;

private:
    struct Counts;
    std::shared_ptr<Counts> counts_;
};

}  // namespace BV::Diorel::Scripting

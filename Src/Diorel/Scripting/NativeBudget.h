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
    struct Counts;

public:
    NativeBudget();

    // A share of one object and `textureBytes` of texture memory. Throws a
    // script RangeError naming `what` when the lens would hold more objects
    // or texture memory than its limits allow.
    std::shared_ptr<const void> charge(std::string_view what, std::size_t textureBytes = 0);

    // Room for `objects` objects, taken before a call that makes many of them
    // (a hierarchy copy) makes any, so that a refusal leaves nothing half
    // made. Each made object then takes its own share, given back when it
    // dies on its own; what is not taken is given back with the reservation.
    class Reservation {
    public:
        Reservation(Reservation&& other) noexcept;
        Reservation& operator=(Reservation&&) = delete;
        ~Reservation();

        // A share of one object: a reserved one, or past them one more
        // (what was made cannot be refused any more).
        std::shared_ptr<const void> take();

    private:
        friend class NativeBudget;
        Reservation(std::shared_ptr<Counts> counts, std::size_t objects);
        std::shared_ptr<Counts> counts_;
        std::size_t left_;
    };
    // Throws the RangeError of charge() when `objects` more would not fit.
    Reservation reserve(std::string_view what, std::size_t objects);

    std::size_t objects() const;
    std::size_t textureBytes() const;

    // Limits of this lens; the defaults are ScriptBudget's.
    std::size_t objectLimit;
    std::size_t textureByteLimit;

private:
    static std::shared_ptr<const void> shareOf(const std::shared_ptr<Counts>& counts, std::size_t textureBytes);
    std::shared_ptr<Counts> counts_;
};

}  // namespace BV::Diorel::Scripting

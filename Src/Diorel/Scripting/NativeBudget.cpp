/*
 * Counts native objects and texture bytes and refuses what would exceed the limits by throwing a
 * script range error. A successful charge returns a share that its object holds; destroying the
 * last copy gives the amounts back. For a batch, reserve counts all objects up front and take
 * hands them out as shares one by one. The counters live in a block that shares and reservations
 * co-own, so they may outlive the budget itself.
 */
#include "Src/Diorel/Scripting/NativeBudget.h"

#include <atomic>
#include <string>
#include <utility>

#include "Src/Common/StringFormat.h"
#include "Src/Diorel/Scripting/Duk/ExceptionContext.h"
#include "Src/Diorel/Scripting/Duk/Glue/GlueError.h"

namespace BV::Diorel::Scripting {

// Shares are given back from wherever their object dies, the render thread
// included.
struct NativeBudget::Counts {
    std::atomic<std::size_t> objects{0};
    std::atomic<std::size_t> textureBytes{0};
};

NativeBudget::NativeBudget()
    : objectLimit(dukglue::ScriptBudget::NATIVE_OBJECTS),
      textureByteLimit(dukglue::ScriptBudget::TEXTURE_BYTES),
      counts_(std::make_shared<Counts>()) {}

// Gives back one object and `bytes` when the last owner lets go.
std::shared_ptr<const void> NativeBudget::shareOf(const std::shared_ptr<Counts>& counts, std::size_t bytes) {
    // The deleter frees nothing: it subtracts the amounts, and its captured owner keeps the
    // counters alive until then.
    return {counts.get(), [owner = counts, bytes](const void*) {
                owner->objects -= 1;
                owner->textureBytes -= bytes;
            }};
}

std::shared_ptr<const void> NativeBudget::charge(std::string_view what, std::size_t bytes) {
    const std::size_t heldObjects = counts_->objects.load();
    if (heldObjects >= objectLimit)
        throw dukglue::detail::GlueError(
            BV::string_format("%.*s: the lens holds %zu native objects, the most it may hold",
                              static_cast<int>(what.size()), what.data(), heldObjects),
            DUK_ERR_RANGE_ERROR);
    // Both checks come before either addition, so a refused charge leaves the counters unchanged.
    const std::size_t heldBytes = counts_->textureBytes.load();
    // Testing bytes first keeps the subtraction from wrapping below zero. With a limit of 100 and
    // 70 held, 30 bytes pass and 31 are refused.
    if (bytes > textureByteLimit || heldBytes > textureByteLimit - bytes)
        throw dukglue::detail::GlueError(
            BV::string_format(
                "%.*s: %zu bytes of texture memory would take the lens past its limit of %zu (it holds %zu)",
                static_cast<int>(what.size()), what.data(), bytes, textureByteLimit, heldBytes),
            DUK_ERR_RANGE_ERROR);
    counts_->objects += 1;
    counts_->textureBytes += bytes;
    return shareOf(counts_, bytes);
}

NativeBudget::Reservation NativeBudget::reserve(std::string_view what, std::size_t objects) {
    const std::size_t heldObjects = counts_->objects.load();
    if (objects > objectLimit || heldObjects > objectLimit - objects)
        throw dukglue::detail::GlueError(
            BV::string_format("%.*s: %zu native objects would take the lens past its limit of %zu (it holds %zu)",
                              static_cast<int>(what.size()), what.data(), objects, objectLimit, heldObjects),
            DUK_ERR_RANGE_ERROR);
    // Counted now, so a batch that is too large fails before its first object is made.
    counts_->objects += objects;
    return Reservation(counts_, objects);
}

NativeBudget::Reservation::Reservation(std::shared_ptr<Counts> counts, std::size_t objects)
    : counts_(std::move(counts)), left_(objects) {}

// The source is left with no counters and nothing to return, so units aren't given back twice.
NativeBudget::Reservation::Reservation(Reservation&& other) noexcept
    : counts_(std::move(other.counts_)), left_(std::exchange(other.left_, 0)) {}

NativeBudget::Reservation::~Reservation() {
    // Returns only what wasn't taken: of 5 reserved and 2 taken, 3 go back here and 2 with their
    // shares.
    if (counts_)
        counts_->objects -= left_;
}

std::shared_ptr<const void> NativeBudget::Reservation::take() {
    // A reserved unit is already in the total, so it only changes hands; once none are left, a
    // take counts a new object.
    if (left_ > 0)
        --left_;
    else
        counts_->objects += 1;
    // Reserved objects carry no texture bytes.
    return shareOf(counts_, 0);
}

std::size_t NativeBudget::objects() const { return counts_->objects.load(); }
std::size_t NativeBudget::textureBytes() const { return counts_->textureBytes.load(); }

}  // namespace BV::Diorel::Scripting

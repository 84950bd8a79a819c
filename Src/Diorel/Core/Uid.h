#pragma once
// Identity of every scene entity that can be saved, referenced or copied.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace BV {

class uid {
public:
    // Always mints a new id: there is no empty uid.
    uid();
    uid(int64_t creationTime, int64_t serial) : creationTime_(creationTime), serial_(serial) {}

    int64_t creationTime() const { return creationTime_; }
    int64_t serial() const { return serial_; }
    bool isNullReference() const { return creationTime_ == -1 || serial_ == -1; }

    std::string toString() const;
    // Throws BV::Exception "invalid argument: str" on anything but "<int>:<int>".
    static uid fromString(std::string_view text);
    static uid nullReference() { return uid(-1, -1); }

    friend bool operator==(const uid& a, const uid& b) = default;
    friend auto operator<=>(const uid& a, const uid& b) = default;

private:
    int64_t creationTime_;
    int64_t serial_;
};

struct UidHash {
    std::size_t operator()(const uid& id) const noexcept {
        return static_cast<std::size_t>(static_cast<uint64_t>(id.creationTime()) ^ static_cast<uint64_t>(id.serial()));
    }
};

}  // namespace BV

template <>
struct std::hash<BV::uid> : BV::UidHash {};

#pragma once
// A component that follows tracked faces and tells how many the frame it reads holds (the
// head, a tracking component above the other components). Simulated visuals on the same
// object restart when that number changes.

#include <cstdint>
#include <string_view>

namespace BV::Diorel::Components {

namespace FaceCounterConstants {
// The type of the one component that counts faces for its object.
inline constexpr std::string_view HEAD_TYPE_NAME = "Component.Head";
}  // namespace FaceCounterConstants

class IFaceCounter {
public:
    virtual ~IFaceCounter() = default;
    virtual std::int32_t getFacesCount() const = 0;
};

}  // namespace BV::Diorel::Components

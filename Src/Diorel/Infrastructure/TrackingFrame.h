#pragma once
// What the scene reads of a frame's tracking results; the host adapts its tracking data.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace BV::Diorel::Infrastructure {

// One expression of one face as the face tracker's analysis left it: its flag and how
// many analyses in a row kept it (1 in the analysis that changed it).
struct ExpressionState {
    std::int32_t count = 1;
    bool active = false;
};

class ITrackingFrame {
public:
    virtual ~ITrackingFrame() = default;
    // 0 front, 1 back, -1 not known.
    virtual std::int32_t getCameraType() const = 0;
    // The faces tracked in the frame, in the tracker's order.
    virtual std::size_t getFaceCount() const = 0;
    // Nothing when the analysis has not reached that face or expression.
    virtual std::optional<ExpressionState> getExpression(std::size_t face, std::int32_t expressionType) const = 0;
};

}  // namespace BV::Diorel::Infrastructure

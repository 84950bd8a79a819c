#pragma once
// The scene's side of tracking: what it reads of a frame's tracking results and what it
// asks of the trackers. The host adapts its tracking data to the first and merges the
// second into its tracking parameters.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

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

// The face tracking bits and counts the scene's events ask for.
struct TrackingRequest {
    static constexpr std::uint32_t FACE_TRACKING = 0x1;
    static constexpr std::uint32_t EMOTION_CLASSIFICATION = 0x200;

    std::uint32_t faceRequirementMask = 0;
    std::uint64_t maxFaceCount = 1;
    std::optional<std::string> emotionModelPath;
};

}  // namespace BV::Diorel::Infrastructure

#pragma once
// What the face tracker's expression analysis says of one tracked face: one entry per
// expression type with its active flag and how many analyses in a row kept that flag
// (1 in the analysis that changed it).

#include <array>
#include <cstdint>
#include <stdexcept>

namespace BV {

enum class ExpressionType : std::int32_t {
    MouthOpen = 0,
    BrowsRaise,
    BrowsFrown,
    Smile,
    Kiss,
    LeftEyeClose,
    RightEyeClose,
    EyesClose,
    MoveTx,
    MoveTy,
    MoveScale,
    MoveYaw,
    MovePitch,
    MoveRoll,
    NeutralEmotion,
    HappyEmotion,
    SurprisedEmotion,
    Count
};

enum class EmotionType : std::int32_t { Neutral = 0, Happy = 1, Surprised = 2, Any = 3 };

class FaceExpressions {
public:
    struct Entry {
        ExpressionType type = ExpressionType::MouthOpen;
        std::int32_t count = 1;
        bool active = false;
    };

    FaceExpressions() {
        for (std::size_t i = 0; i < entries_.size(); ++i)
            entries_[i].type = static_cast<ExpressionType>(i);
    }

    const Entry& get(ExpressionType type) const { return entries_.at(static_cast<std::size_t>(type)); }
    // One analysis of an entry: the same flag grows the count, a change restarts it at 1.
    void record(ExpressionType type, bool active) {
        Entry& entry = entries_.at(static_cast<std::size_t>(type));
        if (entry.active == active) {
            ++entry.count;
        } else {
            entry.active = active;
            entry.count = 1;
        }
    }
    // Whether this analysis switched the face's emotion to `emotion`; std::out_of_range for Any.
    bool emotionChangedTo(EmotionType emotion) const {
        if (emotion != EmotionType::Neutral && emotion != EmotionType::Happy && emotion != EmotionType::Surprised)
            throw std::out_of_range("emotionChangedTo: not an emotion");
        const Entry& entry =
            get(static_cast<ExpressionType>(static_cast<std::int32_t>(ExpressionType::NeutralEmotion) +
                                            static_cast<std::int32_t>(emotion)));
        return entry.active && entry.count == 1;
    }

private:
    std::array<Entry, static_cast<std::size_t>(ExpressionType::Count)> entries_;
};

}  // namespace BV

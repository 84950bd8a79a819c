#pragma once
// The facial expressions reported for every tracked face: seventeen types, each with
// a level, the number of analysed frames that level has held (1 on the frame it
// changed, which is how consumers see edges) and an intensity; plus the trigger
// names raised in the last analysed frame.

#include "Src/FaceModel/Expressions/TriggerNames.h"
#include "Src/Tracking/Serialization/RecordIO.h"

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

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
};

enum class EmotionType : std::int32_t { Neutral = 0, Happy = 1, Surprised = 2, Any = 3 };

enum class ExpressionTriggerType : std::int32_t { MouthOpened = 1, MouthClosed = 2, BrowsRaised = 3 };

namespace ExpressionConstants {
constexpr std::int32_t EXPRESSION_TYPE_COUNT = 17;
constexpr std::int32_t NO_EXPRESSION_TYPE = 17;
}  // namespace ExpressionConstants

struct Expression {
    std::int32_t type = ExpressionConstants::NO_EXPRESSION_TYPE;
    std::int32_t framesInState = 1;
    bool isActive = false;
    float intensity = 0.0f;

    // "MouthOpen" ... "SurprisedEmotion" (case-sensitive); BV::Exception otherwise.
    static ExpressionType stringToExpressionType(const std::string& name);
    static const std::string& expressionTypeToString(std::int32_t type);
    // The per-frame trigger name ("mouthOpenActivated" / "mouthOpenDeactivated").
    static const std::string& expressionTypeToString(std::int32_t type, bool activated);

    friend bool operator==(const Expression&, const Expression&) = default;
};

// Name -> type, names capitalised.
const std::unordered_map<std::string, ExpressionType>& expressionTypeMap();
// Emotion -> the expression that stands for it; Any has no entry.
const std::unordered_map<EmotionType, ExpressionType>& emotionExpressionMap();

class FaceExpressions : public Tracking::Serialization::Record {
public:
    FaceExpressions();

    // The fixed trigger names and every type name followed by "Activated" and
    // "Deactivated": 39 names.
    static const std::set<std::string>& getTriggers();
    // The emotion's expression became active in the last analysed frame; Any throws
    // std::out_of_range.
    bool emotionChangedTo(EmotionType emotion) const;
    // The rule emotionChangedTo applies to one entry, for callers that hold the entry's
    // state rather than the whole record.
    static bool becameActive(std::int32_t framesInState, bool isActive) { return isActive && framesInState == 1; }

    // Back to a new record's values, keeping the storage.
    void reset();

    // "expressions": 16 bytes per record; "triggers": the names.
    void read(Tracking::Serialization::RecordReader* context) override;
    void write(Tracking::Serialization::RecordWriter* context) override;

    std::vector<Expression> expressions;  // indexed by type
    TriggerNames triggers;

    friend bool operator==(const FaceExpressions& a, const FaceExpressions& b) {
        return a.expressions == b.expressions && a.triggers == b.triggers;
    }
};

}  // namespace BV

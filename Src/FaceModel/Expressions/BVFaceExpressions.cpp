/*
 * Turns expression types, their names and their trigger names into each other, and stores a face's
 * expression state as fixed-size records. TYPE_NAMES is the single source: the lookup tables are
 * built from it on first use and not changed afterwards. The first FaceExpressions constructed
 * also fills the shared set that getTriggers returns. In a FaceExpressions, an entry's position is
 * its type; the constructor, reset and read set up at least one entry per type.
 */
#include "Src/FaceModel/Expressions/BVFaceExpressions.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"

#include <array>
#include <cstring>
#include <mutex>

namespace BV {

namespace {

// One stored record: type, frames in state, active byte, three padding bytes, intensity.
constexpr std::size_t RECORD_BYTES = 16;

// The type's name and the trigger names for its active and inactive state.
struct TypeNames {
    const char* name;
    const char* activated;
    const char* deactivated;
};

// The position in this table is the numeric value of ExpressionType, so the rows must keep the
// enum's order. Swapping two rows would exchange the names of two types without any error.
constexpr std::array<TypeNames, ExpressionConstants::EXPRESSION_TYPE_COUNT> TYPE_NAMES{{
    {"MouthOpen", "mouthOpenActivated", "mouthOpenDeactivated"},
    {"BrowsRaise", "browsRaiseActivated", "browsRaiseDeactivated"},
    {"BrowsFrown", "browsFrownActivated", "browsFrownDeactivated"},
    {"Smile", "smileActivated", "smileDeactivated"},
    {"Kiss", "kissActivated", "kissDeactivated"},
    {"LeftEyeClose", "leftEyeCloseActivated", "leftEyeCloseDeactivated"},
    {"RightEyeClose", "rightEyeCloseActivated", "rightEyeCloseDeactivated"},
    {"EyesClose", "eyesCloseActivated", "eyesCloseDeactivated"},
    {"MoveTx", "moveTxActivated", "moveTxDeactivated"},
    {"MoveTy", "moveTyActivated", "moveTyDeactivated"},
    {"MoveScale", "moveScaleActivated", "moveScaleDeactivated"},
    {"MoveYaw", "moveYawActivated", "moveYawDeactivated"},
    {"MovePitch", "movePitchActivated", "movePitchDeactivated"},
    {"MoveRoll", "moveRollActivated", "moveRollDeactivated"},
    {"NeutralEmotion", "neutralEmotionActivated", "neutralEmotionDeactivated"},
    {"HappyEmotion", "happyEmotionActivated", "happyEmotionDeactivated"},
    {"SurprisedEmotion", "surprisedEmotionActivated", "surprisedEmotionDeactivated"},
}};

using TriggerMap = std::unordered_map<std::int32_t, std::string>;

// Gives the trigger names for one state, keyed by numeric type: slot 0 holds the deactivated
// names, slot 1 the activated ones. The maps live until program exit, so references to their
// strings can be handed out.
const TriggerMap& triggerMap(bool activated) {
    static const std::array<TriggerMap, 2> maps = [] {
        std::array<TriggerMap, 2> built;
        for (std::size_t i = 0; i < TYPE_NAMES.size(); ++i) {
            built[0].emplace(static_cast<std::int32_t>(i), TYPE_NAMES[i].deactivated);
            built[1].emplace(static_cast<std::int32_t>(i), TYPE_NAMES[i].activated);
        }
        return built;
    }();
    return maps[activated ? 1 : 0];
}

std::set<std::string>& triggerSet() {
    static std::set<std::string> names;
    return names;
}

// Fills the set behind getTriggers from the type names. It runs under triggerSetOnce; if it
// throws, the flag stays unset and the next FaceExpressions constructed tries again.
void buildTriggerSet() {
    const auto& types = expressionTypeMap();
    // The map drops a repeated name, so two rows of TYPE_NAMES sharing one would leave 16 entries
    // and be caught here.
    if (types.size() != static_cast<std::size_t>(ExpressionConstants::EXPRESSION_TYPE_COUNT)) {
        BV_LOG_DEBUG("ExpressionTypeMap contains incorrect number of values");
        throw Exception("ExpressionTypeMap contains incorrect number of values");
    }
    auto& names = triggerSet();
    names = {"mouthWasJustOpened", "mouthWasJustClosed", "browsWereJustRaised", "browsWereJustFrowned",
             "browsWereJustReturnedToNormal"};
    // The type name keeps its capital: "Smile" gives "SmileActivated" and "SmileDeactivated". Two
    // names for each of 17 types plus the five fixed ones make 39.
    for (const auto& [name, type] : types) {
        names.insert(name + "Activated");
        names.insert(name + "Deactivated");
    }
}

std::once_flag triggerSetOnce;

}  // namespace

const std::unordered_map<std::string, ExpressionType>& expressionTypeMap() {
    static const std::unordered_map<std::string, ExpressionType> map = [] {
        std::unordered_map<std::string, ExpressionType> built;
        for (std::size_t i = 0; i < TYPE_NAMES.size(); ++i)
            built.emplace(TYPE_NAMES[i].name, static_cast<ExpressionType>(i));
        return built;
    }();
    return map;
}

const std::unordered_map<EmotionType, ExpressionType>& emotionExpressionMap() {
    static const std::unordered_map<EmotionType, ExpressionType> map{
        {EmotionType::Neutral, ExpressionType::NeutralEmotion},
        {EmotionType::Happy, ExpressionType::HappyEmotion},
        {EmotionType::Surprised, ExpressionType::SurprisedEmotion}};
    return map;
}

ExpressionType Expression::stringToExpressionType(const std::string& name) {
    const auto& map = expressionTypeMap();
    auto found = map.find(name);
    if (found == map.end()) {
        BV_LOG_DEBUG("CORE: trying to get wrong expression type!\n");
        throw Exception("Trying to get wrong expression type");
    }
    return found->second;
}

const std::string& Expression::expressionTypeToString(std::int32_t type) {
    // Inverts expressionTypeMap once into a list indexed by type, so later calls cost only a range
    // check and an index.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> built(static_cast<std::size_t>(ExpressionConstants::EXPRESSION_TYPE_COUNT));
        for (const auto& [name, value] : expressionTypeMap())
            built[static_cast<std::size_t>(value)] = name;
        return built;
    }();
    // The unsigned cast covers both ends with one comparison: -1 becomes 4294967295 and is refused
    // just like 17, the value of NO_EXPRESSION_TYPE.
    if (static_cast<std::uint32_t>(type) >= names.size()) {
        BV_LOG_DEBUG("CORE: Trying to get string for wrong expression type!\n");
        throw Exception("Trying to get string for wrong expression type!");
    }
    return names[static_cast<std::size_t>(type)];
}

const std::string& Expression::expressionTypeToString(std::int32_t type, bool activated) {
    // A type outside 0 to 16 makes at() throw std::out_of_range, not the BV exception of the
    // overload without a state.
    return triggerMap(activated).at(type);
}

FaceExpressions::FaceExpressions() : expressions(static_cast<std::size_t>(ExpressionConstants::EXPRESSION_TYPE_COUNT)) {
    for (std::size_t i = 0; i < expressions.size(); ++i)
        expressions[i].type = static_cast<std::int32_t>(i);
    // Constructing the first object is what fills the trigger set; until then getTriggers returns
    // an empty set.
    std::call_once(triggerSetOnce, buildTriggerSet);
}

void FaceExpressions::reset() {
    expressions.resize(static_cast<std::size_t>(ExpressionConstants::EXPRESSION_TYPE_COUNT));
    for (std::size_t i = 0; i < expressions.size(); ++i) {
        // A default Expression has type 17, NO_EXPRESSION_TYPE, so the type must be set again
        // after the entry is overwritten.
        expressions[i] = Expression();
        expressions[i].type = static_cast<std::int32_t>(i);
    }
    triggers.clear();
}

const std::set<std::string>& FaceExpressions::getTriggers() { return triggerSet(); }

bool FaceExpressions::emotionChangedTo(EmotionType emotion) const {
    // Happy maps to HappyEmotion, entry 15. Any has no mapping, so at() throws before the size
    // test.
    const auto type = static_cast<std::size_t>(emotionExpressionMap().at(emotion));
    // The vector is public and may have been shortened by its holder; a missing entry counts as no
    // change.
    if (type >= expressions.size())
        return false;
    return becameActive(expressions[type].framesInState, expressions[type].isActive);
}

void FaceExpressions::write(Tracking::Serialization::RecordWriter* context) {
    // Zero filling gives padding bytes 9 to 11 a fixed value, so equal states produce equal bytes.
    // The usual 17 entries take 272 bytes.
    std::vector<std::uint8_t> bytes(expressions.size() * RECORD_BYTES, 0);
    for (std::size_t i = 0; i < expressions.size(); ++i) {
        std::uint8_t* record = bytes.data() + i * RECORD_BYTES;
        std::memcpy(record, &expressions[i].type, 4);
        std::memcpy(record + 4, &expressions[i].framesInState, 4);
        record[8] = expressions[i].isActive ? 1 : 0;
        std::memcpy(record + 12, &expressions[i].intensity, 4);
    }
    context->writeBytes("expressions", bytes.data(), static_cast<std::uint32_t>(bytes.size() & ~(RECORD_BYTES - 1)));
    context->writeStringVec("triggers", triggers.toVector());
}

void FaceExpressions::read(Tracking::Serialization::RecordReader* context) {
    auto bytes = context->readBytes("expressions");
    if (!bytes)
        throw Exception("Header 'expressions' is not found during deserialization");
    if (bytes->length % RECORD_BYTES != 0)
        throw Exception("Input array size is different from serialized array size");
    // Every writer stores all types and consumers index by type: a short block is
    // completed with fresh entries.
    FaceExpressions fresh;
    const std::size_t count = bytes->length / RECORD_BYTES;
    // Everything is read into locals and the members are assigned last, so an exception from a bad
    // or missing block leaves the object as it was.
    std::vector<Expression> read = std::move(fresh.expressions);
    // A block of 160 bytes holds 10 records: entries 0 to 9 are overwritten below and 10 to 16
    // stay fresh. A block of 20 records grows the list to 20.
    read.resize(std::max(count, read.size()));
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* record = bytes->data + i * RECORD_BYTES;
        std::memcpy(&read[i].type, record, 4);
        std::memcpy(&read[i].framesInState, record + 4, 4);
        read[i].isActive = record[8] != 0;
        std::memcpy(&read[i].intensity, record + 12, 4);
    }
    auto names = context->readStringVec("triggers");
    expressions = std::move(read);
    triggers = names;
}

}  // namespace BV

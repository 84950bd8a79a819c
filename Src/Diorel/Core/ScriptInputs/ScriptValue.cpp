/*
 * Converts script values between declaration text, serialized data and properties of a JavaScript
 * table. Text goes through parseString, which isolates one token, and then through each kind's
 * parse, which for numeric kinds splits it into numbers and groups them into vectors or matrices.
 * The read and write methods mirror each other through the same keys, with arrays stored as a
 * count plus one group per element. Reference arrays differ: their slots start out null and are
 * filled by callbacks. To reach a script, a value is pushed between beginTable and endTable, which
 * keep the Duktape stack balanced.
 */
#include "Src/Diorel/Core/ScriptInputs/ScriptValue.h"
#include "Src/Diorel/Core/ScriptInputs/SerializablePusher.h"

#include <cctype>
#include <limits>
#include <sstream>

#include <duktape.h>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/NumberText.h"
#include "Src/Diorel/Scripting/Duk/Glue/Pushers.h"
#include "Src/Diorel/Scripting/Duk/JavaScriptEngine.h"
#include "Src/Diorel/Scripting/Duk/JsRef.h"
#include "Src/Diorel/Core/ScriptInputs/ScriptTokenizer.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"

namespace BV::Diorel {

namespace ScriptValueKeys {
// Reading and writing share these names, so changing one makes data stored earlier unreadable
// under it.
constexpr BV::Serialization::SerializationKey UID = "uid";
constexpr BV::Serialization::SerializationKey TYPE = "type";
constexpr BV::Serialization::SerializationKey VALUE = "value";
constexpr BV::Serialization::SerializationKey COUNT = "count";
constexpr BV::Serialization::SerializationKey VALUES_TYPE_NAME = "valuesTypeName";
}  // namespace ScriptValueKeys

namespace {

constexpr char PARSE_ERROR[] = "Parse input error format error.";

// Commas and braces only separate, so "{1,2},{3,4}" and "1 2 3 4" give the same four pieces;
// nesting is lost, and the callers regroup by count alone.
std::vector<std::string> splitNumberPieces(const std::string& text) {
    std::string spaced = text;
    for (char& c : spaced)
        if (c == ',' || c == '{' || c == '}')
            c = ' ';
    std::vector<std::string> pieces;
    std::istringstream stream(spaced);
    for (std::string piece; stream >> piece;)
        pieces.push_back(piece);
    return pieces;
}

// Number r*N + c of a row-by-row list is row r, column c (column c's component r).
template <typename M, int N>
M matrixFromRows(const std::vector<float>& numbers, std::size_t first) {
    // glm indexes the column first. For N = 2 the numbers 1 2 3 4 give the columns (1,3) and
    // (2,4), that is the rows (1,2) and (3,4).
    M m(1.0f);
    for (int r = 0; r < N; ++r)
        for (int c = 0; c < N; ++c)
            m[c][r] = numbers[first + static_cast<std::size_t>(r * N + c)];
    return m;
}

template <typename V, int N>
V vectorFrom(const std::vector<float>& numbers, std::size_t first) {
    // No bounds check here: the caller must make sure that N numbers follow first, which single
    // and groups do by checking the count against size. N and size must therefore agree.
    V v{};
    for (int i = 0; i < N; ++i)
        v[i] = numbers[first + static_cast<std::size_t>(i)];
    return v;
}

// Groups of `size` numbers, each made into one element; the count must be a multiple.
template <typename E>
std::vector<E> groups(const std::string& text, std::size_t size, const char* error,
                      E (*make)(const std::vector<float>&, std::size_t)) {
    // With size 2, "{1,2},{3,4}" becomes two elements and "1,2,3" fails. "{}" holds no numbers and
    // gives an empty list. The check also keeps make from reading past the end in the last round.
    std::vector<float> numbers = ScriptInputs::parseFloatList(text);
    if (numbers.size() % size != 0)
        fail(error);
    std::vector<E> result;
    result.reserve(numbers.size() / size);
    for (std::size_t i = 0; i < numbers.size(); i += size)
        result.push_back(make(numbers, i));
    return result;
}

template <typename E>
E single(const std::string& text, std::size_t size, const char* error,
         E (*make)(const std::vector<float>&, std::size_t)) {
    std::vector<float> numbers = ScriptInputs::parseFloatList(text);
    // The count must match exactly, so "{}" fails here although groups accepts it. The call to
    // make relies on fail not returning.
    if (numbers.size() != size)
        fail(error);
    return make(numbers, 0);
}

// The text order is x, y, z, w, while this glm constructor takes w first; "0,0,0,1" is the
// identity rotation.
glm::quat quatFrom(const std::vector<float>& n, std::size_t i) { return glm::quat(n[i + 3], n[i], n[i + 1], n[i + 2]); }

// Leaves the table on top of the Duktape stack. The caller pushes exactly one value and then calls
// endTable, which removes both.
duk_context* beginTable(JsRef* table, JavaScriptEngine* engine) {
    duk_context* ctx = engine->getContext();
    JsRef::pushRef(ctx, table->id());
    return ctx;
}
void endTable(duk_context* ctx, const std::string& name) {
    // The table lies just below the value, hence -2. Storing the property pops the value, and the
    // pop after it removes the table.
    duk_put_prop_string(ctx, -2, name.c_str());
    duk_pop(ctx);
}

// An unnamed element group per entry inside "value".
template <typename E, typename Write>
void writeElements(Serialization::ISerializationContext* context, const std::vector<E>& values, Write write) {
    // The count stands beside the list, not in it, because readElements needs it before opening
    // "value". Each element sits in its own group, where the writers use the key "value" again.
    context->writeInt32(ScriptValueKeys::COUNT, static_cast<int32_t>(values.size()));
    context->begin(ScriptValueKeys::VALUE);
    for (const E& element : values) {
        context->begin();
        write(element);
        context->end();
    }
    context->end();
}

// The count is checked against the entries stored before the list grows to it:
// a corrupt count must not reserve memory for elements the file does not hold.
template <typename List, typename Read>
void readElements(Serialization::IDeserializationContext* context, List& values, Read read) {
    int32_t count = context->readInt32(ScriptValueKeys::COUNT);
    if (count < 0)
        throw std::length_error("script array: negative count");
    // A missing list is accepted only for a count of zero, which then means an empty array.
    if (!context->hasValue(ScriptValueKeys::VALUE)) {
        if (count > 0)
            fail("script array: the count exceeds the stored elements");
        values.clear();
        return;
    }
    context->begin(ScriptValueKeys::VALUE);
    // More stored entries than the count are allowed and the surplus is ignored. The group is
    // closed before failing so that begin and end stay paired.
    if (context->getCount() < count) {
        context->end();
        fail("script array: the count exceeds the stored elements");
    }
    // Assigning by index into a list of the final size also works for std::vector<bool>, whose
    // elements are proxies and not real bool references.
    values.assign(static_cast<std::size_t>(count), typename List::value_type{});
    for (int32_t i = 0; i < count; ++i) {
        context->begin(i);
        values[static_cast<std::size_t>(i)] = read();
        context->end();
    }
    context->end();
}

}  // namespace

// ---- text scanning ----

std::string ScriptValue::parseString(const std::string& text, std::size_t& consumed) {
    // Takes one token from the front of text: a quoted string without its quotes, a braced block
    // with its braces, or a bare word up to a space. consumed tells the caller where to go on,
    // counting the character that ended the token: "{1,2} x" gives "{1,2}" and 5, "ab c" gives
    // "ab" and 3.
    enum class State { Start, SkipSpaces, Bare, Quoted, Escape, Braces, Done };
    std::string out;
    int depth = 0;
    State state = State::Start;
    std::size_t i = 0;
    for (; i < text.size() && state != State::Done; ++i) {
        const char c = text[i];
        switch (state) {
            case State::Start:
            case State::SkipSpaces:
                if (c == '{') {
                    out += c;
                    ++depth;
                    state = State::Braces;
                } else if (c == '"') {
                    state = State::Quoted;
                } else if (c == ' ') {
                    // A first space moves on to SkipSpaces, while a space after collected text
                    // ends the token. A word without leading spaces is gathered in Start itself,
                    // so a brace or quote inside it still switches state; in Bare both are plain
                    // characters.
                    if (state == State::Start)
                        state = out.empty() ? State::SkipSpaces : State::Done;
                } else {
                    out += c;
                    if (state == State::SkipSpaces)
                        state = State::Bare;
                }
                break;
            case State::Bare:
                if (c == ' ')
                    state = State::Done;
                else
                    out += c;
                break;
            case State::Quoted:
                if (c == '"')
                    state = State::Done;
                else if (c == '\\')
                    state = State::Escape;
                else
                    out += c;
                break;
            case State::Escape:
                // The character after a backslash is taken as it is: an escaped quote stays in the
                // string, and \n gives the letter n, not a line feed.
                out += c;
                state = State::Quoted;
                break;
            case State::Braces:
                // Nested blocks stay whole, since only the brace that brings depth back to zero
                // ends the token. Quotes have no meaning here, so braces inside them count too.
                out += c;
                if (c == '{')
                    ++depth;
                else if (c == '}' && --depth == 0)
                    state = State::Done;
                break;
            case State::Done: break;
        }
    }
    // Set before the failure check, so the caller's variable is updated even when the token is not
    // closed.
    consumed = i;
    if (state == State::Quoted || state == State::Braces)
        fail(PARSE_ERROR);
    return out;
}

namespace ScriptInputs {
float toFloat(const std::string& text) { return BV::NumberText::parseFloat(text); }

// Reads leading white space, one sign and then digits, and stops at the first other character:
// "12px" gives 12 and "1.5" gives 1. No digits at all raises invalid_argument, a value outside
// int32 out_of_range.
int32_t toInt(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    std::size_t digits = i;
    long long value = 0;
    bool overflow = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Once past 2147483648 the value stops growing, so a digit string of any length cannot
        // overflow long long. That limit itself is let through because it is valid after a minus
        // sign; the check below rejects it when positive.
        if (!overflow)
            value = value * 10 + (text[i] - '0');
        if (value > 2147483648LL)
            overflow = true;
    }
    if (i == digits)
        throw std::invalid_argument("stoi");
    if (negative)
        value = -value;
    if (overflow || value > 2147483647LL || value < -2147483648LL)
        throw std::out_of_range("stoi");
    return static_cast<int32_t>(value);
}

std::vector<float> parseFloatList(const std::string& text) {
    std::vector<float> numbers;
    for (const std::string& piece : splitNumberPieces(text))
        numbers.push_back(toFloat(piece));
    return numbers;
}
std::vector<int32_t> parseIntList(const std::string& text) {
    std::vector<int32_t> numbers;
    for (const std::string& piece : splitNumberPieces(text))
        numbers.push_back(toInt(piece));
    return numbers;
}
}  // namespace ScriptInputs

// ---- base ----

void ScriptValue::write(Serialization::ISerializationContext* context) {
    // Derived writers call this first, so the uid and type name precede the value in the output.
    context->writeUid(ScriptValueKeys::UID, getUid());
    context->writeString(ScriptValueKeys::TYPE, getTypeName());
}

bool ScriptValue::isOfType(std::string_view name) const {
    return name == "Value" || name == "ScriptObject" || name == "SerializableWithUID";
}

template <typename T, typename Derived>
void ScriptValueBase<T, Derived>::addToTable(const std::string& name, JsRef* table, JavaScriptEngine* engine) {
    // The value is pushed between the two helpers because endTable expects it directly above the
    // table.
    duk_context* ctx = beginTable(table, engine);
    dukglue::detail::PusherFor<T>::push(ctx, value_);
    endTable(ctx, name);
}

// ---- single kinds ----

void FloatValue::parse(const ParseInfo& info) {
    // Empty text means that no default was given and leaves the current value alone; the numeric
    // kinds below follow the same rule.
    if (!info.valueText.empty())
        value_ = ScriptInputs::toFloat(info.valueText);
}
void FloatValue::read(Serialization::IDeserializationContext* c) { value_ = c->readFloat(ScriptValueKeys::VALUE); }
void FloatValue::write(Serialization::ISerializationContext* c) {
    ScriptValue::write(c);
    c->writeFloat(ScriptValueKeys::VALUE, value_);
}

void IntValue::parse(const ParseInfo& info) {
    // The integer is held as a float, which is exact only up to 16777216; 16777217 is stored as
    // 16777216.
    if (!info.valueText.empty())
        value_ = static_cast<float>(ScriptInputs::toInt(info.valueText));
}
void IntValue::read(Serialization::IDeserializationContext* c) {
    value_ = static_cast<float>(c->readInt32(ScriptValueKeys::VALUE));
}
void IntValue::write(Serialization::ISerializationContext* c) {
    ScriptValue::write(c);
    // The float of the largest integers rounds up past the int32 range: saturate
    // instead of an undefined conversion.
    int32_t stored = 0;
    // For example, 2147483647 is held as the float 2147483648 and is written as 2147483647 again.
    // NaN is unequal to itself, fails all three tests and is written as 0; other values lose their
    // fraction.
    if (value_ >= 2147483648.0f)
        stored = std::numeric_limits<int32_t>::max();
    else if (value_ <= -2147483648.0f)
        stored = std::numeric_limits<int32_t>::min();
    else if (value_ == value_)
        stored = static_cast<int32_t>(value_);
    c->writeInt32(ScriptValueKeys::VALUE, stored);
}

void BoolValue::parse(const ParseInfo& info) {
    // Only the exact text "true" gives true; "True" or "1" gives false.
    if (!info.valueText.empty())
        value_ = info.valueText == "true";
}
void BoolValue::read(Serialization::IDeserializationContext* c) { value_ = c->readBool(ScriptValueKeys::VALUE); }
void BoolValue::write(Serialization::ISerializationContext* c) {
    ScriptValue::write(c);
    c->writeBool(ScriptValueKeys::VALUE, value_);
}

// Assigned without an emptiness test, unlike the other single kinds, as the empty string is a
// value of its own here.
void StringValue::parse(const ParseInfo& info) { value_ = info.valueText; }
void StringValue::read(Serialization::IDeserializationContext* c) { value_ = c->readString(ScriptValueKeys::VALUE); }
void StringValue::write(Serialization::ISerializationContext* c) {
    ScriptValue::write(c);
    c->writeString(ScriptValueKeys::VALUE, value_);
}

// Generates parse, read and write for a kind with a fixed count of numbers. Size must be the count
// that Make consumes, and Reader and Writer must be a matching pair of context methods.
#define QUOR_FIXED_KIND(Kind, Size, Make, Message, Reader, Writer)                                             \
    void Kind::parse(const ParseInfo& info) {                                                                  \
        if (!info.valueText.empty())                                                                           \
            value_ = single<ValueType>(info.valueText, Size, Message, Make);                                   \
    }                                                                                                          \
    void Kind::read(Serialization::IDeserializationContext* c) { value_ = c->Reader(ScriptValueKeys::VALUE); } \
    void Kind::write(Serialization::ISerializationContext* c) {                                                \
        ScriptValue::write(c);                                                                                 \
        c->Writer(ScriptValueKeys::VALUE, value_);                                                             \
    }

// The parentheses around the template arguments are needed: the preprocessor would otherwise split
// the macro argument at the comma inside the angle brackets.
QUOR_FIXED_KIND(Vec2Value, 2, (vectorFrom<glm::vec2, 2>), "Vec2Value: Can't parse string", readVec2f, writeVec2f)
QUOR_FIXED_KIND(Vec3Value, 3, (vectorFrom<glm::vec3, 3>), "Vec3Value: Can't parse string", readVec3f, writeVec3f)
QUOR_FIXED_KIND(Vec4Value, 4, (vectorFrom<glm::vec4, 4>), "Vec4Value: Can't parse string", readVec4f, writeVec4f)
QUOR_FIXED_KIND(QuatValue, 4, quatFrom, "QuatValue: Can't parse string", readQuaternion, writeQuaternion)
QUOR_FIXED_KIND(Mat2Value, 4, (matrixFromRows<glm::mat2, 2>), "Mat2Value: Can't parse string", readMatrix2,
                writeMatrix2)
QUOR_FIXED_KIND(Mat3Value, 9, (matrixFromRows<glm::mat3, 3>), "Mat3Value: Can't parse string", readMatrix3,
                writeMatrix3)
QUOR_FIXED_KIND(Mat4Value, 16, (matrixFromRows<glm::mat4, 4>), "Mat4Value: Can't parse string", readMatrix4,
                writeMatrix4)
#undef QUOR_FIXED_KIND

// ---- array kinds ----

#define QUOR_ARRAY_IO(Kind, Element, Reader, Writer)                                               \
    void Kind::read(Serialization::IDeserializationContext* c) {                                   \
        readElements(c, value_, [c]() -> Element { return c->Reader(ScriptValueKeys::VALUE); });   \
    }                                                                                              \
    void Kind::write(Serialization::ISerializationContext* c) {                                    \
        ScriptValue::write(c);                                                                     \
        writeElements(c, value_, [c](const Element& e) { c->Writer(ScriptValueKeys::VALUE, e); }); \
    }

QUOR_ARRAY_IO(FloatArrayValue, float, readFloat, writeFloat)
QUOR_ARRAY_IO(IntArrayValue, int32_t, readInt32, writeInt32)
QUOR_ARRAY_IO(StringArrayValue, std::string, readString, writeString)
QUOR_ARRAY_IO(Vec2ArrayValue, glm::vec2, readVec2f, writeVec2f)
QUOR_ARRAY_IO(Vec3ArrayValue, glm::vec3, readVec3f, writeVec3f)
QUOR_ARRAY_IO(Vec4ArrayValue, glm::vec4, readVec4f, writeVec4f)
QUOR_ARRAY_IO(Mat2ArrayValue, glm::mat2, readMatrix2, writeMatrix2)
QUOR_ARRAY_IO(Mat3ArrayValue, glm::mat3, readMatrix3, writeMatrix3)
QUOR_ARRAY_IO(Mat4ArrayValue, glm::mat4, readMatrix4, writeMatrix4)
#undef QUOR_ARRAY_IO

void BoolArrayValue::read(Serialization::IDeserializationContext* c) {
    readElements(c, value_, [c]() -> bool { return c->readBool(ScriptValueKeys::VALUE); });
}
void BoolArrayValue::write(Serialization::ISerializationContext* c) {
    ScriptValue::write(c);
    writeElements(c, value_, [c](bool e) { c->writeBool(ScriptValueKeys::VALUE, e); });
}

void FloatArrayValue::parse(const ParseInfo& info) {
    if (!info.valueText.empty())
        value_ = ScriptInputs::parseFloatList(info.valueText);
}
void IntArrayValue::parse(const ParseInfo& info) {
    if (!info.valueText.empty())
        value_ = ScriptInputs::parseIntList(info.valueText);
}
void BoolArrayValue::parse(const ParseInfo& info) {
    if (info.valueText.empty())
        return;
    std::vector<bool> values;
    // Shares the number splitter, as the separators are the same. "{true,false,yes}" gives true,
    // false, false, since any piece other than "true" counts as false.
    for (const std::string& piece : splitNumberPieces(info.valueText))
        values.push_back(piece == "true");
    value_ = std::move(values);
}
void StringArrayValue::parse(const ParseInfo& info) {
    const std::string& text = info.valueText;
    // Each round starts at an opening quote and resumes behind the closing one. In {"a","b c"} the
    // first quote is at 1 and 3 characters are consumed, so the search goes on from 4 and finds
    // the next at 5. Commas inside quotes are kept, and text outside them is ignored.
    for (std::size_t quote = text.find('"'); quote != std::string::npos;) {
        std::size_t consumed = 0;
        value_.push_back(parseString(text.substr(quote), consumed));
        quote = text.find('"', quote + consumed);
    }
}

#define QUOR_GROUP_KIND(Kind, Size, Make, Message)                                       \
    void Kind::parse(const ParseInfo& info) {                                            \
        if (!info.valueText.empty())                                                     \
            value_ = groups<ValueType::value_type>(info.valueText, Size, Message, Make); \
    }

// As above, the size is the count of numbers per element, so a 3x3 matrix takes nine and a list of
// two takes eighteen.
QUOR_GROUP_KIND(Vec2ArrayValue, 2, (vectorFrom<glm::vec2, 2>), "Vec2 array wrong format.")
QUOR_GROUP_KIND(Vec3ArrayValue, 3, (vectorFrom<glm::vec3, 3>), "Vec3 array wrong format.")
QUOR_GROUP_KIND(Vec4ArrayValue, 4, (vectorFrom<glm::vec4, 4>), "Vec4 array wrong format.")
QUOR_GROUP_KIND(Mat2ArrayValue, 4, (matrixFromRows<glm::mat2, 2>), "Mat2 array wrong format.")
QUOR_GROUP_KIND(Mat3ArrayValue, 9, (matrixFromRows<glm::mat3, 3>), "Mat3 array wrong format.")
QUOR_GROUP_KIND(Mat4ArrayValue, 16, (matrixFromRows<glm::mat4, 4>), "Mat4 array wrong format.")
#undef QUOR_GROUP_KIND

// ---- references ----

void SerializableArrayValue::parse(const ParseInfo& info) {
    const std::string& type = info.typeText;
    // These types name no specific element type, so valuesTypeName_ stays as it is. The length
    // test also keeps the size - 2 below from wrapping around.
    if (type.size() < 3 || type == "Object[]")
        return;
    // "Component.MeshVisual[]" loses its brackets and resolves to "Component.BaseMeshVisual". The
    // result may be a view into info.typeText, so it is copied into a string at once.
    valuesTypeName_ =
        std::string(ScriptTokenizer::resolveInputTypeName(std::string_view(type).substr(0, type.size() - 2)));
}

void SerializableArrayValue::write(Serialization::ISerializationContext* c) {
    ScriptValue::write(c);
    // Same layout as writeElements, plus the element type name, which is also handed over with
    // each reference.
    c->writeInt32(ScriptValueKeys::COUNT, static_cast<int32_t>(value_.size()));
    c->writeString(ScriptValueKeys::VALUES_TYPE_NAME, valuesTypeName_);
    c->begin(ScriptValueKeys::VALUE);
    for (const auto& element : value_) {
        c->begin();
        c->writeReferenceGeneric(ScriptValueKeys::VALUE, element, valuesTypeName_);
        c->end();
    }
    c->end();
}

void SerializableArrayValue::read(Serialization::IDeserializationContext* c) {
    int32_t count = c->readInt32(ScriptValueKeys::COUNT);
    if (count < 0)
        throw std::length_error("script array: negative count");
    // The type name falls back to an empty string, while the count has no fallback.
    valuesTypeName_ = c->readString(ScriptValueKeys::VALUES_TYPE_NAME, "");
    if (!c->hasValue(ScriptValueKeys::VALUE)) {
        if (count > 0)
            fail("script array: the count exceeds the stored elements");
        value_.clear();
        return;
    }
    c->begin(ScriptValueKeys::VALUE);
    if (c->getCount() < count) {
        c->end();
        fail("script array: the count exceeds the stored elements");
    }
    // The list gets its final size before any callback is registered, since a callback fills a
    // slot by index and does not append. Until then the slots are null.
    value_.assign(static_cast<std::size_t>(count), nullptr);
    // Slots are filled when the scene's references are resolved, if the value still lives.
    std::weak_ptr<SerializableWithUID> self = weak_from_this();
    for (int32_t i = 0; i < count; ++i) {
        c->begin(i);
        c->readGenericReference(ScriptValueKeys::VALUE, [self, i](std::shared_ptr<SerializableWithUID> object) {
            // The lock gives null once the array is gone, and the size test covers a list that has
            // become shorter in the meantime. Capturing a weak pointer keeps a pending callback
            // from extending the array's life.
            auto owner = std::static_pointer_cast<SerializableArrayValue>(self.lock());
            if (owner && static_cast<std::size_t>(i) < owner->value_.size())
                owner->value_[static_cast<std::size_t>(i)] = std::move(object);
        });
        c->end();
    }
    c->end();
}

std::shared_ptr<ScriptValue> ScriptValue::copy(SceneObject*,
                                               Serialization::ReferenceSerializationContext* context) const {
    // Derived kinds supply copyAs; the uid for the copy is settled here from the context.
    return copyAs(copyUid(context));
}

std::shared_ptr<ScriptValue> SerializableArrayValue::copy(SceneObject*,
                                                          Serialization::ReferenceSerializationContext* context) const {
    auto copy = std::make_shared<SerializableArrayValue>(copyUid(context));
    // All slots are created up front, so the one handed to copyReference is not moved by later
    // growth of the vector. Without a context the copy points to the same objects as the source.
    copy->value_.resize(value_.size());
    for (std::size_t i = 0; i < value_.size(); ++i) {
        if (context)
            context->copyReference(value_[i], copy->value_[i]);
        else
            copy->value_[i] = value_[i];
    }
    return copy;
}

std::shared_ptr<ScriptValue> SerializableArrayValue::copyAs(const BV::uid& id) const {
    auto copy = std::make_shared<SerializableArrayValue>(id);
    // Copies the pointers, not the objects, so both arrays share their elements.
    copy->value_ = value_;
    return copy;
}

void pushSerializableWithUID(duk_context* ctx, const std::shared_ptr<Serialization::SerializableWithUID>& object,
                             PtrType kind) {
    dukglue::detail::make_script_object(ctx, object, kind);
}

void SerializableArrayValue::addToTable(const std::string& name, JsRef* table, JavaScriptEngine* engine) {
    duk_context* ctx = beginTable(table, engine);
    // The stack now holds the table and the array. Each element is pushed above the array and
    // popped by the indexed put, so endTable finds the array on top as the value to store.
    duk_push_array(ctx);
    for (std::size_t i = 0; i < value_.size(); ++i) {
        const auto& object = value_[i];
        // An object the scene may release first is held weakly, the others strongly.
        pushSerializableWithUID(ctx, object, object && object->shouldUseWeakPtr() ? PtrType::Weak : PtrType::Strong);
        duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(i));
    }
    endTable(ctx, name);
}

// addToTable is a template member defined in this source file, so other translation units can link
// to it only through these instantiations. A new kind built on ScriptValueBase needs its own line
// here.
template class ScriptValueBase<float, FloatValue>;
// The value type is float, matching how IntValue holds its number, so the float pusher is the one
// used for scripts.
template class ScriptValueBase<float, IntValue>;
template class ScriptValueBase<bool, BoolValue>;
template class ScriptValueBase<std::string, StringValue>;
template class ScriptValueBase<glm::vec2, Vec2Value>;
template class ScriptValueBase<glm::vec3, Vec3Value>;
template class ScriptValueBase<glm::vec4, Vec4Value>;
template class ScriptValueBase<glm::quat, QuatValue>;
template class ScriptValueBase<glm::mat2, Mat2Value>;
template class ScriptValueBase<glm::mat3, Mat3Value>;
template class ScriptValueBase<glm::mat4, Mat4Value>;
template class ScriptValueBase<std::vector<float>, FloatArrayValue>;
template class ScriptValueBase<std::vector<int32_t>, IntArrayValue>;
template class ScriptValueBase<std::vector<bool>, BoolArrayValue>;
template class ScriptValueBase<std::vector<std::string>, StringArrayValue>;
template class ScriptValueBase<std::vector<glm::vec2>, Vec2ArrayValue>;
template class ScriptValueBase<std::vector<glm::vec3>, Vec3ArrayValue>;
template class ScriptValueBase<std::vector<glm::vec4>, Vec4ArrayValue>;
template class ScriptValueBase<std::vector<glm::mat2>, Mat2ArrayValue>;
template class ScriptValueBase<std::vector<glm::mat3>, Mat3ArrayValue>;
template class ScriptValueBase<std::vector<glm::mat4>, Mat4ArrayValue>;

}  // namespace BV::Diorel

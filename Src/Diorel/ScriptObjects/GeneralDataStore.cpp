/*
 * Keeps typed values under string keys, moves them through serialization contexts and offers them
 * to scripts. An entry is a type tag plus a scalar, a text or an owned structured object; wrap
 * builds it, and getValue hands out references into it, caching what it converts from text. Puts
 * go through putWrapper, which removes the old entry first, so that the running byte size can be
 * kept by adding and subtracting single entries. That size is tracked only after checkSizeLimit
 * has measured the whole store once. Script puts and removals test the immutable flag, then use
 * the same put and remove as native callers.
 */
#include "Src/Diorel/ScriptObjects/GeneralDataStore.h"

#include <charconv>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat2x2.hpp>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "Src/Common/Exceptions.h"
#include "Src/Common/NumberText.h"
#include "Src/Diorel/Core/Events/JSStateCallback.h"
#include "Src/Diorel/Core/Events/ScriptReplies.h"
#include "Src/Diorel/Core/Events/SceneEvent.h"
#include "Src/Diorel/Core/Events/TypedJSStateCallback.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Duk/JsRef.h"
#include "Src/Diorel/Scripting/ScriptCallbackReader.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel {

namespace {
namespace Keys {
constexpr const Serialization::Key& VALUE = GeneralDataStore::ValueField;
constexpr const Serialization::Key& TYPE = GeneralDataStore::TypeField;
}  // namespace Keys

using ValueType = GeneralDataStore::ValueType;

[[noreturn]] void invalidType() { throw Exception("Getting data of invalid type"); }
// Being noreturn, it can end a function such as readArray, whose default case has no value to
// return.
[[noreturn]] void unknownType() { throw Exception("Trying to deserialize value of unknown type"); }

// ----- what each value type is in the store

template <typename T>
struct Kind;
// Every scalar kind is listed, also those the store's operations never name.
#define QUOR_STORE_KIND(Type, Number)                               \
    template <>                                                     \
    struct Kind<Type> {                                             \
        [[maybe_unused]] static constexpr ValueType VALUE = Number; \
    };
// wrap stamps an entry with this tag and getValue compares against it, so the tag must also name
// the variant alternative that holds the value; otherwise std::get throws.
QUOR_STORE_KIND(bool, ValueType::Bool)
QUOR_STORE_KIND(int32_t, ValueType::Int)
QUOR_STORE_KIND(uint32_t, ValueType::UInt)
QUOR_STORE_KIND(float, ValueType::Float)
QUOR_STORE_KIND(double, ValueType::Double)
QUOR_STORE_KIND(int64_t, ValueType::Int64)
QUOR_STORE_KIND(uint64_t, ValueType::UInt64)
QUOR_STORE_KIND(std::string, ValueType::String)
QUOR_STORE_KIND(glm::vec2, ValueType::Vec2)
QUOR_STORE_KIND(glm::vec3, ValueType::Vec3)
QUOR_STORE_KIND(glm::vec4, ValueType::Vec4)
QUOR_STORE_KIND(glm::mat2, ValueType::Mat2)
QUOR_STORE_KIND(glm::mat3, ValueType::Mat3)
QUOR_STORE_KIND(glm::mat4, ValueType::Mat4)
QUOR_STORE_KIND(glm::quat, ValueType::Quat)
#undef QUOR_STORE_KIND

template <typename T>
struct IsVector : std::false_type {};
template <typename E>
struct IsVector<std::vector<E>> : std::true_type {
    using Element = E;
};
// Every array has the array kind, whatever its elements.
template <typename E>
struct Kind<std::vector<E>> {
    // The tag alone cannot tell an int array from a float array. The element type is kept in
    // TypedInternalValueWrapper, and getValue tells arrays apart by dynamic_cast.
    static constexpr ValueType VALUE = ValueType::Array;
};

// Holds for bool as well as for the integer and floating-point types. Strings, vectors and glm
// types take other branches.
template <typename T>
constexpr bool IS_SCALAR = std::is_arithmetic_v<T>;

// What getValue gives for an absent key. One static per type lives until the program ends, so the
// reference handed out stays valid after the store is gone.
template <typename T>
const T& getDefaultValue() {
    static const T VALUE = [] {
        // A matrix built from 1.0f has ones on its diagonal and is the identity. The quaternion
        // constructor takes w first, so 1, 0, 0, 0 is no rotation. Vectors, numbers, text and
        // arrays default to zero or empty.
        if constexpr (std::is_same_v<T, glm::mat2> || std::is_same_v<T, glm::mat3> || std::is_same_v<T, glm::mat4>)
            return T(1.0f);
        else if constexpr (std::is_same_v<T, glm::quat>)
            return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
        else if constexpr (std::is_same_v<T, glm::vec2> || std::is_same_v<T, glm::vec3> || std::is_same_v<T, glm::vec4>)
            return T(0.0f);
        else
            return T{};
    }();
    return VALUE;
}

// Overloads on the value's type choose the context call, so the template's write needs one line
// for all single structured values. A new structured type needs an overload here and a case in
// ValueWrapper::read.
void writeStructured(Serialization::ISerializationContext* c, const glm::vec2& v) { c->writeVec2f(Keys::VALUE, v); }
void writeStructured(Serialization::ISerializationContext* c, const glm::vec3& v) { c->writeVec3f(Keys::VALUE, v); }
void writeStructured(Serialization::ISerializationContext* c, const glm::vec4& v) { c->writeVec4f(Keys::VALUE, v); }
void writeStructured(Serialization::ISerializationContext* c, const glm::mat2& v) { c->writeMatrix2(Keys::VALUE, v); }
void writeStructured(Serialization::ISerializationContext* c, const glm::mat3& v) { c->writeMatrix3(Keys::VALUE, v); }
void writeStructured(Serialization::ISerializationContext* c, const glm::mat4& v) { c->writeMatrix4(Keys::VALUE, v); }
void writeStructured(Serialization::ISerializationContext* c, const glm::quat& v) {
    c->writeQuaternion(Keys::VALUE, v);
}

// One structured value or one array, owned by value.
template <typename T>
class TypedInternalValueWrapper final : public GeneralDataStore::InternalValueWrapper {
public:
    // elementType matters for vectors only; a single structured value leaves it at Any, and write
    // does not store it.
    explicit TypedInternalValueWrapper(T value, ValueType elementType = ValueType::Any)
        : value(std::move(value)), elementType(elementType) {}
    void write(Serialization::ISerializationContext* context) const override {
        if constexpr (IsVector<T>::value) {
            using E = typename IsVector<T>::Element;
            // The shared tag says only "array", so the element type is stored as well; readArray
            // needs it to choose how to decode the value.
            context->writeInt32(GeneralDataStore::SecondaryTypeField, static_cast<int32_t>(elementType));
            if constexpr (std::is_same_v<E, std::string>) {
                context->writeStringVec(Keys::VALUE, value);
            } else if constexpr (std::is_same_v<E, bool>) {
                // std::vector<bool> packs its bits and has no data(), so each element is widened
                // to a byte: true, false, true becomes 1, 0, 1.
                std::vector<uint8_t> bytes(value.begin(), value.end());
                context->writeBytes(Keys::VALUE, bytes.data(), static_cast<uint32_t>(bytes.size()));
            } else {
                // The elements' memory is written as it lies, so the layout of E is part of the
                // saved form. Five int32_t values give 20 bytes, and no element count is stored:
                // readBlock derives it from the length.
                context->writeBytes(Keys::VALUE, value.data(), static_cast<uint32_t>(value.size() * sizeof(E)));
            }
        } else {
            writeStructured(context, value);
        }
    }
    // Copying a ValueWrapper calls this, so that two entries never own or change the same
    // structured object.
    std::unique_ptr<InternalValueWrapper> clone() const override {
        return std::make_unique<TypedInternalValueWrapper>(value, elementType);
    }
    // Public because getValue returns a reference straight to it.
    T value;
    ValueType elementType;
};

// Reads back what the raw branch of TypedInternalValueWrapper::write stored. E must be a type that
// can be filled by copying bytes.
template <typename E>
std::unique_ptr<GeneralDataStore::InternalValueWrapper> readBlock(Serialization::IDeserializationContext* context,
                                                                  ValueType elementType) {
    // The lambda below captures nothing, so the vector and the byte length travel through its
    // target pointer. If it is not called, length stays 0 and the result is an empty array.
    struct Block {
        std::vector<E> elements;
        uint32_t length = 0;
    } block;
    // Room for every byte of the block; one that is not a whole number of elements then
    // keeps the whole ones only.
    context->readUInt8Data(Keys::VALUE, &block, [](uint32_t length, void* target) {
        auto& into = *static_cast<Block*>(target);
        into.length = length;
        // Rounds up: 10 bytes of int32_t give (10 + 3) / 4 = 3 elements, or 12 bytes of room.
        // Rounding down would leave 8, and the last two bytes would land past the end.
        into.elements.resize((length + sizeof(E) - 1) / sizeof(E));
        return reinterpret_cast<uint8_t*>(into.elements.data());
    });
    // Rounds down, dropping the element that was filled only in part: 10 / 4 keeps 2 of the 3.
    block.elements.resize(block.length / sizeof(E));
    return std::make_unique<TypedInternalValueWrapper<std::vector<E>>>(std::move(block.elements), elementType);
}

// The counterpart of the vector branch in TypedInternalValueWrapper::write. The stored element
// type is cut to 16 bits before it is matched, and a type without a case, such as Double, throws.
std::unique_ptr<GeneralDataStore::InternalValueWrapper> readArray(Serialization::IDeserializationContext* context) {
    const auto elementType =
        static_cast<ValueType>(static_cast<uint16_t>(context->readInt32(GeneralDataStore::SecondaryTypeField)));
    switch (elementType) {
        // An array without a definite element type is taken as strings and tagged String, so the
        // next write stores it under that tag.
        case ValueType::Any:
        case ValueType::String:
            return std::make_unique<TypedInternalValueWrapper<std::vector<std::string>>>(
                context->readStringVec(Keys::VALUE), ValueType::String);
        case ValueType::Bool: {
            std::vector<bool> elements;
            // A null result leaves the array empty. Any byte other than 0 counts as true.
            if (auto bytes = context->readBytes(Keys::VALUE))
                for (uint32_t i = 0; i < bytes->length; ++i)
                    elements.push_back(bytes->data[i] != 0);
            return std::make_unique<TypedInternalValueWrapper<std::vector<bool>>>(std::move(elements), elementType);
        }
        case ValueType::Int: return readBlock<int32_t>(context, elementType);
        case ValueType::Float: return readBlock<float>(context, elementType);
        case ValueType::UInt: return readBlock<uint32_t>(context, elementType);
        case ValueType::Int64: return readBlock<int64_t>(context, elementType);
        case ValueType::UInt64: return readBlock<uint64_t>(context, elementType);
        case ValueType::Vec2: return readBlock<glm::vec2>(context, elementType);
        case ValueType::Vec3: return readBlock<glm::vec3>(context, elementType);
        case ValueType::Vec4: return readBlock<glm::vec4>(context, elementType);
        case ValueType::Mat2: return readBlock<glm::mat2>(context, elementType);
        case ValueType::Mat3: return readBlock<glm::mat3>(context, elementType);
        case ValueType::Mat4: return readBlock<glm::mat4>(context, elementType);
        case ValueType::Quat: return readBlock<glm::quat>(context, elementType);
        default: unknownType();
    }
}

// Boxes one vector, matrix or quaternion. Arrays are not made here, because they must also carry
// their element type.
template <typename T>
std::unique_ptr<GeneralDataStore::InternalValueWrapper> holder(T value) {
    return std::make_unique<TypedInternalValueWrapper<T>>(std::move(value));
}

// Picks the entry's form at compile time: text for strings, the variant for numbers and bool, an
// owned object for the rest. The value is copied, so the caller's may change or go afterwards.
template <typename T>
GeneralDataStore::ValueWrapper wrap(const T& value) {
    using Wrapper = GeneralDataStore::ValueWrapper;
    if constexpr (std::is_same_v<T, std::string>)
        return Wrapper(ValueType::String, value);
    else if constexpr (IS_SCALAR<T>)
        return Wrapper(Kind<T>::VALUE, Wrapper::Scalar(value));
    else if constexpr (IsVector<T>::value)
        return Wrapper(ValueType::Array, std::make_unique<TypedInternalValueWrapper<T>>(
                                             value, Kind<typename IsVector<T>::Element>::VALUE));
    else
        return Wrapper(Kind<T>::VALUE, holder(value));
}

}  // namespace

// ----- values

GeneralDataStore::ValueWrapper::ValueWrapper(const ValueWrapper& other)
    : type_(other.type_),
      scalar_(other.scalar_),
      text_(other.text_),
      structured_(other.structured_ ? other.structured_->clone() : nullptr) {}

// The copy is built in a temporary first, so a clone that throws leaves this value as it was. The
// inner assignment must resolve to a move assignment; if that were removed, this operator would
// call itself without end.
GeneralDataStore::ValueWrapper& GeneralDataStore::ValueWrapper::operator=(const ValueWrapper& other) {
    if (this != &other)
        *this = ValueWrapper(other);
    return *this;
}

// Builds the text on the first call and keeps it in the entry, which is why a const method can
// return a reference. The scalar and the tag stay, so an Int of 7 that was read as "7" is still an
// Int.
const std::string& GeneralDataStore::ValueWrapper::getAsString() const {
    if (!text_.isValid()) {
        switch (type_) {
            case ValueType::Bool: text_ = Any(std::get<bool>(scalar_) ? "1" : "0"); break;
            case ValueType::Int: text_ = Any(std::to_string(std::get<int32_t>(scalar_))); break;
            case ValueType::UInt: text_ = Any(std::to_string(std::get<uint32_t>(scalar_))); break;
            case ValueType::Int64: text_ = Any(std::to_string(std::get<int64_t>(scalar_))); break;
            case ValueType::UInt64: text_ = Any(std::to_string(std::get<uint64_t>(scalar_))); break;
            case ValueType::Float: text_ = Any(NumberText::fixed(std::get<float>(scalar_))); break;
            case ValueType::Double: text_ = Any(NumberText::fixed(std::get<double>(scalar_))); break;
            // Reached by vectors, matrices, quaternions and arrays, and by an Any value that has
            // no text.
            default: throw Exception("Trying to get value as string that cannot be converted to string.");
        }
    }
    return text_.toString();
}

// Without a text this gives the number of the type tag, not the value. An Int entry therefore
// prints its tag until getAsString has cached the text, and its value from then on.
std::string GeneralDataStore::ValueWrapper::toString() const {
    return text_.isValid() ? text_.toString() : std::to_string(static_cast<int>(type_));
}

// Goes by the tag and ignores cached conversions: a String entry that has been read as an int is
// still saved as text. The tag is written along with the value because read chooses its decoder by
// it.
void GeneralDataStore::ValueWrapper::write(Serialization::ISerializationContext* context) {
    context->writeInt32(Keys::TYPE, static_cast<int32_t>(type_));
    switch (type_) {
        case ValueType::Any:
        case ValueType::String: context->writeString(Keys::VALUE, text_.toString()); break;
        case ValueType::Bool: context->writeBool(Keys::VALUE, std::get<bool>(scalar_)); break;
        case ValueType::Int: context->writeInt32(Keys::VALUE, std::get<int32_t>(scalar_)); break;
        case ValueType::Float: context->writeFloat(Keys::VALUE, std::get<float>(scalar_)); break;
        case ValueType::Double: context->writeDouble(Keys::VALUE, std::get<double>(scalar_)); break;
        case ValueType::UInt: context->writeUInt32(Keys::VALUE, std::get<uint32_t>(scalar_)); break;
        case ValueType::Int64: context->writeInt64(Keys::VALUE, std::get<int64_t>(scalar_)); break;
        case ValueType::UInt64: context->writeUInt64(Keys::VALUE, std::get<uint64_t>(scalar_)); break;
        default:
            // The remaining tags keep their value in structured_, and there is nothing to write
            // when it is null.
            if (!structured_)
                throw Exception("Unable to serialize value");
            structured_->write(context);
    }
}

// Decodes into a local value and moves it in at the end, so a read that throws leaves this one
// unchanged.
void GeneralDataStore::ValueWrapper::read(Serialization::IDeserializationContext* context) {
    // The value read replaces the previous one entirely.
    ValueWrapper value;
    // Only the low 16 bits of the stored number count: 65537 is read as 1.
    value.type_ = static_cast<ValueType>(static_cast<uint16_t>(context->readInt32(Keys::TYPE)));
    switch (value.type_) {
        case ValueType::Any:
        // The tag stays as read. A value tagged Any can be fetched as a string, but the parsing in
        // getValue is for the String tag, so asking for a number throws.
        case ValueType::String: value.text_ = Any(context->readString(Keys::VALUE)); break;
        case ValueType::Bool: value.scalar_ = context->readBool(Keys::VALUE); break;
        case ValueType::Int: value.scalar_ = context->readInt32(Keys::VALUE); break;
        case ValueType::Float: value.scalar_ = context->readFloat(Keys::VALUE); break;
        case ValueType::Double: value.scalar_ = context->readDouble(Keys::VALUE); break;
        case ValueType::UInt: value.scalar_ = context->readUInt32(Keys::VALUE); break;
        case ValueType::Int64: value.scalar_ = context->readInt64(Keys::VALUE); break;
        case ValueType::UInt64: value.scalar_ = context->readUInt64(Keys::VALUE); break;
        case ValueType::Vec2: value.structured_ = holder(context->readVec2f(Keys::VALUE)); break;
        case ValueType::Vec3: value.structured_ = holder(context->readVec3f(Keys::VALUE)); break;
        case ValueType::Vec4: value.structured_ = holder(context->readVec4f(Keys::VALUE)); break;
        case ValueType::Mat2: value.structured_ = holder(context->readMatrix2(Keys::VALUE)); break;
        case ValueType::Mat3: value.structured_ = holder(context->readMatrix3(Keys::VALUE)); break;
        case ValueType::Mat4: value.structured_ = holder(context->readMatrix4(Keys::VALUE)); break;
        case ValueType::Quat: value.structured_ = holder(context->readQuaternion(Keys::VALUE)); break;
        case ValueType::Array: value.structured_ = readArray(context); break;
        default: unknownType();
    }
    *this = std::move(value);
}

// ----- the store

GeneralDataStore::GeneralDataStore(bool immutable) : immutable_(immutable) {}

// Structured values are cloned, so the two stores share none. The size limit, the listener and the
// size tracking are not carried over from the other store.
GeneralDataStore::GeneralDataStore(const GeneralDataStore& other)
    : AbstractData(other), ISerializable(other), values_(other.values_), immutable_(other.immutable_) {}

GeneralDataStore::~GeneralDataStore() = default;

// The pointer stays good while other keys come and go, since an unordered_map does not move its
// elements when it rehashes. It ends when this entry is erased.
const GeneralDataStore::ValueWrapper* GeneralDataStore::find(const std::string& key) const {
    auto found = values_.find(key);
    return found == values_.end() ? nullptr : &found->second;
}

bool GeneralDataStore::hasValueForKey(const std::string& key) const { return find(key) != nullptr; }

std::size_t GeneralDataStore::size() const { return values_.size(); }

// The live map, not a copy. It is const because an entry changed from outside would leave the
// tracked size wrong.
const std::unordered_map<std::string, GeneralDataStore::ValueWrapper>& GeneralDataStore::getValues() { return values_; }

// An absent key gives the type's default, while a present value of another type throws unless it
// can be converted. The reference points into the entry, so a put or remove under the same key
// ends it; copy the value first if it must outlive that.
template <typename T>
const T& GeneralDataStore::getValue(const std::string& key) const {
    const ValueWrapper* value = find(key);
    if (!value)
        return getDefaultValue<T>();
    if constexpr (std::is_same_v<T, std::string>) {
        return value->getAsString();
    } else if constexpr (IS_SCALAR<T>) {
        // The tag must match exactly, and numbers are not converted into each other. After putInt
        // of 7, getInt gives 7, getString gives "7" and getDouble throws, while the text "7" can
        // be read by all three.
        if (value->type_ == Kind<T>::VALUE)
            return std::get<T>(value->scalar_);
        if (value->type_ != ValueType::String)
            invalidType();
        if constexpr (std::is_same_v<T, uint64_t>) {
            throw NotImplementedException();
        } else {
            // Parsed once; the number is kept beside the text. Text that is no number fails
            // with the standard library's own parse error; a decimal point whatever the locale.
            const Any& text = value->text_;
            // stoi stops at the first character that is no digit, so "12px" gives 12 and "3.7"
            // gives 3. A number beyond the int range throws out_of_range. The tag stays String,
            // and so the original text is what gets saved.
            if constexpr (std::is_same_v<T, int32_t>)
                value->scalar_ = std::stoi(text.toString(), nullptr, 10);
            else if constexpr (std::is_same_v<T, float>)
                value->scalar_ = NumberText::parseFloat(text.toString());
            else if constexpr (std::is_same_v<T, double>)
                value->scalar_ = NumberText::parseDouble(text.toString());
            else
                value->scalar_ = text.toBool();
            return std::get<T>(value->scalar_);
        }
    } else {
        if (value->type_ == Kind<T>::VALUE) {
            // The cast is what checks an array's element type: an int array asked for as a float
            // array gives null here and ends in invalidType. A null structured_ does the same.
            if (auto* typed = dynamic_cast<TypedInternalValueWrapper<T>*>(value->structured_.get()))
                return typed->value;
            invalidType();
        }
        if (value->type_ != ValueType::String)
            invalidType();
        if constexpr (std::is_same_v<T, std::vector<std::string>>) {
            value->text_.checkValid();
            auto view = std::make_unique<TypedInternalValueWrapper<T>>(value->text_.toStringList(), ValueType::String);
            // Taken before the move below, which passes on ownership of the view without
            // relocating the list. Each call builds a new view and destroys the previous one, so a
            // reference from an earlier call ends here.
            const T& list = view->value;
            value->structured_ = std::move(view);
            return list;
        } else {
            throw NotImplementedException();
        }
    }
}

// A script function whose engine has gone cannot be told: the call throws bad_weak_ptr,
// the caller's error, once the store is consistent again.
void GeneralDataStore::notifyFull() const {
    // A size over the limit with no listener set is no error.
    if (sizeExceededCallback_)
        (*sizeExceededCallback_)();
}

// Does not look at the immutable flag, so native code can fill a store that scripts may not
// change.
template <typename T>
void GeneralDataStore::put(const std::string& key, const T& value) {
    putWrapper(key, wrap(value));
}

// The value is stored whatever the size: the limit only tells the listener.
void GeneralDataStore::putWrapper(const std::string& key, ValueWrapper value) {
    // Takes the old entry's bytes off the total before the new ones are added. Assigning over it
    // would count the key twice.
    remove(key);
    // Measured while value still holds its content; the next line moves it into the map.
    const uint32_t entrySize = sizeKnown_ ? computeEntrySize(value, key) : 0;
    values_.insert_or_assign(key, std::move(value));
    if (sizeKnown_) {
        sizeInBytes_ += entrySize;
        // A limit of 0 means none, and reaching the limit exactly is not exceeding it. With a
        // limit of 100, a store at 92 that takes an entry of 20 stands at 112: the entry stays and
        // the listener is called.
        if (maxSerializedSizeInBytes_ != 0 && sizeInBytes_ > maxSerializedSizeInBytes_)
            notifyFull();
    }
}

void GeneralDataStore::remove(const std::string& key) {
    auto found = values_.find(key);
    // Removing an absent key changes nothing and does not call the listener.
    if (found == values_.end())
        return;
    // Must come before the erase, since the size is computed from the entry itself.
    if (sizeKnown_)
        sizeInBytes_ -= computeEntrySize(found->second, key);
    // Gone before the listener hears: one that cannot be told leaves the size and the
    // entries agreeing.
    values_.erase(found);
    // A removal that does not free enough notifies again: with a limit of 100, going from 150 to
    // 130 still calls the listener.
    if (sizeKnown_ && maxSerializedSizeInBytes_ != 0 && sizeInBytes_ > maxSerializedSizeInBytes_)
        notifyFull();
}

void GeneralDataStore::clear() {
    values_.clear();
    // Harmless while the size is not yet tracked, because checkSizeLimit overwrites it when it
    // first measures.
    sizeInBytes_ = emptyStoreSize();
}

template <typename T>
void GeneralDataStore::putValueFromScript(const std::string& key, const T& value) {
    if (immutable_)
        throw Exception("Cannot put value into immutable store.");
    put(key, value);
}

// An entry put this way does not expire: it stays until it is replaced, removed or cleared.
template <typename T>
void GeneralDataStore::dummyPutWithTtl(const std::string& key, const T& value, int32_t /*timeToLive*/) {
    putValueFromScript(key, value);
}

void GeneralDataStore::removeFromScript(const std::string& key) {
    // Tested before the key is looked up, so an immutable store throws even for a key it does not
    // hold.
    if (immutable_)
        throw Exception("Cannot remove value from immutable store.");
    remove(key);
}

template <typename T>
T GeneralDataStore::removeAndReturnFromScript(const std::string& key) {
    if (immutable_)
        throw Exception("Cannot remove value from immutable store.");
    // Copied, because getValue's reference would dangle after the remove. If the stored type does
    // not fit, getValue throws first and the entry stays. An absent key returns the type's
    // default.
    T value = getValue<T>(key);
    remove(key);
    return value;
}

// ----- size

// A store's size is its serialized streams plus 72 for the header; an entry's is its key
// and value plus 12.
constexpr uint32_t STORE_OVERHEAD = 72;
constexpr uint32_t ENTRY_OVERHEAD = 12;

// Serializes every entry, so its cost grows with the store. It serves for the first measurement
// and after a read; puts and removals adjust the total entry by entry.
uint32_t GeneralDataStore::measure() {
    Serialization::BinarySerializer writer;
    write(&writer);
    return static_cast<uint32_t>(writer.writtenSize()) + STORE_OVERHEAD;
}

uint32_t GeneralDataStore::emptyStoreSize() { return STORE_OVERHEAD; }

// Used for both adding and subtracting, so it must give the same result for an entry at both
// times. Cached conversions do not disturb that, as ValueWrapper::write goes by the tag alone.
uint32_t GeneralDataStore::computeEntrySize(const ValueWrapper& value, const std::string& key) {
    Serialization::BinarySerializer writer;
    writer.writeString(GeneralDataStore::KeyField, key);
    // The cast is needed because ValueWrapper::write is not declared const, though it assigns none
    // of the value's fields.
    const_cast<ValueWrapper&>(value).write(&writer);
    return static_cast<uint32_t>(writer.writtenSize()) + ENTRY_OVERHEAD;
}

void GeneralDataStore::checkSizeLimit() {
    // Measured only once somebody needs it: a script asking, or a maximum with a listener.
    if (sizeKnown_ || (!sizeRequested_ && (maxSerializedSizeInBytes_ == 0 || !sizeExceededCallback_)))
        return;
    sizeInBytes_ = measure();
    // Set after measure, so that a throw there leaves the size unknown, and before notifyFull, so
    // that a listener that throws does not undo the measurement. Nothing resets it afterwards.
    sizeKnown_ = true;
    if (maxSerializedSizeInBytes_ != 0 && sizeInBytes_ > maxSerializedSizeInBytes_)
        notifyFull();
}

// The limit and the listener can be set in either order: whichever comes second triggers the
// measurement. Once the size is known, a new limit is compared only at the next put or removal.
void GeneralDataStore::setMaxSerializedSizeInBytes(uint32_t bytes) {
    maxSerializedSizeInBytes_ = bytes;
    checkSizeLimit();
}

uint32_t GeneralDataStore::getSizeInBytes() {
    // Without this flag checkSizeLimit would skip the measurement in a store with no limit or no
    // listener. From here on the store keeps its size up to date.
    sizeRequested_ = true;
    checkSizeLimit();
    return sizeInBytes_;
}

void GeneralDataStore::setSizeExceededCallback(std::shared_ptr<SizeExceededCallback> callback) {
    // Stored before the check, so a store already over its limit notifies the new listener at once
    // if this is its first measurement. A null callback turns notifications off.
    sizeExceededCallback_ = std::move(callback);
    checkSizeLimit();
}

// ----- text and serialized forms

std::string GeneralDataStore::toString() const {
    // The entries come in the map's own order, which is unspecified, and each ends with a
    // separator: a single entry a with text x gives "a: x, ".
    std::string text;
    for (const auto& [key, value] : values_)
        text += key + ": " + value.toString() + ", ";
    return text;
}

// Each entry becomes an unnamed block holding its key and its value, which read then visits by
// index. The order of the blocks carries no meaning.
void GeneralDataStore::write(Serialization::ISerializationContext* context) {
    for (auto& [key, value] : values_) {
        context->begin();
        context->writeString(GeneralDataStore::KeyField, key);
        value.write(context);
        context->end();
    }
}

// Merges into what is there: keys that are not in the data keep their values, and of two blocks
// with the same key the later wins. Neither the immutable flag nor the size limit is consulted.
void GeneralDataStore::read(Serialization::IDeserializationContext* context) {
    const int32_t count = context->getCount();
    for (int32_t i = 0; i < count; ++i) {
        context->begin(i);
        try {
            // A block without a key is skipped, not treated as an error.
            if (context->hasValue(GeneralDataStore::KeyField)) {
                std::string key = context->readString(GeneralDataStore::KeyField);
                // Kept only once read whole: a damaged entry leaves no key behind.
                ValueWrapper value;
                value.read(context);
                values_[std::move(key)] = std::move(value);
            }
        } catch (...) {
            // Closes the block opened above, so the caller gets the context back at its own level
            // even when a value fails. Entries read before the failure stay in the store.
            context->end();
            throw;
        }
        context->end();
    }
    // Read entries count like put ones, so that removing them later takes off what was added.
    if (sizeKnown_)
        sizeInBytes_ = measure();
}

// ----- the types the store takes

#define QUOR_STORE_TYPE(T)                                                     \
    template const T& GeneralDataStore::getValue<T>(const std::string&) const; \
    template void GeneralDataStore::put<T>(const std::string&, const T&);      \
    template void GeneralDataStore::putValueFromScript<T>(const std::string&, const T&);
// The template bodies live in this file, so other files can link only against the types listed
// here. uint32_t and int64_t are not among them: such entries can come in through read and be
// fetched as strings.
QUOR_STORE_TYPE(bool)
QUOR_STORE_TYPE(int32_t)
QUOR_STORE_TYPE(float)
QUOR_STORE_TYPE(double)
QUOR_STORE_TYPE(uint64_t)
QUOR_STORE_TYPE(std::string)
QUOR_STORE_TYPE(glm::vec2)
QUOR_STORE_TYPE(glm::vec3)
QUOR_STORE_TYPE(glm::vec4)
QUOR_STORE_TYPE(glm::mat2)
QUOR_STORE_TYPE(glm::mat3)
QUOR_STORE_TYPE(glm::mat4)
QUOR_STORE_TYPE(glm::quat)
QUOR_STORE_TYPE(std::vector<int32_t>)
QUOR_STORE_TYPE(std::vector<float>)
QUOR_STORE_TYPE(std::vector<bool>)
QUOR_STORE_TYPE(std::vector<std::string>)
QUOR_STORE_TYPE(std::vector<glm::vec2>)
QUOR_STORE_TYPE(std::vector<glm::vec3>)
QUOR_STORE_TYPE(std::vector<glm::vec4>)
QUOR_STORE_TYPE(std::vector<glm::mat2>)
QUOR_STORE_TYPE(std::vector<glm::mat3>)
QUOR_STORE_TYPE(std::vector<glm::mat4>)
QUOR_STORE_TYPE(std::vector<glm::quat>)
#undef QUOR_STORE_TYPE
template void GeneralDataStore::dummyPutWithTtl<std::string>(const std::string&, const std::string&, int32_t);
template void GeneralDataStore::dummyPutWithTtl<int32_t>(const std::string&, const int32_t&, int32_t);
template void GeneralDataStore::dummyPutWithTtl<float>(const std::string&, const float&, int32_t);
template void GeneralDataStore::dummyPutWithTtl<bool>(const std::string&, const bool&, int32_t);
// The types match the uses of QUOR_BIND_TTL below; binding another type there for use elsewhere
// needs its instantiation here.
template std::string GeneralDataStore::removeAndReturnFromScript<std::string>(const std::string&);
template int32_t GeneralDataStore::removeAndReturnFromScript<int32_t>(const std::string&);
template float GeneralDataStore::removeAndReturnFromScript<float>(const std::string&);
template bool GeneralDataStore::removeAndReturnFromScript<bool>(const std::string&);

// ----- script class

void GeneralDataStore::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using Store = GeneralDataStore;
    // Every method and property up to endClass belongs to this class.
    binder.beginClass<Store, ScriptObject>("GeneralDataStore", PUBLIC);
    binder.addExternalMethod(
        "hasValueForKey", [](Store& s, std::string k) { return s.hasValueForKey(k); }, INTERNAL);
    binder.addExternalMethod(
        "getInt", [](Store& s, std::string k) { return s.getValue<int32_t>(k); }, PUBLIC);
    binder.addExternalMethod(
        "getDouble", [](Store& s, std::string k) { return s.getValue<double>(k); }, PUBLIC);
    binder.addExternalMethod(
        "getBool", [](Store& s, std::string k) { return s.getValue<bool>(k); }, PUBLIC);
    // The lambda's deduced return type drops the reference, so the script gets a copy that later
    // puts do not touch.
    binder.addExternalMethod(
        "getString", [](Store& s, std::string k) { return s.getValue<std::string>(k); }, PUBLIC);
    // The script puts go through putValueFromScript, so in an immutable store they throw.
    binder.addExternalMethod(
        "putInt", [](Store& s, std::string k, int32_t v) { s.putValueFromScript(k, v); }, PUBLIC);
    binder.addExternalMethod(
        "putDouble", [](Store& s, std::string k, double v) { s.putValueFromScript(k, v); }, PUBLIC);
    binder.addExternalMethod(
        "putBool", [](Store& s, std::string k, bool v) { s.putValueFromScript(k, v); }, PUBLIC);
    binder.addExternalMethod(
        "putString", [](Store& s, std::string k, std::string v) { s.putValueFromScript(k, v); }, PUBLIC);
    // The time-to-live puts take seconds, hours or days; the time is ignored.
#define QUOR_BIND_TTL(Name, T)                                                                                \
    for (const char* suffix : {"WithTimeToLive", "WithTimeToLiveHours", "WithTimeToLiveDays"})                \
        binder.addExternalMethod(                                                                             \
            std::string("put" Name) + suffix,                                                                 \
            [](Store& s, std::string k, T v, int32_t timeToLive) { s.dummyPutWithTtl<T>(k, v, timeToLive); }, \
            INTERNAL);                                                                                        \
    binder.addExternalMethod(                                                                                 \
        "remove" Name, [](Store& s, std::string k) { return s.removeAndReturnFromScript<T>(k); }, INTERNAL);
    // Each use binds four methods; for "String" these are putStringWithTimeToLive,
    // putStringWithTimeToLiveHours, putStringWithTimeToLiveDays and removeString. The name must be
    // a string literal, since the macro joins it to "put" and "remove" by literal concatenation.
    QUOR_BIND_TTL("String", std::string)
    QUOR_BIND_TTL("Int", int32_t)
    binder.addExternalMethod(
        "getFloat", [](Store& s, std::string k) { return s.getValue<float>(k); }, PUBLIC);
    binder.addExternalMethod(
        "putFloat", [](Store& s, std::string k, float v) { s.putValueFromScript(k, v); }, PUBLIC);
    QUOR_BIND_TTL("Float", float)
    QUOR_BIND_TTL("Bool", bool)
#undef QUOR_BIND_TTL
    binder.addExternalMethod(
        "size", [](Store& s) { return static_cast<double>(s.size()); }, INTERNAL);
    binder.addExternalMethod(
        "clear", [](Store& s) { s.clear(); }, PUBLIC);
    binder.addExternalMethod(
        "getMaxSizeInBytes", [](Store& s) { return s.getMaxSerializedSizeInBytes(); }, PUBLIC);
    // The first call measures the whole store and switches tracking on, so it costs more than
    // later ones.
    binder.addExternalMethod(
        "getSizeInBytes", [](Store& s) { return s.getSizeInBytes(); }, PUBLIC);
    // A double holds whole numbers exactly up to 2^53, far beyond any real entry count.
    binder.addExternalMethod(
        "getValueCount", [](Store& s) { return static_cast<double>(s.size()); }, INTERNAL);
    // The same lookup as getString: an Int of 7 comes back as "7", and an absent key as an empty
    // string.
    binder.addExternalMethod(
        "get", [](Store& s, std::string k) { return s.getValue<std::string>(k); }, INTERNAL);
    binder.addExternalMethod(
        "has", [](Store& s, std::string k) { return s.hasValueForKey(k); }, PUBLIC);
    binder.addExternalMethod(
        "remove", [](Store& s, std::string k) { s.removeFromScript(k); }, PUBLIC);
#define QUOR_BIND_GET_PUT(Name, T)                                                     \
    binder.addExternalMethod(                                                          \
        "get" Name, [](Store& s, std::string k) { return s.getValue<T>(k); }, PUBLIC); \
    binder.addExternalMethod(                                                          \
        "put" Name, [](Store& s, std::string k, T v) { s.putValueFromScript<T>(k, v); }, PUBLIC);
// Binds the same pair as the macro above and differs only in registering the put before the get.
#define QUOR_BIND_PUT_GET(Name, T)                                                                \
    binder.addExternalMethod(                                                                     \
        "put" Name, [](Store& s, std::string k, T v) { s.putValueFromScript<T>(k, v); }, PUBLIC); \
    binder.addExternalMethod(                                                                     \
        "get" Name, [](Store& s, std::string k) { return s.getValue<T>(k); }, PUBLIC);
    QUOR_BIND_GET_PUT("Vec2", glm::vec2)
    QUOR_BIND_GET_PUT("Vec3", glm::vec3)
    QUOR_BIND_GET_PUT("Vec4", glm::vec4)
    QUOR_BIND_GET_PUT("Mat2", glm::mat2)
    QUOR_BIND_GET_PUT("Mat3", glm::mat3)
    QUOR_BIND_GET_PUT("Mat4", glm::mat4)
    QUOR_BIND_GET_PUT("Quat", glm::quat)
    QUOR_BIND_PUT_GET("IntArray", std::vector<int32_t>)
    QUOR_BIND_PUT_GET("FloatArray", std::vector<float>)
    QUOR_BIND_PUT_GET("BoolArray", std::vector<bool>)
    QUOR_BIND_PUT_GET("StringArray", std::vector<std::string>)
    QUOR_BIND_PUT_GET("Vec2Array", std::vector<glm::vec2>)
    QUOR_BIND_PUT_GET("Vec3Array", std::vector<glm::vec3>)
    QUOR_BIND_PUT_GET("Vec4Array", std::vector<glm::vec4>)
    QUOR_BIND_PUT_GET("Mat2Array", std::vector<glm::mat2>)
    QUOR_BIND_PUT_GET("Mat3Array", std::vector<glm::mat3>)
    QUOR_BIND_PUT_GET("Mat4Array", std::vector<glm::mat4>)
    QUOR_BIND_PUT_GET("QuatArray", std::vector<glm::quat>)
#undef QUOR_BIND_GET_PUT
#undef QUOR_BIND_PUT_GET
    binder.addProperty(
        "onStoreFull",
        // No function set reads as null.
        [](Store& s) -> std::optional<std::shared_ptr<JsRef>> {
            const auto& callback = s.getSizeExceededCallback();
            // Null in two cases: no listener is set, or the listener yields no script function.
            auto function = callback ? Events::scriptFunctionOf(callback->scriptFunction()) : nullptr;
            if (!function)
                return std::nullopt;
            return function;
        },
        [](Store& s, std::shared_ptr<Scripting::ScriptCallback> function) {
            // Goes through the same setter as native code, so assigning the property can start the
            // size measurement and call the function straight away.
            s.setSizeExceededCallback(SizeExceededCallback::fromScript(Events::holdScriptFunction(function)));
        },
        PUBLIC);
    binder.endClass();
}

}  // namespace BV::Diorel

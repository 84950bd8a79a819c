#pragma once
// The typed key-value store that lens scripts and engine systems share: booleans,
// numbers, strings, vectors, matrices, quaternions and arrays under text keys, with a
// size limit that tells the script when the store outgrows it, time-to-live puts whose
// values never expire, and the serialized form that persistent storage and game sessions
// keep.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <glm/fwd.hpp>

#include "Src/Common/Any.h"
#include "Src/Common/Serialization/SerializationKey.h"
#include "Src/Diorel/ScriptObjects/AbstractData.h"
#include "Src/Diorel/Core/Serialization/ISerializable.h"

namespace BV::Diorel::Events {
template <typename ArgNames, typename Result, typename... Args>
class JSStateCallback;
struct EmptyArgNames;
}  // namespace BV::Diorel::Events

namespace BV::Diorel {

class GeneralDataStore : public Components::AbstractData, protected Serialization::ISerializable {
public:
    // The keys of a serialized entry: its key, its value, the value kind and an array's
    // element kind.
    static constexpr BV::Serialization::SerializationKey KeyField{"k"};
    static constexpr BV::Serialization::SerializationKey ValueField{"v"};
    static constexpr BV::Serialization::SerializationKey TypeField{"t"};
    static constexpr BV::Serialization::SerializationKey SecondaryTypeField{"t2"};

    // The value kinds; the numbers are the serialized kind ("t") and element kind ("t2").
    enum class ValueType : uint16_t {
        Any = 0,
        Bool = 1,
        Int = 2,
        Float = 3,
        String = 4,
        Double = 5,
        UInt = 6,
        Vec2 = 7,
        Vec3 = 8,
        Vec4 = 9,
        Mat3 = 10,
        Mat4 = 11,
        Quat = 12,
        Array = 15,
        Int64 = 16,
        UInt64 = 17,
        Mat2 = 22,
    };
    // The serialized size of an empty store (the binary form's header).
    static uint32_t emptyStoreSize();

    // The holder of a structured or array value.
    class InternalValueWrapper {
    public:
        virtual ~InternalValueWrapper() = default;
        virtual void write(Serialization::ISerializationContext* context) const = 0;
        virtual std::unique_ptr<InternalValueWrapper> clone() const = 0;
    };

    class ValueWrapper final : public Serialization::ISerializable {
    public:
        using Scalar = std::variant<bool, int32_t, uint32_t, float, double, int64_t, uint64_t>;

        ValueWrapper() = default;
        ValueWrapper(ValueType type, Scalar scalar) : type_(type), scalar_(scalar) {}
        ValueWrapper(ValueType type, std::string text) : type_(type), text_(std::move(text)) {}
        ValueWrapper(ValueType type, std::unique_ptr<InternalValueWrapper> structured)
            : type_(type), structured_(std::move(structured)) {}
        ValueWrapper(const ValueWrapper& other);
        ValueWrapper& operator=(const ValueWrapper& other);
        ValueWrapper(ValueWrapper&&) noexcept = default;
        ValueWrapper& operator=(ValueWrapper&&) noexcept = default;

        ValueType getType() const { return type_; }
        // The text of a string value, or the converted text of a scalar (cached);
        // "Trying to get value as string that cannot be converted to string." otherwise.
        const std::string& getAsString() const;
        // The text when there is one, else the kind number.
        std::string toString() const;
        void read(Serialization::IDeserializationContext* context) override;
        void write(Serialization::ISerializationContext* context) override;

    private:
        friend class GeneralDataStore;
        ValueType type_ = ValueType::Any;
        mutable Scalar scalar_ = int32_t(0);
        mutable Any text_;
        mutable std::unique_ptr<InternalValueWrapper> structured_;
    };

    explicit GeneralDataStore(bool immutable = false);
    GeneralDataStore(const GeneralDataStore& other);
    GeneralDataStore& operator=(const GeneralDataStore&) = delete;
    ~GeneralDataStore() override;

    bool isOfType(std::string_view name) const override { return name == "GeneralDataStore" || name == "ScriptObject"; }
    std::string_view getTypeName() const override { return "GeneralDataStore"; }
    std::string toString() const override;

    bool isImmutable() const { return immutable_; }
    // A frozen store refuses scripts' puts from then on; native puts still go through.
    void setImmutable(bool immutable) { immutable_ = immutable; }

    // Whether the key has an entry, of any kind.
    bool hasValueForKey(const std::string& key) const;
    // Typed read; a missing key gives the type's default. Kinds that the type does not
    // take fail with "Getting data of invalid type"; string entries are parsed for numbers.
    template <typename T>
    const T& getValue(const std::string& key) const;

    // Replace the key's entry with a new value of the type's kind, whatever the size: once
    // the store is measured, a store left past its limit queues onStoreFull.
    template <typename T>
    void put(const std::string& key, const T& value);
    void putBool(const std::string& key, bool value) { put(key, value); }
    void putInt(const std::string& key, int32_t value) { put(key, value); }
    void putFloat(const std::string& key, float value) { put(key, value); }
    void putDouble(const std::string& key, double value) { put(key, value); }
    void putString(const std::string& key, const std::string& value) { put(key, value); }
    void putUInt64(const std::string& key, uint64_t value) { put(key, value); }
    void putVec2(const std::string& key, const glm::vec2& value) { put(key, value); }
    void putVec3(const std::string& key, const glm::vec3& value) { put(key, value); }
    void putVec4(const std::string& key, const glm::vec4& value) { put(key, value); }
    void putMat2(const std::string& key, const glm::mat2& value) { put(key, value); }
    void putMat3(const std::string& key, const glm::mat3& value) { put(key, value); }
    void putMat4(const std::string& key, const glm::mat4& value) { put(key, value); }
    void putQuat(const std::string& key, const glm::quat& value) { put(key, value); }
    void putIntArray(const std::string& key, const std::vector<int32_t>& value) { put(key, value); }
    void putFloatArray(const std::string& key, const std::vector<float>& value) { put(key, value); }
    void putBoolArray(const std::string& key, const std::vector<bool>& value) { put(key, value); }
    void putStringArray(const std::string& key, const std::vector<std::string>& value) { put(key, value); }
    void putVec2Array(const std::string& key, const std::vector<glm::vec2>& value) { put(key, value); }
    void putVec3Array(const std::string& key, const std::vector<glm::vec3>& value) { put(key, value); }
    void putVec4Array(const std::string& key, const std::vector<glm::vec4>& value) { put(key, value); }
    void putMat2Array(const std::string& key, const std::vector<glm::mat2>& value) { put(key, value); }
    void putMat3Array(const std::string& key, const std::vector<glm::mat3>& value) { put(key, value); }
    void putMat4Array(const std::string& key, const std::vector<glm::mat4>& value) { put(key, value); }
    void putQuatArray(const std::string& key, const std::vector<glm::quat>& value) { put(key, value); }

    // Script entry points: refused on an immutable store.
    template <typename T>
    void putValueFromScript(const std::string& key, const T& value);
    // The time-to-live puts: the time is taken and ignored, the value never expires.
    template <typename T>
    void dummyPutWithTtl(const std::string& key, const T& value, int32_t timeToLive);
    void removeFromScript(const std::string& key);
    template <typename T>
    T removeAndReturnFromScript(const std::string& key);

    void remove(const std::string& key);
    std::size_t size() const;
    void clear();

    uint32_t getMaxSerializedSizeInBytes() const { return maxSerializedSizeInBytes_; }
    // 0: no limit. A limit makes the store measure itself, so that it is enforced also for a
    // listener set before it.
    void setMaxSerializedSizeInBytes(uint32_t bytes);
    uint32_t getSizeInBytes();
    using SizeExceededCallback = Events::JSStateCallback<Events::EmptyArgNames, void>;
    const std::shared_ptr<SizeExceededCallback>& getSizeExceededCallback() const { return sizeExceededCallback_; }
    void setSizeExceededCallback(std::shared_ptr<SizeExceededCallback> callback);
    void checkSizeLimit();
    static uint32_t computeEntrySize(const ValueWrapper& value, const std::string& key);

    // One element per entry: "k" key, "t" kind, "t2" element kind, "v" value.
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    const std::unordered_map<std::string, ValueWrapper>& getValues();

    static void bindScript(Scripting::Binder& binder);

protected:
    void putWrapper(const std::string& key, ValueWrapper value);

private:
    const ValueWrapper* find(const std::string& key) const;
    void notifyFull() const;
    uint32_t measure();

    std::unordered_map<std::string, ValueWrapper> values_;
    bool immutable_;
    uint32_t maxSerializedSizeInBytes_ = 0;
    bool sizeRequested_ = false;
    bool sizeKnown_ = false;
    uint32_t sizeInBytes_ = 0;
    std::shared_ptr<SizeExceededCallback> sizeExceededCallback_;
};

}  // namespace BV::Diorel

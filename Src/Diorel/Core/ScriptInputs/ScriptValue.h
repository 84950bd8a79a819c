#pragma once
// Script values: the typed holders of a script's value inputs. The script
// component fills one from the declaration's default text, keeps it in the
// scene file and hands a copy of its value to the script's table.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Src/Diorel/Core/Serialization/SerializableWithUID.h"

namespace BV {
class JsRef;
class JavaScriptEngine;
}  // namespace BV

namespace BV::Diorel {
class Scene;

class ScriptValue : public Serialization::SerializableWithUID {
public:
    static constexpr std::string_view typeNameString = "Value.ScriptValue";

    struct ParseInfo {
        std::string valueText;  // the declaration's default, as parseString cut it out
        std::string typeText;   // the input's type as declared
        Scene* scene = nullptr;
    };

    explicit ScriptValue(const BV::uid& id) : SerializableWithUID(id) {}

    // Cuts one default value out of the text after "=": a bare word, a quoted
    // text (quotes dropped, backslash escapes) or a brace group kept whole.
    // `consumed` is the number of characters examined.
    static std::string parseString(const std::string& text, std::size_t& consumed);

    // Writes "uid" and "type"; the kinds add "value".
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override;
    std::string_view getTypeName() const override { return typeNameString; }
    bool shouldUseWeakPtr() const override { return false; }

    // A new value of the same kind and contents under `id`; not registered anywhere.
    virtual std::shared_ptr<ScriptValue> copyAs(const BV::uid& id) const { return nullptr; }
    // The copy for a copied component: the uid the copy context reserved for this
    // value (a fresh one without a context). Not registered anywhere.
    virtual std::shared_ptr<ScriptValue> copy(SceneObject* owner,
                                              Serialization::ReferenceSerializationContext* context) const;
    // Sets the property `name` of the script object `table` to the script form of the value.
    virtual void addToTable(const std::string& name, JsRef* table, JavaScriptEngine* engine) = 0;
    // Sets the value from a declaration's default text; an empty text keeps the default.
    virtual void parse(const ParseInfo& info) = 0;
};

namespace ScriptInputs {
// The numbers of a value text: ",", "{" and "}" count as white space.
std::vector<float> parseFloatList(const std::string& text);
std::vector<int32_t> parseIntList(const std::string& text);
// The longest leading float or base-10 integer; std::invalid_argument or std::out_of_range.
float toFloat(const std::string& text);
int32_t toInt(const std::string& text);
}  // namespace ScriptInputs

// The held value, copying, the type test and the script form, once for every kind.
template <typename T, typename Derived>
class ScriptValueBase : public ScriptValue {
public:
    using ValueType = T;
    explicit ScriptValueBase(const BV::uid& id, T initial = T{}) : ScriptValue(id), value_(std::move(initial)) {}

    const T& getValue() const { return value_; }
    void setValue(T value) { value_ = std::move(value); }

    std::string_view getTypeName() const override { return Derived::typeNameString; }
    bool isOfType(std::string_view name) const override {
        return name == Derived::typeNameString || ScriptValue::isOfType(name);
    }
    std::shared_ptr<ScriptValue> copyAs(const BV::uid& id) const override {
        auto copy = std::make_shared<Derived>(id);
        copy->value_ = value_;
        return copy;
    }
    void addToTable(const std::string& name, JsRef* table, JavaScriptEngine* engine) override;

protected:
    T value_;
};

#define QUOR_SCRIPT_VALUE_KIND(Kind, Level, Held, TypeName, ...)                                         \
    class Kind : public ScriptValueBase<Held, Kind> {                                                    \
    public:                                                                                              \
        static constexpr std::string_view typeNameString = TypeName;                                     \
        static int32_t getVisibility() { return Level; }                                                 \
        explicit Kind(const BV::uid& id = BV::uid()) : ScriptValueBase(id __VA_OPT__(, ) __VA_ARGS__) {} \
        void parse(const ParseInfo& info) override;                                                      \
        void read(Serialization::IDeserializationContext* context) override;                             \
        void write(Serialization::ISerializationContext* context) override;                              \
    };

// IntValue keeps its integer in a float, as the scene format does.
QUOR_SCRIPT_VALUE_KIND(FloatValue, 100, float, "Value.FloatValue")
QUOR_SCRIPT_VALUE_KIND(IntValue, 100, float, "Value.IntValue")
QUOR_SCRIPT_VALUE_KIND(BoolValue, 100, bool, "Value.BoolValue")
QUOR_SCRIPT_VALUE_KIND(StringValue, 100, std::string, "Value.StringValue")
QUOR_SCRIPT_VALUE_KIND(Vec2Value, 100, glm::vec2, "Value.Vec2Value")
QUOR_SCRIPT_VALUE_KIND(Vec3Value, 100, glm::vec3, "Value.Vec3Value")
QUOR_SCRIPT_VALUE_KIND(Vec4Value, 100, glm::vec4, "Value.Vec4Value")
QUOR_SCRIPT_VALUE_KIND(QuatValue, 100, glm::quat, "Value.QuatValue", glm::quat(1.0f, 0.0f, 0.0f, 0.0f))
QUOR_SCRIPT_VALUE_KIND(Mat2Value, 100, glm::mat2, "Value.Mat2Value", glm::mat2(1.0f))
QUOR_SCRIPT_VALUE_KIND(Mat3Value, 100, glm::mat3, "Value.Mat3Value", glm::mat3(1.0f))
QUOR_SCRIPT_VALUE_KIND(Mat4Value, 100, glm::mat4, "Value.Mat4Value", glm::mat4(1.0f))

QUOR_SCRIPT_VALUE_KIND(FloatArrayValue, 100, std::vector<float>, "Value.FloatArrayValue")
QUOR_SCRIPT_VALUE_KIND(IntArrayValue, 100, std::vector<int32_t>, "Value.IntArrayValue")
QUOR_SCRIPT_VALUE_KIND(BoolArrayValue, 100, std::vector<bool>, "Value.BoolArrayValue")
QUOR_SCRIPT_VALUE_KIND(StringArrayValue, 100, std::vector<std::string>, "Value.StringArrayValue")
QUOR_SCRIPT_VALUE_KIND(Vec2ArrayValue, 100, std::vector<glm::vec2>, "Value.Vec2ArrayValue")
QUOR_SCRIPT_VALUE_KIND(Vec3ArrayValue, 100, std::vector<glm::vec3>, "Value.Vec3ArrayValue")
QUOR_SCRIPT_VALUE_KIND(Vec4ArrayValue, 100, std::vector<glm::vec4>, "Value.Vec4ArrayValue")
QUOR_SCRIPT_VALUE_KIND(Mat2ArrayValue, 100, std::vector<glm::mat2>, "Value.Mat2ArrayValue")
QUOR_SCRIPT_VALUE_KIND(Mat3ArrayValue, 100, std::vector<glm::mat3>, "Value.Mat3ArrayValue")
QUOR_SCRIPT_VALUE_KIND(Mat4ArrayValue, 100, std::vector<glm::mat4>, "Value.Mat4ArrayValue")

#undef QUOR_SCRIPT_VALUE_KIND

// A list of references to scene things of one declared type; slots may be empty
// and are resolved after the whole scene has been read.
class SerializableArrayValue
    : public ScriptValueBase<std::vector<std::shared_ptr<Serialization::SerializableWithUID>>, SerializableArrayValue> {
public:
    static constexpr std::string_view typeNameString = "Value.SerializableArrayValue";
    static int32_t getVisibility() { return 100; }
    explicit SerializableArrayValue(const BV::uid& id = BV::uid()) : ScriptValueBase(id) {}

    const std::string& getValuesTypeName() const { return valuesTypeName_; }
    void parse(const ParseInfo& info) override;
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    // The copy refers to the same objects and starts without an element type name.
    std::shared_ptr<ScriptValue> copyAs(const BV::uid& id) const override;
    // Slots naming objects that the copy duplicates refer to their copies once the
    // context resolves its references.
    std::shared_ptr<ScriptValue> copy(SceneObject* owner,
                                      Serialization::ReferenceSerializationContext* context) const override;
    void addToTable(const std::string& name, JsRef* table, JavaScriptEngine* engine) override;

private:
    std::string valuesTypeName_;
};

}  // namespace BV::Diorel

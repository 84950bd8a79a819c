// The script interface of a pass: its class members, its parameters and textures as
// properties, its text form and the uniform buffers.
#include <cstring>

#include <duktape.h>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/NumberText.h"
#include "Src/Common/StringFormat.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/PassUniformsBuffer.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Duk/Glue/Pushers.h"
#include "Src/Diorel/Scripting/Duk/Glue/Readers.h"
#include "Src/Diorel/Core/ScriptScene.h"

namespace BV::Diorel::Primitives {

namespace {
// Script errors of property conversions name argument -1.
constexpr int PROPERTY_ARGUMENT = -1;

// Converts the visited value into a script value stored in the reference.
class GetPropertyHelper final : public IParameterVisitor {
public:
    GetPropertyHelper(duk_context* ctx, JsRef& out) : ctx_(ctx), out_(out) {}
    void visit(float& v) override { store(v); }
    void visit(int32_t& v) override { store(v); }
    void visit(bool& v) override { store(v); }
    void visit(glm::vec2& v) override { store(v); }
    void visit(glm::vec3& v) override { store(v); }
    void visit(glm::vec4& v) override { store(v); }
    void visit(glm::mat2& v) override { store(v); }
    void visit(glm::mat3& v) override { store(v); }
    void visit(glm::mat4& v) override { store(v); }
    void visit(TextureRef& v) override { store(v); }

    // Public because getDynamicProperty calls it directly for textures, which lie in their own
    // table and have no Parameter to visit.
    template <typename T>
    void store(const T& value) {
        // The push must come first: JsRef is given just the context and takes the value from its
        // stack.
        dukglue::detail::Pusher<T>::push(ctx_, value);
        out_ = JsRef(ctx_);
    }

private:
    duk_context* ctx_;
    // Refers to the caller's JsRef, so the result appears there without a return value. A second
    // store replaces the first.
    JsRef& out_;
};

// Reads, checks and converts the script value into the visited value.
class SetPropertyHelper final : public IParameterVisitor {
public:
    // Takes no value: the caller has to push it before the visit and remove it afterwards, since
    // read leaves that to the caller.
    explicit SetPropertyHelper(duk_context* ctx) : ctx_(ctx) {}
    void visit(float& v) override { v = read<float>(); }
    void visit(int32_t& v) override { v = read<int32_t>(); }
    void visit(bool& v) override { v = read<bool>(); }
    void visit(glm::vec2& v) override { v = read<glm::vec2>(); }
    void visit(glm::vec3& v) override { v = read<glm::vec3>(); }
    void visit(glm::vec4& v) override { v = read<glm::vec4>(); }
    void visit(glm::mat2& v) override { v = read<glm::mat2>(); }
    void visit(glm::mat3& v) override { v = read<glm::mat3>(); }
    void visit(glm::mat4& v) override { v = read<glm::mat4>(); }
    void visit(TextureRef& v) override { v = read<TextureRef>(); }

    // The value on top of the stack, pushed by the caller.
    template <typename T>
    T read() {
        // The first -1 is the stack index of the top value, the second the argument number for
        // error texts.
        return dukglue::detail::ArgReader<T>::read(ctx_, -1, PROPERTY_ARGUMENT);
    }

private:
    duk_context* ctx_;
};

// Number of floats a type takes in a uniforms buffer, packed without padding: a mat3 takes 9, not
// 12. Zero means the type cannot be batched, as for int, bool, mat2 and textures. The counts must
// match those FloatCopier passes to copy, because callers size and advance the buffer by this
// function while the copier moves the data.
uint32_t batchedFloatCount(DataType type) {
    switch (type) {
        case DataType::Float: return 1;
        case DataType::Vec2f: return 2;
        case DataType::Vec3f: return 3;
        case DataType::Vec4f: return 4;
        case DataType::Matrix3: return 9;
        case DataType::Matrix4: return 16;
        default: return 0;
    }
}

// Appends or fills the floats of a float-kind parameter, column by column.
class FloatCopier final : public IParameterVisitor {
public:
    FloatCopier(float* floats, bool toParameter) : floats_(floats), toParameter_(toParameter) {}
    void visit(float& v) override { copy(&v, 1); }
    // Types with a batched count of 0 copy nothing. An override that starts to copy needs a
    // matching count in batchedFloatCount, or it would run past the room reserved for it.
    void visit(int32_t&) override {}
    void visit(bool&) override {}
    void visit(glm::vec2& v) override { copy(&v[0], 2); }
    void visit(glm::vec3& v) override { copy(&v[0], 3); }
    void visit(glm::vec4& v) override { copy(&v[0], 4); }
    void visit(glm::mat2&) override {}
    void visit(glm::mat3& v) override { copy(&v[0][0], 9); }
    void visit(glm::mat4& v) override { copy(&v[0][0], 16); }

private:
    // The flag picks the direction: true fills the parameter from the buffer, false fills the
    // buffer from the parameter. floats_ is not advanced, so a copier serves one parameter and the
    // caller makes a new one at the next offset.
    void copy(float* value, std::size_t count) {
        if (toParameter_)
            std::memcpy(value, floats_, count * sizeof(float));
        else
            std::memcpy(floats_, value, count * sizeof(float));
    }
    float* floats_;
    bool toParameter_;
};

// Has no default case; a mode outside the three names falls through to the last return, which
// matters because Pass::read stores the mode without checking it.
const char* cullModeName(CullMode mode) {
    switch (mode) {
        case CullMode::Front: return "Front";
        case CullMode::Back: return "Back";
        case CullMode::FrontAndBack: return "FrontAndBack";
    }
    return "Undefined CullMode";
}
}  // namespace

// Looks in the same two tables as the getter and the setter, so a name reported here is one they
// can act on.
bool Pass::hasDynamicProperty(const std::string& name) {
    const PooledString pooled(name);
    return parameters_.count(pooled) != 0 || textures_.count(pooled) != 0;
}

void Pass::getDynamicProperty(const std::string& name, JsRef& value) {
    const PooledString pooled(name);
    // The incoming reference supplies the context and is then overwritten with the result. Without
    // a context, or with an unknown name, it is left as it came.
    duk_context* ctx = value.context();
    if (!ctx)
        return;
    GetPropertyHelper helper(ctx, value);
    if (auto found = parameters_.find(pooled); found != parameters_.end())
        found->second->visit(helper);
    // Not an else: should a name be in both tables, the texture is stored last and is the value
    // returned.
    if (auto found = textures_.find(pooled); found != textures_.end())
        helper.store(found->second->texture);
}

void Pass::setDynamicProperty(const std::string& name, const JsRef& value) {
    const PooledString pooled(name);
    duk_context* ctx = value.context();
    if (!ctx)
        return;
    // Both lookups come before the push, so an unknown name returns with the script stack
    // untouched.
    auto parameter = parameters_.find(pooled);
    auto texture = textures_.find(pooled);
    if (parameter == parameters_.end() && texture == textures_.end())
        return;
    value.push();
    // Pops the pushed value on every path, also when a conversion raises.
    struct PopOnExit {
        duk_context* ctx;
        ~PopOnExit() { duk_pop(ctx); }
    } pop{ctx};
    // Reads the top of the stack, so nothing may be pushed between value.push() and the reads
    // below.
    SetPropertyHelper helper(ctx);
    if (parameter != parameters_.end()) {
        // Converted into a copy first: a refused value leaves the parameter as it was.
        Parameter converted(*parameter->second);
        // The visit picks the overload of the parameter's present type. A script can change the
        // value but not the type: a vec3 parameter asks for a vec3. The result is then assigned
        // into the existing Parameter, so other holders of that object see the new value.
        converted.visit(helper);
        *parameter->second = converted;
    }
    if (texture != textures_.end())
        texture->second->texture = helper.read<TextureRef>();
}

// Lists parameters first, then textures, each in the order of its table. A name in both tables
// would appear twice.
std::vector<std::string> Pass::getPropertyNames() const {
    std::vector<std::string> names;
    names.reserve(parameters_.size() + textures_.size());
    for (const auto& [name, parameter] : parameters_)
        names.push_back(name.str());
    for (const auto& [name, input] : textures_)
        names.push_back(name.str());
    return names;
}

// Covers part of the state: blend state, colour mask, parameters and textures are left out. The
// bracket opened by "vec2( " is closed by the text that starts the cullMode part.
std::string Pass::toString() const {
    auto flag = [](bool value) { return value ? "true" : "false"; };
    std::string text = "Pass";
    text += std::string(" isTwoSided: ") + flag(twoSided_);
    text += std::string(", usesDepth: ") + flag(depthTest_);
    text += std::string(", usesDepthWrite: ") + flag(depthWrite_);
    text += ", lineWidth: " + NumberText::fixed(lineWidth_);
    text +=
        ", polygonOffset: vec2( " + NumberText::fixed(polygonOffset_.x) + ", " + NumberText::fixed(polygonOffset_.y);
    text += std::string("), cullMode: ") + cullModeName(cullMode_);
    return text;
}

// Packs the current values of the named parameters into one float array. The buffer gets names and
// floats but no offsets, so updateUniformsFromBuffer finds them again by walking the names in the
// same order. For a float, a vec3 and a mat4 the offsets are 0, 1 and 4, and the array ends with
// 20 floats. A repeated name gets its own floats each time; an empty list gives an empty buffer.
std::shared_ptr<PassUniformsBuffer> Pass::createUniformsBuffer(const std::vector<std::string>& names) {
    std::vector<PooledString> pooled;
    std::vector<float> floats;
    pooled.reserve(names.size());
    for (const std::string& name : names) {
        PooledString key(name);
        auto found = parameters_.find(key);
        if (found == parameters_.end())
            throw Exception("Incorrect uniform name.");
        const uint32_t count = batchedFloatCount(found->second->getType());
        if (count == 0)
            throw Exception(
                string_format("Type of uniform %s is incorrect for batching. Correct types are float, "
                              "vec2, vec3, vec4, mat3, mat4",
                              name.c_str()));
        const std::size_t offset = floats.size();
        floats.resize(offset + count);
        // The address is taken after the resize, which may have moved the array; a copier kept
        // from an earlier round could point at freed memory.
        FloatCopier copier(floats.data() + offset, false);
        found->second->visit(copier);
        pooled.push_back(std::move(key));
    }
    // Checked after the names, so a wrong name is reported first even for a pass without a scene.
    if (!scene_)
        throw Exception("PassUniformsBuffer needs a pass of a scene");
    return std::make_shared<PassUniformsBuffer>(scene_, std::move(pooled), std::move(floats));
}

// The reverse of createUniformsBuffer: copies the floats back into the parameters of the same
// names. Names are checked as they are reached, so when one throws, the parameters before it
// already hold their new values. With a repeated name the last copy wins.
void Pass::updateUniformsFromBuffer(const std::shared_ptr<PassUniformsBuffer>& buffer) {
    if (!buffer)
        throw Exception("PassUniformsBuffer is null");
    std::vector<float>& floats = buffer->getMutableValues();
    std::size_t offset = 0;
    for (const PooledString& name : buffer->getNames()) {
        auto found = parameters_.find(name);
        // A buffer of another pass may name a uniform this pass lacks.
        if (found == parameters_.end())
            throw Exception("Incorrect uniform name.");
        const uint32_t count = batchedFloatCount(found->second->getType());
        if (count == 0)
            continue;
        // Tested before the copy, which does no range check itself. A mat4 at offset 4 needs at
        // least 20 floats. Floats left over after the last name are ignored.
        if (offset + count > floats.size())
            throw Exception("PassUniformsBuffer holds fewer floats than its uniforms need");
        FloatCopier copier(floats.data() + offset, true);
        found->second->visit(copier);
        offset += count;
    }
}

void Pass::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using P = Pass;
    // The members added from here on belong to this class until endClass. Their names are what
    // scripts use, so renaming one breaks scripts that refer to it.
    binder.beginClass<P, ScriptObject>("Pass", PUBLIC);
    binder.addProperty(
        "name", [](P& p) { return p.getName(); }, [](P& p, std::string v) { p.setName(std::move(v)); }, PUBLIC);
    binder.addProperty("twoSided", &P::isTwosided, &P::setTwoSided, PUBLIC);
    binder.addProperty("depthTest", &P::usesDepthTest, &P::setDepthTest, PUBLIC);
    binder.addProperty("depthWrite", &P::usesDepthWrite, &P::setDepthWrite, PUBLIC);
    binder.addProperty(
        "colorMask", [](P& p) { return p.getColorMask(); }, [](P& p, glm::bvec4 m) { p.setColorMask(m); }, PUBLIC);
    binder.addProperty("writesColor", &P::writesColor, &P::setWriteColor, PUBLIC);
    binder.addProperty("lineWidth", &P::getLineWidth, &P::setLineWidth, PUBLIC);
    binder.addProperty(
        "polygonOffset", [](P& p) { return p.getPolygonOffset(); }, [](P& p, glm::vec2 v) { p.setPolygonOffset(v); },
        PUBLIC);
    binder.addProperty("cullMode", &P::getCull, &P::setCullMode, PUBLIC);
    binder.addProperty("frustumCull", &P::getFrustumCull, &P::setFrustumCull, INTERNAL);
    binder.addProperty("frustumCullPad", &P::getFrustumCullPad, &P::setFrustumCullPad, INTERNAL);
    binder.addProperty("frustumCullMode", &P::getFrustumCullMode, &P::setFrustumCullMode, INTERNAL);
    binder.addProperty("blendMode", &P::getBlendMode, &P::setBlendMode, PUBLIC);
    binder.addProperty(
        "blendState", [](P& p) { return p.getBlendStateForScript(); },
        [](P& p, std::shared_ptr<BlendStateWrapper> state) { p.setBlendStateForScript(state); }, INTERNAL);
    binder.addProperty("instanceCount", &P::getInstanceCount, &P::setInstanceCount, PUBLIC);
    binder.addExternalMethod(
        "clone", [](P& p) { return makeForLens(p.getScene(), "Pass.clone", 0, [&] { return p.clone(); }); },
        RESTRICTED);
    binder.addExternalMethod(
        "deepClone", [](P& p) { return makeForLens(p.getScene(), "Pass.deepClone", 0, [&] { return p.deepClone(); }); },
        INTERNAL);
    binder.addExternalMethod(
        "updateUniformsFromBuffer",
        [](P& p, std::shared_ptr<PassUniformsBuffer> buffer) { p.updateUniformsFromBuffer(buffer); }, INTERNAL);
    binder.addExternalMethod(
        "createUniformsBuffer", [](P& p, std::vector<std::string> names) { return p.createUniformsBuffer(names); },
        INTERNAL);
    binder.endClass();
    // Opened after the class is closed, so the enum stands beside Pass and not inside it. The
    // numbers are written out rather than taken from CullMode, so a change to that enum's values
    // has to be repeated here.
    binder.beginScope("CullMode", PUBLIC);
    binder.addEnumValue("Front", 0, PUBLIC);
    binder.addEnumValue("Back", 1, PUBLIC);
    binder.addEnumValue("FrontAndBack", 2, PUBLIC);
    binder.endScope();
}

}  // namespace BV::Diorel::Primitives

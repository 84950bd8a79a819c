// The scene-file form of a pass: its keys, defaults and the legacy forms older files use.
#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Primitives/EnumSerialization.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Primitives/AssetProviderMakers.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Primitives {

namespace {
namespace Keys {
// Pass::write and Pass::read share these texts. They are part of the stored format: changing one
// makes existing files lose that value or fall back to its default.
constexpr Serialization::Key TYPE("type");
constexpr Serialization::Key NAME("name");
constexpr Serialization::Key TWO_SIDED("twosided");
constexpr Serialization::Key DEPTH_WRITE("depthwrite");
constexpr Serialization::Key DEPTH_TEST("depthtest");
// Read but not written: an older single flag that stands for all four channels of the colour mask.
constexpr Serialization::Key COLOR_WRITE("colorwrite");
constexpr Serialization::Key COLOR_MASK("colormask");
constexpr Serialization::Key POLYGON_OFFSET("polygonoffset");
constexpr Serialization::Key INSTANCE_COUNT("instancecount");
constexpr Serialization::Key CULL_MODE("cullmode");
constexpr Serialization::Key DEPTH_FUNCTION("depthfunc");
// Despite its text this key holds a bool, whether to cull. The mode itself is under
// "frustumcullmode2", and the presence of that second key tells read which form a file has.
constexpr Serialization::Key FRUSTUM_CULL("frustumcullmode");
constexpr Serialization::Key FRUSTUM_CULL_MODE("frustumcullmode2");
constexpr Serialization::Key POSITION_MODIFIED("positionmodified");
constexpr Serialization::Key FRUSTUM_CULL_PAD("frustumcullpad");
constexpr Serialization::Key DEFINES("defines");
constexpr Serialization::Key PROPERTIES("properties");
constexpr Serialization::Key PROVIDER("provider");
constexpr Serialization::Key VALUE("value");
constexpr Serialization::Key TEXTURE_TYPE("texturetype");
constexpr Serialization::Key FILTERING("filteringmode");
// One mode for all three axes. Files without both the U and the V key are read through it.
constexpr Serialization::Key WRAP("wrapmode");
constexpr Serialization::Key WRAP_U("wrapmodeU");
constexpr Serialization::Key WRAP_V("wrapmodeV");
constexpr Serialization::Key WRAP_W("wrapmodeW");
constexpr Serialization::Key MIPMAPS("mipmaps");
constexpr Serialization::Key BORDER_COLOR("bordercolor");
}  // namespace Keys

const std::map<std::string_view, CullMode> CULL_MODE_NAMES{{"Front", CullMode::Front}, {"Back", CullMode::Back}};
const std::map<std::string_view, FrustumCullMode> FRUSTUM_CULL_MODE_NAMES{{"Auto", FrustumCullMode::Auto},
                                                                          {"Extend", FrustumCullMode::Extend}};
// As with the other name tables here, the texts are stored in files and used in both directions. A
// new enumerator needs an entry to be written and read by name.
const std::map<std::string_view, DepthFunction> DEPTH_FUNCTION_NAMES{
    {"Never", DepthFunction::Never},
    {"Less", DepthFunction::Less},
    {"Equal", DepthFunction::Equal},
    {"LessEqual", DepthFunction::LessEqual},
    {"Greater", DepthFunction::Greater},
    {"NotEqual", DepthFunction::NotEqual},
    {"GreaterEqual", DepthFunction::GreaterEqual},
    {"Always", DepthFunction::Always},
};
const std::map<std::string_view, FilteringMode> FILTERING_NAMES{{"Nearest", FilteringMode::Nearest},
                                                                {"Bilinear", FilteringMode::Bilinear},
                                                                {"Trilinear", FilteringMode::Trilinear}};
const std::map<std::string_view, WrapMode> WRAP_NAMES{{"ClampToEdge", WrapMode::ClampToEdge},
                                                      {"Repeat", WrapMode::Repeat},
                                                      {"MirroredRepeat", WrapMode::MirroredRepeat},
                                                      {"ClampToBorderColor", WrapMode::ClampToBorderColor}};
const std::map<std::string_view, DataType> TEXTURE_TYPE_NAMES{{"2D", DataType::Texture2D},
                                                              {"2DArray", DataType::Texture2DArray},
                                                              {"3D", DataType::Texture3D},
                                                              {"Cubemap", DataType::TextureCubemap}};

// Writes one value parameter: its name, type text and value.
class SerializationHelper final : public Object, public IParameterVisitor {
public:
    // Keeps a reference to the name, here the key of the parameter table, so the helper must not
    // outlive that entry. Pass::write makes a new one per parameter.
    SerializationHelper(Serialization::ISerializationContext* context, const PooledString& name)
        : context_(context), name_(name) {}
    // The type texts in these overrides must stay the same as those readValueParameter compares
    // with, or a written value is refused as an unknown type when read. Textures have no override,
    // since Pass::write stores them itself.
    void visit(float& v) override { head("float")->writeFloat(Keys::VALUE, v); }
    void visit(int32_t& v) override { head("int")->writeInt32(Keys::VALUE, v); }
    void visit(bool& v) override { head("bool")->writeBool(Keys::VALUE, v); }
    void visit(glm::vec2& v) override { head("vec2")->writeVec2f(Keys::VALUE, v); }
    void visit(glm::vec3& v) override { head("vec3")->writeVec3f(Keys::VALUE, v); }
    void visit(glm::vec4& v) override { head("vec4")->writeVec4f(Keys::VALUE, v); }
    void visit(glm::mat2& v) override { head("mat2")->writeMatrix2(Keys::VALUE, v); }
    void visit(glm::mat3& v) override { head("mat3")->writeMatrix3(Keys::VALUE, v); }
    void visit(glm::mat4& v) override { head("mat4")->writeMatrix4(Keys::VALUE, v); }

private:
    // Writes name and type, then returns the context so the caller can chain the value. This keeps
    // the order name, type, value in the record.
    Serialization::ISerializationContext* head(const char* type) {
        context_->writeString(Keys::NAME, name_.view());
        context_->writeString(Keys::TYPE, type);
        return context_;
    }
    Serialization::ISerializationContext* context_;
    const PooledString& name_;
};

// T is deduced from the context's read call, and with it the type of value the Parameter is built
// from.
template <typename T>
ParameterRef readValue(const PooledString& name, T value) {
    return std::make_shared<Parameter>(name, value);
}

// The value parameter of a value type text, read as that type; null for other texts.
ParameterRef readValueParameter(Serialization::IDeserializationContext* context, const PooledString& name,
                                const std::string& type) {
    if (type == "int")
        return readValue(name, context->readInt32(Keys::VALUE));
    if (type == "bool")
        return readValue(name, context->readBool(Keys::VALUE));
    if (type == "float")
        return readValue(name, context->readFloat(Keys::VALUE));
    if (type == "vec2")
        return readValue(name, context->readVec2f(Keys::VALUE));
    if (type == "vec3")
        return readValue(name, context->readVec3f(Keys::VALUE));
    if (type == "vec4")
        return readValue(name, context->readVec4f(Keys::VALUE));
    if (type == "mat2")
        return readValue(name, context->readMatrix2(Keys::VALUE));
    if (type == "mat3")
        return readValue(name, context->readMatrix3(Keys::VALUE));
    if (type == "mat4")
        return readValue(name, context->readMatrix4(Keys::VALUE));
    // Also the result for "texture", so null is no error yet; deserializeProperties decides
    // between a texture and an unknown type.
    return nullptr;
}
}  // namespace

// Writes the current form only; the older colour flag is left out. The blend state is used without
// a null test, so a pass must have one before it is written or read.
void Pass::write(Serialization::ISerializationContext* context) {
    context->writeString(Keys::TYPE, "Asset.Pass");
    context->writeString(Keys::NAME, name_);
    context->writeBool(Keys::TWO_SIDED, twoSided_);
    context->writeBool(Keys::DEPTH_WRITE, depthWrite_);
    context->writeBool(Keys::DEPTH_TEST, depthTest_);
    context->writeVec4b(Keys::COLOR_MASK, colorMask_);
    context->writeVec2f(Keys::POLYGON_OFFSET, polygonOffset_);
    context->writeUInt32(Keys::INSTANCE_COUNT, instanceCount_);
    // Gets the context while the pass's own record is open, as does the matching read, so its keys
    // must not clash with those of the pass.
    blendState_->write(context);
    context->writeTypedEnum(Keys::CULL_MODE, cullMode_, CULL_MODE_NAMES);
    context->writeTypedEnum(Keys::DEPTH_FUNCTION, depthFunction_, DEPTH_FUNCTION_NAMES);
    context->writeBool(Keys::FRUSTUM_CULL, frustumCull_);
    context->writeTypedEnum(Keys::FRUSTUM_CULL_MODE, frustumCullMode_, FRUSTUM_CULL_MODE_NAMES);
    context->writeBool(Keys::POSITION_MODIFIED, positionModified_);
    context->writeFloat(Keys::FRUSTUM_CULL_PAD, frustumCullPad_);
    // Defines are held as pooled strings and copied into plain ones, which is what the context
    // takes.
    std::vector<std::string> defines;
    defines.reserve(defines_.size());
    for (const auto& define : defines_)
        defines.push_back(define.str());
    context->writeStringVec(Keys::DEFINES, defines);

    // Parameters and textures share one list of unnamed records. Reading tells them apart by the
    // type text alone. Each begin needs its end, or later values would land in the wrong record.
    context->begin(Keys::PROPERTIES);
    for (const auto& [name, parameter] : parameters_) {
        context->begin();
        SerializationHelper helper(context, name);
        parameter->visit(helper);
        context->end();
    }
    for (const auto& [name, input] : textures_) {
        context->begin();
        context->writeString(Keys::NAME, name.view());
        context->writeString(Keys::TYPE, "texture");
        context->writeTypedEnum(Keys::TEXTURE_TYPE, input->textureType, TEXTURE_TYPE_NAMES);
        // Stays null for an input without a texture. The reference is written even then, so the
        // input keeps its name, type and sampler in the file.
        std::shared_ptr<Serialization::SerializableWithUID> reference;
        if (input->texture)
            reference = input->texture->shared_from_this();
        context->writeReferenceGeneric(Keys::VALUE, reference, "Asset.Texture");
        context->writeTypedEnum(Keys::FILTERING, input->sampler.filteringMode, FILTERING_NAMES);
        // Repeats the U mode under the single key, for readers that know just one mode. Pass::read
        // ignores it here because the U and V keys follow.
        context->writeTypedEnum(Keys::WRAP, input->sampler.wrapModeU, WRAP_NAMES);
        context->writeTypedEnum(Keys::WRAP_U, input->sampler.wrapModeU, WRAP_NAMES);
        context->writeTypedEnum(Keys::WRAP_V, input->sampler.wrapModeV, WRAP_NAMES);
        context->writeTypedEnum(Keys::WRAP_W, input->sampler.wrapModeW, WRAP_NAMES);
        context->writeBool(Keys::MIPMAPS, input->sampler.mipmaps);
        context->writeVec4f(Keys::BORDER_COLOR, input->sampler.borderColor);
        context->end();
    }
    context->end();

    context->begin(Keys::PROVIDER);
    if (shaderProvider_)
        asProvider(*shaderProvider_).write(context);
    context->end();
}

// Reads the current form and older ones. Two kinds of fallback are in use: flags such as twoSided_
// keep the value the pass already has, while others, such as the polygon offset, go to a fixed
// default. Defines and properties are added to those present; nothing is cleared first.
void Pass::read(Serialization::IDeserializationContext* context) {
    name_ = context->readString(Keys::NAME, std::string());
    twoSided_ = context->readBool(Keys::TWO_SIDED, twoSided_);
    depthWrite_ = context->readBool(Keys::DEPTH_WRITE, depthWrite_);
    depthTest_ = context->readBool(Keys::DEPTH_TEST, depthTest_);
    // The older flag wins when present and is spread over all channels: false gives a mask of four
    // falses. Without either key the mask is red, green and blue on, alpha off.
    if (context->hasValue(Keys::COLOR_WRITE)) {
        const bool write = context->readBool(Keys::COLOR_WRITE, true);
        colorMask_ = glm::bvec4(write);
    } else {
        colorMask_ = context->readVec4b(Keys::COLOR_MASK, glm::bvec4(true, true, true, false));
    }
    polygonOffset_ = context->readVec2f(Keys::POLYGON_OFFSET, glm::vec2(0.0f));
    // Goes through the setter rather than the field, so a count from a file gets the same
    // treatment as one set by a caller.
    setInstanceCount(context->readUInt32(Keys::INSTANCE_COUNT, 1));
    blendState_->read(context);
    // Stored as read: the back ends refuse an unknown mode when they draw.
    cullMode_ = readTypedEnum(context, Keys::CULL_MODE, cullMode_, CULL_MODE_NAMES);
    depthFunction_ = readTypedEnum(context, Keys::DEPTH_FUNCTION, depthFunction_, DEPTH_FUNCTION_NAMES);
    // The newer key is tested first because write stores both keys; testing the bool first would
    // lose the stored mode. positionModified_ is set before the setter runs, so the setter sees
    // the value from the file.
    if (context->hasValue(Keys::FRUSTUM_CULL_MODE)) {
        positionModified_ = context->readBool(Keys::POSITION_MODIFIED, false);
        setFrustumCullMode(readTypedEnum(context, Keys::FRUSTUM_CULL_MODE, frustumCullMode_, FRUSTUM_CULL_MODE_NAMES));
    } else if (context->hasValue(Keys::FRUSTUM_CULL)) {
        // Derives three fields from the one bool. True gives Extend, culling on and position not
        // modified; false gives Auto, culling off and position modified.
        const bool cull = context->readBool(Keys::FRUSTUM_CULL, false);
        positionModified_ = !cull;
        frustumCullMode_ = cull ? FrustumCullMode::Extend : FrustumCullMode::Auto;
        frustumCull_ = cull;
    } else {
        // With neither key the result is the same as for a stored false.
        frustumCullMode_ = FrustumCullMode::Auto;
        frustumCull_ = false;
        positionModified_ = true;
    }
    frustumCullPad_ = context->readFloat(Keys::FRUSTUM_CULL_PAD, 0.0f);
    if (context->hasValue(Keys::DEFINES))
        for (const auto& define : context->readStringVec(Keys::DEFINES))
            defines_.insert(PooledString(define));
    deserializeProperties(context);

    // A pass without provider writes an empty record: it reads back without one.
    context->begin(Keys::PROVIDER);
    // Stays null when the provider record has no type, which is how write leaves it for a pass
    // without a provider.
    std::shared_ptr<ISerializable> object;
    if (context->hasValue(Keys::TYPE))
        object = context->deserializeSerializable(nullptr);
    context->end();
    // The maker is asked for only when an object was read, so a pass without a provider needs none
    // registered. A provider the pass had before is replaced in both cases, by null if the file
    // has none.
    shaderProvider_ = object ? requireProviderMaker(assetProviderMakers().shaderProviderOf, "shader")(object) : nullptr;
}

void Pass::deserializeProperties(Serialization::IDeserializationContext* context) {
    // Without the key, existing parameters and textures stay as they are.
    if (!context->hasValue(Keys::PROPERTIES))
        return;
    context->begin(Keys::PROPERTIES);
    const int32_t count = context->getCount();
    for (int32_t i = 0; i < count; ++i) {
        context->begin(i);
        const PooledString name(context->readString(Keys::NAME));
        const std::string type = context->readString(Keys::TYPE);
        // A stored value of another type fails in the context, with the context's text.
        ParameterRef value = readValueParameter(context, name, type);
        if (value) {
            if (name.empty())
                throw Exception("Empty property");
            // Replaces the whole Parameter, so its type may change too. Code that still holds the
            // earlier one keeps the old object and does not see the new value.
            parameters_[name] = std::move(value);
        } else if (type == "texture") {
            const DataType kind = readTypedEnum(context, Keys::TEXTURE_TYPE, DataType::Texture2D, TEXTURE_TYPE_NAMES);
            TextureParameterRef input;
            // An input of the same name and texture type is reused, so others that hold it see the
            // new texture and sampler. With another type, say a stored Cubemap over a 2D input, a
            // new one is made and takes its place in the table below.
            if (auto found = textures_.find(name); found != textures_.end() && found->second->textureType == kind)
                input = found->second;
            else
                input = std::make_shared<TextureParameter>(name, kind);
            // The callback may run after this function has returned. The weak pointer keeps it
            // from prolonging the input's life; if the input is gone by then, the texture is
            // dropped.
            std::weak_ptr<TextureParameter> weakInput = input;
            context->readGenericReference(
                Keys::VALUE,
                [weakInput](std::shared_ptr<Serialization::SerializableWithUID> object) {
                    // The cast gives null for a null object or one that is not a Texture, and that
                    // null is stored, clearing a texture a reused input had.
                    if (auto target = weakInput.lock())
                        target->texture = std::dynamic_pointer_cast<Texture>(object);
                },
                "Asset.Texture");
            // Refers into the input, so the lines below change it directly. All sampler fields
            // they set are overwritten, also on a reused input, and nothing of its old settings
            // for them remains.
            Sampler& sampler = input->sampler;
            sampler.filteringMode = readTypedEnum(context, Keys::FILTERING, FilteringMode::Trilinear, FILTERING_NAMES);
            // Both keys are required; a file with just one of them takes the single mode below.
            // With "wrapmode" set to ClampToEdge and no U or V, all three axes become ClampToEdge.
            if (context->hasValue(Keys::WRAP_U) && context->hasValue(Keys::WRAP_V)) {
                sampler.wrapModeU = readTypedEnum(context, Keys::WRAP_U, WrapMode::Repeat, WRAP_NAMES);
                sampler.wrapModeV = readTypedEnum(context, Keys::WRAP_V, WrapMode::Repeat, WRAP_NAMES);
                // A missing W falls back to Repeat, not to the single mode, once U and V are
                // present.
                sampler.wrapModeW = context->hasValue(Keys::WRAP_W)
                                        ? readTypedEnum(context, Keys::WRAP_W, WrapMode::Repeat, WRAP_NAMES)
                                        : WrapMode::Repeat;
            } else {
                sampler.wrapModeU = sampler.wrapModeV = sampler.wrapModeW =
                    readTypedEnum(context, Keys::WRAP, WrapMode::Repeat, WRAP_NAMES);
            }
            sampler.mipmaps = context->readBool(Keys::MIPMAPS, false);
            sampler.borderColor = context->readVec4f(Keys::BORDER_COLOR, glm::vec4(0.0f));
            textures_[name] = input;
        } else {
            // Reached when the type text is neither a value type nor "texture". The throw ends the
            // whole read, so an unknown entry is not skipped.
            throw Exception("[Core, Diorel] Unknown material parameter type.");
        }
        context->end();
    }
    context->end();
}

}  // namespace BV::Diorel::Primitives

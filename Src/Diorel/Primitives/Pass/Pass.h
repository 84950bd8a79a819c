#pragma once
// One draw configuration of a material: the shader (through its provider) with its
// defines, the value uniforms and textures it receives, and the fixed-function state it
// needs. Scripts see it as "Pass", with its parameters and textures as properties.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "Src/Common/PooledString.h"
#include "Src/Diorel/Primitives/BlendState/BlendStateWrapper.h"
#include "Src/Diorel/Primitives/Pass/Parameter.h"
#include "Src/Diorel/Scripting/BaseDynamicProperty.h"
#include "Src/Diorel/Scripting/ScriptObject.h"
#include "Src/Diorel/Core/Serialization/ISerializable.h"

namespace BV::Diorel {
class Scene;
}
namespace BV::Diorel::Resources {
class IResourceProvider;
class ShaderProvider;
}  // namespace BV::Diorel::Resources

namespace BV::Diorel::Primitives {

class PassUniformsBuffer;

enum class CullMode : uint8_t { Front = 0, Back = 1, FrontAndBack = 2 };
enum class FrustumCullMode : uint8_t { Auto = 0, Extend = 1 };
enum class DepthFunction : uint8_t {
    Never = 0,
    Less = 1,
    Equal = 2,
    LessEqual = 3,
    Greater = 4,
    NotEqual = 5,
    GreaterEqual = 6,
    Always = 7,
};

class Pass : public Serialization::ISerializable, public ScriptObject, public Scripting::BaseDynamicProperty {
public:
    using ParameterMap = PassParameterMap;
    using TextureParameterMap = PassTextureParameterMap;
    using DefineSet = PassDefineSet;

    // A pass over a file shader of the lens, or of the engine's resources when the flag
    // is set or there is no scene.
    Pass(Scene* scene, const std::string& shaderPath, bool engineResource);
    // A pass over the provider; it takes the provider's scene (the provider must exist).
    explicit Pass(std::shared_ptr<Resources::ShaderProvider> provider);
    // A pass read from the scene file the context is in.
    explicit Pass(Serialization::IDeserializationContext* context);
    ~Pass() override;
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

    // ---- shader ----
    const std::shared_ptr<Resources::ShaderProvider>& getRefProvider() const { return shaderProvider_; }
    void setRefProvider(std::shared_ptr<Resources::ShaderProvider> provider);
    Scene* getScene() const { return scene_; }
    bool isShaderFailed() const { return shaderFailed_; }
    void setShaderFailed(bool failed) { shaderFailed_ = failed; }

    // ---- copies: new passes that share the provider. clone shares the textures, deepClone
    // copies them; values, defines, states and the blend state are the copy's own in both.
    std::shared_ptr<Pass> clone() const;
    std::shared_ptr<Pass> deepClone() const;
    std::shared_ptr<Pass> cloneWithProvider(std::shared_ptr<Resources::ShaderProvider> provider, bool deep) const;

    // ---- defines ----
    const DefineSet& getDefines() const { return defines_; }
    DefineSet& getMutableDefines() { return defines_; }
    void setDefines(const DefineSet& defines);
    void addDefine(const PooledString& define) { defines_.insert(define); }
    void removeDefine(const PooledString& define) { defines_.erase(define); }
    bool hasDefine(const PooledString& define) const { return defines_.count(define) != 0; }

    // ---- parameters and textures ----
    const ParameterMap& getParameters() const { return parameters_; }
    const TextureParameterMap& getTextures() const { return textures_; }
    bool hasProperty(const PooledString& name) const { return parameters_.count(name) != 0; }
    bool hasTexture(const PooledString& name) const { return textures_.count(name) != 0; }
    // Overwrites a parameter of the value's kind in place, else stores a new one.
    template <typename T>
    void setParameter(const PooledString& name, const T& value) {
        auto found = parameters_.find(name);
        if (found != parameters_.end() && found->second->getType() == Parameter::dataTypeOf<T>()) {
            found->second->setValue(value);
            return;
        }
        parameters_[name] = std::make_shared<Parameter>(name, value);
    }
    void setFloatParameter(const PooledString& name, float value) { setParameter(name, value); }
    void setIntParameter(const PooledString& name, int32_t value) { setParameter(name, value); }
    void setBoolParameter(const PooledString& name, bool value) { setParameter(name, value); }
    void setVec2Parameter(const PooledString& name, const glm::vec2& value) { setParameter(name, value); }
    void setVec3Parameter(const PooledString& name, const glm::vec3& value) { setParameter(name, value); }
    void setVec4Parameter(const PooledString& name, const glm::vec4& value) { setParameter(name, value); }
    void setMat2Parameter(const PooledString& name, const glm::mat2& value) { setParameter(name, value); }
    void setMat3Parameter(const PooledString& name, const glm::mat3& value) { setParameter(name, value); }
    void setMat4Parameter(const PooledString& name, const glm::mat4& value) { setParameter(name, value); }
    // A texture input with the bilinear clamp sampler.
    void setTexture(const PooledString& name, TextureRef texture, DataType textureType);
    // Replaces the input as a whole; "[Core, Diorel] texture has different texture type with
    // uniform." when one of another kind is there.
    void setTexture(const PooledString& name, TextureRef texture, const Sampler& sampler, DataType textureType);
    // "mainTexture", else "baseTex", else (unless warned for) the name first in byte order.
    static TextureParameterMap::const_iterator findMainTextureParameter(const TextureParameterMap& textures, bool warn);
    // The main texture input; lenses exported after core version 113, and passes without a
    // scene, get one only under the names "mainTexture" or "baseTex".
    const TextureParameterRef& getRefMainTextureParameter() const;

    // ---- render state ----
    const std::string& getName() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    bool isTwosided() const { return twoSided_; }
    void setTwoSided(bool value) { twoSided_ = value; }
    bool usesDepthTest() const { return depthTest_; }
    void setDepthTest(bool value) { depthTest_ = value; }
    bool usesDepthWrite() const { return depthWrite_; }
    void setDepthWrite(bool value) { depthWrite_ = value; }
    const glm::bvec4& getColorMask() const { return colorMask_; }
    void setColorMask(const glm::bvec4& mask) { colorMask_ = mask; }
    // Any of red, green, blue; alpha does not count.
    bool writesColor() const { return colorMask_.r || colorMask_.g || colorMask_.b; }
    // Sets red, green and blue; alpha stays.
    void setWriteColor(bool value) { colorMask_ = glm::bvec4(value, value, value, colorMask_.a); }
    float getLineWidth() const { return lineWidth_; }
    void setLineWidth(float width) { lineWidth_ = width; }
    const glm::vec2& getPolygonOffset() const { return polygonOffset_; }
    void setPolygonOffset(const glm::vec2& offset) { polygonOffset_ = offset; }
    CullMode getCull() const { return cullMode_; }
    // "Invalid cull mode" for 3 or more.
    void setCullMode(CullMode mode);
    bool getFrustumCull() const { return frustumCull_; }
    void setFrustumCull(bool value) { frustumCull_ = value; }
    float getFrustumCullPad() const { return frustumCullPad_; }
    void setFrustumCullPad(float pad) { frustumCullPad_ = pad; }
    FrustumCullMode getFrustumCullMode() const { return frustumCullMode_; }
    // Extend turns culling on; Auto follows whether the shader moves vertices.
    void setFrustumCullMode(FrustumCullMode mode);
    bool isPositionModified() const { return positionModified_; }
    DepthFunction getDepthFunction() const { return depthFunction_; }
    void setDepthFunction(DepthFunction function) { depthFunction_ = function; }
    // 0 filled, 1 lines, 2 points; set by the constructors (0) and by copying only.
    uint8_t getPolygonMode() const { return polygonMode_; }
    BlendMode getBlendMode() const { return blendState_->getBlendMode(); }
    void setBlendMode(BlendMode mode) { blendState_->setBlendMode(mode); }
    // The pass's own wrapper: changes through it act on the pass.
    const std::shared_ptr<BlendStateWrapper>& getBlendStateForScript() const { return blendState_; }
    // Stores a clone; "Pass blend state should not be null" for none.
    void setBlendStateForScript(const std::shared_ptr<BlendStateWrapper>& state);
    uint32_t getInstanceCount() const { return instanceCount_; }
    // "Invalid instance count" for 0.
    void setInstanceCount(uint32_t count);

    // ---- scene file ----
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    void deserializeProperties(Serialization::IDeserializationContext* context);

    // ---- scripts ----
    bool isOfType(std::string_view name) const override { return name == "ScriptObject" || name == "Asset.Pass"; }
    std::string_view getTypeName() const override { return "Asset.Pass"; }
    std::string toString() const override;
    void getDynamicProperty(const std::string& name, JsRef& value) override;
    void setDynamicProperty(const std::string& name, const JsRef& value) override;
    bool hasDynamicProperty(const std::string& name) override;
    // Parameters then textures, each in map order; a name in both maps comes twice.
    std::vector<std::string> getPropertyNames() const override;

    // The named float-kind uniforms as one float array; fails for other kinds, unknown
    // names and passes without a scene (no script engine to hold the array).
    std::shared_ptr<PassUniformsBuffer> createUniformsBuffer(const std::vector<std::string>& names);
    // Copies the buffer's floats into the named uniforms; never reads past its floats.
    void updateUniformsFromBuffer(const std::shared_ptr<PassUniformsBuffer>& buffer);

    static void bindScript(Scripting::Binder& binder);

private:
    // The shader provider's provider side, through the makers of the shader's package.
    static Resources::IResourceProvider& asProvider(Resources::ShaderProvider& provider);

    void init();

    std::shared_ptr<Resources::ShaderProvider> shaderProvider_;
    Scene* scene_ = nullptr;
    std::string name_;
    ParameterMap parameters_;
    TextureParameterMap textures_;
    DefineSet defines_;
    bool twoSided_ = false;
    bool depthWrite_ = true;
    bool depthTest_ = true;
    bool frustumCull_ = false;
    bool positionModified_ = false;
    FrustumCullMode frustumCullMode_ = FrustumCullMode::Auto;
    glm::vec2 polygonOffset_{0.0f};
    CullMode cullMode_ = CullMode::Back;
    std::shared_ptr<BlendStateWrapper> blendState_;
    uint8_t polygonMode_ = 0;
    uint32_t instanceCount_ = 1;
    float lineWidth_ = 1.0f;
    float frustumCullPad_ = 0.0f;
    DepthFunction depthFunction_ = DepthFunction::LessEqual;
    glm::bvec4 colorMask_{true, true, true, false};
    bool shaderFailed_ = false;
};

using PassRef = std::shared_ptr<Pass>;

}  // namespace BV::Diorel::Primitives

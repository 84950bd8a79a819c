#pragma once
// The Metal back end's shader library: one source compiled once, and each
// permutation key turned into a define set whose defines give the values of
// the entry functions' function constants.

#include "Src/Common/PooledString.h"
#include "Src/Diorel/Graphics/INativeShader.h"
#include "platform/metal/MetalTypes.h"

#include <map>
#include <memory>
#include <string>

namespace Mtl {
class Function;
class FunctionConstantValues;
class Library;
}  // namespace Mtl

namespace BV::Diorel::Rendering {

class MtlShader;

class MtlShaderLibrary : public INativeShaderLibrary, public std::enable_shared_from_this<MtlShaderLibrary> {
public:
    using DefineSet = PooledStringSet;
    struct FunctionConstantInfo {
        bool required = false;
        Mtl::DataType type = Mtl::DataType::None;
        std::int32_t index = 0;
    };

    explicit MtlShaderLibrary(const std::shared_ptr<const std::string>& source);
    ~MtlShaderLibrary() override;

    std::shared_ptr<INativeShader> createShader(const Resources::ShaderAcquireArgs& key) override;
    std::shared_ptr<MtlShader> createShader(const DefineSet& defines);

    // The define set of a key, as createShader builds it.
    static DefineSet definesOf(const Resources::ShaderAcquireArgs& key);
    static const DefineSet& systemDefines();

    std::shared_ptr<Mtl::Function> prepareFunction(const DefineSet& defines, bool vertex) const;
    Mtl::FunctionConstantValues prepareFunctionConstants(const DefineSet& defines, bool vertex) const;
    static DefineSet::const_iterator findConstantDefine(const DefineSet& defines, const std::string& name);

    const std::map<std::string, FunctionConstantInfo>& getVertexFunctionConstants() const {
        return vertexFunctionConstants;
    }
    const std::map<std::string, FunctionConstantInfo>& getFragmentFunctionConstants() const {
        return fragmentFunctionConstants;
    }

private:
    std::shared_ptr<Mtl::Library> library;
    std::map<std::string, FunctionConstantInfo> vertexFunctionConstants;
    std::map<std::string, FunctionConstantInfo> fragmentFunctionConstants;
};

}  // namespace BV::Diorel::Rendering

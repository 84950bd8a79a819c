/*
 * Keeps a material's ordered list of shader passes, in which index 0 is the main pass. Passes are
 * shared pointers, so one handed to a script outlives its removal here. A slot may be null, since
 * setMainPass takes a null pass and makeClone keeps it in place, so loops over the list have to
 * test for it.
 */
#include "Src/Diorel/Primitives/Material.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/ScriptScene.h"

namespace BV::Diorel::Primitives {

namespace {
constexpr Serialization::Key PASSES("passes");
constexpr const char* NOT_AVAILABLE = "N\\A";
}  // namespace

Material::Material(Scene* scene) : Asset(scene) {}
Material::Material(Scene* scene, const BV::uid& id) : Asset(scene, id) {}

std::shared_ptr<Material> Material::makeSinglePass(Scene* scene, const std::string& materialName,
                                                   const std::string& passName, const std::string& shaderPath,
                                                   bool engineResource) {
    auto material = std::make_shared<Material>(scene);
    material->setName(materialName);
    auto pass = std::make_shared<Pass>(scene, shaderPath, engineResource);
    pass->setName(passName);
    material->passes_.push_back(std::move(pass));
    return material;
}

Pass* Material::createPass(const std::string& shaderPath, bool engineResource) {
    // Checked before anything is built, so a refused call leaves the list unchanged.
    if (shaderPath.empty())
        throw Exception("filename cannot be empty");
    auto pass = std::make_shared<Pass>(getScene(), shaderPath, engineResource);
    pass->setName(shaderPath);
    passes_.push_back(pass);
    // The material keeps the ownership; the raw pointer is good while some shared pointer still
    // holds the pass.
    return pass.get();
}

Pass* Material::createPass(std::shared_ptr<Resources::ShaderProvider> provider) {
    auto pass = std::make_shared<Pass>(std::move(provider));
    passes_.push_back(pass);
    return pass.get();
}

void Material::removePass(const Pass* pass) {
    // Matches by address and stops at the first hit, since erase invalidates the iterator. An
    // unknown pass changes nothing.
    for (auto it = passes_.begin(); it != passes_.end(); ++it)
        if (it->get() == pass) {
            passes_.erase(it);
            return;
        }
}

std::shared_ptr<Pass> Material::getPassForScript(uint64_t index) const {
    // With two passes, indexes 0 and 1 are valid and 2 throws.
    if (index >= passes_.size())
        throw Exception(NOT_AVAILABLE);
    return passes_[index];
}

void Material::setMainPass(std::shared_ptr<Pass> pass) {
    // Replaces slot 0 alone, so later passes keep their indexes; an empty list gains its first
    // pass instead.
    if (passes_.empty())
        passes_.push_back(std::move(pass));
    else
        passes_[0] = std::move(pass);
}

Material* Material::makeClone(bool deep) const {
    // Held in a unique_ptr so that an exception while cloning a pass frees the half-built copy;
    // release then hands it to the caller.
    auto copy = std::make_unique<Material>(getScene());
    copy->passes_.reserve(passes_.size());
    for (const auto& pass : passes_)
        copy->passes_.push_back(pass ? (deep ? pass->deepClone() : pass->clone()) : nullptr);
    return copy.release();
}

void Material::write(Serialization::ISerializationContext* context) {
    Asset::write(context);
    context->begin(PASSES);
    for (const auto& pass : passes_) {
        // Empty slots are not stored, so later passes move up on reading: A, null, B comes back as
        // A at 0 and B at 1.
        if (!pass)
            continue;
        context->begin();
        pass->write(context);
        context->end();
    }
    context->end();
}

void Material::read(Serialization::IDeserializationContext* context) {
    Asset::read(context);
    // Cleared first so that a second read replaces the passes instead of appending to them.
    passes_.clear();
    context->begin(PASSES);
    const auto count = static_cast<uint32_t>(context->getCount());
    for (uint32_t i = 0; i < count; ++i) {
        context->begin(static_cast<int32_t>(i));
        passes_.push_back(std::make_shared<Pass>(context));
        context->end();
    }
    context->end();
}

std::string Material::toString() const {
    return Asset::toString() + ", passesCount: " + std::to_string(passes_.size());
}

void Material::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::PUBLIC;
    using M = Material;
    binder.beginClass<M, Asset>("Material", PUBLIC);
    // Assigning mainPass from a script goes through setMainPass, so it also works on a material
    // without passes.
    binder.addProperty(
        "mainPass", [](M& m) { return m.getMainPassForScript(); },
        [](M& m, std::shared_ptr<Pass> pass) { m.setMainPass(std::move(pass)); }, PUBLIC);
    binder.addExternalMethod(
        "getPassCount", [](M& m) { return m.getPassCount(); }, PUBLIC);
    binder.addExternalMethod(
        "getPass", [](M& m, uint64_t index) { return m.getPassForScript(index); }, PUBLIC);
    binder.addExternalMethod(
        "clone", [](M& m) { return makeForLens(m.getScene(), "Material.clone", 0, [&] { return m.clone(); }); },
        PUBLIC);
    binder.endClass();
}

}  // namespace BV::Diorel::Primitives

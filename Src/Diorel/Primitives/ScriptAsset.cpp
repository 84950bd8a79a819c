/*
 * Connects a scene asset to its script provider and to a table of named references to other
 * objects. Loading goes through the provider, and both acquire() and the listing of declared
 * inputs depend on it. Reading and writing use the same nested records, a provider record followed
 * by a list of static inputs, so the keys and the begin/end pairs of the two methods must stay
 * matched.
 */
#include "Src/Diorel/Primitives/ScriptAsset.h"

#include "Src/Diorel/Primitives/Script.h"
#include "Src/Diorel/Primitives/IResourceProvider.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Primitives {

namespace {
namespace Keys {
constexpr Serialization::Key PUBLIC_NAME("publicName");
constexpr Serialization::Key PROVIDER("provider");
constexpr Serialization::Key TYPE("type");
constexpr Serialization::Key STATIC_INPUTS("staticInputs");
constexpr Serialization::Key NAME("name");
constexpr Serialization::Key ASSET("asset");
}  // namespace Keys
}  // namespace

ScriptAsset::ScriptAsset(Scene* scene, std::shared_ptr<Resources::ScriptProvider> provider)
    : Asset(scene), provider_(std::move(provider)) {}

// Having no provider is an ordinary state, reported as Idle with a null script rather than as an
// error.
std::pair<Resources::LoadStatus, Script*> ScriptAsset::acquire() {
    if (!provider_)
        return {Resources::LoadStatus::Idle, nullptr};
    auto result = provider_->acquire();
    return {result.status, result.resource};
}

ScriptTokenizer::InputOutputTypes ScriptAsset::getInputsAndOutputs() {
    ScriptTokenizer::InputOutputTypes types;
    // This may load the script. The status is dropped, so a script that is not available looks the
    // same as one that declares nothing.
    Script* script = acquire().second;
    if (!script)
        return types;
    ScriptTokenizer(script->getText()).addValuesToMap(types);
    // The tokenizer leaves type names as the script declares them; both maps are rewritten in
    // place to the resolved names.
    for (auto* info : {&types.inputs, &types.outputs})
        for (auto& [name, value] : info->values)
            value.declaredType = std::string(ScriptTokenizer::resolveInputTypeName(value.declaredType));
    return types;
}

void ScriptAsset::read(Serialization::IDeserializationContext* context) {
    Asset::read(context);
    // A record without a public name gives an empty one, replacing whatever the asset had.
    publicName_ = context->readString(Keys::PUBLIC_NAME, std::string());
    // A read replaces the provider: a record without a script provider leaves none.
    provider_.reset();
    context->begin(Keys::PROVIDER);
    // A provider-less asset writes an empty record: it reads back as provider-less instead
    // of failing the whole scene. A missing record is the context's error.
    if (context->hasValue(Keys::TYPE))
        provider_ = std::dynamic_pointer_cast<Resources::ScriptProvider>(context->deserializeSerializable(nullptr));
    context->end();
    // Tested after the provider record is closed, so the key is looked up in the asset's own
    // record. Without the list the current static inputs stay as they are, unlike the name and the
    // provider above.
    if (!context->hasValue(Keys::STATIC_INPUTS))
        return;
    context->begin(Keys::STATIC_INPUTS);
    staticInputs_.clear();
    const int32_t count = context->getCount();
    for (int32_t i = 0; i < count; ++i) {
        context->begin(i);
        std::string name = context->readString(Keys::NAME);
        // The name is captured by value, so the callback does not depend on this iteration's
        // local. The entry appears in the map only when the callback runs; for a repeated name,
        // the last callback to run wins.
        context->readGenericReference(Keys::ASSET,
                                      [this, name](std::shared_ptr<Serialization::SerializableWithUID> object) {
                                          StaticInput& input = staticInputs_[name];
                                          input.object = object;
                                          // The weak reference is set in either case. The strong
                                          // one keeps the object alive, unless the object asks to
                                          // be held weakly; a null object leaves both empty under
                                          // its name.
                                          input.strongObject = object && !object->shouldUseWeakPtr() ? object : nullptr;
                                      });
        context->end();
    }
    context->end();
}

void ScriptAsset::write(Serialization::ISerializationContext* context) {
    Asset::write(context);
    context->writeString(Keys::PUBLIC_NAME, publicName_);
    // Always written, empty without a provider.
    context->begin(Keys::PROVIDER);
    // The provider writes straight into the open record, where read() looks for the type key to
    // tell a provider from an empty record.
    if (provider_)
        provider_->write(context);
    context->end();
    context->begin(Keys::STATIC_INPUTS);
    // The map is unordered, so the order of these records is not fixed and must not carry meaning.
    for (const auto& [name, input] : staticInputs_) {
        context->begin();
        context->writeString(Keys::NAME, name);
        context->writeReferenceGeneric(Keys::ASSET, input.object, "Asset");
        context->end();
    }
    context->end();
}

// Both arguments are ignored: the copy is made in this asset's own scene.
Asset* ScriptAsset::copy(SceneObject*, Serialization::ReferenceSerializationContext*) const {
    return new ScriptAsset(getScene(), provider_);
}

}  // namespace BV::Diorel::Primitives

/*
 * Maps the scene format's type names to activators and uses them to create objects. The
 * constructor gathers built-in and plugged activators, keeps those whose names are listed, and
 * then adds old names as aliases of the entries just made. Creation looks up the name, compares
 * the type's visibility with the lens level and runs the activator, with a separate exception type
 * for an invisible type so that callers can tell it from an unknown one.
 */
#include "Src/Diorel/Core/Serialization/Factory.h"

#include <string>
#include <string_view>

#include "Src/Common/Log.h"
#include "Src/Common/StringFormat.h"
#include "Src/Diorel/Core/DiorelContext.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Core/PluggedTypes.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/ScriptObject.h"
#include "Src/Diorel/Core/Serialization/ISerializable.h"
#include "Src/Common/Exceptions.h"

namespace BV::Diorel::Serialization {

namespace {
// Script-side type tests accept old names through the process-wide factory.
std::string resolveThroughCurrentFactory(const std::string& name) {
    // Returns a string copy, since resolveAlias yields a view either of its argument or of text
    // held elsewhere. Before a context exists the name passes through unchanged.
    auto* context = DiorelContext::current();
    return context ? std::string(context->getFactory().resolveAlias(name)) : name;
}
// Installed with the scene library rather than by the first factory: a script may test a
// type before anything has asked for the factory.
[[maybe_unused]] const bool ALIAS_RESOLVER_INSTALLED =
    (ScriptObject::setAliasResolver(&resolveThroughCurrentFactory), true);

struct PluggingLibrary {
    std::string_view typeName;
    std::string_view library;
};

// The listed types that a library above the scene plugs in: without it a file or script
// naming one fails naming the library.
constexpr PluggingLibrary PLUGGING_LIBRARIES[] = {
    {"Component.RigidComponent", "vistrel_physics"},
    {"Component.ConstraintComponent", "vistrel_physics"},
    {"Component.DataComponent", "vistrel_data_components"},
    {"Component.DataStoreComponent", "vistrel_data_components"},
    {"Asset.Font", "vistrel_diorel_text"},
    {"Provider.TextProvider", "vistrel_diorel_text"},
    {"Component.Text", "vistrel_diorel_text"},
    {"Component.Label", "vistrel_diorel_text"},
    {"Provider.OpticalFlowTextureProvider", "vistrel_flow_texture"},
    {"Asset.MLAsset", "vistrel_nn"},
    {"Component.MLComponent", "vistrel_nn"},
    {"Component.RectangleSetter", "vistrel_nn"},
    {"Transformer", "vistrel_nn"},
    {"Provider.FaceCropTextureProvider", "vistrel_nn"},
    {"Provider.ObjectTrackingTextureProvider", "vistrel_nn"},
    {"Provider.RectCropTextureProvider", "vistrel_nn"},
};

// Used to word the error for an unknown type. An old name is first replaced by its current one so
// that it finds the same row; an empty result means no library is known for the name.
std::string_view pluggingLibrary(std::string_view name) {
    for (const auto& alias : typeAliases())
        if (alias.alias == name)
            name = alias.currentName;
    for (const auto& entry : PLUGGING_LIBRARIES)
        if (entry.typeName == name)
            return entry.library;
    return {};
}
}  // namespace

// Of two built-in entries with one name the first is kept, while a plugged entry replaces whatever
// was there, so a library can override a built-in type. A listed name without an activator is
// passed over and shows up in unregisteredNames.
Factory::Factory() {
    activators_.max_load_factor(1.0f);
    aliases_.max_load_factor(1.0f);
    std::unordered_map<std::string_view, ActivatorEntry> available;
    for (auto& entry : builtInTables().activators())
        available.emplace(entry.name, std::move(entry));
    for (const auto& entry : pluggedActivators())
        available.insert_or_assign(entry.name, entry);
    for (const std::string_view name : registeredTypeNames()) {
        auto found = available.find(name);
        if (found != available.end())
            addActivator(name, found->second.activator, found->second.visibility);
    }
    // Aliases have to come last: addAlias copies the record of its target and does nothing if the
    // target is not registered yet.
    for (const auto& alias : typeAliases())
        addAlias(alias.currentName, alias.alias);
}

// A second registration under the same name replaces the first. The map stores only a view of the
// name, so its characters must outlive the factory.
void Factory::addActivator(std::string_view name, Activator activator, int32_t visibility) {
    activators_[name] = Record{visibility, std::move(activator)};
}

void Factory::addAlias(std::string_view name, std::string_view alias) {
    auto target = activators_.find(name);
    if (target == activators_.end())
        return;
    // The alias gets its own copy of the record, so creation by an old name needs no extra lookup.
    // Replacing the target's activator later does not change this copy. An activator already
    // registered under the alias name is kept.
    activators_.try_emplace(alias, target->second);
    aliases_.try_emplace(alias, name);
}

// An unknown name or a current one is returned as the caller's own view, which is valid only as
// long as the caller's text.
std::string_view Factory::resolveAlias(std::string_view name) const {
    auto found = aliases_.find(name);
    return found == aliases_.end() ? name : found->second;
}

std::unordered_set<std::string_view> Factory::getAliasesForType(std::string_view name) const {
    std::unordered_set<std::string_view> result;
    for (const auto& [alias, current] : aliases_)
        if (current == name)
            result.insert(alias);
    return result;
}

// True if the type is registered with at least the given level: a type at level 2 satisfies a
// query for 1 or 2, but not for 3.
bool Factory::hasActivator(std::string_view name, int32_t visibility) const {
    auto found = activators_.find(name);
    return found != activators_.end() && found->second.visibility >= visibility;
}

bool Factory::isVisible(const Scene* scene, int32_t visibility) {
    // Without a lens context the most restrictive lens level applies (fail closed).
    int32_t lensLevel = Infrastructure::VisibilityLevel::DEFAULT;
    if (scene && servicesOf(scene)->getLensContext())
        lensLevel = servicesOf(scene)->getLensContext()->visibility;
    // Higher levels are visible to more lenses: with a lens level of 2, a type at 2 or 3 can be
    // created and a type at 1 cannot.
    return visibility >= lensLevel;
}

std::vector<std::string_view> Factory::unregisteredNames() const {
    std::vector<std::string_view> missing;
    for (const std::string_view name : registeredTypeNames())
        if (!activators_.contains(name))
            missing.push_back(name);
    return missing;
}

// The returned object is a raw pointer that the caller must take ownership of. The result is never
// null, as an activator that yields null leads to an exception.
ISerializable* Factory::createSerializable(std::string_view name, Scene* scene, const BV::uid& id) const {
    auto found = activators_.find(name);
    // A string_view need not end in a zero byte, which the %s formats below rely on, so a string
    // copy is made.
    std::string printable(name);
    if (found == activators_.end()) {
        if (const std::string_view library = pluggingLibrary(name); !library.empty())
            throw LensSideException("[diorel] Type '" + printable + "' needs the library " + std::string(library) +
                                    ", which this program does not link or did not initialise.");
        throw LensSideException(string_format("[diorel] Factory for type '%s' not found.", printable.c_str()));
    }
    if (!isVisible(scene, found->second.visibility)) {
        std::string text = string_format("[diorel] Factory found an inaccessible type: %s", printable.c_str());
        // The text goes in as an argument, not as the format, because it contains a type name from
        // the input and a '%' in it would be read as a conversion.
        BV_LOG_DEBUG("%s", text.c_str());
        throw VisibilityFailException(text);
    }
    ISerializable* object = found->second.activator(scene, id);
    if (!object)
        throw DiorelException("something really went wrong");
    return object;
}

void Factory::throwWrongType(ISerializable* object) {
    // The failed cast in create leaves no other owner for the object, so without this delete the
    // throw would leak it.
    delete object;
    throw DiorelException("something really went wrong");
}

}  // namespace BV::Diorel::Serialization

/*
 * Gives resource providers their shared base: registration with the scene, file access confined to
 * a root folder, and the status that scripts query. Construction enters the provider in the
 * loading list and the resource manager's watch list, and destruction takes it off the latter.
 * File names pass through one check for parent segments before they are joined to a root. The base
 * directory starts as the lens root and is replaced when the provider is deserialised.
 */
#include "Src/Diorel/Primitives/IResourceProvider.h"

#include <typeinfo>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Utils.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Primitives/ResourceManager.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/FileLocation.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"

namespace BV::Diorel::Resources {

namespace {
std::string shortClassName(const std::type_info& type) {
    std::string name = Utils::demangle(type.name());
    auto colon = name.rfind(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

// A name from lens data may not climb out of its folder, whatever the root.
bool hasParentSegment(std::string_view name) {
    std::size_t position = 0;
    // Using <= lets a trailing empty segment be looked at once before the loop ends. Segments are
    // compared whole, so "a/../b" is caught while "a..b" passes, and both slash kinds separate on
    // every platform.
    while (position <= name.size()) {
        std::size_t next = name.find_first_of("/\\", position);
        if (next == std::string_view::npos)
            next = name.size();
        if (name.substr(position, next - position) == "..")
            return true;
        position = next + 1;
    }
    return false;
}

std::string joinRefusingEscape(const std::string& root, const std::string& name) {
    // Checked on the raw name, before the join can fold the segments into the path.
    if (hasParentSegment(name))
        throw Exception("Resource file name may not contain '..': " + name);
    return IO::FileInfo(name, root).getFullPath();
}
}  // namespace

const char* toString(LoadStatus status) {
    switch (status) {
        case LoadStatus::Idle: return "Idle";
        case LoadStatus::Loading: return "Loading";
        case LoadStatus::Loaded: return "Loaded";
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return "Unknown";
}

// Without a scene the provider stays unregistered and unwatched, with an empty base directory
// until read() sets one.
IResourceProvider::IResourceProvider(Scene* scene) : scene_(scene) {
    if (!scene)
        return;
    registerForLoading(scene);
    if (const auto& lens = servicesOf(scene)->getLensContext())
        baseDirectory_ = lens->lensRootPath;
    if (auto manager = servicesOf(scene)->getResourceManager()) {
        // The manager is handed a raw pointer to this provider, so the destructor has to withdraw
        // it; the reference kept here does not extend the manager's life.
        manager->watch(this);
        resourceManager_ = manager;
    }
}

IResourceProvider::~IResourceProvider() {
    // The manager may already be gone when the provider dies, and then there is nothing to
    // withdraw from.
    if (auto manager = resourceManager_.lock())
        manager->unwatch(this);
}

void IResourceProvider::read(Serialization::IDeserializationContext* context) {
    baseDirectory_ = context->getBaseDirectoryPath();
}

bool IResourceProvider::isOfType(std::string_view name) const { return name == "ScriptObject" || name == "Provider"; }

std::string IResourceProvider::toString() const {
    // typeid on the object itself names the derived provider, and the namespace is cut off at the
    // last colon.
    return shortClassName(typeid(*this)) + "  loadStatus: " + Resources::toString(loadStatus_);
}

std::vector<Common::Resources::IResource*> IResourceProvider::getUnderlyingResources() { return {}; }

std::string IResourceProvider::getFullFilename(const std::string& name) const {
    return joinRefusingEscape(baseDirectory_, name);
}

// The location picks the root: the base directory for lens files, the core resources folder for
// engine files. Any other value throws before a file is opened.
IO::File IResourceProvider::readFile(const std::string& name, int32_t location) const {
    switch (location) {
        case Serialization::FileLocation::LENS_RELATIVE:
            return IO::File::openRead(joinRefusingEscape(baseDirectory_, name));
        case Serialization::FileLocation::ENGINE_RESOURCES:
            return IO::File::openRead(joinRefusingEscape(Utils::getCoreResourcesPath(), name));
        default: throw Exception("Resource files must lie inside the lens or the engine resources: " + name);
    }
}

// Uses the root carried by the file info, not this provider's base directory. Absolute locations
// are refused first, and the name is still checked for parent segments.
IO::File IResourceProvider::readFile(const IO::FileInfo& info) const {
    if (info.location == Serialization::FileLocation::ABSOLUTE)
        throw Exception("Resource files must lie inside the lens or the engine resources: " + info.name);
    return IO::File::openRead(joinRefusingEscape(info.root, info.name));
}

// Names the concrete provider type in the message, because the fault lies in a subclass that
// reports Loaded with nothing to hand out.
void failLoadedWithoutResource(const IResourceProvider& provider) {
    fail("ResourceProvider of type " + Utils::demangle(typeid(provider).name()) +
         " cannot acquire resource despite its LoadStatus is Loaded. Please fix this provider.");
}

void IResourceProvider::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    // Scripts receive loadStatus as a plain integer cast from the enum, so these numbers have to
    // stay equal to the LoadStatus values.
    binder.beginScope("LoadStatus", RESTRICTED);
    binder.addEnumValue("Idle", 0, RESTRICTED);
    binder.addEnumValue("Loading", 1, RESTRICTED);
    binder.addEnumValue("Loaded", 2, RESTRICTED);
    binder.endScope();
    binder.beginClass<IResourceProvider, ScriptObject>("Provider", PUBLIC);
    binder.addExternalMethod(
        "loadStatus", [](IResourceProvider& p) { return static_cast<int32_t>(p.getLoadStatus()); }, RESTRICTED);
    binder.addExternalMethod(
        "isLoaded", [](IResourceProvider& p) { return p.isLoaded(); }, RESTRICTED);
    binder.endClass();
}

}  // namespace BV::Diorel::Resources

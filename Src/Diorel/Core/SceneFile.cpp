// The scene file's top level: the meta block that picks the reader, and the scene's
// own keys, outputs, assets, physics, events, objects and scripts in file order.

#include <array>

#include "Src/Common/IO/File.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"

#include "Src/Common/Exceptions.h"
#include "Src/Diorel/Core/IPhysicsWorld.h"
#include "Src/Diorel/Core/internal/AssetManager.h"
#include "Src/Diorel/Core/CoreVersionChecks.h"
#include "Src/Diorel/Core/SceneConfig.h"
#include "Src/Diorel/Core/Events/EventManager.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/DiorelContext.h"
#include "Src/Diorel/Core/ISceneRuntime.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/FlatDeserializer.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel {

namespace {
namespace Keys {
constexpr Serialization::Key VERSION("version");
constexpr Serialization::Key CORE_VERSION("core_version");
// Keys longer than 16 characters carry a second spelling, the first one cut to 16:
// "inSceneUpdateOrder" has 18 and becomes "inSceneUpdateOrd". RENDER_TARGET_MANAGER follows the
// same pattern.
constexpr Serialization::Key IN_SCENE_UPDATE_ORDER("inSceneUpdateOrder", "inSceneUpdateOrd");
constexpr Serialization::Key LIFECYCLE_MODE("lifecycleMode");
constexpr Serialization::Key RENDER_OUTPUT("renderOutput");
constexpr Serialization::Key RENDER_TARGET_MANAGER("rendertargetmanager", "rendertargetmana");
constexpr Serialization::Key TEXTURE("texture");
constexpr Serialization::Key PREVIEW_OUTPUT("previewOutput");
constexpr Serialization::Key OVERLAY_OUTPUT("overlayOutput");
constexpr Serialization::Key ASSETS("assets");
constexpr Serialization::Key WORLD_PHYSICS("worldPhysics");
constexpr Serialization::Key EVENT_MANAGER("eventmanager");
constexpr Serialization::Key SCENE_OBJECTS("sceneobjects");
constexpr Serialization::Key SCRIPT_SYSTEM("scriptsystem");
}  // namespace Keys

// Written under the version key and also used as the default when a file lacks it. read() discards
// the value it gets, so it selects no reading path.
constexpr uint32_t WRITTEN_SCENE_VERSION = 1;
constexpr std::string_view TEXTURE_TYPE = "Asset.Texture";

// This table and the next must stay inverses of each other, with numbers equal to the
// LensLifecycleMode values, because read() and write() cast straight between the two. A mode added
// to only one of them could be written but not read back, or the reverse.
const Serialization::EnumNames& lifecycleModeNames() {
    static const Serialization::EnumNames NAMES{{"legacy", 0}, {"fixed", 1}};
    return NAMES;
}
const Serialization::EnumValueNames& lifecycleModeValueNames() {
    static const Serialization::EnumValueNames NAMES{{0, "legacy"}, {1, "fixed"}};
    return NAMES;
}
}  // namespace

// The path is stored first, so sceneFilePath_ holds it even when opening fails. The byte at index
// 8 of the header picks the reader, and an unknown value throws instead of falling back to a
// default format.
std::unique_ptr<Serialization::IDeserializationContext> Scene::createDeserializationContext(const std::string& path) {
    sceneFilePath_ = path;
    auto file = BV::IO::File::tryOpenRead(path);
    if (!file)
        throw LensSideException("Cannot open scene file.");
    std::array<uint8_t, Serialization::BinaryFormat::HEADER_SIZE> meta{};
    file->readBytes(meta.data(), meta.size());
    // Reading the header moved the file position, so it goes back to the start and the chosen
    // reader meets the header itself.
    file->seek(0, false);
    switch (meta[8]) {
        case Serialization::BinaryFormat::BINARY_TYPE:
            return std::make_unique<Serialization::BinaryDeserializer>(*file, this);
        case Serialization::BinaryFormat::FLAT_TYPE:
            return std::make_unique<Serialization::FlatDeserializer>(*file, this);
        default: throw Exception("Unsupported serialization type");
    }
}

void Scene::replaceOutputFromReference(std::shared_ptr<Primitives::Texture>& output,
                                       const std::shared_ptr<Serialization::SerializableWithUID>& object) {
    output = DiorelContext::runtime().asTexture(object);
}

// Accepts two layouts: a texture reference nested under the render target manager, of whose
// outputs only element 0 is looked at, or a reference directly under the scene. write() produces
// only the direct form. The nested form opens three levels and has to close all three, or the keys
// read next would be looked up in the wrong place.
void Scene::readRenderOutput(Serialization::IDeserializationContext* context) {
    auto toRenderOutput = [this](std::shared_ptr<Serialization::SerializableWithUID> object) {
        replaceOutputFromReference(renderOutput_, object);
    };
    if (context->hasValue(Keys::RENDER_TARGET_MANAGER)) {
        context->begin(Keys::RENDER_TARGET_MANAGER);
        context->begin(Keys::RENDER_OUTPUT);
        context->begin(0);
        context->readGenericReference(Keys::TEXTURE, toRenderOutput);
        context->end();
        context->end();
        context->end();
    } else {
        context->readGenericReference(Keys::RENDER_OUTPUT, toRenderOutput);
    }
}

void Scene::read(Serialization::IDeserializationContext* context) {
    // A failed read leaves part of the file in the scene; reading again would duplicate
    // it, so a scene takes one file read only.
    if (fileReadStarted_)
        throw Exception("A scene file was already read into this scene");
    // Setting this at the end instead would let a retry through after an exception part-way.
    fileReadStarted_ = true;
    ProfilingMarkerScope scope(ProfilingFilter::NativeCPU->isEnabled(), "Scene::read");
    scope.begin();
    if (scriptManager_)
        scriptManager_->setCurrentStorage();
    (void)context->readUInt32(Keys::VERSION, WRITTEN_SCENE_VERSION);
    // A file without the key yields UNRECORDED. The version goes to both the scene and the reader
    // before any section is read, so that everything read afterwards can depend on it.
    int32_t coreVersion = context->readInt32(Keys::CORE_VERSION, Infrastructure::CoreVersion::UNRECORDED);
    setExporterCoreVersion(coreVersion);
    context->setExporterCoreVersion(coreVersion);
    // The current value is the default, so a file without the key leaves the order unchanged. The
    // lifecycle mode below falls back to 0 instead, which is legacy.
    inSceneUpdateOrder_ = context->readUInt32(Keys::IN_SCENE_UPDATE_ORDER, inSceneUpdateOrder_);
    setLensLifecycleMode(
        static_cast<LensLifecycleMode>(context->readEnum(Keys::LIFECYCLE_MODE, 0, lifecycleModeNames())));
    sceneConfig_->read(context);
    readRenderOutput(context);
    context->readGenericReference(Keys::PREVIEW_OUTPUT, [this](std::shared_ptr<Serialization::SerializableWithUID> o) {
        replaceOutputFromReference(previewOutput_, o);
    });
    context->readGenericReference(Keys::OVERLAY_OUTPUT, [this](std::shared_ptr<Serialization::SerializableWithUID> o) {
        replaceOutputFromReference(overlayOutput_, o);
    });
    if (context->hasValue(Keys::ASSETS)) {
        context->begin(Keys::ASSETS);
        assetManager_->read(context);
        context->end();
    }
    // A file that declares a world fails where no library resolves it, rather than dropping it.
    if (context->hasValue(Keys::WORLD_PHYSICS)) {
        // The world has to exist before its section can be read into it.
        createPhysicsWorld();
        context->begin(Keys::WORLD_PHYSICS);
        physicsWorld_->read(context);
        context->end();
    }
    if (context->hasValue(Keys::EVENT_MANAGER) && eventManager_) {
        context->begin(Keys::EVENT_MANAGER);
        eventManager_->read(context);
        context->end();
    }
    // Entered without a hasValue check, unlike the optional sections around it.
    context->begin(Keys::SCENE_OBJECTS);
    int32_t count = context->getCount();
    for (int32_t i = 0; i < count; ++i) {
        context->begin(i);
        context->deserializeSerializable(nullptr);
        context->end();
    }
    context->end();
    if (context->hasValue(Keys::SCRIPT_SYSTEM) && scriptSystem_) {
        context->begin(Keys::SCRIPT_SYSTEM);
        scriptSystem_->read(context);
        context->end();
    }
    // Runs once the objects and scripts have been read but before resolveReferences(), so it
    // cannot count on references that are still waiting to be resolved.
    if (physicsWorld_)
        physicsWorld_->afterLoad();
    // Comes last because a reference can precede its target in the file: the render output, for
    // example, is read before the assets and the scene objects.
    context->resolveReferences();
}

// Sections are written in the order read() takes them. Physics and events are left out when the
// scene has none, which matches the hasValue checks on the reading side.
void Scene::write(Serialization::ISerializationContext* context) {
    context->writeUInt32(Keys::VERSION, WRITTEN_SCENE_VERSION);
    // Stamps the running core's version, not the one read from a file, so a scene that is loaded
    // and saved again is marked with the core that saved it.
    context->writeInt32(Keys::CORE_VERSION, Infrastructure::CoreVersion::ENGINE);
    context->writeUInt32(Keys::IN_SCENE_UPDATE_ORDER, inSceneUpdateOrder_);
    context->writeEnum(Keys::LIFECYCLE_MODE, static_cast<int32_t>(lensLifecycleMode_), lifecycleModeValueNames());
    sceneConfig_->write(context);
    // A scene without a render output (none set yet) writes an empty reference.
    const auto asObject = [](const std::shared_ptr<Primitives::Texture>& texture) {
        return texture ? DiorelContext::runtime().textureAsObject(texture)
                       : std::shared_ptr<Serialization::SerializableWithUID>();
    };
    context->writeReferenceGeneric(Keys::RENDER_OUTPUT, asObject(renderOutput_), TEXTURE_TYPE);
    context->writeReferenceGeneric(Keys::PREVIEW_OUTPUT, asObject(previewOutput_), TEXTURE_TYPE);
    context->writeReferenceGeneric(Keys::OVERLAY_OUTPUT, asObject(overlayOutput_), TEXTURE_TYPE);
    context->begin(Keys::ASSETS);
    assetManager_->write(context);
    context->end();
    if (physicsWorld_) {
        context->begin(Keys::WORLD_PHYSICS);
        physicsWorld_->write(context);
        context->end();
    }
    if (eventManager_) {
        context->begin(Keys::EVENT_MANAGER);
        eventManager_->write(context);
        context->end();
    }
    context->begin(Keys::SCENE_OBJECTS);
    for (const auto& object : sceneObjects_) {
        // Skipping before begin() keeps empty elements out of the array. With root A, its child B
        // and root C, the array gets two entries, A and C.
        if (object->hasParent())
            continue;
        context->begin();
        object->write(context);
        context->end();
    }
    context->end();
    // Written as an empty section when there is no script system. read() enters the section only
    // when both the key and a script system are present.
    context->begin(Keys::SCRIPT_SYSTEM);
    if (scriptSystem_)
        scriptSystem_->write(context);
    context->end();
}

}  // namespace BV::Diorel

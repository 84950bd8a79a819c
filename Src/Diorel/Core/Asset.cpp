/*
 * Ties an asset's lifetime to the asset manager of its scene and saves its identity and name. Both
 * constructors hand the asset to watch() and the destructor takes it out with unwatch(), each
 * skipped when there is no scene or the scene has no manager.
 */
#include "Src/Diorel/Core/Asset.h"

#include "Src/Diorel/Core/internal/AssetManager.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Primitives {

namespace {
constexpr Serialization::Key UID_KEY("uid");
constexpr Serialization::Key TYPE_KEY("type");
constexpr Serialization::Key NAME_KEY("name");
}  // namespace

Asset::Asset(Scene* scene) : scene_(scene) {
    if (scene_ && servicesOf(scene_)->getAssetManager())
        servicesOf(scene_)->getAssetManager()->watch(this);
}

// The base class is built first, so the given id is already in place when watch() files the asset
// under its uid.
Asset::Asset(Scene* scene, const BV::uid& id) : SerializableWithUID(id), scene_(scene) {
    if (scene_ && servicesOf(scene_)->getAssetManager())
        servicesOf(scene_)->getAssetManager()->watch(this);
}

// A manager that goes first clears scene_ through forgetScene(), and then nothing is called here.
Asset::~Asset() {
    if (scene_ && servicesOf(scene_)->getAssetManager())
        servicesOf(scene_)->getAssetManager()->unwatch(this);
}

// Restores the name alone; the uid is fixed at construction, although write() stores it and the
// type as well.
void Asset::read(Serialization::IDeserializationContext* context) {
    name_ = context->readString(NAME_KEY, std::string());
}

void Asset::write(Serialization::ISerializationContext* context) {
    context->writeUid(UID_KEY, getUid());
    context->writeString(TYPE_KEY, getTypeName());
    context->writeString(NAME_KEY, name_);
}

void Asset::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::PUBLIC;
    binder.beginClass<Asset, Serialization::SerializableWithUID>("Asset", PUBLIC);
    binder.addProperty(
        "name", [](Asset& a) { return a.getName(); }, [](Asset& a, std::string name) { a.setName(std::move(name)); },
        PUBLIC);
    binder.endClass();
}

}  // namespace BV::Diorel::Primitives

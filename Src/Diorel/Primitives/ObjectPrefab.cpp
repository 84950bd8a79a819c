/*
 * Captures a scene object as bytes plus two lists of outside references, and builds new objects
 * from those bytes on request. revertTo fills all three members by writing the object twice, once
 * to binary and once to a context that gathers references. instantiate goes through
 * getInstantiationDeserializer, which ties the stored uids of live outside objects to the objects
 * themselves before any copy is built. read and write carry the same three members through the
 * scene file.
 */
#include "Src/Diorel/Primitives/ObjectPrefab.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"

namespace BV::Diorel::Primitives {

namespace {
namespace Keys {
constexpr Serialization::Key DATA("data");
constexpr Serialization::Key EXTERNAL_WEAK_REFS("externalWeakRefs");
constexpr Serialization::Key EXTERNAL_REFS("externalRefs");
constexpr Serialization::Key REF("ref");
}  // namespace Keys

// Null entries get no record, so the array can be shorter than the list: {A, null, B} is written
// as two records and comes back with size 2.
void writeReferences(Serialization::ISerializationContext* context, const Serialization::Key& key,
                     const std::vector<std::shared_ptr<Serialization::SerializableWithUID>>& objects) {
    context->begin(key);
    for (const auto& object : objects) {
        if (!object)
            continue;
        context->begin();
        context->writeReferenceGeneric(Keys::REF, object, object->getTypeName());
        context->end();
    }
    context->end();
}

// Element i of `field` receives the reference of element i once references resolve.
template <typename Pointer>
void readReferences(Serialization::IDeserializationContext* context, const Serialization::Key& key,
                    std::vector<Pointer>& field, const std::weak_ptr<Serialization::SerializableWithUID>& self) {
    context->begin(key);
    const int32_t count = context->getCount();
    // The field gets its full size here because the callbacks below store by index, in whatever
    // order they run; a reference that never resolves leaves a null entry. A negative count gives
    // an empty field and no loop pass.
    field.assign(static_cast<std::size_t>(count > 0 ? count : 0), Pointer());
    for (int32_t i = 0; i < count; ++i) {
        context->begin(i);
        // The lambda refers to a member vector, so locking self guards against a destroyed prefab,
        // and the size check against a list that revertTo has shortened since.
        context->readGenericReference(Keys::REF,
                                      [self, &field, i](std::shared_ptr<Serialization::SerializableWithUID> object) {
                                          // The prefab may be gone by the time references resolve.
                                          if (self.lock() && static_cast<std::size_t>(i) < field.size())
                                              field[static_cast<std::size_t>(i)] = object;
                                      });
        context->end();
    }
    context->end();
}
}  // namespace

ObjectPrefab::ObjectPrefab(Scene* scene, const BV::uid& id, const std::shared_ptr<SceneObject>& object)
    : Asset(scene, id) {
    revertTo(object);
}

void ObjectPrefab::revertTo(const std::shared_ptr<SceneObject>& object) {
    if (!object)
        throw Exception("Object prefab: no scene object to store");
    Serialization::BinarySerializer writer;
    object->write(&writer);
    std::vector<char> bytes;
    writer.close(bytes);
    data_.assign(bytes.begin(), bytes.end());

    // The same object is written a second time, now only to learn which objects it points to
    // outside itself; the bytes above are not searched for references.
    Serialization::ReferenceSerializationContext references(getScene(), false);
    object->write(&references);
    // Scene objects first, then components, then the assets.
    std::vector<std::weak_ptr<Serialization::SerializableWithUID>> components;
    externalWeakRefs_.clear();
    externalRefs_.clear();
    references.forEachOutsideReference(
        [&](const std::shared_ptr<Serialization::SerializableWithUID>& outside, bool isAsset) {
            if (isAsset)
                externalRefs_.push_back(outside->shared_from_this());
            else if (dynamic_cast<const SceneObject*>(outside.get()))
                externalWeakRefs_.push_back(outside->shared_from_this());
            else
                components.push_back(outside->shared_from_this());
        });
    // Components are appended after the walk, whatever order it met them in: component C, scene
    // object O, asset T gives weak references {O, C} and held references {T}.
    externalWeakRefs_.insert(externalWeakRefs_.end(), components.begin(), components.end());
}

std::shared_ptr<Serialization::BinaryDeserializer> ObjectPrefab::getInstantiationDeserializer() const {
    auto reader = std::make_shared<Serialization::BinaryDeserializer>(data_, getScene());
    reader->setUseIdMapping(true);
    const auto& mapping = reader->getMappingContext();
    // An outside object destroyed since the capture is skipped, so its stored uid leads to no live
    // object.
    for (const auto& weak : externalWeakRefs_)
        if (auto object = weak.lock())
            mapping->addResolvingReference(object->getUid(), object);
    for (const auto& object : externalRefs_)
        if (object)
            mapping->addResolvingReference(object->getUid(), object);
    return reader;
}

ObjectPrefab::Instance ObjectPrefab::instantiate(const std::shared_ptr<SceneObject>& parent) const {
    if (data_.empty())
        throw Exception("Object prefab holds no scene object");
    auto reader = getInstantiationDeserializer();
    // The root's kind is checked before anything is made from it.
    if (reader->readString(Serialization::Key("type"), std::string()) != "SceneObject")
        throw Exception("Object prefab's root is no scene object");
    auto root = std::dynamic_pointer_cast<SceneObject>(reader->deserializeSerializable(nullptr));
    if (!root)
        throw Exception("Object prefab's root is no scene object");
    // The copy is wired up before it is attached, so the parent receives a root whose references
    // have been resolved.
    reader->resolveReferences();
    root->setParent(parent.get(), false);
    return {root, reader->getMappingContext()};
}

void ObjectPrefab::read(Serialization::IDeserializationContext* context) {
    Asset::read(context);
    context->readTypedVec(Keys::DATA, data_);
    // This is empty unless a shared pointer owns the prefab, and the callbacks would then drop
    // every reference; ownership must be in place before read is called.
    const std::weak_ptr<Serialization::SerializableWithUID> self = weak_from_this();
    readReferences(context, Keys::EXTERNAL_WEAK_REFS, externalWeakRefs_, self);
    readReferences(context, Keys::EXTERNAL_REFS, externalRefs_, self);
}

void ObjectPrefab::write(Serialization::ISerializationContext* context) {
    Asset::write(context);
    context->writeBytes(Keys::DATA, data_.data(), static_cast<uint32_t>(data_.size()));
    // Holding shared pointers keeps the watched objects alive until their records are written; the
    // survivors keep their order.
    std::vector<std::shared_ptr<Serialization::SerializableWithUID>> live;
    for (const auto& weak : externalWeakRefs_)
        if (auto object = weak.lock())
            live.push_back(std::move(object));
    writeReferences(context, Keys::EXTERNAL_WEAK_REFS, live);
    writeReferences(context, Keys::EXTERNAL_REFS, externalRefs_);
}

void ObjectPrefab::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    binder.beginClass<ObjectPrefab, Asset>("ObjectPrefab", PUBLIC);
    // Scripts get only the root; the uid mapping that instantiate also returns is dropped.
    binder.addExternalMethod(
        "instantiate",
        [](ObjectPrefab& self, std::shared_ptr<SceneObject> parent) { return self.instantiateFromScript(parent); },
        PUBLIC);
    binder.endClass();
}

}  // namespace BV::Diorel::Primitives

#pragma once
// Everything read from and written to scene data.

#include <memory>
#include <string_view>

#include "Src/Diorel/Scripting/ScriptObject.h"
#include "Src/Diorel/Uid.h"

namespace BV::Diorel {
class SceneObject;
namespace Scripting {
class Binder;
}
}  // namespace BV::Diorel

namespace BV::Diorel::Serialization {
class IDeserializationContext;
class ISerializationContext;
class ReferenceSerializationContext;

class ISerializable {
public:
    virtual ~ISerializable() = default;
    virtual void read(IDeserializationContext* context) = 0;
    virtual void write(ISerializationContext* context) = 0;

    // Objects engine code makes at run time are left out of saved lists.
    bool doNotSave() const { return doNotSave_; }
    void setDoNotSave(bool value) { doNotSave_ = value; }

private:
    bool doNotSave_ = false;
};

// Base of scene objects, components and assets.
class SerializableWithUID : public ISerializable,
                            public ScriptObject,
                            public std::enable_shared_from_this<SerializableWithUID> {
public:
    SerializableWithUID() = default;
    explicit SerializableWithUID(const BV::uid& id) : uid_(id) {}

    void read(IDeserializationContext* context) override {}
    // Stores the uid under "uid".
    void write(ISerializationContext* context) override;
    bool isOfType(const std::string& name) const override {
        return name == "ScriptObject" || name == "SerializableWithUID";
    }
    std::string getTypeName() const override = 0;

    const BV::uid& getUid() const { return uid_; }
    // The uid of a copy of this object: this one's mapped through the copy's reference
    // context, or a fresh one without a context.
    BV::uid copyUid(const ReferenceSerializationContext* context) const;
    void setUid(const BV::uid& id) { uid_ = id; }
    // The script member "isSame".
    bool isSame(const std::shared_ptr<SerializableWithUID>& other) const { return other.get() == this; }

    static void bindScript(Scripting::Binder& binder);

private:
    BV::uid uid_;
};

}  // namespace BV::Diorel::Serialization

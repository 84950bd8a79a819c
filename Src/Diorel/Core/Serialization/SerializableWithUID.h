#pragma once
// Base of scene objects, components and assets: a saved entity with a uid that
// scripts hold by reference.

#include <memory>
#include <string>
#include <string_view>

#include "Src/Diorel/Scripting/ScriptObject.h"
#include "Src/Diorel/Core/Serialization/ISerializable.h"
#include "Src/Diorel/Core/Uid.h"

namespace BV::Diorel::Scripting {
class Binder;
}

namespace BV::Diorel::Serialization {
class ReferenceSerializationContext;

class SerializableWithUID : public ISerializable,
                            public ScriptObject,
                            public std::enable_shared_from_this<SerializableWithUID> {
public:
    SerializableWithUID() = default;
    explicit SerializableWithUID(const BV::uid& id) : uid_(id) {}

    void read(IDeserializationContext* context) override {}
    // Stores the uid under "uid".
    void write(ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override {
        return name == "ScriptObject" || name == "SerializableWithUID";
    }
    std::string_view getTypeName() const override = 0;

    const BV::uid& getUid() const { return uid_; }
    // The uid of a copy of this object: this one's mapped through the copy's reference
    // context, or a fresh one without a context.
    BV::uid copyUid(const ReferenceSerializationContext* context) const;
    void setUid(const BV::uid& id) { uid_ = id; }
    // The script member "isSame": the same uid (both halves); false for null.
    bool isSame(const std::shared_ptr<SerializableWithUID>& other) const { return other && other->uid_ == uid_; }

    // Set on an asset that a download brought into the scene; false on every newly made object.
    bool isDownloaded() const { return downloaded_; }
    void setDownloaded(bool value) { downloaded_ = value; }

    static void bindScript(Scripting::Binder& binder);

private:
    BV::uid uid_;
    bool downloaded_ = false;
};

}  // namespace BV::Diorel::Serialization

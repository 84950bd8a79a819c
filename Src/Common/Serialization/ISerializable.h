#pragma once
// Everything read from and written to scene data. The scene's contexts live in the
// scene core (Src/Diorel/Core/Serialization); the interface lives here so that
// types below the scene (images, frame configurations) are serializables too.
// How such a type reads and writes itself is installed by the scene core at
// start-up (SceneSerializers.h).

namespace BV::Diorel::Serialization {
class IDeserializationContext;
class ISerializationContext;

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

}  // namespace BV::Diorel::Serialization

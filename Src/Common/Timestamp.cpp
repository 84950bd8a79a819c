/*
 * Forwards a timestamp's read and write to functions held in one process-wide slot, so
 * installSceneSerializer has to run before either is used.
 */
#include "Src/Common/Timestamp.h"

namespace BV {

namespace {
// Built on first use, so an install during another source file's static initialisation already
// finds the slot ready.
Serialization::SceneSerializer<Timestamp>& sceneSerializer() {
    static Serialization::SceneSerializer<Timestamp> installed;
    return installed;
}
}  // namespace

void Timestamp::installSceneSerializer(Serialization::SceneSerializer<Timestamp> serializer) {
    sceneSerializer() = serializer;
}

void Timestamp::read(Diorel::Serialization::IDeserializationContext* context) {
    const auto& serializer = sceneSerializer();
    Serialization::requireSceneSerializer(serializer.read != nullptr, "Timestamp::read");
    serializer.read(*this, context);
}

void Timestamp::write(Diorel::Serialization::ISerializationContext* context) {
    const auto& serializer = sceneSerializer();
    Serialization::requireSceneSerializer(serializer.write != nullptr, "Timestamp::write");
    serializer.write(*this, context);
}

}  // namespace BV

#pragma once
// A frame time as the scene format reads and writes it.

#include "Src/Common/Serialization/SceneSerializers.h"

namespace BV {

struct Timestamp : Diorel::Serialization::ISerializable {
    Timestamp() = default;
    Timestamp(double frameSeconds, bool isValid) : seconds(frameSeconds), valid(isValid) {}
    Timestamp(const Timestamp&) = default;
    Timestamp& operator=(const Timestamp&) = default;

    double seconds = 0.0;
    bool valid = false;

    // The record under "Timestamp", through the forms the scene core installs
    // (installSceneSerializer): readFrom and writeTo over its contexts.
    void read(Diorel::Serialization::IDeserializationContext* context) override;
    void write(Diorel::Serialization::ISerializationContext* context) override;
    static void installSceneSerializer(Serialization::SceneSerializer<Timestamp> serializer);

    // The same record over any scene (de)serialization context. Without a
    // "Timestamp" value the timestamp keeps what it had.
    template <class Context>
    void readFrom(Context& context) {
        if (!context.hasValue("Timestamp"))
            return;
        context.begin("Timestamp");
        seconds = context.readDouble("seconds", 0.0);
        valid = context.readBool("valid", false);
        context.end();
    }

    template <class Context>
    void writeTo(Context& context) const {
        context.begin("Timestamp");
        context.writeDouble("seconds", seconds);
        context.writeBool("valid", valid);
        context.end();
    }
};

}  // namespace BV

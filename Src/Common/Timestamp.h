#pragma once
// A frame time as the scene format reads and writes it.

namespace BV {

struct Timestamp {
    double seconds = 0.0;
    bool valid = false;

    // `Context` is a scene (de)serialization context. Without a "Timestamp"
    // value the timestamp keeps what it had.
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

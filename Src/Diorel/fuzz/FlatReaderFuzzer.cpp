// Feeds arbitrary bytes to the flat scene reader and walks what it parsed the way
// scene loading does. Any exception is a clean refusal; crashes and hangs are faults.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Src/Common/Log.h"
#include "Src/Diorel/LensContext.h"
#include "Src/Diorel/Scene.h"
#include "Src/Diorel/Serialization/FlatDeserializer.h"

namespace {
using namespace BV::Diorel;

// Reads every key kind, opens nested nodes and list elements, a few levels deep.
void walk(Serialization::FlatDeserializer& reader, int depth) {
    static const Serialization::Key KEYS[] = {"a", "uid", "type", "name", "children", "components", "array"};
    for (const auto& key : KEYS) {
        auto attempt = [](auto&& read) {
            try {
                read();
            } catch (const std::exception&) {
            }
        };
        attempt([&] { (void)reader.readString(key, ""); });
        attempt([&] { (void)reader.readInt64(key); });
        attempt([&] { (void)reader.readMatrix4(key); });
        attempt([&] { (void)reader.readStringVec(key); });
        attempt([&] { (void)reader.readTimeValue3fVec(key); });
        attempt([&] { (void)reader.readTimeValueQuatVec(key); });
        attempt([&] { (void)reader.readBytes(key); });
        if (depth < 4) {
            attempt([&] {
                reader.begin(key);
                walk(reader, depth + 1);
                reader.end();
            });
        }
    }
    if (depth >= 4)
        return;
    int32_t count = 0;
    try {
        count = reader.getCount();
    } catch (const std::exception&) {
    }
    for (int32_t i = 0; i < count && i < 8; ++i) {
        try {
            reader.begin(i);
            walk(reader, depth + 1);
            reader.end();
        } catch (const std::exception&) {
        }
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BVSetLogLevel(0);
    try {
        Serialization::FlatDeserializer reader(data, size, nullptr);
        walk(reader, 0);
    } catch (const std::exception&) {
    }
    // The same bytes read as a whole scene.
    try {
        static std::shared_ptr<LensContext> lens = LensContext::create({});
        Scene scene(lens);
        Serialization::FlatDeserializer reader(data, size, &scene);
        scene.read(&reader);
    } catch (const std::exception&) {
    }
    return 0;
}

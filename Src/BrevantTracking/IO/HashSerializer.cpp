#include "Src/BrevantTracking/IO/HashSerializer.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "Src/BrevantTracking/Data/List.h"
#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/Data/ObjectHelper.h"
#include "Src/BrevantTracking/Data/Registration.h"
#include "Src/BrevantTracking/IO/MemoryStream.h"

namespace BV::IO {
namespace {

// The mixing state's start: our own fixed constants.
namespace HashConstants {
constexpr std::uint64_t START[16] = {
    0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull, 0x082EFA98EC4E6C89ull,
    0x452821E638D01377ull, 0xBE5466CF34E90C6Cull, 0xC0AC29B7C97C50DDull, 0x3F84D5B5B5470917ull,
    0x9216D5D98979FB1Bull, 0xD1310BA698DFB5ACull, 0x2FFD72DBD01ADFB7ull, 0xB8E1AFED6A267E96ull,
    0xBA7C9045F12C7F99ull, 0x24A19947B3916CF7ull, 0x0801F2E2858EFC16ull, 0x636920D871574E69ull};
constexpr std::uint64_t NONE_MARK = 0xFFFFFFFFFFFFFFFFull;
constexpr std::uint64_t UNREGISTERED_MARK = 0xFFFFFFFFFFFFFFFEull;
}  // namespace HashConstants

}  // namespace
}  // namespace BV::IO

namespace BV {

template <>
struct ObjectFields<IO::HashSerializer> {
    int depth = 0;
    std::uint64_t objectCounter = 0;
    std::unordered_map<void const*, std::uint64_t> visited;
    std::vector<Object> met;  // every object met stays alive, so no later one takes its identity
    std::uint64_t state[16];
    int stateIndex = 0;

    ObjectFields() { resetState(); }
    void resetState() {
        depth = 0;
        objectCounter = 0;
        visited.clear();
        met.clear();
        std::memcpy(state, IO::HashConstants::START, sizeof(state));
        stateIndex = 0;
    }
    std::uint64_t step() {
        std::uint64_t s0 = state[stateIndex];
        stateIndex = (stateIndex + 1) & 15;
        std::uint64_t s1 = state[stateIndex];
        s1 ^= s1 << 31;
        state[stateIndex] = s1 ^ s0 ^ (s1 >> 11) ^ (s0 >> 30);
        return state[stateIndex];
    }
    void mix(std::uint64_t v) {
        state[stateIndex] ^= v;
        for (int i = 0; i < 4; ++i)
            step();
    }
    void mixByte(char c) { mix(static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<signed char>(c)))); }
    void mixText(std::string_view text) {
        mix(text.size());
        for (char c : text)
            mixByte(c);
    }
};

}  // namespace BV

namespace BV::IO {
namespace {

using HashFields = Detail::VirtualObjectFields<HashSerializer>;

HashFields& fieldsOf(HashSerializer const& h) { return Detail::ObjectDetails::fields<HashFields>(h); }

void walk(HashSerializer& serializer, HashFields& f, Object const& object) {
    if (object.isNone()) {
        f.mix(HashConstants::NONE_MARK);
        return;
    }
    auto [entry, fresh] = f.visited.emplace(object.identity(), f.objectCounter);
    f.mix(entry->second);
    if (!fresh)
        return;
    f.met.push_back(object);
    ++f.objectCounter;
    Type type = object.getType();
    if (type.isNone()) {
        f.mix(HashConstants::UNREGISTERED_MARK);
        return;
    }
    f.mixText(type.getClassName().view());
    if (object.classInfo() == typeid(String))
        for (char c : object_cast<String>(object).view())
            f.mixByte(c);

    struct Item {
        std::string owner;
        Property property;
    };
    std::vector<Item> items;
    ObjectHelper::visitWith(object, [&items](Object const&, Property const& property) {
        if (property.hasFlag(PropertyFlags::SERIALIZED))
            items.push_back({std::string(property.getOwnerType().getClassName().view()), property});
        return true;
    });
    std::sort(items.begin(), items.end(), [](Item const& a, Item const& b) {
        if (a.owner != b.owner)
            return a.owner < b.owner;
        return a.property.getName() < b.property.getName();
    });
    f.mix(items.size());
    for (Item const& item : items) {
        f.mixText(item.owner);
        for (char c : item.property.getName())
            f.mixByte(c);
        f.mix(item.property.getName().size());
        Detail::PropertyBase* d = item.property.descriptor();
        // A text property holds an object like any other: a shared text contributes its number
        // after its first visit, and a stored none text differs from an empty one.
        if (d->holdsObject()) {
            walk(serializer, f, object.getObjectValue(item.property));
        } else {
            walk(serializer, f, String(object.stringifyValue(item.property).view()));
        }
    }
    if (isInstance<List<Object>>(object)) {
        List<Object> list = object_cast<List<Object>>(object);
        f.mix(static_cast<std::uint64_t>(static_cast<std::int64_t>(list.size())));
        for (int i = 0; i < list.size(); ++i)
            walk(serializer, f, list[i]);
    }
    MemoryStream payload;
    Detail::DynamicView(object)->onSerialized(payload, serializer);
    f.mix(payload.size());
    for (std::size_t i = 0; i < payload.size(); ++i)
        f.mixByte(static_cast<char>(payload.data()[i]));
    f.mix(0);
}

}  // namespace

HashSerializer::HashSerializer() {
    Detail::ObjectDetails::emplaceFields<HashFields>(*this);
    Detail::ObjectDetails::setClass<HashSerializer>(*this);
}

void HashSerializer::serialize(BinaryStream& stream, Object const& object) {
    HashFields& f = fieldsOf(*this);
    ++f.depth;
    walk(*this, f, object);
    std::uint64_t words[2] = {f.step(), f.step()};
    unsigned char bytes[16];
    for (int i = 0; i < 16; ++i)
        bytes[i] = static_cast<unsigned char>(words[i / 8] >> (8 * (i % 8)));
    stream.writeBuffer(bytes, 1, 16);
    if (--f.depth == 0)
        f.resetState();
}

BV_REGISTER_CLASS(HashSerializer)

}  // namespace BV::IO

#include "Src/BrevantTracking/IO/BinaryFormatter.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Src/BrevantTracking/Data/List.h"
#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/Data/ObjectHelper.h"
#include "Src/BrevantTracking/Data/Registration.h"
#include "Src/BrevantTracking/IO/ReadLimits.h"
#include "Src/BrevantTracking/IO/Scrambler.h"
#include "Src/BrevantTracking/IO/Varint.h"
#include "Src/BrevantTracking/Utilities/XorshiftRng.h"

namespace BV::IO {

Property const BinaryFormatter::ObfuscateProperty =
    Detail::makeProperty<BinaryFormatter, bool>("Obfuscate", PropertyFlags::ORDINARY, true);

namespace {

namespace Markers {
constexpr char NONE = 'n';
constexpr char STRING = 's';
constexpr char REFERENCE = 'r';
constexpr char OBJECT = 'o';
constexpr char PROPERTY = 'p';
constexpr char END = 'e';
constexpr char SCRAMBLED = 'S';
}  // namespace Markers

}  // namespace
}  // namespace BV::IO

namespace BV {

template <>
struct ObjectFields<IO::BinaryFormatter> {
    int writeDepth = 0;
    int readDepth = 0;
    int nesting = 0;
    bool scrambling = false;
    std::uint32_t keystream = 0;
    std::unordered_map<void const*, std::uint32_t> writtenObjects;
    // Entered at creation, so records inside an object may refer back to it.
    std::vector<Object> readObjects;
    // A value read but not kept (a record of another class than its property's, or a nested
    // read handed to a payload) may hold a cycle that outlives the read.
    bool valueLetGo = false;
};

}  // namespace BV

namespace BV::IO {
namespace {

using BinaryFormatterFields = Detail::VirtualObjectFields<BinaryFormatter>;

BinaryFormatterFields& fieldsOf(BinaryFormatter const& f) {
    return Detail::ObjectDetails::fields<BinaryFormatterFields>(f);
}

std::uint32_t drawSeed() {
    static std::mutex mutex;
    static XorshiftRng* generator = nullptr;
    std::lock_guard lock(mutex);
    if (!generator)
        generator = new XorshiftRng();
    std::uint32_t seed;
    do
        seed = (*generator)();
    while (seed == 0);
    return seed;
}

void writeUint32(BinaryStream& stream, std::uint32_t value) {
    unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                              static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    stream.writeBuffer(bytes, 1, 4);
}

bool readUint32(BinaryStream& stream, std::uint32_t& value) {
    unsigned char bytes[4];
    if (stream.readBuffer(bytes, 1, 4) != 4)
        return false;
    value = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
    return true;
}

std::string withoutAnonymous(std::string name) {
    static constexpr std::string_view ANONYMOUS = "::(anonymous namespace)";
    for (auto at = name.find(ANONYMOUS); at != std::string::npos; at = name.find(ANONYMOUS))
        name.erase(at, ANONYMOUS.size());
    return name;
}

bool writesAsRecord(Property const& property) {
    Detail::PropertyBase* d = property.descriptor();
    return d->holdsObject() && d->getValueType() != Type::of<String>();
}

// Clears the object values and list elements of an object read by a failed read: a back
// reference to an enclosing record makes a cycle of handles that would otherwise keep
// the whole dropped graph alive.
void dropLinks(Object& object) {
    std::vector<Property> links;
    ObjectHelper::visitWith(object, [&links](Object const&, Property const& property) {
        if (property.descriptor()->holdsObject())
            links.push_back(property);
        return true;
    });
    for (Property const& property : links)
        object.clearValue(property);
    if (isInstance<List<Object>>(object))
        object_cast<List<Object>>(object).clear();
}

template <class F>
void forEachLink(Object const& object, F&& f) {
    ObjectHelper::visitWith(object, [&f](Object const& owner, Property const& property) {
        if (property.descriptor()->holdsObject())
            f(owner.getObjectValue(property));
        return true;
    });
    if (isInstance<List<Object>>(object))
        for (Object const& element : object_cast<List<Object>>(object))
            f(element);
}

// Drops the links of the objects read that nothing else holds, not even through another of
// them: such objects were let go, and a cycle among them would never be freed. An object
// with more handles than the table and its fellows account for is held (by the result, a
// payload, a caller), and so is all it reaches; those keep their links.
void dropUnheldLinks(std::vector<Object>& objects) {
    auto blockOf = [](Object const& object) -> void const* { return Detail::ObjectDetails::block(object); };
    std::unordered_map<void const*, std::int32_t> innerHandles;
    for (Object const& object : objects)
        if (!object.isNone())
            ++innerHandles[blockOf(object)];
    for (Object const& object : objects)
        if (!object.isNone())
            forEachLink(object, [&](Object const& linked) {
                if (auto found = innerHandles.find(blockOf(linked)); found != innerHandles.end())
                    ++found->second;
            });
    std::unordered_set<void const*> held;
    std::vector<Object> reached;
    for (Object const& object : objects)
        if (!object.isNone() && Detail::ObjectDetails::block(object)->refCount.load() > innerHandles[blockOf(object)] &&
            held.insert(blockOf(object)).second)
            reached.push_back(object);
    while (!reached.empty()) {
        Object object = std::move(reached.back());
        reached.pop_back();
        forEachLink(object, [&](Object const& linked) {
            if (innerHandles.count(blockOf(linked)) && held.insert(blockOf(linked)).second)
                reached.push_back(linked);
        });
    }
    for (Object& object : objects)
        if (!object.isNone() && !held.count(blockOf(object)))
            dropLinks(object);
}

// The reading and writing state of one formatter over one stream.
class Codec {
public:
    Codec(BinaryFormatter& formatter, BinaryStream& stream)
        : formatter_(formatter), stream_(stream), f_(fieldsOf(formatter)) {}

    void writeMarker(char marker) {
        auto byte = static_cast<unsigned char>(marker);
        if (f_.scrambling)
            byte ^= static_cast<unsigned char>(Scrambler::step(f_.keystream));
        stream_.writeBuffer(&byte, 1, 1);
    }

    void writeText(std::string_view text) {
        if (!f_.scrambling) {
            writeVarint(stream_, text.size());
            if (!text.empty())
                stream_.writeBuffer(text.data(), 1, text.size());
            return;
        }
        std::vector<unsigned char> packed = Scrambler::scrambleText(text, Scrambler::step(f_.keystream));
        writeVarint(stream_, packed.size());
        stream_.writeBuffer(packed.data(), 1, packed.size());
    }

    // -1 at the end of the stream.
    int readMarker() {
        unsigned char byte;
        if (stream_.readBuffer(&byte, 1, 1) != 1)
            return -1;
        if (f_.scrambling)
            byte ^= static_cast<unsigned char>(Scrambler::step(f_.keystream));
        return byte;
    }

    bool readText(std::string& text) {
        std::uint64_t length = 0;
        if (!readVarint(stream_, length) || length > ReadLimits::MAX_TEXT_BYTES)
            return false;
        if (!f_.scrambling) {
            text.clear();
            return readChunked(stream_, text, static_cast<std::size_t>(length));
        }
        std::vector<unsigned char> packed;
        if (!readChunked(stream_, packed, static_cast<std::size_t>(length)))
            return false;
        return Scrambler::unscrambleText(std::move(packed), Scrambler::step(f_.keystream), text);
    }

    Object fail(char const* error) {
        formatter_.setLastError(error);
        return Object(None{});
    }

    Object readRecord();
    Object readObjectRecord();
    void write(Object const& object);

private:
    BinaryFormatter& formatter_;
    BinaryStream& stream_;
    BinaryFormatterFields& f_;
};

void Codec::write(Object const& object) {
    if (object.isNone()) {
        writeMarker(Markers::NONE);
        return;
    }
    if (f_.writeDepth++ == 0) {
        f_.scrambling = formatter_.getObfuscate();
        if (f_.scrambling) {
            std::uint32_t seed = drawSeed();
            f_.keystream = seed;
            unsigned char marker = Markers::SCRAMBLED;
            stream_.writeBuffer(&marker, 1, 1);
            writeUint32(stream_, seed);
        }
    }
    auto* block = Detail::ObjectDetails::block(object);
    if (object.classInfo() == typeid(String) && block->usedCount == 0) {
        writeMarker(Markers::STRING);
        writeText(object_cast<String>(object).view());
    } else if (auto found = f_.writtenObjects.find(block); found != f_.writtenObjects.end()) {
        writeMarker(Markers::REFERENCE);
        std::uint32_t index = found->second;
        if (f_.scrambling)
            index ^= Scrambler::step(f_.keystream);
        writeUint32(stream_, index);
    } else {
        f_.writtenObjects.emplace(block, static_cast<std::uint32_t>(f_.writtenObjects.size()));
        writeMarker(Markers::OBJECT);
        writeText(object.getType().getClassName().view());
        ObjectHelper::visitWith(object, [this](Object const& owner, Property const& property) {
            Detail::PropertyBase* d = property.descriptor();
            if (!(d->flags() & PropertyFlags::SERIALIZED))
                return true;
            bool record = writesAsRecord(property);
            writeMarker(Markers::PROPERTY);
            writeText(d->getOwnerType().getClassName().view());
            writeText(d->name());
            if (record)
                write(owner.getObjectValue(property));
            else
                writeText(owner.stringifyValue(property).view());
            return true;
        });
        writeMarker(Markers::END);
        if (isInstance<List<Object>>(object)) {
            List<Object> list = object_cast<List<Object>>(object);
            auto count = static_cast<std::uint32_t>(list.size());
            writeUint32(stream_, count);
            for (int i = 0; i < list.size(); ++i)
                write(list[i]);
        }
        if (isInstance<String>(object))
            writeText(object_cast<String>(object).view());
        Detail::DynamicView(object)->onSerialized(stream_, formatter_);
    }
    if (--f_.writeDepth == 0) {
        f_.writtenObjects.clear();
        f_.scrambling = false;
    }
}

Object Codec::readRecord() {
    if (f_.nesting >= ReadLimits::MAX_NESTING)
        return fail(FormatterErrors::INVALID_FORMAT);
    struct Nest {
        int& n;
        explicit Nest(int& counter) : n(counter) { ++n; }
        ~Nest() { --n; }
    } nest(f_.nesting);

    int marker = readMarker();
    switch (marker) {
        case -1: return fail(FormatterErrors::UNEXPECTED_END);
        case Markers::SCRAMBLED: {
            std::uint32_t seed;
            if (!readUint32(stream_, seed))
                return fail(FormatterErrors::INVALID_FORMAT);
            bool wasScrambling = f_.scrambling;
            std::uint32_t previous = f_.keystream;
            f_.scrambling = true;
            f_.keystream = seed;
            Object result = readRecord();
            f_.scrambling = wasScrambling;
            f_.keystream = previous;
            return result;
        }
        case Markers::NONE: return Object(None{});
        case Markers::STRING: {
            std::string text;
            if (!readText(text))
                return fail(FormatterErrors::UNEXPECTED_END);
            return String(text);
        }
        case Markers::REFERENCE: {
            std::uint32_t index;
            if (!readUint32(stream_, index))
                return fail(FormatterErrors::UNEXPECTED_END);
            if (f_.scrambling)
                index ^= Scrambler::step(f_.keystream);
            if (index >= f_.readObjects.size())
                return fail(FormatterErrors::INVALID_FORMAT);
            return f_.readObjects[index];
        }
        case Markers::OBJECT: return readObjectRecord();
        default: return fail(FormatterErrors::INVALID_FORMAT);
    }
}

Object Codec::readObjectRecord() {
    std::string className;
    if (!readText(className))
        return fail(FormatterErrors::UNEXPECTED_END);
    Type type = Type::fromName(withoutAnonymous(className));
    // A registered class without a factory (an abstract base) gives none: its properties and
    // payload have nowhere to go, and its payload bytes would be read on as markers.
    Object instance = type.createInstance();
    if (instance.isNone())
        return fail(FormatterErrors::INVALID_FORMAT);

    struct Depth {
        BinaryFormatterFields& f;
        BinaryFormatter& formatter;
        Depth(BinaryFormatterFields& fields, BinaryFormatter& owner) : f(fields), formatter(owner) { ++f.readDepth; }
        ~Depth() {
            if (--f.readDepth == 0) {
                if (formatter.hasLastError())
                    for (Object& object : f.readObjects)
                        dropLinks(object);
                else if (f.valueLetGo)
                    dropUnheldLinks(f.readObjects);
                f.readObjects.clear();
                f.valueLetGo = false;
                f.scrambling = false;
            }
        }
    } depth(f_, formatter_);
    std::size_t index = f_.readObjects.size();
    f_.readObjects.push_back(instance);

    // A second value for one object property would orphan the first, and a back reference
    // inside it would keep that orphaned graph alive as a cycle; the writer never repeats one.
    std::vector<Detail::PropertyBase const*> objectValuesRead;
    for (;;) {
        int marker = readMarker();
        if (marker == -1)
            return fail(FormatterErrors::UNEXPECTED_END);
        if (marker == Markers::END)
            break;
        if (marker != Markers::PROPERTY)
            return fail(FormatterErrors::INVALID_FORMAT);
        std::string owner, name;
        if (!readText(owner) || !readText(name))
            return fail(FormatterErrors::UNEXPECTED_END);
        Type ownerType = Type::fromName(withoutAnonymous(owner));
        if (ownerType.isNone())
            return fail(FormatterErrors::INVALID_FORMAT);
        Property property = ownerType.findProperty(name);
        if (!property)  // the value carries no kind marker, so it cannot be skipped
            return fail(FormatterErrors::INVALID_FORMAT);
        if (writesAsRecord(property)) {
            if (std::find(objectValuesRead.begin(), objectValuesRead.end(), property.descriptor()) !=
                objectValuesRead.end())
                return fail(FormatterErrors::INVALID_FORMAT);
            objectValuesRead.push_back(property.descriptor());
            Object value = readRecord();
            if (formatter_.hasLastError())
                return Object(None{});
            instance.setObjectValue(property, value);
            if (!value.isNone() && !instance.getObjectValue(property).isSameObject(value))
                f_.valueLetGo = true;  // of another class than the property's: becomes none
        } else {
            std::string text;
            if (!readText(text))
                return fail(FormatterErrors::INVALID_FORMAT);
            instance.parseValue(property, String(text));
        }
    }
    if (isInstance<List<Object>>(instance)) {
        std::uint32_t count;
        if (!readUint32(stream_, count))
            return fail(FormatterErrors::UNEXPECTED_END);
        if (static_cast<std::int32_t>(count) < 0)
            return fail(FormatterErrors::INVALID_FORMAT);
        List<Object> list = object_cast<List<Object>>(instance);
        for (std::uint32_t i = 0; i < count; ++i) {
            Object element = readRecord();
            if (formatter_.hasLastError())
                return Object(None{});
            list.add(element);
        }
    }
    if (isInstance<String>(instance)) {
        std::string text;
        if (!readText(text))
            return fail(FormatterErrors::UNEXPECTED_END);
        // The released instance's values go with it; one may refer back to it, a cycle.
        dropLinks(instance);
        instance = String(text);
        f_.readObjects[index] = instance;
    }
    bool ok = Detail::DynamicView(instance)->onDeserialized(stream_, formatter_);
    if (!ok && !formatter_.hasLastError())
        formatter_.setInvalidFormatError();
    if (formatter_.hasLastError())
        return Object(None{});
    return instance;
}

}  // namespace

BinaryFormatter::BinaryFormatter() {
    Detail::ObjectDetails::emplaceFields<BinaryFormatterFields>(*this);
    Detail::ObjectDetails::setClass<BinaryFormatter>(*this);
}

bool BinaryFormatter::getObfuscate() const { return Detail::readValue<bool>(*this, ObfuscateProperty); }

void BinaryFormatter::setObfuscate(bool obfuscate) { Detail::writeValue<bool>(*this, ObfuscateProperty, obfuscate); }

void BinaryFormatter::serialize(BinaryStream& stream, Object const& object) { Codec(*this, stream).write(object); }

Object BinaryFormatter::deserialize(BinaryStream& stream) {
    clearLastError();
    if (fieldsOf(*this).readDepth > 0)
        fieldsOf(*this).valueLetGo = true;  // the payload reading it may not keep it
    Object result = Codec(*this, stream).readRecord();
    if (hasLastError())
        return Object(None{});
    return result;
}

}  // namespace BV::IO

#include "Src/BrevantTracking/Data/ObjectHelper.h"

#include <string>

#include "Src/BrevantTracking/Data/Registration.h"
#include "Src/BrevantTracking/Data/internal/ValueTable.h"
#include "Src/BrevantTracking/IO/BinaryFormatter.h"
#include "Src/BrevantTracking/IO/BufferedStream.h"
#include "Src/BrevantTracking/IO/FileStream.h"
#include "Src/BrevantTracking/IO/HashSerializer.h"
#include "Src/BrevantTracking/IO/MemoryStream.h"

namespace BV::ObjectHelper {

AttachedProperty const NameProperty = Detail::makeAttachedProperty<Object, String>("Name", PropertyFlags::ORDINARY);
AttachedProperty const ResourcesProperty =
    Detail::makeAttachedProperty<Object, List<Object>>("Resources", PropertyFlags::ORDINARY, None{});

namespace {

using Detail::FieldBlock;
using Detail::ValueEntry;

bool isFree(ValueEntry const& entry) {
    return entry.key == Detail::ValueTable::EMPTY || entry.key == Detail::ValueTable::DELETED;
}

// One step of a property path.
struct Step {
    enum Kind { PROPERTY, ITEM, BAD } kind = BAD;
    std::string owner;  // a qualified step's type name
    std::string_view name;
};

// Reads the next step at `at`; BAD on an unbalanced step.
Step nextStep(std::string_view path, std::size_t& at) {
    Step step;
    if (path[at] == '[') {
        auto close = path.find(']', at + 1);
        if (close == std::string_view::npos)
            return step;
        step.kind = Step::ITEM;
        step.name = path.substr(at + 1, close - at - 1);
        at = close + 1;
    } else if (path[at] == '(') {
        auto dot = path.find_first_of(".[", at + 1);
        auto close = path.find(')', at + 1);
        if (dot == std::string_view::npos || path[dot] != '.' || close == std::string_view::npos || close < dot)
            return step;
        std::string owner(path.substr(at + 1, dot - at - 1));
        for (auto colon = owner.find(':'); colon != std::string::npos; colon = owner.find(':', colon + 2))
            owner.replace(colon, 1, "::");
        step.owner = "BV::" + owner;
        step.kind = Step::PROPERTY;
        step.name = path.substr(dot + 1, close - dot - 1);
        at = close + 1;
    } else {
        auto end = path.find_first_of(".[)", at);
        if (end == std::string_view::npos)
            end = path.size();
        if (end < path.size() && path[end] == ')')
            return step;
        step.kind = Step::PROPERTY;
        step.name = path.substr(at, end - at);
        at = end;
    }
    if (at < path.size() && path[at] == '.')
        ++at;
    return step;
}

Property resolve(Step const& step, Object const& current) {
    Type type = step.owner.empty() ? current.getType() : Type::fromName(step.owner);
    return type.findProperty(step.name);
}

int findItem(List<Object> const& list, std::string_view name) {
    for (int i = 0; i < list.size(); ++i) {
        Object const& element = list[i];
        if (element.isNone())
            continue;
        if (getName(element).view() == name)
            return i;
    }
    return -1;
}

}  // namespace

int useCount(Object const& object) {
    FieldBlock* block = Detail::ObjectDetails::block(object);
    return block ? block->refCount.load() : 0;
}

bool visit(Object const& object, Visitor& visitor) {
    FieldBlock* block = Detail::ObjectDetails::block(object);
    if (!block)
        return true;
    for (std::uint32_t i = 0; i < Detail::ValueTable::entryCount(*block); ++i) {
        ValueEntry const& entry = block->table[i];
        if (isFree(entry))
            continue;
        if (!visitor.visit(object, Property(reinterpret_cast<Detail::PropertyBase*>(entry.key))))
            return false;
    }
    return true;
}

bool visit(Object& object, Visitor& visitor) { return visit(static_cast<Object const&>(object), visitor); }

void copyProperties(Object const& source, Object& target) {
    visitWith(source, [&target](Object const& owner, Property const& property) {
        Detail::PropertyBase* d = property.descriptor();
        auto copy = d->getCopyConstructFunction();
        if (!copy)
            return true;
        void* storage = d->allocate();
        copy(owner.getValuePtr(property), storage);
        if (void** slot =
                Detail::ValueTable::find(*Detail::ObjectDetails::block(target), reinterpret_cast<std::uintptr_t>(d))) {
            d->destroy(*slot);
            *slot = storage;
        } else {
            Detail::ValueTable::insert(*Detail::ObjectDetails::block(target), reinterpret_cast<std::uintptr_t>(d),
                                       storage);
        }
        return true;
    });
}

Object traverseGetValue(Object const& root, std::string_view path) {
    Object current = root;
    std::size_t at = 0;
    while (at < path.size() && !current.isNone()) {
        Step step = nextStep(path, at);
        if (step.kind == Step::BAD)
            return Object(None{});
        if (step.kind == Step::ITEM) {
            if (!isInstance<List<Object>>(current))
                return Object(None{});
            List<Object> list = object_cast<List<Object>>(current);
            int found = findItem(list, step.name);
            if (found < 0)
                return Object(None{});
            current = list[found];
            continue;
        }
        Property property = resolve(step, current);
        if (!property)
            return Object(None{});
        current = current.getObjectValue(property);
    }
    return current;
}

bool traverseSetValue(Object& root, std::string_view path, Object const& value) {
    if (path.empty()) {
        root = value;
        return true;
    }
    if (root.isNone())
        return false;
    Object current = root;
    std::size_t at = 0;
    while (at < path.size()) {
        Step step = nextStep(path, at);
        bool last = at >= path.size();
        if (step.kind == Step::BAD || current.isNone())
            return false;
        if (step.kind == Step::ITEM) {
            if (!isInstance<List<Object>>(current))
                return false;
            List<Object> list = object_cast<List<Object>>(current);
            int found = findItem(list, step.name);
            if (!last) {
                if (found < 0)
                    return false;
                current = list[found];
                continue;
            }
            if (value.isNone())
                return false;  // a none value cannot carry the item's name
            if (found < 0)
                list.add(value);
            else if (!list[found].isSameObject(value))
                list[found] = value;
            Object named = value;
            setName(named, String(step.name));
            return true;
        }
        Property property = resolve(step, current);
        if (!property)
            return false;
        if (last) {
            if (!property.descriptor()->holdsObject())
                return false;
            current.setObjectValue(property, value);
            return true;
        }
        Object next = current.getOrCreateObjectValue(property);
        if (next.isNone())
            return false;
        current = next;
    }
    return false;
}

Object traverseGetValue(Object const& root, char const* path) {
    return traverseGetValue(root, std::string_view(path ? path : ""));
}

Object traverseGetValue(Object const& root, String const& path) { return traverseGetValue(root, path.view()); }

bool traverseSetValue(Object& root, char const* path, Object const& value) {
    return traverseSetValue(root, std::string_view(path ? path : ""), value);
}

bool traverseSetValue(Object& root, String const& path, Object const& value) {
    return traverseSetValue(root, path.view(), value);
}

String getName(Object const& object) {
    if (object.isNone())
        return String();
    return Detail::readValue<String>(object, NameProperty);
}

void setName(Object& object, String const& name) {
    if (!object.isNone())
        Detail::writeValue<String>(object, NameProperty, name);
}

void clearName(Object& object) { object.clearValue(NameProperty); }

List<Object> getResources(Object const& object) {
    if (object.isNone())
        return List<Object>(None{});
    return Detail::readValue<List<Object>>(object, ResourcesProperty);
}

void setResources(Object object, List<Object> const& resources) {
    if (!object.isNone())
        Detail::writeValue<List<Object>>(object, ResourcesProperty, resources);
}

void clearResources(Object object) { object.clearValue(ResourcesProperty); }

String computeDataHash(Object const& object) {
    IO::HashSerializer serializer;
    IO::MemoryStream stream;
    serializer.serialize(stream, object);
    return Detail::PropertyHelper::binaryToString(stream.data(), stream.size());
}

Object deserializeFile(String const& path) {
    IO::BinaryFormatter formatter;
    return deserializeFile(path, formatter);
}

Object deserializeFile(String const& path, IO::Formatter& formatter) {
    IO::FileStream file(path, IO::FileStream::MODE_READ, false);
    IO::BufferedStream buffered(file, 8192);
    if (!buffered.canRead())
        return Object(None{});
    Object result = formatter.deserialize(buffered);
    buffered.close();
    return result;
}

bool serializeObjectToFile(Object const& object, String const& path) {
    IO::BinaryFormatter formatter;
    return serializeObjectToFile(object, path, formatter);
}

bool serializeObjectToFile(Object const& object, String const& path, IO::Formatter& formatter) {
    IO::FileStream file(path, IO::FileStream::MODE_WRITE, true);
    if (!file.canWrite())
        return false;
    formatter.clearLastError();
    formatter.serialize(file, object);
    if (formatter.hasLastError()) {
        file.abandon();  // the writer refused the object: keep the previous file
        return false;
    }
    return file.commit();
}

}  // namespace BV::ObjectHelper

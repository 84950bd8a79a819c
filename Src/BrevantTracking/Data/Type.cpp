/*
 * Holds the registry of types and answers lookups of types and their properties. Registering a
 * descriptor creates the owner's record the first time that type is seen, enters it by name and by
 * run-time type, and then adds the property to one of the record's two name tables. Type handles
 * found in the maps refer to these shared records, so a property registered later shows up through
 * handles obtained earlier. The function pointers in a record come from the first descriptor
 * alone.
 */
#include "Src/BrevantTracking/Data/Type.h"

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "Src/BrevantTracking/Data/List.h"
#include "Src/BrevantTracking/Data/Registration.h"

namespace BV {
namespace Detail {
namespace {

// Characters are widened as signed on every platform, so the table order does not depend on the
// compiler's char. "ab" gives 97 * 31 + 98 = 3105, halved to 1552.
std::uint32_t nameHash(std::string_view name) {
    std::uint32_t h = 0;
    for (char c : name)
        h = h * 31u + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
    return h >> 1;
}

constexpr char const* ANONYMOUS = "::(anonymous namespace)";

// Turns "BV::(anonymous namespace)::Foo" into "BV::Foo", repeating for nested ones.
std::string withoutAnonymous(std::string name) {
    for (auto at = name.find(ANONYMOUS); at != std::string::npos; at = name.find(ANONYMOUS))
        name.erase(at, std::strlen(ANONYMOUS));
    return name;
}

}  // namespace

// Only the slots belong to the table; the names and descriptors they point to are left alone.
NameTable::~NameTable() { std::free(entries_); }

PropertyBase* NameTable::find(std::string_view name) const {
    std::uint32_t n = capacity();
    if (n == 0)
        return nullptr;
    std::uint32_t g = nameHash(name);
    // An odd step shares no factor with a power-of-two capacity, so the probe visits each slot
    // once before it repeats. The count of visited slots bounds the loop.
    std::uint32_t step = g | 1;
    std::uint32_t at = g & (n - 1);
    for (std::uint32_t visited = 0; visited < n; ++visited, at = (at + step) & (n - 1)) {
        Entry const& entry = entries_[at];
        // An empty slot ends the search, since insert would have used it for this name.
        if (!entry.name)
            return nullptr;
        if (name == entry.name)
            return entry.descriptor;
    }
    return nullptr;
}

// The new size must be a power of two, as the masks assume, and leave room for the entries carried
// over. Every name is placed afresh because its slot depends on the size.
void NameTable::rebuild(std::uint32_t entries) {
    auto* table = static_cast<Entry*>(std::calloc(entries, sizeof(Entry)));
    // Thrown before anything has changed, so the old table remains usable.
    if (!table)
        throw std::bad_alloc();
    std::uint32_t used = 0;
    for (std::uint32_t i = 0, n = capacity(); i < n; ++i) {
        if (!entries_[i].name)
            continue;
        std::uint32_t g = nameHash(entries_[i].name);
        std::uint32_t at = g & (entries - 1);
        while (table[at].name)
            at = (at + (g | 1)) & (entries - 1);
        table[at] = entries_[i];
        ++used;
    }
    std::free(entries_);
    entries_ = table;
    // The capacity is stored in this form and recovered by capacity(): 8 slots give 14, and (14 +
    // 2) / 2 is 8 again.
    indexMask_ = 2 * entries - 2;
    usedCount_ = used;
    deletedCount_ = 0;
}

// The table keeps the name pointer and does not copy the characters, so they must last as long as
// the table.
void NameTable::insert(char const* name, PropertyBase* descriptor) {
    if (find(name))
        return;
    // Grows at about two thirds full, which keeps an empty slot for the loop below to stop at.
    // With 4 slots the limit is 6, so the third name moves the table to 8. The first insertion
    // meets 0 >= 0 and allocates 2.
    if (3 * (usedCount_ + deletedCount_) >= indexMask_)
        rebuild(entries_ ? 2 * capacity() : 2);
    std::uint32_t n = capacity();
    std::uint32_t g = nameHash(name);
    std::uint32_t at = g & (n - 1);
    while (entries_[at].name)
        at = (at + (g | 1)) & (n - 1);
    entries_[at] = {name, descriptor};
    ++usedCount_;
}

void registerHandleType(std::type_info const& info, PropertyBase* descriptor) {
    TypeManager::instance().registerProperty(info, descriptor, false);
}

// Defaults for properties with a stored value; a descriptor with accessors overrides them.
String PropertyBase::accessorToString(Object const&) const { return String(); }
bool PropertyBase::accessorFromString(String const&, Object&) const { return false; }
void PropertyBase::getObjectByAccessor(Object const&, Object&) const {}
void PropertyBase::setObjectByAccessor(Object&, Object const&) const {}

}  // namespace Detail

using Detail::TypeFields;

Type::Type() {
    Detail::ObjectDetails::emplaceFields<TypeFields>(*this);
    Detail::ObjectDetails::setClass<Type>(*this);
}

// The Type must not be none. The reference is writable even from a const handle, which is how the
// registry fills a record.
TypeFields& Type::record() const { return Detail::ObjectDetails::fields<TypeFields>(*this); }

Type Type::of(std::type_info const& info) { return TypeManager::instance().getType(std::type_index(info)); }

Type Type::fromName(std::string_view name) { return TypeManager::instance().getType(std::string(name)); }

List<Type> Type::all() { return TypeManager::instance().allTypes(); }

String Type::getClassName() const { return isNone() ? String() : String(record().className); }

std::type_index Type::typeInfo() const { return isNone() ? std::type_index(typeid(void)) : record().typeInfo; }

Property Type::getProperty(std::string_view name) const {
    if (isNone())
        return Property();
    if (auto* found = record().properties.find(name))
        return Property(found);
    // Attached properties of Object count as properties of every other registered type. Object
    // itself is left out here, and findProperty reaches them through its own attached table.
    Type objectType = Type::of<Object>();
    if (*this != objectType && !objectType.isNone())
        if (auto* found = objectType.record().attachedProperties.find(name))
            return Property(found);
    return Property();
}

AttachedProperty Type::getAttachedProperty(std::string_view name) const {
    if (isNone())
        return AttachedProperty();
    return AttachedProperty(Property(record().attachedProperties.find(name)));
}

Property Type::findProperty(std::string_view name) const {
    Property found = getProperty(name);
    return found ? found : getAttachedProperty(name);
}

// Own properties are searched before attached ones. Should several carry the flag, slot order in
// the table decides, not the order of registration.
Property Type::getContentProperty() const {
    if (isNone())
        return Property();
    Detail::PropertyBase* content = nullptr;
    auto pick = [&content](Detail::PropertyBase* d) {
        if (!content && (d->flags() & PropertyFlags::CONTENT))
            content = d;
    };
    record().properties.forEach(pick);
    record().attachedProperties.forEach(pick);
    return Property(content);
}

// Gives the none object for an undefined type and for one without a create function, such as an
// abstract class.
Object Type::createInstance() const {
    if (isNone() || !record().createFunction)
        return Object(None{});
    return record().createFunction();
}

bool Type::isInstanceOfType(Object const& object) const {
    return !isNone() && record().isInstanceFunction && record().isInstanceFunction(object);
}

// A null descriptor gives an empty Property. When the name is already taken the table keeps the
// earlier descriptor, while the returned Property still refers to the new one.
Property Property::registerProperty(Detail::PropertyBase* descriptor, std::type_info const& owner, bool attached) {
    if (!descriptor)
        return Property();
    TypeManager::instance().registerProperty(owner, descriptor, attached);
    return Property(descriptor);
}

Type Property::getOwnerType() const { return descriptor_ ? descriptor_->getOwnerType() : Type::undefined(); }
Type Property::getValueType() const { return descriptor_ ? descriptor_->getValueType() : Type::undefined(); }

TypeManager::TypeManager() {
    byName_.max_load_factor(1.0f);
    byIdentity_.max_load_factor(1.0f);
}

// Created on first use, so registrations that run during static initialisation find it whichever
// source file starts first.
TypeManager& TypeManager::instance() {
    static TypeManager* manager = new TypeManager;  // never destroyed
    return *manager;
}

std::string TypeManager::demangle(std::type_index identity) {
    int status = 0;
    // __cxa_demangle returns memory from malloc, hence free as the deleter. If it fails, the raw
    // name is used.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(identity.name(), nullptr, nullptr, &status),
                                                std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(identity.name());
}

void TypeManager::registerProperty(std::type_index identity, Detail::PropertyBase* descriptor, bool attached) {
    auto found = byIdentity_.find(identity);
    Type type(None{});
    if (found != byIdentity_.end()) {
        type = found->second;
    } else {
        type = Type();
        TypeFields& record = type.record();
        record.className = demangle(identity);
        record.typeInfo = identity;
        record.createFunction = descriptor->getCreateFunction();
        record.isInstanceFunction = descriptor->getIsInstanceFunction();
        record.viewFunction = descriptor->getViewFunction();
        // emplace keeps an existing entry: if two types share a name, lookup by name finds the
        // first, while each is still found by its run-time type.
        byName_.emplace(record.className, type);
        // Readers strip the anonymous namespace from stored names.
        std::string plain = Detail::withoutAnonymous(record.className);
        if (plain != record.className)
            byName_.emplace(plain, type);
        byIdentity_.emplace(identity, type);
    }
    // Hidden descriptors stop here. They have no name, which the table could not hash.
    if (descriptor->flags() & PropertyFlags::LISTED) {
        TypeFields& record = type.record();
        (attached ? record.attachedProperties : record.properties).insert(descriptor->name(), descriptor);
    }
}

Type TypeManager::getType(std::type_index identity) const {
    auto found = byIdentity_.find(identity);
    return found == byIdentity_.end() ? Type::undefined() : found->second;
}

Type TypeManager::getType(std::string const& name) const {
    auto found = byName_.find(name);
    return found == byName_.end() ? Type::undefined() : found->second;
}

List<Type> TypeManager::allTypes() const {
    List<Type> types;
    // byName_ may hold one type under two names, so the list is taken from byIdentity_, where each
    // appears once. The order is unspecified.
    for (auto const& [identity, type] : byIdentity_)
        types.add(type);
    return types;
}

// The registry's own types are registered like any others, so they can be looked up by name too.
BV_REGISTER_CLASS(Type)
BV_REGISTER_CLASS(List<Type>)

}  // namespace BV

#include "Src/BrevantTracking/Data/Object.h"

#include <cstring>

#include "Src/BrevantTracking/Data/Registration.h"
#include "Src/BrevantTracking/Data/internal/RecycledBlocks.h"
#include "Src/BrevantTracking/Data/internal/ValueTable.h"
#include "Src/BrevantTracking/Utilities/Assert.h"

namespace BV {
namespace Detail {
namespace ValueTable {

namespace {
std::uint32_t probeStart(std::uintptr_t key) { return static_cast<std::uint32_t>(key >> 4); }
}  // namespace

void** find(FieldBlock const& block, std::uintptr_t key) {
    std::uint32_t n = entryCount(block);
    if (n == 0)
        return nullptr;
    std::uint32_t g = probeStart(key);
    std::uint32_t step = g | 1;
    std::uint32_t at = g & (n - 1);
    for (std::uint32_t visited = 0; visited < n; ++visited, at = (at + step) & (n - 1)) {
        ValueEntry& entry = block.table[at];
        if (entry.key == key)
            return &entry.value;
        if (entry.key == EMPTY)
            return nullptr;
    }
    return nullptr;
}

namespace {
ValueEntry& freeEntry(ValueEntry* table, std::uint32_t n, std::uintptr_t key) {
    std::uint32_t g = probeStart(key);
    std::uint32_t step = g | 1;
    std::uint32_t at = g & (n - 1);
    while (table[at].key != EMPTY && table[at].key != DELETED)
        at = (at + step) & (n - 1);
    return table[at];
}
}  // namespace

namespace {
std::size_t tableBytes(std::uint32_t entries) { return std::size_t{entries} * sizeof(ValueEntry); }
}  // namespace

void releaseTable(FieldBlock& block) noexcept {
    RecycledBlocks::give(block.table, RecycledBlocks::capacityFor(tableBytes(entryCount(block))));
}

void rebuild(FieldBlock& block, std::uint32_t entries) {
    auto* table = static_cast<ValueEntry*>(RecycledBlocks::take(tableBytes(entries)));
    std::memset(static_cast<void*>(table), 0, tableBytes(entries));
    std::uint32_t used = 0;
    for (std::uint32_t i = 0, n = entryCount(block); i < n; ++i) {
        ValueEntry const& old = block.table[i];
        if (old.key == EMPTY || old.key == DELETED)
            continue;
        freeEntry(table, entries, old.key) = old;
        ++used;
    }
    releaseTable(block);
    block.table = table;
    block.indexMask = 2 * entries - 2;
    block.usedCount = used;
    block.deletedCount = 0;
}

void insert(FieldBlock& block, std::uintptr_t key, void* value) {
    if (3 * (block.usedCount + block.deletedCount) >= block.indexMask)
        rebuild(block, block.table ? 2 * entryCount(block) : 2);
    ValueEntry& entry = freeEntry(block.table, entryCount(block), key);
    if (entry.key == DELETED)
        --block.deletedCount;
    entry.key = key;
    entry.value = value;
    ++block.usedCount;
}

void* remove(FieldBlock& block, std::uintptr_t key) {
    void** slot = find(block, key);
    if (!slot)
        return nullptr;
    void* value = *slot;
    auto* entry = reinterpret_cast<ValueEntry*>(reinterpret_cast<char*>(slot) - offsetof(ValueEntry, value));
    entry->key = DELETED;
    std::uint32_t live = block.usedCount;
    --block.usedCount;
    ++block.deletedCount;
    if (live >= 2 && live - 2 < block.indexMask / 8)
        rebuild(block, entryCount(block) / 2);
    return value;
}

}  // namespace ValueTable

namespace {

// The fields' room in a block taken for `fieldsSize` bytes of them: all of the
// recycled block past the header, so a derived class's record often fits in place.
std::size_t fieldsCapacity(std::size_t fieldsSize) {
    return RecycledBlocks::capacityFor(FieldBlock::FIELDS_OFFSET + fieldsSize) - FieldBlock::FIELDS_OFFSET;
}

void giveBlock(FieldBlock* block) noexcept {
    const std::size_t capacity = FieldBlock::FIELDS_OFFSET + block->fieldsSize;
    block->~FieldBlock();
    RecycledBlocks::give(block, capacity);
}

FieldBlock* newBlock(std::size_t fieldsSize) {
    void* memory = RecycledBlocks::take(FieldBlock::FIELDS_OFFSET + fieldsSize);
    auto* block =
        new (memory) FieldBlock{nullptr, 0, 0, 0, {1}, &typeid(Object), &viewAs<Object>, fieldsCapacity(fieldsSize)};
    new (block->fields()) ImplBase();
    return block;
}

void destroyBlock(FieldBlock* block) {
    block->fields()->~ImplBase();
    for (std::uint32_t i = 0, n = ValueTable::entryCount(*block); i < n; ++i) {
        ValueEntry& entry = block->table[i];
        if (entry.key == ValueTable::EMPTY || entry.key == ValueTable::DELETED)
            continue;
        reinterpret_cast<PropertyBase const*>(entry.key)->destroy(entry.value);
    }
    ValueTable::releaseTable(*block);
    giveBlock(block);
}

PropertyBase* descriptorOf(Property const& property) { return property.descriptor(); }

}  // namespace

void* ObjectDetails::reallocFields(Object& object, std::size_t size) {
    FieldBlock* block = object.block_;
    block->fields()->~ImplBase();
    if (size > block->fieldsSize) {
        void* grown = nullptr;
        try {
            grown = RecycledBlocks::take(FieldBlock::FIELDS_OFFSET + size);
        } catch (...) {
            new (block->fields()) ImplBase();
            throw;
        }
        // The header moves whole; the fields were destroyed above.
        auto* moved = new (grown) FieldBlock{block->table,
                                             block->indexMask,
                                             block->usedCount,
                                             block->deletedCount,
                                             {block->refCount.load(std::memory_order_relaxed)},
                                             block->cls,
                                             block->view,
                                             fieldsCapacity(size)};
        giveBlock(block);
        block = moved;
        object.block_ = block;
    }
    return block->fields();
}

std::uint32_t ObjectDetails::valueTableEntries(Object const& object) {
    return object.block_ ? ValueTable::entryCount(*object.block_) : 0;
}

DynamicView::DynamicView(Object const& object) {
    FieldBlock* block = ObjectDetails::block(object);
    pointer_ = block ? block->view(storage_, object) : new (storage_) Object(None{});
}

bool objectIsInitialized(Object const&) { return true; }

}  // namespace Detail

using Detail::FieldBlock;
using Detail::ValueTable::find;

Object::Object() : block_(Detail::newBlock(sizeof(Detail::ImplBase))) {}

Object::Object(Object const& other) noexcept : block_(other.block_) {
    if (block_)
        block_->refCount.fetch_add(1, std::memory_order_relaxed);
}

Object& Object::operator=(Object const& other) noexcept {
    if (block_ == other.block_)
        return *this;
    Object copy(other);
    std::swap(block_, copy.block_);
    return *this;
}

Object& Object::operator=(Object&& other) noexcept {
    std::swap(block_, other.block_);
    return *this;
}

Object::~Object() { reset(); }

void Object::reset() noexcept {
    FieldBlock* block = std::exchange(block_, nullptr);
    if (block && block->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        Detail::destroyBlock(block);
}

void Object::onSerialized(IO::BinaryStream&, IO::Formatter&) const {}

bool Object::onDeserialized(IO::BinaryStream&, IO::Formatter&) { return true; }

std::type_info const& Object::classInfo() const noexcept { return block_ ? *block_->cls : typeid(void); }

// An unset handle has no block to carry its class; the handle's own C++ class stands in, so
// none<T>() still answers T's type.
Type Object::getType() const { return Type::of(block_ ? *block_->cls : typeid(*this)); }

bool Object::hasAttached(AttachedProperty const& property) const { return getValuePtr(property) != nullptr; }

void* Object::getValuePtr(Property const& property) const {
    if (!block_ || !property)
        return nullptr;
    void** slot = find(*block_, reinterpret_cast<std::uintptr_t>(Detail::descriptorOf(property)));
    return slot ? *slot : nullptr;
}

void* Object::allocateValue(Property const& property) {
    void* storage = property.descriptor()->allocate();
    Detail::ValueTable::insert(*block_, reinterpret_cast<std::uintptr_t>(property.descriptor()), storage);
    return storage;
}

bool Object::clearValue(Property const& property) {
    if (!block_ || !property)
        return false;
    void* value = Detail::ValueTable::remove(*block_, reinterpret_cast<std::uintptr_t>(property.descriptor()));
    if (!value)
        return false;
    property.descriptor()->destroy(value);
    return true;
}

String Object::stringifyValue(Property const& property) const {
    Detail::PropertyBase* descriptor = property.descriptor();
    if (!descriptor)
        return String(None{});
    if (descriptor->hasAccessors())
        return descriptor->accessorToString(*this);
    void const* value = getValuePtr(property);
    return descriptor->valueToString(value ? value : descriptor->getDefaultValue());
}

bool Object::parseValue(Property const& property, String const& text) {
    Detail::PropertyBase* descriptor = property.descriptor();
    if (!descriptor || !block_)
        return false;
    if (descriptor->hasAccessors())
        return descriptor->accessorFromString(text, *this);
    if (void* stored = getValuePtr(property))
        return descriptor->valueFromString(text, stored);
    if (auto construct = descriptor->getConstructFunction()) {
        // The constructed value (zero, or an empty instance) stays stored when the text
        // fails to parse.
        void* storage = descriptor->allocate();
        construct(storage);
        Detail::ValueTable::insert(*block_, reinterpret_cast<std::uintptr_t>(descriptor), storage);
        return descriptor->valueFromString(text, storage);
    }
    if (descriptor->holdsObject() && descriptor->getValueType() == Type::of<Object>()) {
        void* storage = descriptor->allocate();
        new (storage) Object(text);
        Detail::ValueTable::insert(*block_, reinterpret_cast<std::uintptr_t>(descriptor), storage);
        return true;
    }
    return false;
}

Object Object::getObjectValue(Property const& property) const {
    Detail::PropertyBase* descriptor = property.descriptor();
    if (!descriptor || !descriptor->holdsObject())
        return Object(None{});
    if (descriptor->hasAccessors()) {
        Object result(None{});
        descriptor->getObjectByAccessor(*this, result);
        return result;
    }
    void const* value = getValuePtr(property);
    return descriptor->objectAt(value ? value : descriptor->getDefaultValue());
}

void Object::setObjectValue(Property const& property, Object const& value) {
    Detail::PropertyBase* descriptor = property.descriptor();
    if (!descriptor || !descriptor->holdsObject() || !block_)
        return;
    if (descriptor->hasAccessors()) {
        descriptor->setObjectByAccessor(*this, value);
        return;
    }
    if (void* stored = getValuePtr(property)) {
        descriptor->assignObject(stored, value);
        return;
    }
    void* storage = descriptor->allocate();
    descriptor->constructObject(storage, value);
    Detail::ValueTable::insert(*block_, reinterpret_cast<std::uintptr_t>(descriptor), storage);
}

Object Object::getOrCreateObjectValue(Property const& property) {
    Detail::PropertyBase* descriptor = property.descriptor();
    if (!descriptor || !descriptor->holdsObject() || !block_)
        return Object(None{});
    if (void* stored = getValuePtr(property))
        return descriptor->objectAt(stored);
    auto construct = descriptor->getConstructFunction();
    if (!construct)
        return Object(None{});
    void* storage = descriptor->allocate();
    construct(storage);
    Detail::ValueTable::insert(*block_, reinterpret_cast<std::uintptr_t>(descriptor), storage);
    return descriptor->objectAt(storage);
}

namespace Detail {
void reportFailedReferenceCast() {
    Diagnostics::Detail::Assert{"ptr", "Src/BrevantTracking/Data/Object", __LINE__, Diagnostics::Levels::REPORT}();
}
}  // namespace Detail

BV_REGISTER_CLASS(Object)

}  // namespace BV

#pragma once
// The package's object handle. Every value of the face-tracking package is a handle on
// a reference-counted field block: copies share the block and its property values,
// the last handle destroys it. A handle without a block is the none object.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace BV {

class Object;
class Type;
class String;
class Property;
class AttachedProperty;
namespace IO {
class BinaryStream;
class Formatter;
}  // namespace IO

// Tag of the none object of a handle class.
struct None {};

namespace Detail {

class PropertyBase;
struct ViewTag {};

// The class fields of an object; each class's record derives from its base class's.
struct ImplBase {
    virtual ~ImplBase() = default;
};

struct ValueEntry {
    std::uintptr_t key;  // 0 empty, 1 deleted, else the descriptor's address
    void* value;
};

using ViewFunction = Object* (*)(void* storage, Object const& object);

struct FieldBlock {
    ValueEntry* table;
    std::uint32_t indexMask;  // 2N - 2 for N entries, 0 without a table
    std::uint32_t usedCount;
    std::uint32_t deletedCount;
    std::atomic<std::int32_t> refCount;
    std::type_info const* cls;  // the object's class
    ViewFunction view;          // makes a handle of that class over the block
    std::size_t fieldsSize;

    static constexpr std::size_t FIELDS_OFFSET = 64;
    ImplBase* fields() {
        return std::launder(reinterpret_cast<ImplBase*>(reinterpret_cast<char*>(this) + FIELDS_OFFSET));
    }
};
static_assert(sizeof(FieldBlock) <= FieldBlock::FIELDS_OFFSET);

struct ObjectDetails {
    // Destroys the class fields and resizes the block for `size` bytes of new ones.
    static void* reallocFields(Object& object, std::size_t size);
    template <class Record, class... Args>
    static Record& emplaceFields(Object& object, Args&&... args) {
        void* storage = reallocFields(object, sizeof(Record));
        static_assert(alignof(Record) <= 16);
        return *new (storage) Record(std::forward<Args>(args)...);
    }
    template <class T>
    static void setClass(Object& object);
    static FieldBlock* block(Object const& object);
    // Entries of the object's value table (0 without a table).
    static std::uint32_t valueTableEntries(Object const& object);
    template <class Record>
    static Record& fields(Object const& object) {
        return *static_cast<Record*>(block(object)->fields());
    }
};

template <class T>
Object* viewAs(void* storage, Object const& object);

}  // namespace Detail

class Object {
public:
    Object();
    Object(None) noexcept : block_(nullptr) {}
    Object(Object const& other) noexcept;
    Object(Object&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    Object& operator=(Object const& other) noexcept;
    Object& operator=(Object&& other) noexcept;
    virtual ~Object();

    // The class's own payload in the object formats.
    virtual void onSerialized(IO::BinaryStream& stream, IO::Formatter& formatter) const;
    virtual bool onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter);

    bool isNone() const noexcept { return block_ == nullptr; }
    // The block is the object's identity.
    bool isSameObject(Object const& other) const noexcept { return block_ == other.block_; }
    void const* identity() const noexcept { return block_; }
    void reset() noexcept;

    // The object's class (typeid(void) for the none object).
    std::type_info const& classInfo() const noexcept;
    Type getType() const;

    bool hasAttached(AttachedProperty const& property) const;
    void* getValuePtr(Property const& property) const;
    void* allocateValue(Property const& property);
    String stringifyValue(Property const& property) const;
    bool parseValue(Property const& property, String const& text);
    bool clearValue(Property const& property);
    Object getObjectValue(Property const& property) const;
    void setObjectValue(Property const& property, Object const& value);
    Object getOrCreateObjectValue(Property const& property);

    // Another handle over the same block (how handle classes view an object).
    Object(Detail::ViewTag, Object const& other) noexcept : Object(other) {}

private:
    friend struct Detail::ObjectDetails;
    Detail::FieldBlock* block_;
};

// Declares the handle constructors of class T derived from Base; handle classes add
// no data members (their state lives in the field block).
#define BV_OBJECT_HANDLE(T, Base)                                                          \
public:                                                                                    \
    T(::BV::None none) noexcept : Base(none) {}                                            \
    T(::BV::Detail::ViewTag tag, ::BV::Object const& other) noexcept : Base(tag, other) {} \
    T(T const&) = default;                                                                 \
    T(T&&) noexcept = default;                                                             \
    T& operator=(T const&) = default;                                                      \
    T& operator=(T&&) noexcept = default;                                                  \
    ~T() override = default;

namespace Detail {

template <class T>
Object* viewAs(void* storage, Object const& object) {
    static_assert(sizeof(T) == sizeof(Object), "handle classes hold no data members");
    return new (storage) T(ViewTag{}, object);
}

template <class T>
void ObjectDetails::setClass(Object& object) {
    object.block_->cls = &typeid(T);
    object.block_->view = &viewAs<T>;
}

inline FieldBlock* ObjectDetails::block(Object const& object) { return object.block_; }

// A handle of the object's own class over its block, for the class's virtual operations.
class DynamicView {
public:
    explicit DynamicView(Object const& object);
    ~DynamicView() { pointer_->~Object(); }
    DynamicView(DynamicView const&) = delete;
    DynamicView& operator=(DynamicView const&) = delete;
    Object* get() const { return pointer_; }
    Object* operator->() const { return pointer_; }

private:
    alignas(Object) unsigned char storage_[sizeof(Object)];
    Object* pointer_;
};

bool objectIsInitialized(Object const& object);

}  // namespace Detail

// A shared handle kept as the object's own class, so that T's virtual operations reach
// the object's overrides (a handle stored as a base class would answer with the base's).
// An object that is not a T gives T's none object; for an abstract T, which has none,
// there is no T to reach: check isNone() first.
template <class T>
class Polymorphic {
public:
    Polymorphic() { assign(Object(None{})); }
    explicit Polymorphic(Object const& object) { assign(object); }
    Polymorphic(Polymorphic const& other) { assign(*other.held_); }
    Polymorphic& operator=(Polymorphic const& other) {
        if (this != &other) {
            Polymorphic copy(other);
            destroy();
            assign(*copy.held_);
        }
        return *this;
    }
    Polymorphic& operator=(Object const& object) { return *this = Polymorphic(object); }
    ~Polymorphic() { destroy(); }
    T* operator->() const { return pointer_; }
    T& operator*() const { return *pointer_; }
    bool isNone() const { return held_->isNone(); }
    // The held object itself, which exists also where there is no T.
    Object const& object() const { return *held_; }
    operator Object const&() const { return *held_; }

private:
    void assign(Object const& object) {
        Detail::FieldBlock* block = Detail::ObjectDetails::block(object);
        pointer_ = nullptr;
        if (block) {
            held_ = block->view(storage_, object);
            pointer_ = dynamic_cast<T*>(held_);
            if (pointer_)
                return;
            held_->~Object();
        }
        if constexpr (std::is_abstract_v<T>) {
            held_ = new (storage_) Object(None{});
        } else {
            pointer_ = new (storage_) T(None{});
            held_ = pointer_;
        }
    }
    void destroy() { held_->~Object(); }
    alignas(Object) unsigned char storage_[sizeof(Object)];
    Object* held_;
    T* pointer_;
};

// Whether the object's class is T or derives from it.
template <class T>
bool isInstance(Object const& object) {
    if (object.isNone())
        return false;
    if (object.classInfo() == typeid(T))
        return true;
    Detail::DynamicView view(object);
    return dynamic_cast<T const*>(view.get()) != nullptr;
}

// The object seen as a T (sharing it), or T's none object when it is not a T.
template <class T>
T object_cast(Object const& object) {
    if (isInstance<T>(object))
        return T(Detail::ViewTag{}, object);
    return T(None{});
}

namespace Detail {
void reportFailedReferenceCast();
}

// As object_cast, for an object that must be a T: when it is not one, the assertion
// report "ptr" is made and the caller goes on with T's none object.
template <class T>
T reference_cast(Object const& object) {
    if (isInstance<T>(object))
        return T(Detail::ViewTag{}, object);
    Detail::reportFailedReferenceCast();
    return T(None{});
}

}  // namespace BV

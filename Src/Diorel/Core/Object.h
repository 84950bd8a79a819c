#pragma once
// The base of the framework's objects that scripts do not see: owned in one place, never
// copied.

namespace BV::Diorel {

class Object {
public:
    Object() = default;
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
};

}  // namespace BV::Diorel

#pragma once
// A base for classes whose objects are never copied: copy construction and copy
// assignment are deleted, everything else is left to the derived class.

namespace BV {

class NonCopyable {
public:
    NonCopyable(const NonCopyable&) = delete;
    NonCopyable& operator=(const NonCopyable&) = delete;

protected:
    NonCopyable() = default;
    ~NonCopyable() = default;
};

}  // namespace BV

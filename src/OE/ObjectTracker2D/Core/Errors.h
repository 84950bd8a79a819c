#pragma once
// Errors thrown by users of the component registries.

#include <stdexcept>

namespace OE::ObjectTracker2D {

// A configured mode without an implementation.
class NotImplementedError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A component name that its registry does not know, where the caller cannot go on without it.
class UnknownTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace OE::ObjectTracker2D

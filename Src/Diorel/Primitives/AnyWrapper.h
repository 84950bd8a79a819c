#pragma once
// A host value (text) handed to lens scripts as "AnyData", read as the type the script asks.

#include <string>

#include "Src/Common/Any.h"

namespace BV::Diorel::Scripting {
class Binder;
}

namespace BV::Diorel::Primitives {

class AnyWrapper {
public:
    explicit AnyWrapper(const BV::Any& value) : value_(value) {}

    // Each getter reads the first text; an empty value throws BV::AnyAccessException.
    std::string getString() const;
    // stoi rules: leading spaces skipped, characters after the number ignored.
    int getInt() const;
    float getFloat() const;
    double getDouble() const;
    // False for the empty text, true for "true" in any case, else whether the integer is not 0.
    bool getBool() const;

    // The script class "AnyData", no base.
    static void bindScript(Scripting::Binder& binder);

private:
    BV::Any value_;
};

}  // namespace BV::Diorel::Primitives

#pragma once
// Base of description objects that produce another object on request. The XML reader
// replaces a builder marked "Placeholder" by what it builds. Only concrete builders are made:
// the base's constructor is theirs alone, so the class made by name is the none object.

#include "Src/BrevantTracking/Data/Type.h"

namespace BV {

class Builder : public Object {
    BV_OBJECT_HANDLE(Builder, Object)

protected:
    Builder();

public:
    // Typed handles of the class itself stand over none as well, so the base keeps a body
    // (it builds none); every concrete builder overrides it.
    virtual Object build() const;
    virtual Type type() const;

    bool getPlaceholder() const;
    void setPlaceholder(bool placeholder);

    static AttachedProperty const PlaceholderProperty;
};

}  // namespace BV

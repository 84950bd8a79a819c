#pragma once
// Base of description objects that produce another object on request. The XML reader
// replaces a builder marked "Placeholder" by what it builds. The base is abstract: made by
// name it is the none object.

#include "Src/BrevantTracking/Data/Type.h"

namespace BV {

class Builder : public Object {
    BV_OBJECT_HANDLE(Builder, Object)

public:
    Builder();
    virtual Object build() const = 0;
    virtual Type type() const;

    bool getPlaceholder() const;
    void setPlaceholder(bool placeholder);

    static AttachedProperty const PlaceholderProperty;
};

}  // namespace BV

/*
 * Adds one accepted type name to the serializable base and leaves other names to that base's
 * check.
 */
#pragma once
// Base of every resource provider.

#include "Src/Diorel/Serialization/ISerializable.h"

namespace BV::Diorel::Resources {

class IResourceProvider : public Serialization::SerializableWithUID {
public:
    bool isOfType(const std::string& name) const override {
        return name == "IResourceProvider" || SerializableWithUID::isOfType(name);
    }
};

}  // namespace BV::Diorel::Resources

#pragma once
// Uid bookkeeping of one load: uid mapping, the registry of reference targets
// and the references still to resolve.

#include "Src/Common/Base/Callable.h"
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Src/Diorel/Core/Uid.h"

namespace BV::Diorel::Serialization {
class SerializableWithUID;

using ReferenceCallback = Common::Callable<void(std::shared_ptr<SerializableWithUID>)>;

class IdMappingContext {
public:
    struct DelayedReference {
        BV::uid id;
        ReferenceCallback callback;
        std::string name;
    };

    bool useIdMapping() const { return useIdMapping_; }
    void setUseIdMapping(bool value) { useIdMapping_ = value; }
    std::unordered_map<BV::uid, BV::uid>& getOldToNewUids() { return oldToNew_; }
    std::unordered_map<BV::uid, std::shared_ptr<SerializableWithUID>>& getRegistry() { return registry_; }
    std::vector<DelayedReference>& getDelayedReferences() { return delayed_; }

    // Makes an object outside the stream reachable by references in it (its uid maps to itself).
    void addResolvingReference(const BV::uid& id, std::shared_ptr<SerializableWithUID> object) {
        registry_[id] = std::move(object);
        oldToNew_[id] = id;
    }

private:
    bool useIdMapping_ = false;
    std::unordered_map<BV::uid, BV::uid> oldToNew_;
    std::unordered_map<BV::uid, std::shared_ptr<SerializableWithUID>> registry_;
    std::vector<DelayedReference> delayed_;
};

}  // namespace BV::Diorel::Serialization

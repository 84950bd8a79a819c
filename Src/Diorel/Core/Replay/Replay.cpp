/*
 * Gives replay resources their ids and keeps schemas by name, both by linear search through a
 * vector; a resource's id is its index.
 */
#include "Src/Diorel/Core/Replay/Replay.h"

#include <algorithm>

namespace BV::Diorel {

ReplayUid ReplayResourceRegistry::mark(const IReplayResource* resource) {
    if (!resource)
        return NO_REPLAY_UID;
    const auto found = std::find(resources_.begin(), resources_.end(), resource);
    if (found != resources_.end())
        return static_cast<ReplayUid>(found - resources_.begin());
    // The highest id given is 0xFFFE, so none equals NO_REPLAY_UID; resources already listed are
    // still found above.
    if (resources_.size() >= NO_REPLAY_UID)
        return NO_REPLAY_UID;
    resources_.push_back(resource);
    return static_cast<ReplayUid>(resources_.size() - 1);
}

void ReplayReflect::registerSchema(std::string name, bool primitiveType) {
    if (!find(name))
        schemas_.push_back({std::move(name), primitiveType});
}

const ReplayReflect::Schema* ReplayReflect::find(std::string_view name) const {
    for (const Schema& schema : schemas_)
        if (schema.name == name)
            return &schema;
    return nullptr;
}

}  // namespace BV::Diorel

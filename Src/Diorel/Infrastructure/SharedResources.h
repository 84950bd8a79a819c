#pragma once
// The GPU resources a lens shares with the engine. Least form until the texture and
// render back-end subsystems land: a cache clear and the process-wide current slot.

#include <memory>

namespace BV::Diorel::Infrastructure {

class SharedResources {
public:
    virtual ~SharedResources() = default;
    virtual void clearCaches() {}

    // The current set, else null.
    static SharedResources* currentOrNull();

    // Makes the given resources the process-wide current ones; sessions never nest
    // ("Current Resolver is already set.").
    class Session {
    public:
        explicit Session(SharedResources& resources);
        ~Session();
        Session(const Session&) = delete;
        Session& operator=(const Session&) = delete;
    };
};

}  // namespace BV::Diorel::Infrastructure

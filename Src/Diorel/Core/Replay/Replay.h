#pragma once
// Frame recording and replay. Resources that take part report a kind number and mark the
// further resources they use; provider classes keep replay tables that a recorder fills
// from live providers and a player turns back into providers. Nothing in the engine starts
// a recording or a replay yet: these are the entry points one would use.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace BV::Diorel {

// A resource's id in a replay registry; NO_REPLAY_UID means none.
using ReplayUid = uint16_t;
inline constexpr ReplayUid NO_REPLAY_UID = 0xFFFF;

class ReplayResourceRegistry;

class IReplayResource {
public:
    virtual ~IReplayResource() = default;
    virtual int32_t getReplayResourceKind() const = 0;
    virtual void markReplayResources(ReplayResourceRegistry*) const {}
};

// The resources of one recording, each under the id it was first marked with.
class ReplayResourceRegistry {
public:
    // The resource's id, given on first sight; NO_REPLAY_UID for none, or once the ids
    // are used up.
    ReplayUid mark(const IReplayResource* resource);
    const std::vector<const IReplayResource*>& resources() const { return resources_; }

private:
    std::vector<const IReplayResource*> resources_;
};

// The resources of one replay, by the ids of their recording.
class ReplayResourceLoader {
public:
    explicit ReplayResourceLoader(std::vector<IReplayResource*> resources = {}) : resources_(std::move(resources)) {}
    // Null for NO_REPLAY_UID or an id past the recording.
    IReplayResource* resource(ReplayUid uid) const { return uid < resources_.size() ? resources_[uid] : nullptr; }

private:
    std::vector<IReplayResource*> resources_;
};

// The schemas of the replay records, by name.
class ReplayReflect {
public:
    struct Schema {
        std::string name;
        bool primitiveType = false;
    };
    // A name registered again keeps its first schema.
    void registerSchema(std::string name, bool primitiveType);
    const Schema* find(std::string_view name) const;
    const std::vector<Schema>& schemas() const { return schemas_; }

private:
    std::vector<Schema> schemas_;
};

// A provider class's replay record: one entry per recorded resource. Its schema is named
// after the provider's type ("<type>.ReplayTable") and is followed by the entry's own
// schema when the entry type registers one.
template <typename Provider, typename Entry>
struct ReplayTable {
    std::vector<Entry> entries;

    static void registerSchema(ReplayReflect& reflect) {
        reflect.registerSchema(std::string(Provider::typeNameString) + ".ReplayTable", false);
        if constexpr (requires { Entry::registerSchema(reflect); })
            Entry::registerSchema(reflect);
    }
};

// The entry of providers whose record keeps a replay id and a text.
struct ReplayIdTextEntry {
    ReplayUid uid = NO_REPLAY_UID;
    std::string text;
};

}  // namespace BV::Diorel

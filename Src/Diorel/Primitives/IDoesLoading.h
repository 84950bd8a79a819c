#pragma once
// Everything in a scene that loads: the scene host asks each participant to load before
// the first frame and skips frames while any reports Loading.

#include "Src/Diorel/Core/Infrastructure/SceneEntity.h"
#include "Src/Diorel/Primitives/LoadStatus.h"

namespace BV::Diorel::Infrastructure {

// The participant's declaration in the lens manifest. It holds nothing yet: a participant
// renews it when it wakes, so a declaration never outlives the awake that made it.
class ManifestEntryDeclarator {};

class IDoesLoading {
public:
    virtual Resources::LoadStatus getLoadStatus() const = 0;
    virtual void load(Resources::LoadHint hint) = 0;
    virtual ~IDoesLoading() = default;

    bool isRegisteredForLoading() const { return registeredForLoading_; }

protected:
    // Enters the scene's list of loading participants; the record leaves it on destruction.
    void registerForLoading(Scene* scene) {
        if (!scene)
            return;
        loadingEntity_.registerInScene<IDoesLoading>(scene, this);
        registeredForLoading_ = true;
    }
    void renewManifestEntryDeclarator() { manifestEntryDeclarator_ = ManifestEntryDeclarator(); }
    const ManifestEntryDeclarator& getManifestEntryDeclarator() const { return manifestEntryDeclarator_; }

private:
    SceneEntity loadingEntity_;
    bool registeredForLoading_ = false;
    ManifestEntryDeclarator manifestEntryDeclarator_;
};

}  // namespace BV::Diorel::Infrastructure

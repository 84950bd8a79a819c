#pragma once
// The user's avatar as the lens's avatar manager knows it: whether the host said the user has one, and its ids.
// Not a kind of the data component: the user context system reads it. Enabling it tells the manager that the lens
// wants the avatar.

#include <cstdint>
#include <memory>
#include <string>

#include "Src/Diorel/Components/Data/IDataProvider.h"

namespace BV {
class AvatoonManager;
}

namespace BV::Diorel::Components {

class AvatoonDataProvider final : public IDataProvider {
public:
    explicit AvatoonDataProvider(Scene* scene);
    ~AvatoonDataProvider() override;

    void update(const TrackingData*) override {}
    // Null once enabled (no data object); "AvatoonDataProvider is not enabled in DataComponent\n" before.
    std::shared_ptr<AbstractData> getData() const override;
    uint32_t getTrackingRequirement() const override { return 0; }
    using IDataProvider::enable;
    void enable() override;

    // The manager's status of the user's own avatar is Available.
    bool isAvatoonAvailable() const;
    // The host has said whether there is one.
    bool isAvatoonStatusReady() const;
    std::string getAvatarId() const;
    std::string getSelfieId() const;

private:
    // The lens context's; none for scenes without a lens effect.
    AvatoonManager* manager_;
};

}  // namespace BV::Diorel::Components

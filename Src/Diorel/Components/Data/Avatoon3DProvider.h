#pragma once
// Data kind "Avatoon3D" of the data component: the user's 3D avatar metadata.
// getData before activation throws.

#include <cstdint>
#include <memory>

#include "Src/Diorel/Components/Data/IDataProvider.h"

namespace BV::Diorel::Components {

class Avatoon3D;

class Avatoon3DProvider final : public IDataProvider {
public:
    explicit Avatoon3DProvider(Scene* scene);
    ~Avatoon3DProvider() override;

    void update(const TrackingData* data) override;
    std::shared_ptr<AbstractData> getData() const override;
    uint32_t getTrackingRequirement() const override;

private:
    std::shared_ptr<Avatoon3D> data_;
};

}  // namespace BV::Diorel::Components

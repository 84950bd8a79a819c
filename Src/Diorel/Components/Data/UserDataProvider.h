#pragma once
// Data kind "UserData" of the data component: the user's fields in a store. It asks for user data until the data has
// arrived and takes a data callback on activation. getData before activation throws.

#include <cstdint>
#include <memory>

#include "Src/Diorel/Components/Data/IDataProvider.h"

namespace BV::Diorel {
class GeneralDataStore;
}

namespace BV::Diorel::Components {

class UserDataProvider final : public IDataProvider {
public:
    explicit UserDataProvider(Scene* scene);
    ~UserDataProvider() override;

    void update(const TrackingData* data) override;
    std::shared_ptr<AbstractData> getData() const override;
    uint32_t getTrackingRequirement() const override;
    using IDataProvider::enable;
    // Enables and keeps the callback, replacing an earlier one.
    void enable(DataCallback callback) override;
    // True once the user data has arrived; it stays true.
    bool hasReceivedUserData() const { return received_; }

private:
    std::shared_ptr<GeneralDataStore> data_;
    DataCallback callback_;
    bool received_ = false;
};

}  // namespace BV::Diorel::Components

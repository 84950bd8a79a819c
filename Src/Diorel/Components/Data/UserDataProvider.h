#pragma once
// Data kind "UserData" of the data component: the user's fields in a store, from the lens's launch data or, failing
// that, from the first frame that carries user data. It asks for user data until the data has arrived and takes a
// data callback on activation. getData before activation throws.

#include <cstdint>
#include <memory>
#include <string>

#include "Src/Common/DateTime.h"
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
    // Enables and keeps the callback, replacing an earlier one; it fires once, with the store, as soon as the user
    // data is there.
    void enable(DataCallback callback) override;
    // True once the user data has arrived; it stays true.
    bool hasReceivedUserData() const { return received_; }

    // The stored texts; empty for a missing key.
    const std::string& getUserId() const;
    const std::string& getUsername() const;
    const std::string& getDisplayName() const;
    const std::string& getCountryCode() const;
    // 0 without a score; a score stored as text throws BV::NotImplementedException.
    uint64_t getScore() const;
    bool hasBirthdate() const;
    // "year-month-day"; the date-time default when the text does not read as three numbers.
    DateTime getBirthdate() const;

private:
    const std::string& textFor(const std::string& key) const;
    void readLaunchData();

    std::shared_ptr<GeneralDataStore> data_;
    DataCallback callback_;
    bool received_ = false;
};

}  // namespace BV::Diorel::Components

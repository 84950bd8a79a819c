#pragma once
// The scene component through which a lens reads data about the device, the picture and
// the user: one provider per data kind, each inactive until a script or the scene file
// enables it. Enabled providers are fed every frame's tracking data in type order and
// their tracking requirements are ORed into the scene's. The providers exist from the
// first read or awake on; before that the component has none, asks for nothing and
// answers null.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Src/Diorel/Core/Component.h"
#include "Src/Diorel/Components/Data/DataProviderType.h"
#include "Src/Diorel/Components/Data/IDataProvider.h"
#include "Src/Diorel/Infrastructure/IUseTracking.h"

namespace BV::Diorel::Components {

class DataComponent : public Component, public Infrastructure::IUseTracking {
public:
    using DataProviderType = Components::DataProviderType;
    static constexpr std::string_view typeNameString = "Component.DataComponent";
    static int32_t getVisibility() { return 50; }

    DataComponent();
    explicit DataComponent(const BV::uid& id);
    // Frees the providers from the last type to the first, then leaves the scene's
    // tracking users.
    ~DataComponent() override;

    // Enables exactly the kinds whose flags the file sets; runs no callback.
    void read(Serialization::IDeserializationContext* context) override;
    // The current flags, including the ones scripts changed.
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override { return name == typeNameString || Component::isOfType(name); }
    // The clone shares nothing: it makes its own inactive providers when read or awakened.
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    std::string_view getTypeName() const override { return typeNameString; }

    void onUpdate() override;
    void onAwake() override;
    uint32_t getTrackingRequirement() const override;
    // Every provider, enabled or not, may carry its settings into the parameters.
    void updateTrackingParameters(TrackingParameters& parameters) const override;

    // The provider's data object (its rule for an inactive provider applies); null for a
    // value outside 0-9 or a name outside the table. A name is looked up through
    // getDataByType, so an override answers both.
    virtual std::shared_ptr<AbstractData> getDataByType(DataProviderType type) const;
    virtual std::shared_ptr<AbstractData> getDataByString(std::string_view name) const;
    // Unknown names and values do nothing.
    void activateProviderByType(DataProviderType type);
    void activateProviderByString(std::string_view name);
    // Throws BV::Exception "This provider does not support callback." for kinds without
    // a data callback, leaving the provider as it was.
    void activateProviderWithCallbackByType(DataProviderType type, DataCallback callback);
    void activateProviderWithCallbackByString(std::string_view name, DataCallback callback);
    // Clears the flag only: the provider keeps its data object, callback and values.
    void deactivateProviderByType(DataProviderType type);
    void deactivateProviderByString(std::string_view name);

    bool isProviderEnabled(DataProviderType type) const;

    // Binds the data classes first, then the script class "DataComponent".
    static void bindScript(Scripting::Binder& binder);

private:
    // Null before the providers exist and for values outside 0-9.
    IDataProvider* provider(DataProviderType type) const;
    void initInternal();

    std::array<std::unique_ptr<IDataProvider>, DataProviderTypes::COUNT> providers_;
};

}  // namespace BV::Diorel::Components

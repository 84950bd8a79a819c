#pragma once
// The scene's user context system as lenses see it ("userContextSystem"): the user's name, birth date, place,
// weather, friends and current user, each answered through the script's function once its data provider has it.
// The system owns its own providers and drives them from the frame loop while any request waits; it takes the
// place of the scene's least form in programs that link the data components and answers that form's keys too.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Components/Data/UserContextFields.h"
#include "Src/Diorel/Infrastructure/IUseTracking.h"
#include "Src/Diorel/Infrastructure/UserContextSystem.h"
#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV::Diorel::Components {
class IDataProvider;
}

namespace BV::Diorel::Components {

class UserContextSystemImpl final : public Infrastructure::UserContextSystem,
                                    public ScriptObject,
                                    public Infrastructure::IUseTracking {
public:
    explicit UserContextSystemImpl(Scene* scene);
    ~UserContextSystemImpl() override;

    bool isOfType(std::string_view name) const override {
        return name == "ScriptObject" || name == "UserContextSystem";
    }
    bool shouldUseWeakPtr() const override { return false; }

    // Queues the callback for F's value; "Unknown user context field" or "Attempting to retrieve field with
    // incorrect type" otherwise.
    template <typename F>
    void getFieldData(typename F::DataCallback callback) {
        auto* field =
            dynamic_cast<Infrastructure::UserContextFields::FieldWithData<typename F::ValueType>*>(&fieldFor(F::KEY));
        if (!field)
            throw Exception("Attempting to retrieve field with incorrect type");
        field->addValueCallback(std::move(callback));
        settle(*field);
    }
    // Queues the callback for F's display text.
    template <typename F>
    void getFieldDataFormatted(Infrastructure::UserContextFields::FormattedCallback callback) {
        requestFormatted(F::KEY, std::move(callback));
    }
    // Display text by key; keys that name no field go to the least form's sources.
    void requestDataForKey(const std::string& key, Callback callback) override;

    uint32_t getTrackingRequirement() const override;
    void updateTrackingParameters(TrackingParameters& parameters) const override;
    void onTrackingDataUpdated(const Infrastructure::ITrackingFrame* frame) override;
    // The frame step itself; null does nothing.
    void step(const TrackingData* data);

    static void bindScript(Scripting::Binder& binder);

private:
    Infrastructure::UserContextFields::Field& fieldFor(std::string_view key);
    void requestFormatted(std::string_view key, Infrastructure::UserContextFields::FormattedCallback callback);
    void settle(Infrastructure::UserContextFields::Field& field);

    std::vector<std::shared_ptr<Components::IDataProvider>> providers_;
    std::unordered_map<std::string_view, std::unique_ptr<Infrastructure::UserContextFields::Field>> fields_;
};

}  // namespace BV::Diorel::Components

/*
 * Keeps the data providers in an array indexed by kind and routes scene events and lookups to
 * them. initInternal fills the array from read or onAwake, whichever comes first; until then the
 * slots are null, so the loops that may run earlier test them. Afterwards a provider's enabled
 * flag decides whether it receives frames and adds to the tracking requirement. The calls by name
 * turn the name into a kind and continue in the calls by type.
 */
#include "Src/Diorel/Components/Data/DataComponent.h"

#include <utility>

#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/ScriptObjects/AbstractData.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Components {

namespace {
Serialization::Key flagKey(std::size_t index) { return {dataProviderName(static_cast<DataProviderType>(index))}; }
}  // namespace

DataComponent::DataComponent() = default;

DataComponent::DataComponent(const BV::uid& id) : Component(id) {}

DataComponent::~DataComponent() {
    for (auto it = providers_.rbegin(); it != providers_.rend(); ++it)
        it->reset();
}

void DataComponent::initInternal() {
    // Slot 0 is filled first and makeDataProvider returns a provider for each of the ten kinds, so
    // this slot stands for the whole array. Without the test, an awake after read would replace
    // the providers and lose the flags just loaded.
    if (providers_[0])
        return;
    Scene* scene = getScene();
    init(scene);
    for (std::size_t i = 0; i < providers_.size(); ++i)
        providers_[i] = makeDataProvider(static_cast<DataProviderType>(i), scene);
}

void DataComponent::read(Serialization::IDeserializationContext* context) {
    Component::read(context);
    // The loop below uses the slots without a null test, so they must exist first.
    initInternal();
    for (std::size_t i = 0; i < providers_.size(); ++i) {
        // Calls enable() and does not just set the flag, because a provider may override it to do
        // more. A kind whose flag is not set is switched off, even if a script had enabled it
        // before this read.
        if (context->readBool(flagKey(i), false))
            providers_[i]->enable();
        else
            providers_[i]->enabled = false;
    }
}

void DataComponent::write(Serialization::ISerializationContext* context) {
    Component::write(context);
    for (std::size_t i = 0; i < providers_.size(); ++i)
        context->writeBool(flagKey(i), providers_[i] && providers_[i]->enabled);
}

Component* DataComponent::copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const {
    auto* clone = new DataComponent(copyUid(context));
    registerCopy(target, clone);
    return clone;
}

void DataComponent::onAwake() { initInternal(); }

void DataComponent::onUpdate() {
    // Only the facade's frames carry tracking data; any other frame counts as none.
    const TrackingData* data = nullptr;
    if (Scene* scene = getScene())
        if (auto* tracking = servicesOf(scene)->getSystem<Infrastructure::TrackingSystem>())
            if (const auto* frame = tracking->getTrackingData())
                data = frame->getTrackingData();
    // Without tracking data the enabled providers are still called, with null, so an update method
    // must accept it.
    for (auto& entry : providers_)
        if (entry && entry->enabled)
            entry->update(data);
}

uint32_t DataComponent::getTrackingRequirement() const {
    uint32_t requirement = 0;
    for (const auto& entry : providers_)
        if (entry && entry->enabled)
            requirement |= entry->getTrackingRequirement();
    return requirement;
}

void DataComponent::updateTrackingParameters(TrackingParameters& parameters) const {
    for (const auto& entry : providers_)
        if (entry)
            entry->updateTrackingParameters(parameters);
}

IDataProvider* DataComponent::provider(DataProviderType type) const {
    // A negative value wraps to a huge index: -1 becomes the largest size_t. 10 fails the test 10
    // < 10, so both give null.
    auto index = static_cast<std::size_t>(type);
    return index < providers_.size() ? providers_[index].get() : nullptr;
}

std::shared_ptr<AbstractData> DataComponent::getDataByType(DataProviderType type) const {
    auto* found = provider(type);
    return found ? found->getData() : nullptr;
}

std::shared_ptr<AbstractData> DataComponent::getDataByString(std::string_view name) const {
    auto type = dataProviderTypeByName(name);
    return type ? getDataByType(*type) : nullptr;
}

void DataComponent::activateProviderByType(DataProviderType type) {
    if (auto* found = provider(type))
        found->enable();
}

void DataComponent::activateProviderByString(std::string_view name) {
    if (auto type = dataProviderTypeByName(name))
        activateProviderByType(*type);
}

void DataComponent::activateProviderWithCallbackByType(DataProviderType type, DataCallback callback) {
    // The callback is moved on only when a provider was found; otherwise it is dropped on return.
    if (auto* found = provider(type))
        found->enable(std::move(callback));
}

void DataComponent::activateProviderWithCallbackByString(std::string_view name, DataCallback callback) {
    if (auto type = dataProviderTypeByName(name))
        activateProviderWithCallbackByType(*type, std::move(callback));
}

void DataComponent::deactivateProviderByType(DataProviderType type) {
    // Stops updates from the next pass on and makes getData throw for kinds that check the flag,
    // such as Avatoon3D.
    if (auto* found = provider(type))
        found->enabled = false;
}

void DataComponent::deactivateProviderByString(std::string_view name) {
    if (auto type = dataProviderTypeByName(name))
        deactivateProviderByType(*type);
}

bool DataComponent::isProviderEnabled(DataProviderType type) const {
    auto* found = provider(type);
    return found && found->enabled;
}

}  // namespace BV::Diorel::Components

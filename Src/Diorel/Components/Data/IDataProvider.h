#pragma once
// One kind of data of the data component: it refreshes its data object from each frame's
// tracking data while it is enabled and tells the trackers what it needs.

#include <cstdint>
#include <memory>
#include <string_view>

#include "Src/Diorel/Core/Events/TypedJSStateCallback.h"

namespace BV {
class TrackingData;
struct TrackingParameters;
}  // namespace BV

namespace BV::Diorel {
class Scene;
}

namespace BV::Diorel::Components {

class AbstractData;

// A script function the provider calls with its data object (queued on the scene's
// event callbacks).
using DataCallback =
    std::shared_ptr<Events::JSStateCallback<Events::EmptyArgNames, void, std::shared_ptr<AbstractData>>>;

class IDataProvider {
public:
    explicit IDataProvider(Scene* scene) : scene(scene) {}
    virtual ~IDataProvider();
    IDataProvider(const IDataProvider&) = delete;
    IDataProvider& operator=(const IDataProvider&) = delete;

    // The frame's tracking data; null when the frame carries none.
    virtual void update(const TrackingData* data) = 0;
    virtual std::shared_ptr<AbstractData> getData() const = 0;
    virtual uint32_t getTrackingRequirement() const = 0;
    virtual void updateTrackingParameters(TrackingParameters&) const {}
    virtual void enable() { enabled = true; }
    // Throws BV::Exception "This provider does not support callback." unless overridden.
    virtual void enable(DataCallback callback);

    // Not owned.
    Scene* const scene;
    // The data component reads and clears it directly: deactivation keeps everything else.
    bool enabled = false;

protected:
    // getData before activation: "<className> is not enabled in DataComponent\n", thrown
    // as BV::Exception, or logged at error level for the kinds that answer null.
    [[noreturn]] static void throwNotEnabled(const char* message);
    static void logNotEnabled(const char* message);
    // Queues a call of the callback with the data object as its one argument; it runs at
    // the scene's next pass over its event callbacks. Nothing without a callback or once
    // its script has gone.
    static void postData(const DataCallback& callback, std::shared_ptr<AbstractData> data);
};

}  // namespace BV::Diorel::Components

/*
 * Lets scripts read picture motion by passing calls to the engine's optical-flow context. Frames
 * go in through update, getGlobalFlow and getFlowAt read the resulting field, and
 * updateTrackingParameters writes out the context's settings for the tracker. Switching motion
 * compensation here also changes which trackers the data component's provider asks for.
 */
#include "Src/Diorel/Components/Data/OpticalFlow.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/CoreManager/ContextProviders/OpticalFlowProvider.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Visibility.h"

namespace BV::Diorel::Components {

namespace {
// The global flow averages every tenth cell across and down.
constexpr int GLOBAL_FLOW_STEP = 10;
}  // namespace

// The full name tells the engine's class from this namespace's own OpticalFlowProvider, which
// wraps this one.
OpticalFlow::OpticalFlow() : context_(std::make_unique<::BV::OpticalFlowProvider>()) {}
OpticalFlow::~OpticalFlow() = default;

bool OpticalFlow::getDeviceMotionCompensationEnabled() const { return context_->getDeviceMotionCompensationEnabled(); }
void OpticalFlow::setDeviceMotionCompensationEnabled(bool enabled) {
    context_->setDeviceMotionCompensationEnabled(enabled);
}

void OpticalFlow::update(const TrackingData* data) { context_->updateContext(data); }
void OpticalFlow::updateTrackingParameters(TrackingParameters& parameters) const {
    context_->updateTrackingParameters(parameters);
}
bool OpticalFlow::isOpticalFlowTrackingSupported() const { return context_->isOpticalFlowTrackingSupported(); }
// The same step serves both axes, so about one cell in a hundred is sampled: a 100 by 50 field
// gives 10 by 5 cells.
glm::vec2 OpticalFlow::getGlobalFlow() const { return context_->getGlobalFlow(GLOBAL_FLOW_STEP, GLOBAL_FLOW_STEP); }

glm::vec2 OpticalFlow::getFlowAt(float x, float y) const {
    // The limits themselves pass: 0 and 1 are accepted, while 1.01 or -0.1 throws before the
    // context is asked.
    if (y > 1.0f || x < 0.0f || x > 1.0f || y < 0.0f)
        throw Exception("Valid value to query flow is 0.0f - 1.0f");
    return context_->getFlowAt(x, y);
}

void OpticalFlow::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    using Self = OpticalFlow;
    binder.beginClass<Self, AbstractData>("OpticalFlow", INTERNAL);
    binder.addProperty(
        "deviceMotionCompensated", [](Self& f) { return f.getDeviceMotionCompensationEnabled(); },
        [](Self& f, bool enabled) { f.setDeviceMotionCompensationEnabled(enabled); }, INTERNAL);
    binder.addExternalMethod(
        "isOpticalFlowSupported", [](Self& f) { return f.isOpticalFlowTrackingSupported(); }, INTERNAL);
    binder.addExternalMethod(
        "getGlobalFlow", [](Self& f) { return f.getGlobalFlow(); }, INTERNAL);
    binder.addExternalMethod(
        "getFlowAt", [](Self& f, float x, float y) { return f.getFlowAt(x, y); }, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Components

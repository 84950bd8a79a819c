/*
 * Forwards a script's capture requests to the host, looking the delegate up again for every call,
 * so nothing is kept between calls.
 */
#include "Src/Diorel/Infrastructure/QuorRecordingSystem.h"

#include "Src/Common/DelegateSet.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"

namespace BV::Diorel::Infrastructure {

// A missing scene, lens context or delegate set gives null, just as an expired delegate does. The
// lens's set hands the delegate out weakly; the shared pointer returned here keeps it alive until
// the caller's forwarded call has finished.
std::shared_ptr<QuorRecordingDelegate> QuorRecordingSystem::getDelegate() const {
    const LensContext* lens = scene_ ? servicesOf(scene_)->getLensContext().get() : nullptr;
    return lens && lens->delegates ? lens->delegates->getQuorRecordingDelegate().lock() : nullptr;
}

void QuorRecordingSystem::startQuorRecording() const {
    if (auto delegate = getDelegate())
        delegate->startQuorRecording();
}

void QuorRecordingSystem::stopQuorRecording() const {
    if (auto delegate = getDelegate())
        delegate->stopQuorRecording();
}

void QuorRecordingSystem::captureQuorImage() const {
    if (auto delegate = getDelegate())
        delegate->captureQuorImage();
}

void QuorRecordingSystem::bindScript(Scripting::Binder& binder) {
    using VisibilityLevel::INTERNAL;
    using S = QuorRecordingSystem;
    // The lambdas drop nothing: the methods return void, so a script cannot tell whether a host
    // took the request.
    binder.beginClass<S, ScriptObject>("QuorRecordingSystem", INTERNAL);
    binder.addExternalMethod(
        "startQuorRecording", [](S& s) { s.startQuorRecording(); }, INTERNAL);
    binder.addExternalMethod(
        "stopQuorRecording", [](S& s) { s.stopQuorRecording(); }, INTERNAL);
    binder.addExternalMethod(
        "captureQuorImage", [](S& s) { s.captureQuorImage(); }, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Infrastructure

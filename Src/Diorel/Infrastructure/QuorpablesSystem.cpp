/*
 * Keeps at most one multi-user session for the scene and decides when the host hears of it.
 * Scripts reach the session through getActiveSession() or startNewSession(), and either one
 * triggers the init request if it has not gone out yet. The session's content goes to the host
 * through finalizeActiveSession(), called by a script or by turnOff() at the end.
 */
#include "Src/Diorel/Infrastructure/QuorpablesSystem.h"

#include <exception>

#include "Src/Common/Log.h"
#include "Src/Common/UriDelegate.h"
#include "Src/Diorel/Infrastructure/UriSystem.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/ScriptObjects/QuorpablesSession.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Visibility.h"
#include "lenses/launchdata.pb.h"
#include "lenses/quorpable.pb.h"

namespace BV::Diorel::Infrastructure {

namespace {
// The pointer is borrowed from the lens's launch metadata, so use it at once and do not store it.
// Null means there is no scene, lens or metadata.
const velmo::lenses::LaunchData* launchDataOf(const Scene* scene) {
    const auto& lens = scene ? servicesOf(scene)->getLensContext() : nullptr;
    return lens ? lens->launchMetadata.get() : nullptr;
}
}  // namespace

QuorpablesSystem::QuorpablesSystem(Scene* scene) : scene_(scene) {}

QuorpablesSystem::~QuorpablesSystem() = default;

std::string QuorpablesSystem::getUserId() const {
    const auto* launch = launchDataOf(scene_);
    return launch ? launch->user_id() : std::string();
}

std::shared_ptr<QuorpablesSession> QuorpablesSystem::getActiveSession() {
    if (activeSession_)
        return activeSession_;
    const auto* launch = launchDataOf(scene_);
    // The address comparison sets protobuf's shared default message apart from launch data that
    // was really supplied. Without a session in the launch data, a session with empty data is
    // made, so callers get a non-null result either way.
    if (launch && launch != &velmo::lenses::LaunchData::default_instance() && launch->has_quorpable())
        activeSession_ = std::make_shared<QuorpablesSession>(scene_, getUserId(), launch->quorpable().session_data(),
                                                             launch->quorpable().encryption_data());
    else
        activeSession_ = std::make_shared<QuorpablesSession>(
            scene_, getUserId(), velmo::lenses::quorpable::SessionData(), velmo::lenses::quorpable::EncryptionData());
    sendInit();
    return activeSession_;
}

std::shared_ptr<QuorpablesSession> QuorpablesSystem::startNewSession() {
    // The new session is fully built before the assignment, so if its constructor throws, the
    // earlier session stays active.
    activeSession_ = std::make_shared<QuorpablesSession>(scene_, getUserId(), velmo::lenses::quorpable::SessionData(),
                                                         velmo::lenses::quorpable::EncryptionData());
    sendInit();
    return activeSession_;
}

void QuorpablesSystem::sendInit() {
    if (initSent_)
        return;
    BV_LOG_INFO("Quorpables: sending init");
    auto request = std::make_shared<UriRequest>(QuorpablesUris::INIT, UriSystem::Post, UriData::empty(),
                                                QuorpablesSessionConstants::REQUEST_KIND, nullptr);
    if (auto* uris = scene_ ? servicesOf(scene_)->getSystem<Infrastructure::UriSystem>() : nullptr)
        uris->performRequest(request);
    // Set only after the request has been passed on: an exception on the way leaves it false, and
    // the next call tries again. turnOff() does not clear it.
    initSent_ = true;
}

// Uses activeSession_ directly, not getActiveSession(), so that a lens that never asked for a
// session does not create and send one at turn-off. The session stays active afterwards.
bool QuorpablesSystem::finalizeActiveSession() {
    if (!activeSession_) {
        BV_LOG_INFO("Quorpables: no active session to send\n");
        return false;
    }
    activeSession_->finalize(QuorpablesUris::SEND);
    return true;
}

void QuorpablesSystem::turnOff() {
    try {
        finalizeActiveSession();
    } catch (const std::exception& error) {
        BV_LOG_ERROR("Quorpables: could not send the session: %s", error.what());
    }
    // Stands outside the try block so that it runs after a failed send too.
    activeSession_.reset();
}

void QuorpablesSystem::bindScript(Scripting::Binder& binder) {
    using VisibilityLevel::INTERNAL;
    binder.beginClass<QuorpablesSystem, ScriptObject>("QuorpablesSystem", INTERNAL);
    binder.addExternalMethod(
        "getActiveSession", [](QuorpablesSystem& s) { return s.getActiveSession(); }, INTERNAL);
    binder.addExternalMethod(
        "startNewSession", [](QuorpablesSystem& s) { return s.startNewSession(); }, INTERNAL);
    binder.addExternalMethod(
        "finalizeActiveSession", [](QuorpablesSystem& s) { return s.finalizeActiveSession(); }, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Infrastructure

/*
 * Keeps script-visible planes and meshes in step with the world tracker and passes tracking data
 * and settings between the host and the scene's tracking users. update() stores the frame and
 * rebuilds the added, removed, updated and tracked lists through a temporary WorldLists view;
 * updateTrackingDataConsumers() then hands that same frame to the active users. Questions about
 * world tracking, raycasts and tracked points go to host delegates found through the weakly held
 * lens context, and get a default answer when a link is missing. Requirements and parameters are
 * gathered from the active users.
 */
#include "Src/Diorel/Infrastructure/TrackingSystem.h"

#include <algorithm>
#include <exception>

#include "Src/Common/DelegateSet.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/Diorel/Infrastructure/IUseTracking.h"
#include "Src/Diorel/ScriptObjects/TrackedMesh.h"
#include "Src/Diorel/ScriptObjects/TrackedPlane.h"
#include "Src/Diorel/Core/TypedEntityList.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Tracking/BaseTracker.h"
#include "Src/Tracking/HostDelegates.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/SLAMTrackingData.h"
#include "Src/Tracking/TrackingRequirements.h"

namespace BV::Diorel::Infrastructure {

namespace {
// Visits the tracking users in use, in registration order. A user's exception leaves the
// walk (the users after it are not visited); the list is re-read each step since a hook
// may unregister entities.
template <typename Hook>
void forEachActiveUser(Scene& scene, Hook&& hook) {
    const auto& users = servicesOf(scene).getEntityRegistry()->list<IUseTracking>();
    for (std::size_t i = 0; i < users.size(); ++i) {
        IUseTracking* user = users[i];
        if (user->checkActive())
            hook(*user);
    }
}
// Null entries are skipped, here and in holds(), so a gap in a list does not count as a match.
template <typename Tracked>
bool tracks(const std::vector<std::shared_ptr<Tracked>>& list, int32_t id) {
    return std::any_of(list.begin(), list.end(), [id](const auto& entry) { return entry && entry->getId() == id; });
}

template <typename Record>
bool holds(const std::vector<std::shared_ptr<Record>>& list, int32_t id) {
    return std::any_of(list.begin(), list.end(), [id](const auto& entry) { return entry && entry->nativeId == id; });
}

// The world objects of one kind (planes or meshes) and the steps that keep them in step
// with the world tracker's report. Objects are matched by native id alone.
template <typename Tracked, typename Record>
struct WorldLists {
    using Records = std::vector<std::shared_ptr<Record>>;
    using Objects = std::vector<std::shared_ptr<Tracked>>;
    // The lists are references to the TrackingSystem's own members, so the struct is a throwaway
    // view and its steps change the system directly.
    const Scene* scene;
    Objects& added;
    Objects& removed;
    Objects& updated;
    Objects& tracked;

    // The records of the report that no tracked object answers. Each id is collected
    // once, even when the report lists it in more than one list: two objects of one id
    // would leave one of them alive under an id that is matched to the other.
    Records untracked(const Records& deleted, const Records& changed, const Records& current) const {
        // With object 1 tracked and a report of deleted {2}, changed {1, 3} and current {1, 3},
        // this collects {2, 3}: 1 is already tracked, and 3 is taken from changed and skipped in
        // current.
        Records created;
        for (const Records* list : {&deleted, &changed, &current})
            for (const auto& record : *list)
                if (record && !tracks(tracked, record->nativeId) && !holds(created, record->nativeId))
                    created.push_back(record);
        return created;
    }
    // Makes an object for each non-null record without looking for an existing one; update()
    // filters the records through untracked() first.
    void create(const Records& created) {
        added.clear();
        for (const auto& record : created) {
            if (!record)
                continue;
            auto object = std::make_shared<Tracked>(scene, record);
            // One object is shared by both lists, so later updates show through either.
            tracked.push_back(object);
            added.push_back(std::move(object));
        }
    }
    void remove(const Records& deleted) {
        removed.clear();
        for (const auto& record : deleted) {
            if (!record)
                continue;
            auto found = std::find_if(tracked.begin(), tracked.end(),
                                      [&](const auto& entry) { return entry && entry->getId() == record->nativeId; });
            if (found == tracked.end())
                continue;
            // Copied out first, because the erasures below invalidate the iterator and could
            // otherwise drop the last reference.
            std::shared_ptr<Tracked> object = *found;
            object->invalidate();
            const int32_t id = object->getId();
            const auto sameId = [id](const auto& entry) { return entry && entry->getId() == id; };
            std::erase_if(tracked, sameId);
            // An object must not stay listed as updated once it is removed. This matters when the
            // step runs on its own after a refresh; in update() the refresh that follows rebuilds
            // the list anyway.
            std::erase_if(updated, sameId);
            removed.push_back(std::move(object));
        }
    }
    // Records without a tracked object are ignored, so create() has to run first for newly
    // reported ids to be refreshed in the same frame.
    void refresh(const Records& changed) {
        updated.clear();
        for (const auto& record : changed) {
            if (!record)
                continue;
            for (const auto& object : tracked)
                if (object && object->getId() == record->nativeId) {
                    object->update(scene, record);
                    updated.push_back(object);
                    break;
                }
        }
    }
    // Objects the tracker dropped without reporting them deleted leave with their flag.
    void reconcile(const Records& current) {
        // Comparing counts is enough when create() has run on the same report: the current ids are
        // then tracked, so with each id listed once a surplus means stale objects. Tracked {1, 2,
        // 3} against current {1, 3} compares 3 with 2 and goes on to move 2 into removed.
        std::size_t present = 0;
        for (const auto& record : current)
            present += record ? 1 : 0;
        if (tracked.size() == present)
            return;
        removed.clear();
        Objects kept;
        // Splits the tracked objects by presence in the report, keeping their order; unlike
        // remove(), it does not call invalidate().
        for (auto& object : tracked)
            (holds(current, object->getId()) ? kept : removed).push_back(std::move(object));
        tracked = std::move(kept);
    }
};

// Null if the lens context, its delegates or the platform delegate is gone. The returned shared
// pointer keeps the delegate alive while the caller uses it.
std::shared_ptr<PlatformTrackingDelegate> platformDelegateOf(const std::weak_ptr<LensContext>& context) {
    auto lens = context.lock();
    if (!lens || !lens->delegates)
        return nullptr;
    return lens->delegates->getPlatformTrackingDelegate().lock();
}
}  // namespace

TrackingSystem::TrackingSystem(Scene* scene) : scene_(scene) {
    // Checked before the scene's services are used to fetch the lens context.
    if (!scene)
        fail("scene cannot be nullptr");
    lensContext_ = servicesOf(scene)->getLensContext();
}

TrackingSystem::~TrackingSystem() = default;

void TrackingSystem::update(const ITrackingFrame* frame) {
    ProfilingMarkerScope marker(ProfilingFilter::NativeCPU->isEnabled(), __PRETTY_FUNCTION__);
    marker.begin();
    // Only the pointer is kept, so the frame must stay valid until the next update(): the consumer
    // pass and isWorldTrackingSupported() read it later.
    frame_ = frame;
    static const NativeWorldTrackingData NO_WORLD;
    const NativeWorldTrackingData* world = frame ? frame->getNativeWorldTrackingData() : nullptr;
    // A missing frame or missing world data acts as an empty report: with objects 4 and 5 tracked,
    // the reconcile step moves both to removed and leaves nothing tracked.
    if (!world)
        world = &NO_WORLD;
    WorldLists<TrackedPlane, WorldTrackingPlane> planes{scene_, planesAdded_, planesRemoved_, planesUpdated_,
                                                        trackedPlanes_};
    // Order matters: creating first gives the deleted and updated records an object to match, so
    // something reported and deleted in one frame still appears as added. Refreshing after removal
    // keeps deleted objects out of the updated list.
    planes.create(planes.untracked(world->planesDeleted, world->planesUpdated, world->planes));
    planes.remove(world->planesDeleted);
    planes.refresh(world->planesUpdated);
    WorldLists<TrackedMesh, WorldTrackingMesh> meshes{scene_, meshesAdded_, meshesRemoved_, meshesUpdated_,
                                                      trackedMeshes_};
    meshes.create(meshes.untracked(world->meshesDeleted, world->meshesUpdated, world->meshes));
    meshes.remove(world->meshesDeleted);
    meshes.refresh(world->meshesUpdated);
    planes.reconcile(world->planes);
    meshes.reconcile(world->meshes);
}

// Call after update(), which sets the frame; users receive null when there was none.
void TrackingSystem::updateTrackingDataConsumers() {
    forEachActiveUser(*scene_, [this](IUseTracking& user) { user.onTrackingDataUpdated(frame_); });
}

// This and the five methods after it run a single step of update() on records given directly. The
// added variants do not filter out ids that are already tracked.
void TrackingSystem::preparePlanesAdded(const std::vector<std::shared_ptr<WorldTrackingPlane>>& planes) {
    WorldLists<TrackedPlane, WorldTrackingPlane> lists{scene_, planesAdded_, planesRemoved_, planesUpdated_,
                                                       trackedPlanes_};
    lists.create(planes);
}
void TrackingSystem::preparePlanesRemoved(const std::vector<std::shared_ptr<WorldTrackingPlane>>& deleted) {
    WorldLists<TrackedPlane, WorldTrackingPlane> lists{scene_, planesAdded_, planesRemoved_, planesUpdated_,
                                                       trackedPlanes_};
    lists.remove(deleted);
}
void TrackingSystem::preparePlanesUpdated(const std::vector<std::shared_ptr<WorldTrackingPlane>>& updated) {
    WorldLists<TrackedPlane, WorldTrackingPlane> lists{scene_, planesAdded_, planesRemoved_, planesUpdated_,
                                                       trackedPlanes_};
    lists.refresh(updated);
}
void TrackingSystem::prepareMeshesAdded(const std::vector<std::shared_ptr<WorldTrackingMesh>>& meshes) {
    WorldLists<TrackedMesh, WorldTrackingMesh> lists{scene_, meshesAdded_, meshesRemoved_, meshesUpdated_,
                                                     trackedMeshes_};
    lists.create(meshes);
}
void TrackingSystem::prepareMeshesRemoved(const std::vector<std::shared_ptr<WorldTrackingMesh>>& deleted) {
    WorldLists<TrackedMesh, WorldTrackingMesh> lists{scene_, meshesAdded_, meshesRemoved_, meshesUpdated_,
                                                     trackedMeshes_};
    lists.remove(deleted);
}
void TrackingSystem::prepareMeshesUpdated(const std::vector<std::shared_ptr<WorldTrackingMesh>>& updated) {
    WorldLists<TrackedMesh, WorldTrackingMesh> lists{scene_, meshesAdded_, meshesRemoved_, meshesUpdated_,
                                                     trackedMeshes_};
    lists.refresh(updated);
}

void TrackingSystem::copyWorldTrackingOptions(TrackingParameters& parameters) {
    auto& slam = parameters.slamParameters;
    slam.originOffset = worldOriginOffset;
    slam.wallMode = wallModeEnabled;
    // Cleared first, so the list ends up with one point or, without a target or its transform,
    // none.
    slam.targetPoints.clear();
    if (surfaceTrackingTarget_ && surfaceTrackingTarget_->getTransform())
        slam.targetPoints.push_back(surfaceTrackingTarget_->getTransform()->getWorldPosition() * 0.01f);
    // A restart is a one-shot request: it is copied out here and reset below, so the next call
    // reports no restart unless a new one was made.
    slam.restartRequested = resetTrackingRequested;
    // The point left between requests is zero, not a point: only a request carries one.
    if (resetTrackingRequested)
        slam.restartPoint = resetTrackingPoint;
    resetTrackingRequested = false;
    resetTrackingPoint = glm::vec2(0.0f);
    // Without a requested type the value already in the parameters stays.
    if (requestedTrackerType)
        slam.trackerType = static_cast<std::int32_t>(*requestedTrackerType);
}

bool TrackingSystem::isWorldTrackingSupported() const {
    auto lens = lensContext_.lock();
    if (!lens)
        return false;
    // A frame that already carries six-degree data settles the question without asking any
    // delegate.
    if (frame_ && frame_->isSlamDataAvailable() &&
        frame_->getSlamTrackingMode() == static_cast<int32_t>(SLAMTracker::TrackingMode::SixDof))
        return true;
    if (!lens->delegates)
        return false;
    // When an offline provider exists its answer is final, even a negative one; the platform
    // delegate is asked only without it. With no frame, the provider is asked about a default
    // timestamp.
    if (auto offline = lens->delegates->getOfflineSixDofDataProvider().lock()) {
        const Timestamp time = frame_ ? frame_->getTimestamp() : Timestamp{};
        return (offline->getSupportedTrackingTypes(time, nullptr) & TrackingRequirement::SLAM) != 0;
    }
    if (auto delegate = lens->delegates->getPlatformTrackingDelegate().lock())
        return delegate->isWorldTrackingSupported();
    return false;
}

WorldTrackingCapabilityFlags TrackingSystem::getWorldTrackingCapabilities() const {
    auto delegate = platformDelegateOf(lensContext_);
    if (!delegate)
        return {};
    // The delegate's numeric fields are reduced to flags, any non-zero value counting as
    // supported.
    const auto answer = delegate->getWorldTrackingCapabilities();
    return {answer.meshes != 0, answer.planes != 0, answer.arSceneRaycast != 0};
}

ARSceneRaycastResult TrackingSystem::raycastARScene(const ARSceneRaycastParams& params) const {
    auto delegate = platformDelegateOf(lensContext_);
    if (!delegate)
        return {};
    PlatformTrackingDelegate::RaycastParams request;
    request.x = params.screenPoint.x;
    request.y = params.screenPoint.y;
    const auto answer = delegate->raycast(request);
    if (!answer)
        return {};
    // Column 3 of a glm transform is its translation, so a hit whose matrix translates by (1, 2,
    // 3) is returned as the point (1, 2, 3).
    return {true, glm::vec3((*answer)[3])};
}

std::shared_ptr<uint32_t> TrackingSystem::addTrackedPoint(const glm::mat4& transform,
                                                          const std::shared_ptr<TrackedPlane>& plane) const {
    // The id stays 0 when there is no delegate or no plane; the caller gets a non-null handle
    // either way.
    uint32_t id = 0;
    if (auto delegate = platformDelegateOf(lensContext_); delegate && plane)
        id = delegate->addTrackedPoint(transform, plane->getId());
    // The hook reaches the delegate through the lens context, held weakly: the handle may
    // outlive this system and its scene.
    std::weak_ptr<LensContext> lens = lensContext_;
    return std::shared_ptr<uint32_t>(new uint32_t(id), [lens](uint32_t* point) {
        // Takes ownership at once, so the number is freed on every way out and is still readable
        // for the log message.
        std::unique_ptr<uint32_t> owned(point);
        // Runs wherever the last copy goes, often a destructor: a failing host is logged.
        try {
            if (auto delegate = platformDelegateOf(lens))
                delegate->removeTrackedPoint(*owned);
        } catch (const std::exception& e) {
            BV_LOG_ERROR("Removing tracked point %u failed: %s\n", *owned, e.what());
        }
    });
}

uint32_t TrackingSystem::getTrackingRequirements() const {
    // Requirements are combined bit by bit: users asking for 1 and 4 give 5, and no active user
    // gives 0.
    uint32_t mask = 0;
    forEachActiveUser(*scene_, [&mask](IUseTracking& user) { mask |= user.getTrackingRequirement(); });
    return mask;
}

void TrackingSystem::updateTrackingParameters(TrackingParameters& parameters) const {
    // The users write to the same object in registration order, so a later user sees, and can
    // override, what an earlier one set.
    forEachActiveUser(*scene_, [&parameters](IUseTracking& user) { user.updateTrackingParameters(parameters); });
}

}  // namespace BV::Diorel::Infrastructure

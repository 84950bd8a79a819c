/*
 * Builds the camera list and answers permission questions from one process-wide registry guarded
 * by a single mutex. A video query returns the injected list if there is one, and otherwise
 * assembles the defaults afresh, reusing the synthetic and file camera objects kept from earlier
 * calls. Permission state lives in the same registry, so a test's settings last until they are set
 * again or reset.
 */
#include <mutex>
#include <thread>

#include "platform/capture/Capture.h"
#include "platform/capture/FileCamera.h"
#include "platform/capture/SyntheticCamera.h"
#include "platform/capture/internal/V4l2Camera.h"

namespace Platform::Capture {

namespace {

struct Registry {
    std::mutex mutex;
    // An engaged but empty list means no cameras at all; only nullopt brings the defaults back.
    std::optional<std::vector<DevicePtr>> injected;
    DevicePtr synthetic;
    std::shared_ptr<FileCamera> file;
    std::vector<DevicePtr> added;
    AuthorizationStatus video = AuthorizationStatus::Authorized;
    AuthorizationStatus audio = AuthorizationStatus::Authorized;
    bool videoGrants = true;
    bool audioGrants = true;
    bool statusAvailable = true;
    bool requestAvailable = true;
};

Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

std::vector<DevicePtr> devices(MediaType type) {
    if (type != MediaType::Video)
        return {};
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // Devices from addDevice are left out here too, so a test sees exactly its own list.
    if (r.injected)
        return *r.injected;
    if (!r.synthetic)
        r.synthetic = std::make_shared<SyntheticCamera>();
    std::vector<DevicePtr> list{r.synthetic};
    bool fileFirst = false;
    // This makes a new object on each call, but only its path matters when the kept camera already
    // has that path: the new one is then dropped and callers get the same device again.
    auto file = defaultFileCamera(fileFirst);
    // The same file keeps its device (a running session holds it).
    if (!file)
        r.file.reset();
    else if (!r.file || r.file->filePath() != file->filePath())
        r.file = std::move(file);
    if (r.file)
        list.insert(fileFirst ? list.begin() : list.end(), r.file);
    // Runs with the registry's mutex held, which is not recursive, so the listing must not call
    // back into these functions.
    for (auto& device : listV4l2Cameras())
        list.push_back(device);
    list.insert(list.end(), r.added.begin(), r.added.end());
    return list;
}

void addDevice(DevicePtr device) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.added.push_back(std::move(device));
}

void setDevicesForTesting(std::optional<std::vector<DevicePtr>> list) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.injected = std::move(list);
}

AuthorizationStatus authorizationStatus(MediaType type) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return type == MediaType::Video ? r.video : r.audio;
}

void requestAccess(MediaType type, std::function<void(bool)> done) {
    bool granted = false;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        AuthorizationStatus status = type == MediaType::Video ? r.video : r.audio;
        // NotDetermined with a grant of true answers true, while Denied answers false whatever the
        // grant. The stored status stays as it was.
        granted =
            status == AuthorizationStatus::Authorized || (status == AuthorizationStatus::NotDetermined &&
                                                          (type == MediaType::Video ? r.videoGrants : r.audioGrants));
    }
    // The lock is already released, so `done` may call back into this API. Nothing joins the
    // thread: `done` must be non-empty and keep alive whatever it uses.
    std::thread([done = std::move(done), granted] { done(granted); }).detach();
}

void setAuthorizationForTesting(MediaType type, AuthorizationStatus status, bool grantsOnRequest) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    (type == MediaType::Video ? r.video : r.audio) = status;
    (type == MediaType::Video ? r.videoGrants : r.audioGrants) = grantsOnRequest;
}

bool authorizationStatusAvailable() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.statusAvailable;
}

bool accessRequestAvailable() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.requestAvailable;
}

void setAuthorizationCallsForTesting(bool statusAvailable, bool requestAvailable) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.statusAvailable = statusAvailable;
    r.requestAvailable = requestAvailable;
}

// Leaves the injected and added devices alone.
void resetAuthorizationForTesting() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.video = r.audio = AuthorizationStatus::Authorized;
    r.videoGrants = r.audioGrants = true;
    r.statusAvailable = r.requestAvailable = true;
}

}  // namespace Platform::Capture

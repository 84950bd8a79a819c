#pragma once
// A lens scene whose effect carries a fake friend host and, when asked, the engine's localization delegate, with the
// frames of the facade's tracking data run through the scene's tracking system as the host runs them.

#include <memory>
#include <string>

#include "Src/Diorel/Components/Data/tests/FakeFriendHost.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Infrastructure/tests/StoreLens.h"
#include "Src/Effects/Scene/internal/TrackingDataFrame.h"
#include "Src/PlatformSpecific/ObjectiveC/Localization/BVLocalizationDelegate.h"
#include "Src/Tracking/TrackingData.h"

namespace BV::Diorel::Testing {

struct UserContextLens {
    explicit UserContextLens(const velmo::lenses::LaunchData* launch = nullptr, bool localized = true,
                             int32_t level = 0)
        : localization(localized ? std::make_shared<BVLocalizationDelegate>() : nullptr), lens(delegates()) {
        lens.open(launch, level);
        lens.eval(
            "(globalThis.log = [], globalThis.note = function (tag) { return function (v) { log.push(tag + '=' "
            "+ (v instanceof Date ? 'Date' : Array.isArray(v) ? '[' + v.map(function (u) { return "
            "u.userName; }).join() + ']' : String(v))); }; })");
    }
    EffectDelegates delegates() {
        EffectDelegates d;
        d.uri = host;
        d.localization = localization;
        return d;
    }
    // The tracking system hands the frame to its users, then the queued callbacks run.
    void run(const TrackingData& data) {
        Infrastructure::TrackingDataFrame tracked(data);
        auto* tracking = lens.scene->getSystem<Infrastructure::TrackingSystem>();
        tracking->update(&tracked);
        tracking->updateTrackingDataConsumers();
        tracking->update(nullptr);
        lens.runCallbacks();
    }
    // What the script's callbacks logged since the last call.
    std::string log() {
        lens.runCallbacks();
        return lens.eval("log.splice(0).join('|')");
    }
    std::string eval(const std::string& source) { return lens.eval(source); }

    std::shared_ptr<FakeFriendHost> host = std::make_shared<FakeFriendHost>();
    std::shared_ptr<LocalizationDelegate> localization;
    StoreLens lens;
};

}  // namespace BV::Diorel::Testing

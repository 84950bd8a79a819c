#pragma once
// The one hint a lens effect shows through the host: shown and hidden on request, and
// hidden on its own when its display time has run out or when the awaited face trigger
// shows up in a frame's tracking data. Never keeps the host's delegate alive.

#include <map>
#include <memory>
#include <string>

#include "Src/Diorel/Infrastructure/IHintsManager.h"

namespace BV {

class HintsDelegate;
class TrackingData;

class HintsManager final : public Diorel::Infrastructure::IHintsManager {
public:
    explicit HintsManager(std::weak_ptr<HintsDelegate> delegate) : delegate_(std::move(delegate)) {}

    // Replaces the current hint; a duration of -1 shows it without a time limit.
    void showHint(const std::string& owner, const std::string& hintId, float duration) override;
    // Until a frame's face triggers include `hideEvent`.
    void showHint(const std::string& owner, const std::string& hintId, const std::string& hideEvent);
    void hideHint() override;
    // Only when `hintId` is the one shown.
    void hideHint(const std::string& hintId) override;
    // Once per frame, on the engine clock's last frame time.
    void update(const TrackingData* trackingData) override;

    const std::string& getHintId() const { return hintId_; }

    // Short keys to the engine's hint identifiers.
    static const std::map<std::string, std::string>& getHintsMap();

private:
    void hideCurrent();

    std::weak_ptr<HintsDelegate> delegate_;
    std::string owner_;
    std::string hintId_;
    std::string hideEvent_;
    float hideTime_ = 0.0f;  // -1: no limit; 0: unset
};

}  // namespace BV

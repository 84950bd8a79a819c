#pragma once
// Was this object in use during the current or the previous frame.

#include <cstdint>

namespace BV::Diorel {
class Scene;
}

namespace BV::Diorel::Infrastructure {

class IUseActivity {
public:
    virtual ~IUseActivity() = default;
    virtual void init(Scene* scene);
    virtual void onBecameActive() {}
    virtual void onBecameInactive() {}
    virtual void markActive();
    // Throws without a scene.
    virtual bool wasActiveOnLastFrame() const;
    bool checkActive();

protected:
    Scene* activityScene() const { return scene_; }

private:
    uint32_t lastUpdateFrame_ = 0;
    uint32_t lastRenderFrame_ = 0;
    Scene* scene_ = nullptr;
    bool initialized_ = false;
    bool wasActive_ = true;
};

}  // namespace BV::Diorel::Infrastructure

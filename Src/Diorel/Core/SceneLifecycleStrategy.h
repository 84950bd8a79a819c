#pragma once
// The lifecycle strategies: which components take part in a frame, in which order, and
// what an enabled change in mid-frame does. Legacy, Fixed and SceneSubtree.

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

namespace BV::Diorel {
class Component;
class Scene;
class SceneObject;
}  // namespace BV::Diorel

namespace BV::Diorel::Infrastructure {

namespace LifecyclePhase {
constexpr int32_t IDLE = 0;
constexpr int32_t START = 1;
constexpr int32_t UPDATE = 2;
constexpr int32_t LATE_UPDATE = 3;
}  // namespace LifecyclePhase

class SceneLifecycleStrategy {
public:
    // While it exists the scene defers releasing destroyed components, so the cached raw
    // pointers stay valid; destroying it empties the cache.
    class LockedComponents {
    public:
        explicit LockedComponents(SceneLifecycleStrategy* strategy);
        ~LockedComponents();
        LockedComponents(const LockedComponents&) = delete;
        LockedComponents& operator=(const LockedComponents&) = delete;
        Component* const* begin() const;
        Component* const* end() const { return begin() + count_; }
        std::size_t size() const { return count_; }

    private:
        SceneLifecycleStrategy* strategy_;
        std::size_t count_;
    };

    static std::unique_ptr<SceneLifecycleStrategy> createLegacy(Scene* scene);
    static std::unique_ptr<SceneLifecycleStrategy> createFixed(Scene* scene);
    static std::unique_ptr<SceneLifecycleStrategy> createSceneSubtree(Scene* scene);

    explicit SceneLifecycleStrategy(Scene* scene) : scene_(scene) {}
    virtual ~SceneLifecycleStrategy() = default;

    void update();
    void timeStart() { onLoopStart(); }
    void turnOn();
    void turnOff();
    void processVideoRecording();

    virtual void componentEnabledChanged(Component* component);
    int32_t getPhase() const { return phase_; }

protected:
    virtual void internalUpdate();
    virtual void onLoopStart();
    virtual void getComponentsToUpdate(std::vector<Component*>& out);
    virtual LockedComponents collectAndSortComponents();
    LockedComponents collectComponents();
    LockedComponents lockComponentsCache();
    void unlockComponentsCache();
    void sortDescending();
    void sortAscending();
    void updateSceneEventEntities();

    Scene* scene_;
    int32_t phase_ = LifecyclePhase::IDLE;
    std::vector<Component*> componentsCache_;

private:
    // The Legacy frame's two walks, kept sorted between frames and sorted
    // again only once the scene's component list or update order changed.
    void refreshFrameOrder();

    std::vector<Component*> startOrder_;   // ascending priority
    std::vector<Component*> updateOrder_;  // descending priority
    uint64_t frameOrderRevision_ = 0;
    bool frameOrderValid_ = false;
};

class FixedLifecycleStrategy : public SceneLifecycleStrategy {
public:
    using SceneLifecycleStrategy::SceneLifecycleStrategy;
    void componentEnabledChanged(Component* component) override;
    void pumpComponentPhase(Component* component);

protected:
    void internalUpdate() override;
    void onLoopStart() override;
    LockedComponents collectAndSortComponents() override;

    int32_t walkState_ = 0;
    Component* currentComponent_ = nullptr;
    // The sorted list follows the scene's component revision only when the
    // list to sort is the scene's own; a subtree walk depends on the hierarchy.
    bool keepsSortedOrder_ = true;

private:
    // The descending order of the last sort, reused while the scene's
    // component list and update order stay as they were.
    std::vector<Component*> sortedOrder_;
    uint64_t sortedRevision_ = 0;
    bool sortedValid_ = false;
};

class SubtreeLifecycleStrategy final : public FixedLifecycleStrategy {
public:
    explicit SubtreeLifecycleStrategy(Scene* scene) : FixedLifecycleStrategy(scene) { keepsSortedOrder_ = false; }
    void enableObjectHierarchy(const std::shared_ptr<SceneObject>& root);

protected:
    void getComponentsToUpdate(std::vector<Component*>& out) override;

private:
    std::unordered_set<std::shared_ptr<SceneObject>> enabledRoots_;
};

}  // namespace BV::Diorel::Infrastructure

#pragma once
// A started dispatcher with the action provider and a store that records every
// action after the stores under test, in the order they were processed.

#include <QVariant>
#include <memory>
#include <vector>

#include "app/Actions/ActionProvider.h"
#include "app/Bureau/Dispatcher.h"
#include "testing/qt/QtApplication.h"

namespace VCamTest {

class RecordingStore : public Bureau::BaseStore {
public:
    void process(std::shared_ptr<Bureau::Action> action) override {
        // A frame's texture goes back to the processing thread only once every owner lets it
        // go, and only a few are sent while some are held: frames are counted, not kept.
        if (action->type == static_cast<int32_t>(VCam::ActionType::UpdateFrame)) {
            ++frames;
            return;
        }
        actions.push_back(action);
    }
    // The recorded actions of one type, oldest first.
    std::vector<QVariant> payloads(VCam::ActionType type) const {
        std::vector<QVariant> found;
        for (const auto& action : actions)
            if (action->type == static_cast<int32_t>(type))
                found.push_back(action->payload);
        return found;
    }
    std::vector<VCam::ActionType> types() const {
        std::vector<VCam::ActionType> found;
        for (const auto& action : actions)
            found.push_back(static_cast<VCam::ActionType>(action->type));
        return found;
    }
    std::vector<std::shared_ptr<Bureau::Action>> actions;
    int frames = 0;
};

class Dispatching {
public:
    Dispatching()
        : dispatcher(std::make_shared<Bureau::Dispatcher>()),
          provider(dispatcher),
          recorder(std::make_shared<RecordingStore>()) {}

    // Registers the stores under test, then the recorder, starts and sends Started.
    void start(const std::vector<std::shared_ptr<Bureau::BaseStore>>& stores) {
        for (const auto& store : stores)
            dispatcher->registerStoreInternal(store);
        dispatcher->registerStoreInternal(recorder);
        dispatcher->start();
        settle();
        provider.notifyStarted();
        settle();
    }
    // Every queued action processed (and those they queue).
    void settle() { QuorTesting::drainEvents(); }

    std::shared_ptr<Bureau::Dispatcher> dispatcher;
    VCam::ActionProvider provider;
    std::shared_ptr<RecordingStore> recorder;
};

}  // namespace VCamTest

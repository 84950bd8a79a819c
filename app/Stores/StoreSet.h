#pragma once
// The dispatcher with its stores wired without the application (the
// stores-only tool, the interface's and the stores' tests): the action
// provider, the lens records, a key helper of its own and the three stores
// made as the application makes them, their settings sections loaded before
// the dispatcher starts.

#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Actions/StoreSettings.h"

namespace Bureau {
class Dispatcher;
class Middleware;
}  // namespace Bureau

namespace VCam {

class ActionProvider;
class ApplicationStore;
class KeyHelper;
class KeychainComponent;
class CoreStore;
class LensInfoStorage;
class LensStore;
class NetworkManager;
class Settings;

class StoreSet : public QObject {
    Q_OBJECT
public:
    StoreSet(std::shared_ptr<NetworkManager> networkManager, std::shared_ptr<KeychainComponent> keychain,
             QObject* parent = nullptr);
    ~StoreSet() override;

    // Before the registration: each middleware sees every action before the stores, in this order.
    void addMiddleware(std::shared_ptr<Bureau::Middleware> middleware);
    // Registers the stores in section order, then the middlewares in their order, with the
    // dispatcher (once; start does it where it was not done).
    void registerWithDispatcher();
    // Every store with its settings section name, in the order of the sections.
    void foreachStore(const StoreVisitor& function) const;
    void loadSettings(Settings& settings);
    void saveSettings(Settings& settings) const;
    // Starts the dispatcher; `Started` is the first action once everything has started.
    void start();
    // Drains the queue and stops every store; stopped() once all have.
    void stop();

    Bureau::Dispatcher& dispatcher() const { return *dispatcher_; }
    const ActionProvider& actionProvider() const { return *actionProvider_; }
    CoreStore& coreStore() const { return *coreStore_; }
    LensStore& lensStore() const { return *lensStore_; }
    ApplicationStore& applicationStore() const { return *applicationStore_; }
    KeyHelper& keyHelper() const { return *keyHelper_; }
    std::shared_ptr<LensInfoStorage> lensInfoStorage() const { return lensInfoStorage_; }

signals:
    void started();
    void stopped();

private:
    std::shared_ptr<Bureau::Dispatcher> dispatcher_;
    std::unique_ptr<ActionProvider> actionProvider_;
    std::shared_ptr<LensInfoStorage> lensInfoStorage_;
    std::shared_ptr<CoreStore> coreStore_;
    std::shared_ptr<LensStore> lensStore_;
    std::unique_ptr<KeyHelper> keyHelper_;
    std::shared_ptr<ApplicationStore> applicationStore_;
    StoreMap storeMap_;  // the stores by section name
    std::vector<std::shared_ptr<Bureau::Middleware>> middlewares_;
    bool registered_ = false;
};

}  // namespace VCam

/*
 * Owns the dispatcher and what runs on it, and takes them through one life cycle. The constructor
 * builds and connects everything but registers nothing, which leaves room to add middlewares and
 * load settings. Starting registers whatever is not yet registered, and the dispatcher's started
 * and stopped signals are passed on as this object's own. Registration, loading and saving all
 * walk the same section map.
 */
#include "app/Stores/StoreSet.h"

#include "app/Actions/ActionProvider.h"
#include "app/Bureau/Dispatcher.h"
#include "app/Lenses/LensInfoStorage.h"
#include "app/Shortcuts/KeyHelper.h"
#include "app/Stores/ApplicationStore.h"
#include "app/Stores/CoreStore.h"
#include "app/Stores/LensStore.h"
#include "app/Stores/StoreAssembly.h"

namespace VCam {

StoreSet::StoreSet(std::shared_ptr<NetworkManager> networkManager, std::shared_ptr<KeychainComponent> keychain,
                   QObject* parent)
    : QObject(parent),
      dispatcher_(std::make_shared<Bureau::Dispatcher>()),
      actionProvider_(std::make_unique<ActionProvider>(dispatcher_)),
      lensInfoStorage_(std::make_shared<LensInfoStorage>()),
      keyHelper_(std::make_unique<KeyHelper>()) {
    Stores stores = makeStores(*actionProvider_, lensInfoStorage_, *keyHelper_, networkManager, std::move(keychain));
    // The map has to be taken before the moves below, which leave the pointers in the local struct
    // null.
    storeMap_ = stores.bySection();
    lensStore_ = std::move(stores.lens);
    coreStore_ = std::move(stores.core);
    applicationStore_ = std::move(stores.application);
    // The provider is notified before the signal goes out, so listeners of started() run after
    // that call.
    connect(dispatcher_.get(), &Bureau::Dispatcher::started, this, [this] {
        actionProvider_->notifyStarted();
        emit started();
    });
    connect(dispatcher_.get(), &Bureau::Dispatcher::stopped, this, &StoreSet::stopped);
}

// Defined here because the unique pointers need the complete provider and key helper types, which
// the header only declares.
StoreSet::~StoreSet() = default;

void StoreSet::addMiddleware(std::shared_ptr<Bureau::Middleware> middleware) {
    middlewares_.push_back(std::move(middleware));
}

void StoreSet::registerWithDispatcher() {
    if (registered_)
        return;
    // Since this happens once, a middleware added later would stay in the list without reaching
    // the dispatcher.
    registered_ = true;
    for (const auto& [section, store] : storeMap_)
        dispatcher_->registerStoreInternal(store);
    for (const auto& middleware : middlewares_)
        dispatcher_->registerMiddlewareInternal(middleware);
}

void StoreSet::foreachStore(const StoreVisitor& function) const {
    for (const auto& [section, store] : storeMap_)
        function(section, store);
}

void StoreSet::loadSettings(Settings& settings) {
    loadStoreSettings(settings, [this](const StoreVisitor& visit) { foreachStore(visit); });
}

void StoreSet::saveSettings(Settings& settings) const {
    collectStoreSettings(settings, [this](const StoreVisitor& visit) { foreachStore(visit); });
}

void StoreSet::start() {
    registerWithDispatcher();
    dispatcher_->start();
}

void StoreSet::stop() { dispatcher_->stop(); }

}  // namespace VCam

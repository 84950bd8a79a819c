/*
 * Static helpers show tests a store's inner values and build stores around pieces the test
 * supplies. The readers take a const store and return its present value, so a test can call them
 * again and again while it runs the event loop, until an asynchronous result has arrived. The
 * makers hand their arguments straight to a store constructor and return the store under shared
 * ownership.
 */
#pragma once
// Tests' way into the stores: the lenses they hold, the processing thread, the catalogue
// client and the cache, and stores made with a stand-in worker, catalogue or shortcut manager.

#include <functional>
#include <memory>

#include "app/Stores/ApplicationStore.h"
#include "app/Stores/CoreStore.h"
#include "app/Stores/LensStore.h"

namespace VCam {

struct CoreStoreTestAccess {
    static LensId currentLensId(const CoreStore& store) { return store.currentLensId_; }
    // A bare copy of the store's pointer: it gives the caller no ownership and does not keep the
    // object alive.
    static CoreService* service(const CoreStore& store) { return store.service_; }
    static std::shared_ptr<CoreStore> make(const ActionProvider& actionProvider,
                                           std::shared_ptr<LensInfoStorage> lensInfoStorage,
                                           std::shared_ptr<NetworkManager> networkManager,
                                           std::function<CoreServiceWorker*()> makeWorker) {
        // Plain new keeps the constructor call inside this struct, so it also works for a
        // constructor open only to the struct; std::make_shared would make the call from library
        // code.
        return std::shared_ptr<CoreStore>(new CoreStore(actionProvider, std::move(lensInfoStorage),
                                                        std::move(networkManager), std::move(makeWorker)));
    }
};

struct LensStoreTestAccess {
    static LensId currentLensId(const LensStore& store) { return store.currentLensId_; }
    static LensId appliedLensId(const LensStore& store) { return store.appliedLensId_; }
    // Unlike the raw pointer from catalogue(), this copy shares ownership, so the cache lives on
    // while a test holds it, even after the store is gone.
    static std::shared_ptr<LensCache> lensCache(const LensStore& store) { return store.lensCache_; }
    static LensProvider* catalogue(const LensStore& store) { return store.provider_; }
    // The store takes `provider` as a child.
    static std::shared_ptr<LensStore> make(const ActionProvider& actionProvider,
                                           std::shared_ptr<LensInfoStorage> lensInfoStorage,
                                           std::shared_ptr<NetworkManager> networkManager, LensProvider* provider) {
        // The provider must come from new and must not be deleted by the test while the store
        // lives, since a Qt parent deletes its children.
        return std::shared_ptr<LensStore>(
            new LensStore(actionProvider, std::move(lensInfoStorage), std::move(networkManager), provider));
    }
};

struct ApplicationStoreTestAccess {
    // The store takes `shortcuts` as a child.
    static std::shared_ptr<ApplicationStore> make(const ActionProvider& actionProvider, KeyHelper& keyHelper,
                                                  std::shared_ptr<NetworkManager> networkManager,
                                                  std::shared_ptr<KeychainComponent> keychain,
                                                  KeyboardShortcutManager* shortcuts) {
        return std::shared_ptr<ApplicationStore>(
            new ApplicationStore(actionProvider, keyHelper, std::move(networkManager), std::move(keychain), shortcuts));
    }
};

}  // namespace VCam

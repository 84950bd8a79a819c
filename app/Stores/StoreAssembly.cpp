/*
 * Builds the three stores over one action provider, one set of lens records and one network
 * manager, and links the core store's load failures to the lens store.
 */
#include "app/Stores/StoreAssembly.h"

#include "app/Stores/ApplicationStore.h"
#include "app/Stores/CoreStore.h"
#include "app/Stores/LensStore.h"

namespace VCam {

// Copies the pointers and leaves the members set, so a caller can still move them out afterwards.
StoreMap Stores::bySection() const { return {{"core", core}, {"lenses", lens}, {"settings", application}}; }

Stores makeStores(const ActionProvider& actionProvider, const std::shared_ptr<LensInfoStorage>& lensInfoStorage,
                  KeyHelper& keyHelper, const std::shared_ptr<NetworkManager>& networkManager,
                  std::shared_ptr<KeychainComponent> keychain) {
    Stores stores;
    stores.lens = std::make_shared<LensStore>(actionProvider, lensInfoStorage, networkManager);
    stores.core = std::make_shared<CoreStore>(actionProvider, lensInfoStorage, networkManager);
    stores.application =
        std::make_shared<ApplicationStore>(actionProvider, keyHelper, networkManager, std::move(keychain));
    // With Qt's default connection type, a failure emitted on another thread is queued to the lens
    // store's own thread.
    QObject::connect(stores.core.get(), &CoreStore::lensLoadFailed, stores.lens.get(),
                     &LensStore::handleLensApplyFailure);
    return stores;
}

}  // namespace VCam

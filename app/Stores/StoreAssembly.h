#pragma once
// The three stores as the application makes them, in this order: the lens
// store, the core store (whose processing thread starts at once) and the
// application store, with the one report the core store gives the lens store
// directly: a lens the processing thread could not load.

#include <memory>

#include "app/Actions/StoreSettings.h"

namespace VCam {

class ActionProvider;
class ApplicationStore;
class CoreStore;
class KeyHelper;
class KeychainComponent;
class LensInfoStorage;
class LensStore;
class NetworkManager;

struct Stores {
    std::shared_ptr<LensStore> lens;
    std::shared_ptr<CoreStore> core;
    std::shared_ptr<ApplicationStore> application;

    // By settings section name, iterated "core", "lenses", "settings".
    StoreMap bySection() const;
};

Stores makeStores(const ActionProvider& actionProvider, const std::shared_ptr<LensInfoStorage>& lensInfoStorage,
                  KeyHelper& keyHelper, const std::shared_ptr<NetworkManager>& networkManager,
                  std::shared_ptr<KeychainComponent> keychain);

}  // namespace VCam

#pragma once
// The services every store and network client shares: the keychain component
// and the one network manager. started() comes once the installation id is
// known; only then does the manager accept requests.

#include <QObject>
#include <memory>

namespace Platform::Keychain {
class ISecretStore;
}

namespace VCam {

class KeychainComponent;
class NetworkManager;

class StoreCommons : public QObject {
    Q_OBJECT
public:
    // Null store: the desktop's Secret Service.
    explicit StoreCommons(QObject* parent = nullptr,
                          std::shared_ptr<Platform::Keychain::ISecretStore> secretStore = nullptr);
    ~StoreCommons() override;

    void start();
    void stop();
    std::shared_ptr<NetworkManager> getNetworkManager() const { return networkManager_; }
    std::shared_ptr<KeychainComponent> getKeychain() const { return keychain_; }

signals:
    void started();

private:
    void onKeychainStarted();

    std::shared_ptr<KeychainComponent> keychain_;
    std::shared_ptr<NetworkManager> networkManager_;
};

}  // namespace VCam

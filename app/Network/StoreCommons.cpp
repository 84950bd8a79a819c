/*
 * Owns the keychain component and the network manager built on it, and starts them in sequence:
 * the keychain's signal starts the manager.
 */
#include "app/Network/StoreCommons.h"

#include <QDebug>

#include "app/Network/KeychainComponent.h"
#include "app/Network/NetworkManager.h"
#include "platform/keychain/SecretStore.h"

namespace VCam {

StoreCommons::StoreCommons(QObject* parent, std::shared_ptr<Platform::Keychain::ISecretStore> secretStore)
    : QObject(parent),
      keychain_(std::make_shared<KeychainComponent>(std::move(secretStore))),
      networkManager_(std::make_shared<NetworkManager>(keychain_)) {}

// The manager goes first, as it was built on the keychain.
StoreCommons::~StoreCommons() {
    networkManager_.reset();
    keychain_.reset();
}

void StoreCommons::start() {
    // Connected before reading, so the signal cannot be missed.
    connect(keychain_.get(), &KeychainComponent::installationIdLoaded, this, &StoreCommons::onKeychainStarted);
    keychain_->readInstallationId();
}

void StoreCommons::stop() { networkManager_->stop(); }

void StoreCommons::onKeychainStarted() {
    qInfo() << "Keychain started, installation id:" << keychain_->getInstallationId();
    // Started before the signal, so listeners find the manager running.
    networkManager_->start();
    emit started();
}

}  // namespace VCam

#pragma once
// Test support: a network manager whose lens server is a local HTTPS server with a
// throwaway certificate authority, and a keychain held in memory.

#include <gtest/gtest.h>

#include <memory>

#include "app/Network/Deployment.h"
#include "app/Network/KeychainComponent.h"
#include "app/Network/NetworkManager.h"
#include "platform/keychain/MemorySecretStore.h"
#include "testing/network/TestHttpsServer.h"
#include "testing/qt/QtApplication.h"

namespace VCamTest {

inline QuorTesting::TestCertificateAuthority& testAuthority() {
    static QuorTesting::TestCertificateAuthority authority;
    return authority;
}

class NetworkFixture : public ::testing::Test {
protected:
    void SetUp() override {
        QuorTesting::qtApplication();
        ASSERT_TRUE(server.start());
        deployment.lensServerOrigin = server.origin();
        deployment.analyticsOrigin = server.origin();
        deployment.extraCaPem = testAuthority().certificatePem();
        configure();
        VCam::Deployment::setValues(deployment);
        keychain = std::make_shared<VCam::KeychainComponent>(secrets);
        manager = std::make_shared<VCam::NetworkManager>(keychain);
    }
    void TearDown() override {
        manager.reset();
        VCam::Deployment::setValues(VCam::Deployment::Values{});
    }
    // Change `deployment` here before the manager is made.
    virtual void configure() {}

    // Loads the installation id, then starts the manager.
    void startManager() {
        keychain->readInstallationId();
        ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return keychain->getInstallationId() != "default"; }));
        manager->start();
    }

    QuorTesting::TestHttpsServer server{testAuthority()};
    VCam::Deployment::Values deployment;
    std::shared_ptr<Platform::Keychain::MemorySecretStore> secrets =
        std::make_shared<Platform::Keychain::MemorySecretStore>();
    std::shared_ptr<VCam::KeychainComponent> keychain;
    std::shared_ptr<VCam::NetworkManager> manager;
};

// Collects the answers of requests by id.
struct Answers {
    std::map<int, VCam::NetworkResponse> byId;
    VCam::NetworkManager::Callback forId(int* id) {
        return [this, id](const VCam::NetworkResponse& response) { byId[*id] = response; };
    }
};

}  // namespace VCamTest

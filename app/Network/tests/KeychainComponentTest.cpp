/*
 * Follows the installation id and the OAuth tokens between a KeychainComponent, a secret store
 * kept in memory and the objects waiting for them. Components of one test share a store, so a
 * second component plays a later start of the program. Answers arrive as signals: a test starts a
 * read, then pumps events until a QSignalSpy has counted the answer. Token parsing and expiry are
 * checked without a store, and the last test follows StoreCommons from start() to a running
 * network manager.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QRegularExpression>
#include <QSignalSpy>
#include <nlohmann/json.hpp>

#include "app/Network/Deployment.h"
#include "app/Network/KeychainComponent.h"
#include "app/Network/StoreCommons.h"
#include "app/Network/NetworkManager.h"
#include "platform/keychain/MemorySecretStore.h"
#include "testing/qt/QtApplication.h"
#include "testing/qt/QtLogCapture.h"

namespace {

using nlohmann::json;
using Platform::Keychain::MemorySecretStore;
using QuorTesting::processEventsUntil;
using VCam::KeychainComponent;
using VCam::OAuthTokens;

class KeychainTest : public ::testing::Test {
protected:
    void SetUp() override {
        QuorTesting::qtApplication();
        VCam::Deployment::Values values;
        // Short, so a store that stays silent costs a test about 100 ms per read.
        values.keychainTimeoutMs = 100;
        VCam::Deployment::setValues(values);
        idEntry = VCam::getInstallationIdEntryName();  // needs the application's name
    }
    // The deployment values are shared by the whole process: without this the 100 ms timeout would
    // carry over into later tests.
    void TearDown() override { VCam::Deployment::setValues({}); }

    // The spy is connected before the read starts, so the answer cannot slip past it. A failed
    // wait is reported and gives a null string, as indexing an empty spy would crash the test.
    QString loadId(KeychainComponent& keychain) {
        QSignalSpy loaded(&keychain, &KeychainComponent::installationIdLoaded);
        keychain.readInstallationId();
        EXPECT_TRUE(processEventsUntil([&] { return loaded.count() == 1; }));
        return loaded.isEmpty() ? QString() : loaded[0][0].toString();
    }

    // GoogleTest builds a new fixture for each test, so a test starts with an empty store; within
    // it, the store outlives the components that use it.
    std::shared_ptr<MemorySecretStore> store = std::make_shared<MemorySecretStore>();
    QString idEntry;
};

TEST_F(KeychainTest, FirstStartMakesAnIdThatLaterStartsRead) {
    KeychainComponent first(store);
    // Until a read has been answered the getter gives this placeholder, so a caller that needs the
    // real id must wait for installationIdLoaded.
    EXPECT_EQ(first.getInstallationId(), "default");
    const QString id = loadId(first);
    EXPECT_TRUE(
        QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$").match(id).hasMatch())
        << id.toStdString();
    EXPECT_EQ(first.getInstallationId(), id);
    // Written under the entry name as service and key, so a read by key finds it.
    ASSERT_TRUE(processEventsUntil([&] { return store->contains(idEntry, idEntry); }));
    EXPECT_EQ(store->item(idEntry, idEntry), id.toUtf8());

    // A freshly made id would differ, so equality shows that the second component read the stored
    // one.
    KeychainComponent second(store);
    EXPECT_EQ(loadId(second), id);
}

TEST_F(KeychainTest, IdEndsAtTheFirstZeroByte) {
    // The length is given (3 + 1 + 4 = 8) because QByteArray would otherwise end the literal at
    // its zero byte, and the store would hold just "abc".
    store->put(idEntry, idEntry, QByteArray("abc\0more", 8));
    KeychainComponent keychain(store);
    EXPECT_EQ(loadId(keychain), "abc");
}

TEST_F(KeychainTest, FailedOrSilentKeychainStillGivesAnId) {
    // Fail answers with an error, NeverAnswer leaves the read to the 100 ms timeout. Both must
    // still end in a made-up id: 32 hex digits and 4 hyphens, 36 characters.
    for (auto behaviour : {MemorySecretStore::Behaviour::Fail, MemorySecretStore::Behaviour::NeverAnswer}) {
        store->setBehaviour(behaviour);
        QuorTesting::QtLogCapture log;
        KeychainComponent keychain(store);
        const QString id = loadId(keychain);
        EXPECT_EQ(id.size(), 36);
        EXPECT_TRUE(log.contains("\"Failed to read " + idEntry + " from keychain: ")) << log.joined().toStdString();
    }
    // The platform's refused-authorisation status is not logged.
    store->setBehaviour(MemorySecretStore::Behaviour::Fail);
    // The behaviour is the same Fail as above; only this text, with its status in parentheses,
    // keeps the log quiet.
    store->setFailureText("User interaction is not allowed. (-25293)");
    QuorTesting::QtLogCapture log;
    KeychainComponent keychain(store);
    EXPECT_EQ(loadId(keychain).size(), 36);
    EXPECT_FALSE(log.contains("Failed to read")) << log.joined().toStdString();
}

TEST(OAuthTokens, ReadFromJson) {
    const int64_t now = QDateTime::currentSecsSinceEpoch();
    OAuthTokens tokens;
    // The expiry is derived when expires_at is absent: 1000 + 3600 = 4600.
    EXPECT_TRUE(tokens.setFromJson(json{{"access_token", "a"}, {"issued_at", 1000}, {"expires_in", 3600}}));
    EXPECT_EQ(tokens.issuedAt, 1000);
    EXPECT_EQ(tokens.expiresAt, 4600);

    // Without issued_at the time of parsing is taken, and the 1000 of the call before must not
    // linger. The clock may tick in between, hence "at least now".
    EXPECT_TRUE(tokens.setFromJson(json{{"access_token", "a"}}));
    EXPECT_GE(tokens.issuedAt, now);

    // A refresh token alone is enough for an entry to be accepted, though it authorises nothing by
    // itself.
    EXPECT_TRUE(tokens.setFromJson(json{{"refresh_token", "r"}, {"expires_at", 0}}));
    EXPECT_TRUE(tokens.canRefresh());
    EXPECT_FALSE(tokens.isAuthorized());

    // With neither token the call returns false and also clears the refresh token held from
    // before.
    EXPECT_FALSE(tokens.setFromJson(json{{"issued_at", 5}}));
    EXPECT_EQ(tokens, OAuthTokens{});
    // Wrong types throw instead of returning false, so a caller parsing stored text has to handle
    // both.
    EXPECT_THROW(tokens.setFromJson(json::array()), json::type_error);
    EXPECT_THROW(tokens.setFromJson(json{{"access_token", 5}}), json::type_error);

    const json written = OAuthTokens{1, 2, "a", "r"}.toJson();
    // The whole text can be compared because json keeps object keys sorted.
    EXPECT_EQ(written.dump(),
              R"({"access_token":"a","expires_at":2,"issued_at":1,"refresh_token":"r","token_type":"Bearer"})");
}

TEST(OAuthTokens, RefreshMarginIsTenMinutes) {
    const int64_t now = QDateTime::currentSecsSinceEpoch();
    // A few seconds of slack on either side of the boundary keep a slow clock tick out.
    OAuthTokens tokens{now, now + 600 + 5, "a", "r"};
    EXPECT_FALSE(tokens.shouldRefresh());
    EXPECT_TRUE(tokens.isAuthorized());
    // One second inside the margin: the token has 599 s to run but no longer counts as authorised,
    // as a refresh token is there to replace it.
    tokens.expiresAt = now + 599;
    EXPECT_TRUE(tokens.shouldRefresh());
    EXPECT_FALSE(tokens.isAuthorized());
    tokens.refreshToken.clear();
    EXPECT_TRUE(tokens.isAuthorized());  // nothing to refresh with: the access token is used as it is
}

TEST_F(KeychainTest, TokenEntryRoundTripsAndBadEntriesAreCleanedUp) {
    const QString entry = VCam::getTokenEntryName();
    KeychainComponent keychain(store);
    // Both times lie far in the past, yet the tokens must come back unchanged: loading does not
    // judge expiry.
    keychain.setTokens(OAuthTokens{10, 20, "secret-access", "secret-refresh"});
    ASSERT_TRUE(processEventsUntil([&] { return store->contains(entry, entry); }));

    KeychainComponent reader(store);
    QSignalSpy loaded(&reader, &KeychainComponent::tokensLoaded);
    // Stays open to the end of the test, so the check for "secret" covers the good entry and the
    // bad ones.
    QuorTesting::QtLogCapture log;
    reader.readTokens();
    ASSERT_TRUE(processEventsUntil([&] { return loaded.count() == 1; }));
    EXPECT_EQ(loaded[0][0].value<OAuthTokens>(), (OAuthTokens{10, 20, "secret-access", "secret-refresh"}));

    // Empty, not JSON, or a member of the wrong type: cleaned up, never logged.
    for (const QByteArray& bad : {QByteArray(), QByteArray("secret-not-json"), QByteArray(R"({"access_token":7})")}) {
        if (bad.isEmpty())
            store->put(entry, entry, {});
        else
            store->put(entry, entry, bad);
        QSignalSpy again(&reader, &KeychainComponent::tokensLoaded);
        reader.readTokens();
        ASSERT_TRUE(processEventsUntil([&] { return again.count() == 1; }));
        EXPECT_EQ(again[0][0].value<OAuthTokens>(), OAuthTokens{});
        // The removal may finish after tokensLoaded. Waiting here keeps a late delete from taking
        // the entry that the next round puts.
        ASSERT_TRUE(processEventsUntil([&] { return !store->contains(entry, entry); })) << bad.toStdString();
    }
    EXPECT_TRUE(log.contains("Unexpected data in OAuth keychain, cleaning up"));
    EXPECT_FALSE(log.joined().contains("secret")) << log.joined().toStdString();

    // Removing what is not there is a failed delete.
    const QString failed = "Failed to remove " + entry + " from keychain: Entry not found";
    // The removals so far found their entry, so the message can come only from the clearTokens()
    // below, which meets an empty store.
    EXPECT_FALSE(log.contains(failed));
    reader.clearTokens();
    EXPECT_TRUE(processEventsUntil([&] { return log.contains(failed); })) << log.joined().toStdString();
}

TEST_F(KeychainTest, StoreCommonsStartTheManagerOnceTheIdIsKnown) {
    store->setBehaviour(MemorySecretStore::Behaviour::NeverAnswer);
    VCam::Deployment::Values values;
    // Long enough that the read cannot time out during the test; a timeout would yield an id and
    // start the manager.
    values.keychainTimeoutMs = 60'000;
    VCam::Deployment::setValues(values);
    VCam::StoreCommons commons(nullptr, store);
    QSignalSpy started(&commons, &VCam::StoreCommons::started);
    commons.start();
    QuorTesting::drainEvents();
    EXPECT_EQ(started.count(), 0);
    EXPECT_EQ(commons.getNetworkManager()->getState(), 0);
    EXPECT_EQ(commons.getNetworkManager()->doRequest({}, [](const VCam::NetworkResponse&) {}), -1);

    // A keychain that answers: the id is loaded, the manager runs, then started().
    store->setBehaviour(MemorySecretStore::Behaviour::Answer);
    VCam::StoreCommons answering(nullptr, store);
    // The state is read inside the slot, which shows that the manager was already running when
    // started() was emitted and not merely soon after.
    int stateWhenStarted = -1;
    QObject::connect(&answering, &VCam::StoreCommons::started,
                     [&] { stateWhenStarted = answering.getNetworkManager()->getState(); });
    QuorTesting::QtLogCapture log;
    answering.start();
    ASSERT_TRUE(processEventsUntil([&] { return stateWhenStarted != -1; }));
    EXPECT_EQ(stateWhenStarted, 1);
    const QString id = answering.getKeychain()->getInstallationId();
    EXPECT_EQ(id.size(), 36);
    EXPECT_TRUE(log.contains("Keychain started, installation id: \"" + id + "\"")) << log.joined().toStdString();
    answering.stop();
    EXPECT_EQ(answering.getNetworkManager()->getState(), 0);
}

}  // namespace

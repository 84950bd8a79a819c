// The real store runs only inside a session bus with an unlocked keyring
// (run-with-keyring.sh); elsewhere the test is skipped.
#include <QCoreApplication>
#include <QUuid>
#include <chrono>
#include <gtest/gtest.h>
#include <optional>

#include "Src/Common/NumericLocale.h"
#include "platform/keychain/MemorySecretStore.h"

namespace {

using Platform::Keychain::ISecretStore;
using Platform::Keychain::SecretResult;
using Platform::Keychain::SecretStatus;

// Creates the one application object on first use; without it there is no event loop to deliver
// the answers. argc and argv are static because QCoreApplication keeps referring to them for as
// long as it lives.
QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "keychain-tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    // Runs once, and after the application is built, because on Unix its constructor sets the
    // locale from the environment and would undo an earlier reset.
    static const bool numbersInC = (BV::NumericLocale::resetToC(), true);
    (void)numbersInC;
    return application;
}

// Waits for the one answer of an operation (a hang guard, not a time limit).
template <class Start>
std::optional<SecretResult> answerOf(Start start) {
    app();
    QObject context;
    std::optional<SecretResult> result;
    // The callback writes to a local by reference. After a timeout the context dies with this
    // call, so a late answer finds it gone and does not touch the dead result.
    start(&context, [&](const SecretResult& r) { result = r; });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // An empty optional is returned if 60 seconds pass, which callers check before they look
    // inside.
    while (!result && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return result;
}

// Writes, reads, removes and reads again, each step relying on the one before. A failed ASSERT
// leaves only this function, and may leave the item in the store.
void roundTrip(ISecretStore& store) {
    // A fresh name for each run keeps clear of items already in a real keyring and of leftovers
    // from earlier runs.
    const QString service = "com.quor.tests." + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The length is given because of the zero byte inside: 3 + 1 + 3 = 7 bytes, where a plain C
    // string would end after "abc".
    const QByteArray secret("abc\0def", 7);
    auto written = answerOf([&](QObject* c, auto cb) { store.write(service, service, secret, c, cb); });
    ASSERT_TRUE(written);
    ASSERT_EQ(written->status, SecretStatus::Ok) << written->errorText.toStdString();
    auto read = answerOf([&](QObject* c, auto cb) { store.read(service, service, c, cb); });
    ASSERT_TRUE(read);
    EXPECT_EQ(read->status, SecretStatus::Ok);
    EXPECT_EQ(read->data, secret);
    // Items are found by service and key together.
    auto otherKey = answerOf([&](QObject* c, auto cb) { store.read(service, "other", c, cb); });
    ASSERT_TRUE(otherKey);
    EXPECT_EQ(otherKey->status, SecretStatus::NotFound);
    auto removed = answerOf([&](QObject* c, auto cb) { store.remove(service, service, c, cb); });
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->status, SecretStatus::Ok);
    auto gone = answerOf([&](QObject* c, auto cb) { store.read(service, service, c, cb); });
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status, SecretStatus::NotFound);
}

TEST(SecretStore, SystemStoreKeepsAndForgetsAnItem) {
    if (qEnvironmentVariableIsEmpty("QUOR_KEYRING_SESSION"))
        GTEST_SKIP() << "needs a session bus with an unlocked keyring (run-with-keyring.sh)";
    auto store = Platform::Keychain::makeSystemSecretStore();
    roundTrip(*store);
}

TEST(SecretStore, MemoryStoreAnswersLikeTheSystemStore) {
    Platform::Keychain::MemorySecretStore store;
    roundTrip(store);
}

TEST(SecretStore, MemoryStoreFailsAndStaysSilentWhenTold) {
    Platform::Keychain::MemorySecretStore store;
    // The item exists, so the failure below can come only from the behaviour, not from a missing
    // entry.
    store.put("s", "k", "v");
    store.setBehaviour(Platform::Keychain::MemorySecretStore::Behaviour::Fail);
    auto failed = answerOf([&](QObject* c, auto cb) { store.read("s", "k", c, cb); });
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, SecretStatus::Failed);
    EXPECT_TRUE(failed->data.isEmpty());
    EXPECT_FALSE(failed->errorText.isEmpty());

    // A callback whose context is gone is never called.
    store.setBehaviour(Platform::Keychain::MemorySecretStore::Behaviour::Answer);
    bool called = false;
    {
        // The read queues its answer, and the context is destroyed before any event is processed.
        QObject context;
        store.read("s", "k", &context, [&](const SecretResult&) { called = true; });
    }
    // Gives a wrongly kept answer several chances to arrive before the check.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

}  // namespace

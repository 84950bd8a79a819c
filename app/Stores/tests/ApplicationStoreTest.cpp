// The application store through the real dispatcher: what each shortcut role
// does, conflicting shortcuts, the banner rule, launch at login under a
// temporary XDG_CONFIG_HOME, and the settings section of a first start.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include "app/Foundation/Constants.h"
#include "app/Foundation/RuntimeTweaks.h"
#include "app/Lenses/LensInfo.h"
#include "app/Network/KeychainComponent.h"
#include "app/Network/NetworkManager.h"
#include "app/Shortcuts/KeyHelper.h"
#include "app/Shortcuts/KeyboardListener.h"
#include "app/Shortcuts/KeyboardShortcutManager.h"
#include "app/Stores/ApplicationStore.h"
#include "app/Stores/tests/StoreFixture.h"
#include "app/Stores/tests/StoreTestAccess.h"
#include "platform/keychain/MemorySecretStore.h"
#include "testing/base/FileMode.h"
#include "testing/base/FreshHome.h"
#include "testing/base/TempFolder.h"

// The user's folders are read before main: this program runs in a home of its own.
const bool inFreshHome = (QuorTesting::runInFreshHome(), true);

namespace {

using namespace VCam;
using VCamTest::Dispatching;

// Ignores every registration, so no key is bound outside the test; the tests stand in for a key
// press by calling the store's activation methods directly.
class SilentListener : public IKeyboardListener {
public:
    void registerShortcut(const QKeySequence&) override {}
    void unregisterShortcut(const QKeySequence&) override {}
};

// The manager registering with the test's listener.
class ListenedManager : public KeyboardShortcutManager {
public:
    explicit ListenedManager(IKeyboardListener* listener) : KeyboardShortcutManager(nullptr, listener) {}
};

// Gives each test a new store with its own dispatcher, key helper and network manager. The store
// is declared last, so the fixture drops its reference to it before destroying the objects it was
// built from.
class ApplicationStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The variables are set before the application object and the store exist, so that
        // whatever looks them up from here on finds the temporary folder.
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(temp.path() + "/config"));
        qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(temp.path() + "/cache"));
        QuorTesting::qtApplication();
        // Not started: the update check of the start is refused and only logged.
        keychain = std::make_shared<KeychainComponent>(std::make_shared<Platform::Keychain::MemorySecretStore>());
        network = std::make_shared<NetworkManager>(keychain);
        // The manager is injected in place of the store's usual one, which keeps the shortcut
        // handling but sends its registrations to the silent listener.
        store =
            ApplicationStoreTestAccess::make(d.provider, keyHelper, network, keychain, new ListenedManager(&listener));
    }
    QuorTesting::TempFolder temp;
    Dispatching d;
    KeyHelper keyHelper;
    SilentListener listener;
    std::shared_ptr<KeychainComponent> keychain;
    std::shared_ptr<NetworkManager> network;
    std::shared_ptr<ApplicationStore> store;
};

// Seven roles are expected to produce exactly one action each. The fullscreen role is checked
// through the store's state instead, and the last two activations must produce no action at all.
TEST_F(ApplicationStoreTest, EveryRoleTurnsIntoItsActionAndAnnouncesTheTrigger) {
    d.start({store});
    QSignalSpy triggered(store.get(), &ApplicationStore::shortcutTriggered);
    struct Case {
        ShortcutRole role;
        ActionType action;
    };
    // Seven roles cover six actions, because the tap role and the screenshot role both ask for a
    // screenshot.
    for (const Case& c : {Case{ShortcutRole::ToggleLensShortcut, ActionType::ToggleLens},
                          Case{ShortcutRole::ToggleQuorcodeShortcut, ActionType::ToggleQuorcode},
                          Case{ShortcutRole::ExternalEventShortcut, ActionType::EmulateExternalEvent},
                          Case{ShortcutRole::TapEventShortcut, ActionType::CaptureScreenshot},
                          Case{ShortcutRole::EmulateSubscriptionShortcut, ActionType::EmulateSubscribeEvent},
                          Case{ShortcutRole::CaptureScreenshotShortcut, ActionType::CaptureScreenshot},
                          Case{ShortcutRole::CaptureVideoShortcut, ActionType::ToggleVideoCapture}}) {
        // Emptied on every pass, so the comparison below also fails if a role sends a second
        // action.
        d.recorder->actions.clear();
        store->onShortcutActivated(c.role);
        d.settle();
        ASSERT_EQ(d.recorder->types(), std::vector<ActionType>{c.action}) << static_cast<int>(c.role);
        // Both capture actions carry a save mode, and a shortcut must send the default one; the
        // tap role is checked here too, since it shares the screenshot action.
        if (c.action == ActionType::CaptureScreenshot || c.action == ActionType::ToggleVideoCapture) {
            EXPECT_EQ(d.recorder->actions[0]->payload.value<RecordingSaveMode>(),
                      RecordingSaveMode::DefaultRecordingSave);
        }
    }
    // Checked without settling the dispatcher, so the store must have switched the preview by the
    // time the call returns.
    store->onShortcutActivated(ShortcutRole::ToggleFullscreenPreviewShortcut);
    EXPECT_TRUE(store->isFullScreenPreview());
    // The crash role with its switch off, and a role outside the enumeration, only flash the icon.
    d.recorder->actions.clear();
    store->onShortcutActivated(ShortcutRole::CrashShortcut);
    store->onShortcutActivated(static_cast<ShortcutRole>(42));
    d.settle();
    EXPECT_TRUE(d.recorder->actions.empty());
    // Seven roles from the table, the fullscreen role, the crash role and the unknown role make
    // ten: the trigger is announced even when no action follows.
    EXPECT_EQ(triggered.count(), 10);
    store->onLensShortcutActivated("7");
    d.settle();
    ASSERT_EQ(d.recorder->payloads(ActionType::ToggleActiveLensId).size(), 1u);
}

// With the test-crash switch on, the crash role raises the crash client's test crash (with it
// off, above, it does nothing: a stored binding of the role never crashes the application).
TEST_F(ApplicationStoreTest, TheCrashRoleEndsTheProcessOnlyWithItsSwitchOn) {
    // The threadsafe style runs the test program anew for the child process instead of continuing
    // from a bare fork, which matters once threads exist. The switch is set inside the death
    // statement, so it is turned on in the child only and stays off for the tests that follow.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            RuntimeTweaks::setCrashTestTweakEnabled(true);
            store->onShortcutActivated(ShortcutRole::CrashShortcut);
        },
        "");
}

TEST_F(ApplicationStoreTest, AConflictingShortcutIsRefusedWithAWarningAndLensShortcutsGoWithTheirLens) {
    d.start({store});
    QSignalSpy changed(store.get(), &ApplicationStore::shortcutChanged);
    const QKeySequence keys = QKeySequence::fromString("Ctrl+Shift+S");
    // Both roles ask for the same keys, and the order decides: the first request keeps them and
    // the second is refused, leaving its shortcut empty.
    d.provider.setGlobalShortcut(ShortcutRole::ToggleLensShortcut, keys);
    d.provider.setGlobalShortcut(ShortcutRole::CaptureVideoShortcut, keys);
    d.provider.setLensShortcut("9", QKeySequence::fromString("Ctrl+9"));
    d.settle();
    EXPECT_EQ(store->toggleLensShortcut(), keys);
    EXPECT_TRUE(store->captureVideoShortcut().isEmpty());
    // The count equals the three requests made, not the two that were accepted.
    EXPECT_EQ(changed.count(), 3);
    const auto popups = d.recorder->payloads(ActionType::ShowPopupMessage);
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0].value<PopupMessage>().text,
              "Unable to assign a conflicting hotkey.\nPlease try a different one.");
    // The keys are still held by the toggle role, so they count as taken for anyone else.
    EXPECT_FALSE(store->isShortcutAvailible(keys));

    // Taking the lens out of the favourites must also clear the shortcut given to it above.
    d.provider.setLensFavorite("9", false, ActionContext::Favorites);
    d.settle();
    EXPECT_TRUE(store->getLensShortcut("9").isEmpty());
}

TEST_F(ApplicationStoreTest, TheBannerShowsAtTheTenthLensThenAfterADayAndThirtyMoreAndAtMostTwice) {
    d.start({store});
    // The same lens is announced each time, so what counts is activations and not different
    // lenses. Settling afterwards lets the store handle them all before the banner is checked.
    const auto activate = [&](int times) {
        for (int i = 0; i < times; ++i)
            d.provider.notifyActiveLensChanged(LensInfo(QString(), QStringLiteral("1001")));
        d.settle();
    };
    // Nine activations are one short of the first threshold, and the next one reaches ten.
    activate(9);
    EXPECT_FALSE(store->getShowVorncraftBanner());
    activate(1);
    EXPECT_TRUE(store->getShowVorncraftBanner());
    store->setShowVorncraftBanner(false);
    // Thirty activations would be enough by number, but the banner was shown moments ago, so the
    // time condition holds it back.
    activate(30);  // within a day
    EXPECT_FALSE(store->getShowVorncraftBanner());

    // A day later (as stored), the 30th activation shows it again; then never.
    nlohmann::json saved = store->getConfig();
    // Two days back is clearly past the one-day wait. The lens count is set to zero with it, so
    // that 29 activations fall one short and the next is the thirtieth.
    saved["vorncraft_banner_3.0_show_time"] = QDateTime::currentDateTime().addDays(-2).toSecsSinceEpoch();
    saved["vorncraft_banner_3.0_activated_lens_count"] = 0;
    store->loadConfig(saved);
    activate(29);
    EXPECT_FALSE(store->getShowVorncraftBanner());
    activate(1);
    EXPECT_TRUE(store->getShowVorncraftBanner());
    // The second showing is recorded in the settings, which is how the limit of two outlasts a
    // restart.
    EXPECT_EQ(store->getConfig()["vorncraft_banner_3.0_showed_count"], 2);
    store->setShowVorncraftBanner(false);
    activate(100);
    EXPECT_FALSE(store->getShowVorncraftBanner());

    // A stored count that is neither 0, 1 nor 2 counts lenses and never shows it.
    for (int shown : {3, -1}) {
        saved = store->getConfig();
        saved["vorncraft_banner_3.0_showed_count"] = shown;
        saved["vorncraft_banner_3.0_activated_lens_count"] = 0;
        store->loadConfig(saved);
        // Forty activations pass both thresholds, ten and thirty, so only the stored showing count
        // or the time condition can keep the banner away.
        activate(40);
        EXPECT_FALSE(store->getShowVorncraftBanner()) << shown;
        EXPECT_EQ(store->getConfig()["vorncraft_banner_3.0_activated_lens_count"], 40) << shown;
    }
}

// The entry is an ordinary file of the user's: made with the umask's mode, its folder made
// when missing, and written over whole when it is there.
TEST_F(ApplicationStoreTest, TheAutostartEntryIsAnOrdinaryFileWrittenWhole) {
    // An ordinary file is requested with mode 0666, and a umask of 022 takes away the write bits
    // of group and others, which gives the 0644 expected below. Fixing the umask keeps the result
    // independent of the shell that runs the test.
    const QuorTesting::ScopedUmask umask(022);
    const QString entry = Constants::General::QUOR_CAMERA_AUTO_LAUNCH_PLIST_PATH;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(entry).absolutePath()));
    {
        QFile old(entry);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // The filler makes leftovers visible: any of it remaining after the new text would break
        // the exact comparison at the end.
        old.write(QByteArray(4096, '#'));
    }
    // An empty section stands for a first start, where launch at login defaults to on, so loading
    // alone writes the entry.
    store->loadConfig(nlohmann::json::object());
    EXPECT_EQ(QuorTesting::fileMode(entry.toStdString()), 0644);
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), Constants::General::getQuorCameraAutoLaunchPlistContent().toUtf8());
}

TEST_F(ApplicationStoreTest, AFirstStartInstallsTheAutostartEntryAndSwitchingOffRemovesIt) {
    store->loadConfig(nlohmann::json::object());
    const QString entry = Constants::General::QUOR_CAMERA_AUTO_LAUNCH_PLIST_PATH;
    // The path is settled before main and so lies in the program's fresh home, not in this
    // fixture's temporary folder. A mismatch ends the test here, before switching off could remove
    // a file elsewhere.
    ASSERT_TRUE(entry.startsWith(QString::fromStdString(QuorTesting::freshHome() + "/")));
    EXPECT_TRUE(store->getShowOnboarding());
    EXPECT_TRUE(store->getMirrorPreview());
    EXPECT_TRUE(store->getLaunchOnStartup());
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains("X-Quor-Label=com.quor.QuorCameraAutoLaunch"));
    EXPECT_TRUE(text.contains("--minimized-mode"));

    QSignalSpy changed(store.get(), &ApplicationStore::launchOnStartupChanged);
    // The second call changes nothing and must stay quiet, hence the single signal counted below.
    store->setLaunchOnStartup(false);
    store->setLaunchOnStartup(false);
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_EQ(changed.count(), 1);

    const nlohmann::json saved = store->getConfig();
    // Pins the number of keys the section saves; adding or dropping a setting means changing this
    // number as well.
    EXPECT_EQ(saved.size(), 12u);
    EXPECT_FALSE(saved["launch_on_startup"].get<bool>());
    EXPECT_EQ(store->getCacheOptions(), (QStringList{"100", "200", "500", "1024"}));
    // Flags kept as numbers read a stored number; a string is a type error.
    store->loadConfig({{"show_onboarding", 0}, {"always_show_quorcode", false}, {"launch_on_startup", false}});
    EXPECT_FALSE(store->getShowOnboarding());
    EXPECT_FALSE(store->getAlwaysShowQuorcode());
    EXPECT_THROW(store->loadConfig({{"show_onboarding", "yes"}}), nlohmann::json::type_error);
}

TEST_F(ApplicationStoreTest, TheProposedSaveFileIsAFreeNameInAFolderThatExists) {
    const QString pictures = QString::fromStdString(temp.path()) + "/home/Pictures";
    // The folder does not exist yet in the new temporary directory, and asking for a proposal is
    // what creates it.
    EXPECT_EQ(store->getDefaultFileSavePath(pictures, "Quor Camera Photo", "jpg"),
              QUrl::fromLocalFile(pictures + "/Quor Camera Photo.jpg"));
    EXPECT_TRUE(QFileInfo(pictures).isDir());
    // With the plain name taken, the same request must move on to the next free one, putting the
    // number before the extension.
    temp.write("home/Pictures/Quor Camera Photo.jpg", "taken");
    EXPECT_EQ(store->getDefaultFileSavePath(pictures, "Quor Camera Photo", "jpg"),
              QUrl::fromLocalFile(pictures + "/Quor Camera Photo 2.jpg"));
}

}  // namespace

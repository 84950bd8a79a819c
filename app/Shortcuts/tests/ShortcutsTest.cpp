// Shortcut bindings over a recording listener (conflicts, rebinding, routing,
// the settings form), the editors' normalisation, and a hot key pressed on a
// private X server reaching the manager's shortcutActivated.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMetaMethod>
#include <QSignalSpy>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "app/Shortcuts/KeyHelper.h"
#include "app/Shortcuts/KeyboardListener.h"
#include "app/Shortcuts/KeyboardShortcutManager.h"
#include "platform/hotkeys/X11HotKeys.h"
#include "platform/hotkeys/testing/XvfbDisplay.h"
#include "testing/qt/QtApplication.h"

namespace {

// The application registers the lens id's name at its start (its meta types); the spies
// read the signal's argument through it.
[[maybe_unused]] const int LENS_ID_TYPE = qRegisterMetaType<QString>("LensId");

using namespace VCam;

// Stands in for the real listener and grabs no key: it logs every call in order, "+Ctrl+P" for a
// registration and "-Ctrl+P" for a release, so a test can check the order as well as the outcome.
// A test plays a key press by emitting the inherited shortcutActivated itself.
class RecordingListener : public IKeyboardListener {
public:
    void registerShortcut(const QKeySequence& s) override { calls << "+" + s.toString(QKeySequence::PortableText); }
    void unregisterShortcut(const QKeySequence& s) override { calls << "-" + s.toString(QKeySequence::PortableText); }
    QStringList calls;
};

// Portable text reads the same under every language and platform, so the literals in these tests
// always mean the same keys.
QKeySequence keys(const char* text) { return QKeySequence::fromString(text, QKeySequence::PortableText); }

// The manager registering with the test's listener.
class ListenedManager : public KeyboardShortcutManager {
public:
    // The base constructor that takes a listener is protected, so a derived class is the way to
    // hand one in.
    explicit ListenedManager(IKeyboardListener* listener) : KeyboardShortcutManager(nullptr, listener) {}
};

class ShortcutManagerTest : public ::testing::Test {
protected:
    // GoogleTest calls SetUp after the fixture's members are built, so the listener and the
    // manager may exist before the Qt application does.
    void SetUp() override { QuorTesting::qtApplication(); }
    RecordingListener listener;
    // The manager keeps a bare pointer to the listener, so the listener is declared first: it is
    // built before the manager and destroyed after it.
    ListenedManager manager{&listener};
};

TEST_F(ShortcutManagerTest, NoSequenceIsBoundTwiceAndRebindingFreesTheOldOne) {
    EXPECT_TRUE(manager.setShortcut(ShortcutRole::ToggleLensShortcut, keys("Ctrl+Shift+S")));
    EXPECT_FALSE(manager.setShortcut(ShortcutRole::CaptureVideoShortcut, keys("Ctrl+Shift+S")));
    EXPECT_FALSE(manager.setShortcut(ShortcutRole::ToggleLensShortcut, keys("Ctrl+Shift+S")))
        << "its own sequence is taken too";
    // Roles and lenses draw on one pool of sequences: a role's sequence is refused to a lens here,
    // and a lens's to a role two lines below.
    EXPECT_FALSE(manager.setLensShortcut("42", keys("Ctrl+Shift+S")));
    EXPECT_TRUE(manager.setLensShortcut("42", keys("Ctrl+Shift+F")));
    EXPECT_FALSE(manager.setShortcut(ShortcutRole::CaptureVideoShortcut, keys("Ctrl+Shift+F")));

    // Rebinding releases Ctrl+Shift+S, which is why the video role, refused above, gets it on the
    // next line.
    EXPECT_TRUE(manager.setShortcut(ShortcutRole::ToggleLensShortcut, keys("Ctrl+Shift+L")));
    EXPECT_TRUE(manager.setShortcut(ShortcutRole::CaptureVideoShortcut, keys("Ctrl+Shift+S")));
    // Unbinding through an empty sequence counts as success and returns true.
    EXPECT_TRUE(manager.setShortcut(ShortcutRole::CaptureVideoShortcut, QKeySequence()));
    EXPECT_TRUE(manager.getShortcut(ShortcutRole::CaptureVideoShortcut).isEmpty());
    manager.removeShortcut(ShortcutRole::CaptureVideoShortcut);  // nothing bound: nothing happens
    manager.removeLensShortcut("42");
    // The refused calls leave no trace here, nor does removing the role that had nothing bound.
    // The rebinding shows as "-Ctrl+Shift+S" followed by "+Ctrl+Shift+L": the old key is released
    // before the new one is registered.
    EXPECT_EQ(listener.calls, (QStringList{"+Ctrl+Shift+S", "+Ctrl+Shift+F", "-Ctrl+Shift+S", "+Ctrl+Shift+L",
                                           "+Ctrl+Shift+S", "-Ctrl+Shift+S", "-Ctrl+Shift+F"}));
    EXPECT_FALSE(manager.isTaken(QKeySequence()));
}

TEST_F(ShortcutManagerTest, APressGoesToItsRoleBeforeAnyLens) {
    // Queued connections and QML read the signals by their recorded types.
    EXPECT_EQ(QMetaMethod::fromSignal(&KeyboardShortcutManager::lensShortcutActivated).methodSignature(),
              "lensShortcutActivated(LensId)");
    // The string repeats the type as the header spells it in the signal, here with its namespace
    // and for the lens without. Changing either spelling in the header breaks these comparisons
    // even though the code still compiles.
    EXPECT_EQ(QMetaMethod::fromSignal(&KeyboardShortcutManager::shortcutActivated).methodSignature(),
              "shortcutActivated(VCam::ShortcutRole)");
    QSignalSpy roles(&manager, &KeyboardShortcutManager::shortcutActivated);
    QSignalSpy lenses(&manager, &KeyboardShortcutManager::lensShortcutActivated);
    manager.setShortcut(ShortcutRole::CaptureScreenshotShortcut, keys("Ctrl+P"));
    manager.setLensShortcut("7", keys("Ctrl+7"));
    emit listener.shortcutActivated(keys("Ctrl+P"));
    emit listener.shortcutActivated(keys("Ctrl+7"));
    // Nothing is bound to Ctrl+8, so this press must raise neither signal; the counts of one below
    // would show it if it did.
    emit listener.shortcutActivated(keys("Ctrl+8"));
    ASSERT_EQ(roles.count(), 1);
    EXPECT_EQ(roles[0][0].value<ShortcutRole>(), ShortcutRole::CaptureScreenshotShortcut);
    ASSERT_EQ(lenses.count(), 1);
    EXPECT_EQ(lenses[0][0].toString(), "7");
}

TEST_F(ShortcutManagerTest, SettingsKeepSavedRolesAndLensesAndRefuseConflictsOnLoad) {
    manager.setShortcut(ShortcutRole::TapEventShortcut, keys("Ctrl+T"));
    // The tap role is bound but is not among the saved ones, and a list with nothing to save is
    // written as null, not as an empty array.
    EXPECT_EQ(manager.getConfig(), (nlohmann::json{{"role_shortcuts", nullptr}, {"lenses_shortcuts", nullptr}}));

    ListenedManager loaded(&listener);
    // Role 1 and lens 9 ask for the same sequence: the role gets it and the lens is left without,
    // while lens 8 after it still loads. A role written as 6.0 is accepted, and the entry with no
    // shortcut neither throws nor shows up in the saved form.
    loaded.loadConfig(nlohmann::json::parse(R"({
        "role_shortcuts": [{"role": 1, "shortcut": "Ctrl+Shift+S"}, {"role": 6.0, "shortcut": "Alt+P"}, {"role": 7}],
        "lenses_shortcuts": [{"lens_id": "9", "shortcut": "Ctrl+Shift+S"}, {"lens_id": "8", "shortcut": "Meta+8"}]})"));
    EXPECT_EQ(loaded.getShortcut(ShortcutRole::ToggleLensShortcut), keys("Ctrl+Shift+S"));
    EXPECT_EQ(loaded.getShortcut(ShortcutRole::CaptureScreenshotShortcut), keys("Alt+P"));
    EXPECT_TRUE(loaded.getLensShortcut("9").isEmpty());
    // The library's default object sorts its keys, so the lenses come first in the text. The role
    // read as 6.0 is written back as the integer 6.
    EXPECT_EQ(loaded.getConfig().dump(),
              R"({"lenses_shortcuts":[{"lens_id":"8","shortcut":"Meta+8"}],)"
              R"("role_shortcuts":[{"role":1,"shortcut":"Ctrl+Shift+S"},{"role":6,"shortcut":"Alt+P"}]})");

    // A stored role is truncated to int: a whole number keeps its low 32 bits.
    for (const char* role : {"4294967302", "-4294967290", "6.9", "1e30"}) {
        // The first two numbers are 2^32 + 6 and -2^32 + 6, so their low 32 bits are both 6; 6.9
        // loses its fraction and is 6 as well. 1e30 is far outside the range of int and must not
        // end up as role 6.
        ListenedManager truncated(&listener);
        truncated.loadConfig(nlohmann::json::parse(std::string(R"({"role_shortcuts": [{"role": )") + role +
                                                   R"(, "shortcut": "Alt+P"}]})"));
        EXPECT_EQ(truncated.getShortcut(ShortcutRole::CaptureScreenshotShortcut),
                  std::string(role) == "1e30" ? QKeySequence() : keys("Alt+P"))
            << role;
    }

    // The first three have the wrong shape (a list at the top, entries that are not objects), the
    // last three a value of the wrong type inside a good entry; true is refused, not read as 1.
    // The texts are the JSON library's own wording and can change when it is upgraded.
    const std::pair<const char*, std::string> bads[] = {
        {R"([])", "cannot use value() with array"},
        {R"({"role_shortcuts": ["x"]})", "cannot use operator[] with a string argument with string"},
        {R"({"lenses_shortcuts": [7]})", "cannot use operator[] with a string argument with number"},
        {R"({"role_shortcuts": [{"role": "1", "shortcut": "A"}]})", "type must be number, but is string"},
        {R"({"role_shortcuts": [{"role": true, "shortcut": "A"}]})", "type must be number, but is boolean"},
        {R"({"lenses_shortcuts": [{"lens_id": 5, "shortcut": "Ctrl+5"}]})", "type must be string, but is number"}};
    for (const auto& [bad, message] : bads) {
        ListenedManager other(&listener);
        try {
            other.loadConfig(nlohmann::json::parse(bad));
            // Reached only when loadConfig did not throw; the loop then goes on to the remaining
            // inputs.
            ADD_FAILURE() << bad;
        } catch (const nlohmann::json::type_error& error) {
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << bad << ": " << error.what();
        }
    }
}

TEST(KeyHelper, ShiftedSymbolsBecomeTheirKeysAndKeypadKeysStay) {
    QuorTesting::qtApplication();
    struct Case {
        int pressed;
        const char* caught;
    };
    // With Shift held Qt reports the symbol, not the key: Shift and 1 arrive as Key_Exclam. Plus
    // and Equal lead to the same "Alt+Shift+=", because they share a key, and Ctrl+A passes
    // through unchanged.
    for (const Case& c :
         {Case{int(Qt::SHIFT) | Qt::Key_Exclam, "Shift+1"}, Case{int(Qt::SHIFT) | Qt::Key_ParenLeft, "Shift+9"},
          Case{Qt::CTRL | Qt::SHIFT | Qt::Key_Underscore, "Ctrl+Shift+-"},
          Case{Qt::ALT | Qt::SHIFT | Qt::Key_Plus, "Alt+Shift+="},
          Case{Qt::ALT | Qt::SHIFT | Qt::Key_Equal, "Alt+Shift+="}, Case{int(Qt::CTRL) | Qt::Key_A, "Ctrl+A"}}) {
        EXPECT_EQ(KeyHelper::normalizeKeySequence(QKeySequence(c.pressed)).toString(QKeySequence::PortableText),
                  c.caught);
    }
    // The same symbol as in the first case above, but the keypad modifier keeps it from being
    // turned into 1.
    const QKeySequence keypad(Qt::KeypadModifier | Qt::Key_Exclam);
    EXPECT_EQ(KeyHelper::normalizeKeySequence(keypad), keypad);
    KeyHelper helper;
    EXPECT_TRUE(helper.toStringList(QKeySequence()).isEmpty());
    // The plus sign is both the separator and the key here, so cutting the text at every plus
    // would lose the key.
    EXPECT_EQ(helper.toStringList(keys("Ctrl++")), (QStringList{"Ctrl", "+"}));
}

// A keypad sequence is grabbed on the keypad's own key, also the keys its digits give with
// NumLock off; the same key without the keypad modifier is the main keyboard's.
TEST(GlobalHotKeys, KeypadSequencesAreGrabbedOnTheKeypadsOwnKeys) {
    // Up and Delete appear with and without the keypad modifier, and that alone changes the
    // result: 0xff97 against 0xff52 for Up, 0xff9f against 0xffff for Delete.
    const std::pair<QKeySequence, uint32_t> cases[] = {{QKeySequence(Qt::KeypadModifier | Qt::Key_8), 0xffb8},
                                                       {QKeySequence(Qt::KeypadModifier | Qt::Key_Up), 0xff97},
                                                       {QKeySequence(Qt::KeypadModifier | Qt::Key_Clear), 0xff9d},
                                                       {QKeySequence(Qt::KeypadModifier | Qt::Key_Delete), 0xff9f},
                                                       {QKeySequence(Qt::KeypadModifier | Qt::Key_PageDown), 0xff9b},
                                                       {QKeySequence(Qt::Key_Up), 0xff52},
                                                       {QKeySequence(Qt::Key_Delete), 0xffff}};
    for (const auto& [sequence, keysym] : cases)
        EXPECT_EQ(VCam::X11KeyboardListener::chordOf(sequence).keysym, keysym) << sequence.toString().toStdString();
}

// An active editor catches a keypad key by its native code alone, as the keypad's own
// key; the main row's key, a letter without a modifier, other objects and other event
// types go on untouched.
TEST(KeyHelper, AnActiveEditorCatchesKeypadKeysByTheirNativeCode) {
    QuorTesting::qtApplication();
    KeyHelper helper;
    QObject editor;
    QObject elsewhere;
    helper.registerListener(&editor);
    QSignalSpy caught(&helper, &KeyHelper::shortcutCatched);
    struct Case {
        QObject* target;
        QEvent::Type type;
        int key;
        quint32 keysym;
        const char* expected;  // nullptr: the event goes on
    };
    const Case cases[] = {
        {&editor, QEvent::ShortcutOverride, Qt::Key_5, 0xffb5, "Num+5"},
        {&editor, QEvent::ShortcutOverride, Qt::Key_Enter, 0xff8d, "Num+Enter"},
        {&editor, QEvent::ShortcutOverride, Qt::Key_5, 0x35, nullptr},
        {&editor, QEvent::ShortcutOverride, Qt::Key_A, 0x61, nullptr},
        {&editor, QEvent::KeyPress, Qt::Key_5, 0xffb5, nullptr},
        {&elsewhere, QEvent::ShortcutOverride, Qt::Key_5, 0xffb5, nullptr},
    };
    // One helper serves all the cases and carries its state along, so their order matters: the
    // KeyPress of the keypad's 5 would be swallowed if it came right after the first case, as the
    // next test shows.
    for (const Case& c : cases) {
        caught.clear();
        // The keysym goes in as the native virtual key, with scan code and native modifiers left
        // at 0. The keypad's 5 and the main row's 5 therefore differ in that one value, 0xffb5
        // against 0x35.
        QKeyEvent event(c.type, c.key, Qt::NoModifier, 0, c.keysym, 0);
        EXPECT_EQ(helper.eventFilter(c.target, &event), c.expected != nullptr) << c.expected << " " << c.keysym;
        // Stops the test on a wrong count, since the line below reads the first record.
        ASSERT_EQ(caught.count(), c.expected ? 1 : 0) << c.keysym;
        if (c.expected) {
            EXPECT_EQ(caught[0][0].value<QKeySequence>().toString(QKeySequence::PortableText), c.expected);
        }
    }
    // Both ends of the keypad's range belong to it: 0xff80 and 0xffbd are in, their neighbours
    // 0xff7f and 0xffbe are out.
    for (const auto& [keysym, keypad] :
         {std::pair{0xff7fu, false}, std::pair{0xff80u, true}, std::pair{0xffbdu, true}, std::pair{0xffbeu, false}})
        EXPECT_EQ(KeyHelper::isKeypadButtonPressed(keysym), keypad) << keysym;
}

// Qt delivers the press of an accepted override to the editor: only the press that
// follows a caught combination (here the keypad's 5, caught alone) is swallowed, once.
TEST(KeyHelper, ThePressOfACaughtCombinationNeverReachesTheEditor) {
    QuorTesting::qtApplication();
    KeyHelper helper;
    QObject editor;
    helper.registerListener(&editor);
    struct Step {
        QEvent::Type type;
        int key;
        quint32 keysym;
        bool swallowed;
    };
    // The first three steps show the swallowing happens once: a second press of 5 goes through. In
    // the next three another key's press comes after the catch; it goes through and also ends the
    // wait, so the 5 after it is not swallowed. Return alone is never caught, so its press passes
    // too.
    const Step steps[] = {
        {QEvent::ShortcutOverride, Qt::Key_5, 0xffb5, true},
        {QEvent::KeyPress, Qt::Key_5, 0xffb5, true},
        {QEvent::KeyPress, Qt::Key_5, 0xffb5, false},
        {QEvent::ShortcutOverride, Qt::Key_5, 0xffb5, true},
        {QEvent::KeyPress, Qt::Key_Return, 0xff0d, false},
        {QEvent::KeyPress, Qt::Key_5, 0xffb5, false},
        {QEvent::ShortcutOverride, Qt::Key_Return, 0xff0d, false},
        {QEvent::KeyPress, Qt::Key_Return, 0xff0d, false},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        QKeyEvent event(steps[i].type, steps[i].key, Qt::NoModifier, 0, steps[i].keysym, 0);
        EXPECT_EQ(helper.eventFilter(&editor, &event), steps[i].swallowed) << "step " << i;
    }
    // An editor that loses the focus leaves no press behind to swallow.
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_5, Qt::NoModifier, 0, 0xffb5, 0);
    ASSERT_TRUE(helper.eventFilter(&editor, &override));
    helper.unregisterListener(&editor);
    // Registered again so that the editor is active when the press arrives: the press must pass
    // because the catch was forgotten, not because nobody is listening.
    helper.registerListener(&editor);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier, 0, 0xffb5, 0);
    EXPECT_FALSE(helper.eventFilter(&editor, &press));
}

TEST(GlobalHotKeys, AKeyPressedOnTheDisplayReachesTheShortcutsRole) {
    QuorTesting::qtApplication();
    QuorTesting::XvfbDisplay display;
    if (!display.available())
        GTEST_SKIP() << "Xvfb did not start";
    // The display is declared before the listener and the listener before the manager, so each
    // outlives what is built on it.
    X11KeyboardListener listener(QString::fromStdString(display.name()));
    ASSERT_TRUE(listener.isAvailable());
    ListenedManager manager(&listener);
    QSignalSpy roles(&manager, &KeyboardShortcutManager::shortcutActivated);
    QSignalSpy lenses(&manager, &KeyboardShortcutManager::lensShortcutActivated);
    ASSERT_TRUE(manager.setShortcut(ShortcutRole::ToggleLensShortcut, keys("Ctrl+Alt+K")));
    ASSERT_TRUE(manager.setLensShortcut("5", QKeySequence(Qt::KeypadModifier | Qt::Key_5)));
    namespace Mod = Platform::HotKeys::Modifiers;
    ASSERT_TRUE(display.pressKey(0x6b, Mod::CONTROL | Mod::ALT));
    // The press travels through the X server and comes back as an event, so the event loop has to
    // run until the signal is seen.
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return roles.count() == 1; }));
    EXPECT_EQ(roles[0][0].value<ShortcutRole>(), ShortcutRole::ToggleLensShortcut);

    // Unbound: the key no longer reaches the application; the keypad lens still does.
    manager.removeShortcut(ShortcutRole::ToggleLensShortcut);
    ASSERT_TRUE(display.pressKey(0x6b, Mod::CONTROL | Mod::ALT));
    // Pressed after the unbound key on purpose: once this one has arrived, an earlier press still
    // grabbed would have arrived as well. That lets the role count of 1 below prove silence
    // without waiting a fixed time.
    ASSERT_TRUE(display.pressKey(0xffb5, 0));
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return lenses.count() == 1; }));
    EXPECT_EQ(lenses[0][0].toString(), "5");
    EXPECT_EQ(roles.count(), 1);
}

TEST(GlobalHotKeys, ASequenceRegisteredAgainKeepsItsHotKey) {
    QuorTesting::qtApplication();
    QuorTesting::XvfbDisplay display;
    if (!display.available())
        GTEST_SKIP() << "Xvfb did not start";
    X11KeyboardListener listener(QString::fromStdString(display.name()));
    ASSERT_TRUE(listener.isAvailable());
    QSignalSpy pressed(&listener, &IKeyboardListener::shortcutActivated);
    listener.registerShortcut(keys("Ctrl+Alt+J"));
    // The second registration must neither drop the grab nor make one press count twice.
    listener.registerShortcut(keys("Ctrl+Alt+J"));
    namespace Mod = Platform::HotKeys::Modifiers;
    ASSERT_TRUE(display.pressKey(0x6a, Mod::CONTROL | Mod::ALT));
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return pressed.count() == 1; }));
    EXPECT_EQ(pressed[0][0].value<QKeySequence>(), keys("Ctrl+Alt+J"));

    // One entry: unregistering once lets the key go.
    listener.unregisterShortcut(keys("Ctrl+Alt+J"));
    listener.registerShortcut(keys("Ctrl+Alt+L"));
    ASSERT_TRUE(display.pressKey(0x6a, Mod::CONTROL | Mod::ALT));
    // J is pressed before L, so if J were still grabbed it would take the second place in the
    // record, where L is expected.
    ASSERT_TRUE(display.pressKey(0x6c, Mod::CONTROL | Mod::ALT));
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return pressed.count() == 2; }));
    EXPECT_EQ(pressed[1][0].value<QKeySequence>(), keys("Ctrl+Alt+L"));
}

}  // namespace

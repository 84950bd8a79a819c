// Key grabs on a private X server: a chord pressed through XTEST reaches its
// grabber, also with NumLock on; an ungrabbed or never grabbed chord does not;
// without a display nothing is available.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <vector>

#include "platform/hotkeys/X11HotKeys.h"
#include "platform/hotkeys/testing/XvfbDisplay.h"

namespace {

using Platform::HotKeys::Chord;
using Platform::HotKeys::X11HotKeys;
namespace Mod = Platform::HotKeys::Modifiers;

constexpr uint32_t KEY_K = 0x6b, KEY_L = 0x6c;
// The X modifier bits of the locks (Lock and Mod2).
constexpr uint16_t CAPS_LOCK_MASK = 0x0002, NUM_LOCK_MASK = 0x0010;

// The chords pressed until `count` arrived or a generous guard ran out.
std::vector<Chord> pressedChords(X11HotKeys& keys, std::size_t count) {
    std::vector<Chord> pressed;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pressed.size() < count && std::chrono::steady_clock::now() < deadline) {
        pollfd waiting{keys.fileDescriptor(), POLLIN, 0};
        ::poll(&waiting, 1, 100);
        keys.dispatch([&](const Chord& chord) { pressed.push_back(chord); });
    }
    return pressed;
}

TEST(X11HotKeys, AGrabbedChordReportsItsPressesAndUngrabbedOnesDoNot) {
    QuorTesting::XvfbDisplay display;
    if (!display.available())
        GTEST_SKIP() << "Xvfb did not start";
    X11HotKeys keys(display.name());
    ASSERT_TRUE(keys.available());
    const Chord ctrlAltK{KEY_K, Mod::CONTROL | Mod::ALT};
    const Chord shiftL{KEY_L, Mod::SHIFT};
    ASSERT_TRUE(keys.grab(ctrlAltK));
    ASSERT_TRUE(keys.grab(shiftL));

    // The plain letter and another modifier set are not the chord.
    ASSERT_TRUE(display.pressKey(KEY_K, Mod::CONTROL));
    ASSERT_TRUE(display.pressKey(KEY_K, Mod::CONTROL | Mod::ALT));
    ASSERT_TRUE(display.pressKey(KEY_L, Mod::SHIFT));
    EXPECT_EQ(pressedChords(keys, 2), (std::vector<Chord>{ctrlAltK, shiftL}));

    // The chord is held under NumLock and CapsLock too: another client cannot take those forms.
    X11HotKeys other(display.name());
    for (uint16_t lock : {NUM_LOCK_MASK, CAPS_LOCK_MASK})
        EXPECT_FALSE(other.grab(Chord{KEY_K, static_cast<uint16_t>(Mod::CONTROL | Mod::ALT | lock)})) << lock;
    EXPECT_TRUE(other.grab(Chord{KEY_K, Mod::SHIFT | Mod::ALT}));

    keys.ungrab(ctrlAltK);
    ASSERT_TRUE(display.pressKey(KEY_K, Mod::CONTROL | Mod::ALT));
    ASSERT_TRUE(display.pressKey(KEY_L, Mod::SHIFT));
    EXPECT_EQ(pressedChords(keys, 1), (std::vector<Chord>{shiftL}));
}

TEST(X11HotKeys, AChordAnotherClientHoldsIsRefused) {
    QuorTesting::XvfbDisplay display;
    if (!display.available())
        GTEST_SKIP() << "Xvfb did not start";
    X11HotKeys first(display.name()), second(display.name());
    const Chord chord{KEY_K, Mod::SUPER};
    ASSERT_TRUE(first.grab(chord));
    EXPECT_FALSE(second.grab(chord));
    EXPECT_FALSE(second.grab(Chord{0x10ffff, 0})) << "a keysym no key carries";
}

TEST(X11HotKeys, WithoutADisplayNothingIsAvailable) {
    X11HotKeys keys(":none");
    EXPECT_FALSE(keys.available());
    EXPECT_EQ(keys.fileDescriptor(), -1);
    EXPECT_FALSE(keys.grab(Chord{KEY_K, Mod::CONTROL}));
}

}  // namespace

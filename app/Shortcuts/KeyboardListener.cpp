#include "app/Shortcuts/KeyboardListener.h"

#include <QDebug>
#include <QSocketNotifier>

#include "platform/hotkeys/X11HotKeys.h"

namespace VCam {

namespace {

namespace Mod = Platform::HotKeys::Modifiers;

uint32_t keysymOf(int key, bool keypad) {
    if (keypad) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9)
            return 0xffb0 + (key - Qt::Key_0);
        switch (key) {
            case Qt::Key_Plus: return 0xffab;
            case Qt::Key_Minus: return 0xffad;
            case Qt::Key_Asterisk: return 0xffaa;
            case Qt::Key_Slash: return 0xffaf;
            case Qt::Key_Period: return 0xffae;
            case Qt::Key_Enter: return 0xff8d;
            case Qt::Key_Equal: return 0xffbd;
            // With NumLock off the keypad's digits are its own navigation keys; its 5 reads as Clear.
            case Qt::Key_Home: return 0xff95;
            case Qt::Key_Left: return 0xff96;
            case Qt::Key_Up: return 0xff97;
            case Qt::Key_Right: return 0xff98;
            case Qt::Key_Down: return 0xff99;
            case Qt::Key_PageUp: return 0xff9a;
            case Qt::Key_PageDown: return 0xff9b;
            case Qt::Key_End: return 0xff9c;
            case Qt::Key_Clear: return 0xff9d;
            case Qt::Key_Insert: return 0xff9e;
            case Qt::Key_Delete: return 0xff9f;
            default: break;
        }
    }
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return 0x61 + (key - Qt::Key_A);
    if (key >= 0x20 && key <= 0x7e)
        return static_cast<uint32_t>(key);  // Latin-1 keysyms equal the character
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return 0xffbe + (key - Qt::Key_F1);
    switch (key) {
        case Qt::Key_Escape: return 0xff1b;
        case Qt::Key_Tab: return 0xff09;
        case Qt::Key_Backspace: return 0xff08;
        case Qt::Key_Return: return 0xff0d;
        case Qt::Key_Enter: return 0xff8d;
        case Qt::Key_Insert: return 0xff63;
        case Qt::Key_Delete: return 0xffff;
        case Qt::Key_Home: return 0xff50;
        case Qt::Key_End: return 0xff57;
        case Qt::Key_Left: return 0xff51;
        case Qt::Key_Up: return 0xff52;
        case Qt::Key_Right: return 0xff53;
        case Qt::Key_Down: return 0xff54;
        case Qt::Key_PageUp: return 0xff55;
        case Qt::Key_PageDown: return 0xff56;
        default: return 0;
    }
}

}  // namespace

Platform::HotKeys::Chord X11KeyboardListener::chordOf(const QKeySequence& shortcut) {
    Platform::HotKeys::Chord chord;
    if (shortcut.isEmpty())
        return chord;
    const int combined = shortcut[0];
    const int key = combined & ~Qt::KeyboardModifierMask;
    chord.keysym = keysymOf(key, combined & Qt::KeypadModifier);
    if (combined & Qt::ShiftModifier)
        chord.modifiers |= Mod::SHIFT;
    if (combined & Qt::ControlModifier)
        chord.modifiers |= Mod::CONTROL;
    if (combined & Qt::AltModifier)
        chord.modifiers |= Mod::ALT;
    if (combined & Qt::MetaModifier)
        chord.modifiers |= Mod::SUPER;
    return chord;
}

X11KeyboardListener::X11KeyboardListener(const QString& display, QObject* parent)
    : IKeyboardListener(parent), keys_(std::make_unique<Platform::HotKeys::X11HotKeys>(display.toStdString())) {
    if (!keys_->available()) {
        qInfo() << "Global hot keys are unavailable: no X display";
        return;
    }
    notifier_ = new QSocketNotifier(keys_->fileDescriptor(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &X11KeyboardListener::dispatch);
}

X11KeyboardListener::~X11KeyboardListener() = default;

bool X11KeyboardListener::isAvailable() const { return keys_->available(); }

void X11KeyboardListener::registerShortcut(const QKeySequence& shortcut) {
    const Platform::HotKeys::Chord chord = chordOf(shortcut);
    // A refused grab (another client holds the keys) is kept without a word: it never fires.
    // A sequence registered again is grabbed first and its old entry replaced afterwards,
    // without an ungrab: the display lets a client grab a chord it holds again (the new grab
    // replaces its own), so the key stays held throughout, where ungrabbing the old entry
    // would release the new grab.
    const bool grabbed = chord.keysym != 0 && keys_->grab(chord);
    registered_[shortcut] = grabbed;
    // A grab may come with events already read into the connection's buffer.
    dispatch();
}

void X11KeyboardListener::unregisterShortcut(const QKeySequence& shortcut) {
    auto found = registered_.find(shortcut);
    if (found == registered_.end())
        return;
    if (found->second)
        keys_->ungrab(chordOf(shortcut));
    registered_.erase(found);
}

void X11KeyboardListener::dispatch() {
    keys_->dispatch([this](const Platform::HotKeys::Chord& chord) {
        for (const auto& [shortcut, grabbed] : registered_) {
            if (grabbed && chordOf(shortcut) == chord) {
                emit shortcutActivated(shortcut);
                return;
            }
        }
    });
}

namespace KeyboardListener {

IKeyboardListener* Instance() {
    static X11KeyboardListener listener;
    return &listener;
}

}  // namespace KeyboardListener

}  // namespace VCam

/*
 * Turns a key combination pressed in a registered object into a normalized QKeySequence, over two
 * events. The filter takes the ShortcutOverride, remembers its key and modifiers, and emits the
 * sequence; the KeyPress that follows for the same object is compared with that record and stopped
 * if it matches. Events of unregistered objects pass untouched.
 */
#include "app/Shortcuts/KeyHelper.h"

#include <QGuiApplication>
#include <QKeyEvent>

namespace VCam {

namespace {
// Paired by index with the string below, so both must keep the same length and order: '+' at 11
// becomes '='.
const QString SHIFTED = QStringLiteral("!@#$%^&*()_+~");
const QString UNSHIFTED = QStringLiteral("1234567890-=`");
// The keypad's keysyms, from KP_Space to KP_Equal (X11's own IsKeypadKey range).
constexpr quint32 FIRST_KEYPAD_KEYSYM = 0xff80;
constexpr quint32 LAST_KEYPAD_KEYSYM = 0xffbd;

// Splitting drops a plus that is itself the key, so a trailing one is put back: "Ctrl++" gives
// "Ctrl" and "+".
QStringList partsOf(const QString& text) {
    QStringList parts = text.split('+', Qt::SkipEmptyParts);
    if (text.endsWith('+'))
        parts << QStringLiteral("+");
    return parts;
}
}  // namespace

QStringList KeyHelper::toStringList(const QKeySequence& sequence) const {
    return partsOf(sequence.toString(QKeySequence::NativeText));
}

void KeyHelper::unregisterListener(QObject* object) {
    listeners_.remove(object);
    if (caughtPress_.object == object)
        caughtPress_ = {};
}

bool KeyHelper::isModifier(Qt::Key key) {
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Meta || key == Qt::Key_Alt;
}

bool KeyHelper::isKeypadButtonPressed(quint32 nativeVirtualKey) {
    return nativeVirtualKey >= FIRST_KEYPAD_KEYSYM && nativeVirtualKey <= LAST_KEYPAD_KEYSYM;
}

QKeySequence KeyHelper::normalizeKeySequence(const QKeySequence& sequence) {
    if (sequence.isEmpty() || (sequence[0] & Qt::KeypadModifier))
        return sequence;
    QStringList parts = partsOf(sequence.toString(QKeySequence::PortableText));
    if (parts.isEmpty())
        return sequence;
    // Shift stays in the sequence and just the key changes: "Ctrl+Shift+!" becomes "Ctrl+Shift+1".
    const int position = SHIFTED.indexOf(parts.last().at(0));
    if (position < 0)
        return sequence;
    parts.last() = UNSHIFTED.at(position);
    return QKeySequence(parts.join('+'), QKeySequence::NativeText);
}

bool KeyHelper::swallowsCaughtPress(QObject* object, const QEvent* event) {
    if (caughtPress_.object != object)
        return false;
    const auto* keyEvent = static_cast<const QKeyEvent*>(event);
    const bool caught = keyEvent->key() == caughtPress_.key && keyEvent->modifiers() == caughtPress_.modifiers;
    // Cleared on a mismatch too, so one record stops at most one press.
    caughtPress_ = {};
    return caught;
}

bool KeyHelper::eventFilter(QObject* object, QEvent* event) {
    if (listeners_.isEmpty() || !listeners_.contains(object))
        return false;
    if (event->type() == QEvent::KeyPress)
        return swallowsCaughtPress(object, event);
    if (event->type() != QEvent::ShortcutOverride)
        return false;
    caughtPress_ = {};
    const auto* keyEvent = static_cast<QKeyEvent*>(event);
    const int key = keyEvent->key();
    Qt::KeyboardModifiers modifiers = QGuiApplication::keyboardModifiers();
    if (isKeypadButtonPressed(keyEvent->nativeVirtualKey()))
        modifiers |= Qt::KeypadModifier;
    if (key == 0 || isModifier(static_cast<Qt::Key>(key)) || modifiers == Qt::NoModifier)
        return false;
    // Accepted, the combination is the editor's: no shortcut of the window (Ctrl+Q, F10)
    // takes it meanwhile; the press Qt then delivers is swallowed.
    event->accept();
    // The event's own modifiers are kept, not the local ones with the keypad bit added, since the
    // press is compared by its own.
    caughtPress_ = {object, key, keyEvent->modifiers()};
    emit shortcutCatched(normalizeKeySequence(QKeySequence(static_cast<int>(modifiers) | key)));
    return true;
}

}  // namespace VCam

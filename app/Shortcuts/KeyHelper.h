#pragma once
// Catches the key sequence a user presses in an active shortcut editor: a key
// with at least one modifier (a keypad key alone), with the shifted symbols of
// the number row stored as their keys. A caught combination is the editor's
// sequence only: neither the window's shortcuts nor the editor's own keys see it.

#include <QKeySequence>
#include <QObject>
#include <QSet>
#include <QStringList>

namespace VCam {

class KeyHelper : public QObject {
    Q_OBJECT
    Q_PROPERTY(QKeySequence emptySequence READ emptySequence CONSTANT)
public:
    using QObject::QObject;

    Q_INVOKABLE void registerListener(QObject* object) { listeners_.insert(object); }
    Q_INVOKABLE void unregisterListener(QObject* object);
    Q_INVOKABLE QStringList toStringList(const QKeySequence& sequence) const;
    Q_INVOKABLE bool isEmpty(const QKeySequence& sequence) const { return sequence.isEmpty(); }
    QKeySequence emptySequence() const { return {}; }

    bool eventFilter(QObject* object, QEvent* event) override;
    static QKeySequence normalizeKeySequence(const QKeySequence& sequence);
    static bool isModifier(Qt::Key key);
    // Whether the key's native code (the X keysym this platform reports) is one of the
    // numeric keypad's, which then counts as a modifier of its own.
    static bool isKeypadButtonPressed(quint32 nativeVirtualKey);

signals:
    void shortcutCatched(const QKeySequence& sequence);

private:
    // The key press that follows a caught override: Qt delivers an accepted override's
    // press to the focus item, where Ctrl+Escape would cancel the edit.
    struct CaughtPress {
        QObject* object = nullptr;
        int key = 0;
        Qt::KeyboardModifiers modifiers;
    };
    bool swallowsCaughtPress(QObject* object, const QEvent* event);

    QSet<QObject*> listeners_;
    CaughtPress caughtPress_;
};

}  // namespace VCam

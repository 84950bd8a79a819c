#pragma once
// System-wide hot keys for the shortcut manager: a key sequence registered
// here reports every press, whichever application has the focus. The one
// process-wide listener grabs keys on the X display; without one (or under
// Wayland) registrations are kept but never fire.

#include <QKeySequence>
#include <QObject>
#include <map>
#include <memory>

namespace Platform::HotKeys {
class X11HotKeys;
struct Chord;
}  // namespace Platform::HotKeys

class QSocketNotifier;

namespace VCam {

class IKeyboardListener : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

public slots:
    virtual void registerShortcut(const QKeySequence& shortcut) = 0;
    virtual void unregisterShortcut(const QKeySequence& shortcut) = 0;

signals:
    void shortcutActivated(const QKeySequence& shortcut);
};

class X11KeyboardListener : public IKeyboardListener {
    Q_OBJECT
public:
    // `display` empty: the environment's DISPLAY.
    explicit X11KeyboardListener(const QString& display = {}, QObject* parent = nullptr);
    ~X11KeyboardListener() override;

    bool isAvailable() const;
    void registerShortcut(const QKeySequence& shortcut) override;
    void unregisterShortcut(const QKeySequence& shortcut) override;

    // The X chord of a one-combination sequence; keysym 0 when the key has none.
    static Platform::HotKeys::Chord chordOf(const QKeySequence& shortcut);

private:
    void dispatch();

    std::unique_ptr<Platform::HotKeys::X11HotKeys> keys_;
    QSocketNotifier* notifier_ = nullptr;
    std::map<QKeySequence, bool> registered_;  // the value: the display took the grab
};

namespace KeyboardListener {
// The process-wide listener, made on first use and destroyed when the process exits.
IKeyboardListener* Instance();
}  // namespace KeyboardListener

}  // namespace VCam

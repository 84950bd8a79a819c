#pragma once
// The bindings of key sequences to shortcut roles and to lenses: no sequence
// twice, each registered as a global hot key, a press routed to its role or
// lens, and the bindings' part of the settings.

#include <QKeySequence>
#include <QObject>
#include <map>
#include <nlohmann/json.hpp>

#include "app/Actions/ActionType.h"
#include "app/Lenses/LensId.h"

namespace VCam {

class IKeyboardListener;

class KeyboardShortcutManager : public QObject {
    Q_OBJECT
public:
    // Registers its sequences with the process-wide listener.
    explicit KeyboardShortcutManager(QObject* parent = nullptr);

    // An empty sequence unbinds; a taken one (the role's own included) is refused.
    bool setShortcut(ShortcutRole role, const QKeySequence& sequence);
    void removeShortcut(ShortcutRole role);
    QKeySequence getShortcut(ShortcutRole role) const;
    bool setLensShortcut(const LensId& lensId, const QKeySequence& sequence);
    void removeLensShortcut(const LensId& lensId);
    QKeySequence getLensShortcut(const LensId& lensId) const;
    bool isTaken(const QKeySequence& sequence) const;

    nlohmann::json getConfig() const;
    // A value of the wrong JSON type throws; bindings made before stay.
    void loadConfig(const nlohmann::json& config);

public slots:
    void onIncomingGlobalShortcut(const QKeySequence& sequence);

signals:
    void shortcutActivated(VCam::ShortcutRole role);
    void lensShortcutActivated(LensId lensId);

protected:
    // A derived manager (a test's) registers with a listener of its own.
    KeyboardShortcutManager(QObject* parent, IKeyboardListener* listener);

private:
    IKeyboardListener* listener_;
    std::map<ShortcutRole, QKeySequence> roleShortcuts_;
    std::map<LensId, QKeySequence> lensShortcuts_;
};

}  // namespace VCam

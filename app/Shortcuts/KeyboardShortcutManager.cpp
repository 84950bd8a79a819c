/*
 * Binds key sequences to roles and to lenses, and turns the listener's activations back into the
 * signal for whichever holds the sequence. Roles and lenses sit in two maps but share one pool of
 * sequences: a setter refuses one that either map already holds. Setters and removers change the
 * listener along with their map, so the two stay in step. Saved settings are loaded through the
 * same setters and meet the same checks.
 */
#include "app/Shortcuts/KeyboardShortcutManager.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <set>

#include "app/Shortcuts/KeyboardListener.h"

namespace VCam {

namespace {

// A stored role: any JSON number truncated to int (a whole number keeps its low 32 bits);
// anything else raises the library's "type must be number" error. A floating value past
// what 64 bits hold names no role.
std::optional<int> storedRole(const nlohmann::json& value) {
    // Read before the type is looked at, so that a value that is no number throws here.
    const double number = value.get<double>();
    if (value.is_number_integer())
        return static_cast<int>(value.get<std::int64_t>());
    // Negated so that NaN fails too; the bound lies just under 2^63, which keeps the cast below
    // defined. 2.9 gives 2, and the integer 4294967297 gives 1 by the branch above.
    if (!(std::fabs(number) < 9.2e18))
        return std::nullopt;
    return static_cast<int>(static_cast<std::int64_t>(number));
}

// Roles bound in code, never saved.
const std::set<ShortcutRole> UNSAVED_ROLES{ShortcutRole::CrashShortcut, ShortcutRole::TapEventShortcut,
                                           ShortcutRole::EmulateSubscriptionShortcut,
                                           ShortcutRole::ToggleFullscreenPreviewShortcut};

QString portable(const QKeySequence& sequence) { return sequence.toString(QKeySequence::PortableText); }

QKeySequence fromPortable(const nlohmann::json& text) {
    return QKeySequence::fromString(QString::fromStdString(text.get<std::string>()), QKeySequence::PortableText);
}

// The elements of a list member: an array's items, an object's members; none for null or missing.
std::vector<nlohmann::json> elementsOf(const nlohmann::json& config, const char* key) {
    // A bare number or string iterates as a single element, which loadConfig then meets as a
    // non-object and throws on.
    const nlohmann::json list = config.value(key, nlohmann::json::object());
    std::vector<nlohmann::json> elements;
    for (const auto& element : list)
        elements.push_back(element);
    return elements;
}
}  // namespace

KeyboardShortcutManager::KeyboardShortcutManager(QObject* parent)
    : KeyboardShortcutManager(parent, KeyboardListener::Instance()) {}

KeyboardShortcutManager::KeyboardShortcutManager(QObject* parent, IKeyboardListener* listener)
    : QObject(parent), listener_(listener) {
    qRegisterMetaType<VCam::ShortcutRole>("VCam::ShortcutRole");
    connect(listener_, &IKeyboardListener::shortcutActivated, this, &KeyboardShortcutManager::onIncomingGlobalShortcut);
}

bool KeyboardShortcutManager::setShortcut(ShortcutRole role, const QKeySequence& sequence) {
    if (sequence.isEmpty()) {
        removeShortcut(role);
        return true;
    }
    // Tested before anything is released, so a refusal leaves the old binding working. The role's
    // own present sequence counts as taken: setting Ctrl+K twice returns false the second time and
    // changes nothing.
    if (isTaken(sequence))
        return false;
    auto found = roleShortcuts_.find(role);
    if (found != roleShortcuts_.end())
        listener_->unregisterShortcut(found->second);
    // The listener reports no outcome, so true means that the binding is stored, not that the
    // display granted the key.
    listener_->registerShortcut(sequence);
    roleShortcuts_[role] = sequence;
    return true;
}

void KeyboardShortcutManager::removeShortcut(ShortcutRole role) {
    auto found = roleShortcuts_.find(role);
    if (found == roleShortcuts_.end())
        return;
    listener_->unregisterShortcut(found->second);
    roleShortcuts_.erase(found);
}

QKeySequence KeyboardShortcutManager::getShortcut(ShortcutRole role) const {
    auto found = roleShortcuts_.find(role);
    return found == roleShortcuts_.end() ? QKeySequence() : found->second;
}

bool KeyboardShortcutManager::setLensShortcut(const LensId& lensId, const QKeySequence& sequence) {
    if (sequence.isEmpty()) {
        removeLensShortcut(lensId);
        return true;
    }
    if (isTaken(sequence))
        return false;
    auto found = lensShortcuts_.find(lensId);
    if (found != lensShortcuts_.end())
        listener_->unregisterShortcut(found->second);
    listener_->registerShortcut(sequence);
    lensShortcuts_[lensId] = sequence;
    return true;
}

void KeyboardShortcutManager::removeLensShortcut(const LensId& lensId) {
    auto found = lensShortcuts_.find(lensId);
    if (found == lensShortcuts_.end())
        return;
    listener_->unregisterShortcut(found->second);
    lensShortcuts_.erase(found);
}

QKeySequence KeyboardShortcutManager::getLensShortcut(const LensId& lensId) const {
    auto found = lensShortcuts_.find(lensId);
    return found == lensShortcuts_.end() ? QKeySequence() : found->second;
}

// X11KeyboardListener keeps one entry per sequence, so if two bindings shared one, removing either
// would release the key for both.
bool KeyboardShortcutManager::isTaken(const QKeySequence& sequence) const {
    if (sequence.isEmpty())
        return false;
    for (const auto& [lens, bound] : lensShortcuts_)
        if (bound == sequence)
            return true;
    for (const auto& [role, bound] : roleShortcuts_)
        if (bound == sequence)
            return true;
    return false;
}

// At most one binding matches, as isTaken keeps sequences unique across both maps. Returning right
// after the signal also avoids stepping on through a map that a connected slot may have changed.
void KeyboardShortcutManager::onIncomingGlobalShortcut(const QKeySequence& sequence) {
    for (const auto& [role, bound] : roleShortcuts_) {
        if (bound == sequence) {
            emit shortcutActivated(role);
            return;
        }
    }
    for (const auto& [lensId, bound] : lensShortcuts_) {
        if (bound == sequence) {
            emit lensShortcutActivated(lensId);
            return;
        }
    }
}

nlohmann::json KeyboardShortcutManager::getConfig() const {
    nlohmann::json roles = nlohmann::json::array();
    for (const auto& [role, bound] : roleShortcuts_)
        if (!UNSAVED_ROLES.count(role))
            roles.push_back({{"role", static_cast<int>(role)}, {"shortcut", portable(bound).toStdString()}});
    nlohmann::json lenses = nlohmann::json::array();
    for (const auto& [lensId, bound] : lensShortcuts_)
        lenses.push_back({{"lens_id", lensId.toStdString()}, {"shortcut", portable(bound).toStdString()}});
    // An empty list is written as null, which elementsOf reads back as no elements.
    return nlohmann::json{{"role_shortcuts", roles.empty() ? nlohmann::json() : roles},
                          {"lenses_shortcuts", lenses.empty() ? nlohmann::json() : lenses}};
}

// Adds to the present bindings without clearing them first. A sequence already taken is skipped
// silently: if two roles name Ctrl+K, the first keeps it. A role listed twice ends with its later
// free sequence, and an empty text removes its binding. An error thrown midway leaves the bindings
// made so far in place.
void KeyboardShortcutManager::loadConfig(const nlohmann::json& config) {
    for (const nlohmann::json& element : elementsOf(config, "role_shortcuts")) {
        // An element without its keys binds nothing.
        if (!element.is_object() || !element.contains("role") || !element.contains("shortcut")) {
            if (!element.is_object())
                static_cast<void>(element["role"]);  // the library's operator[] type error for a non-object
            continue;
        }
        const std::optional<int> role = storedRole(element["role"]);
        if (role)
            setShortcut(static_cast<ShortcutRole>(*role), fromPortable(element["shortcut"]));
    }
    // Loaded after the roles, so a lens loses a sequence that a role in the same config took.
    for (const nlohmann::json& element : elementsOf(config, "lenses_shortcuts")) {
        if (!element.is_object() || !element.contains("lens_id") || !element.contains("shortcut")) {
            if (!element.is_object())
                static_cast<void>(element["lens_id"]);
            continue;
        }
        setLensShortcut(QString::fromStdString(element["lens_id"].get<std::string>()),
                        fromPortable(element["shortcut"]));
    }
}

}  // namespace VCam

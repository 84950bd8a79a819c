/*
 * Keeps the actions handed to a recording store in one list and answers questions about them by
 * enumeration key. The recorder appends through a reference to the vector the log owns, so
 * recording and querying share that list. Queries walk it from the front, so results keep the
 * order of arrival. payloads() filters by name and converts with toQml(), and count() and last()
 * build on it.
 */
#include "app/Main/tests/support/ActionLog.h"

#include <QKeySequence>
#include <QMetaEnum>

#include "app/Actions/ActionPayloads.h"
#include "app/Actions/ActionType.h"

namespace VCamTest {
namespace {

// Borrows the log's vector instead of owning one. Other holders of the store's shared pointer may
// keep it longer, so the log has to outlive the last call to process().
class Recorder : public Bureau::BaseStore {
public:
    explicit Recorder(std::vector<std::shared_ptr<Bureau::Action>>& actions) : actions_(actions) {}
    void process(std::shared_ptr<Bureau::Action> action) override { actions_.push_back(std::move(action)); }

private:
    std::vector<std::shared_ptr<Bureau::Action>>& actions_;
};

// A number without a key in the enumeration gives an empty string, since valueToKey() answers null
// for it; such an action still takes its place in types().
QString typeName(int32_t type) { return QString::fromLatin1(QMetaEnum::fromType<VCam::ActionType>().valueToKey(type)); }

// The portable form does not depend on platform or language, so a test can compare with fixed text
// such as "Ctrl+S".
QString sequenceText(const QKeySequence& sequence) { return sequence.toString(QKeySequence::PortableText); }

}  // namespace

// The recorder binds to actions_, which is declared before store_ and so already exists here; keep
// that order of members.
ActionLog::ActionLog() : store_(std::make_shared<Recorder>(actions_)) {}

QStringList ActionLog::types() const {
    QStringList names;
    for (const auto& action : actions_)
        names << typeName(action->type);
    return names;
}

int ActionLog::count(const QString& name) const { return payloads(name).size(); }

QVariantList ActionLog::payloads(const QString& name) const {
    QVariantList found;
    for (const auto& action : actions_)
        if (typeName(action->type) == name)
            found << toQml(action->payload);
    return found;
}

// An invalid variant means nothing was recorded under the name. An action sent without a payload
// looks the same here; count() tells the two apart.
QVariant ActionLog::last(const QString& name) const {
    const QVariantList found = payloads(name);
    return found.isEmpty() ? QVariant() : found.last();
}

void ActionLog::clear() { actions_.clear(); }

// Types are matched by exact id, one branch for each record. A record without a branch falls
// through to the end and is returned unconverted, so a new payload type needs its own map here
// before QML can read it as one.
QVariant ActionLog::toQml(const QVariant& payload) {
    using namespace VCam;
    if (payload.userType() == qMetaTypeId<LensActivationEvent>()) {
        const auto v = payload.value<LensActivationEvent>();
        return QVariantMap{{"lensId", v.lensId}, {"context", v.context}, {"categoryId", v.categoryId}};
    }
    if (payload.userType() == qMetaTypeId<LensFavorite>()) {
        const auto v = payload.value<LensFavorite>();
        return QVariantMap{{"lensId", v.lensId}, {"value", v.value}, {"context", int(v.context)}};
    }
    if (payload.userType() == qMetaTypeId<PopupMessage>()) {
        const auto v = payload.value<PopupMessage>();
        return QVariantMap{{"text", v.text}, {"type", int(v.type)}};
    }
    if (payload.userType() == qMetaTypeId<QuorcodeSavePath>()) {
        const auto v = payload.value<QuorcodeSavePath>();
        return QVariantMap{{"lensId", v.lensId}, {"path", v.quorcodePath.toString()}, {"context", int(v.context)}};
    }
    if (payload.userType() == qMetaTypeId<CopyLensLink>()) {
        const auto v = payload.value<CopyLensLink>();
        return QVariantMap{{"lensId", v.lensId}, {"context", int(v.context)}};
    }
    if (payload.userType() == qMetaTypeId<LensReport>()) {
        const auto v = payload.value<LensReport>();
        return QVariantMap{
            {"lensId", v.lensId}, {"type", int(v.type)}, {"description", v.description}, {"context", int(v.context)}};
    }
    if (payload.userType() == qMetaTypeId<GlobalShortcut>()) {
        const auto v = payload.value<GlobalShortcut>();
        return QVariantMap{{"role", int(v.role)}, {"sequence", sequenceText(v.value)}};
    }
    if (payload.userType() == qMetaTypeId<LensShortcut>()) {
        const auto v = payload.value<LensShortcut>();
        return QVariantMap{{"lensId", v.lensId}, {"sequence", sequenceText(v.value)}};
    }
    if (payload.userType() == qMetaTypeId<GestureEvent>()) {
        const auto v = payload.value<GestureEvent>();
        return QVariantMap{{"type", int(v.type)}, {"x", v.location.x()}, {"y", v.location.y()}};
    }
    // A bare sequence takes the same text form as the "sequence" field of the shortcut records.
    if (payload.userType() == qMetaTypeId<QKeySequence>())
        return sequenceText(payload.value<QKeySequence>());
    if (payload.userType() == qMetaTypeId<QUrl>())
        return payload.toUrl().toString();
    // An enumeration (a save mode, an action context) as its number, as QML compares it.
    if (QMetaType::typeFlags(payload.userType()) & QMetaType::IsEnumeration)
        return payload.toInt();
    return payload;
}

}  // namespace VCamTest

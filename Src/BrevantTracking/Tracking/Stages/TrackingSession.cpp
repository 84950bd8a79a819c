#include "Src/BrevantTracking/Tracking/Stages/TrackingSession.h"

#include "Src/BrevantTracking/Data/ObjectHelper.h"
#include "Src/BrevantTracking/Data/Registration.h"
#include "Src/BrevantTracking/Utilities/ParseHelper.h"

namespace BV {

using Detail::makeAttachedProperty;

AttachedProperty const TrackingSession::SessionsProperty =
    makeAttachedProperty<TrackingSession, std::vector<TrackingSession>>("Sessions", PropertyFlags::INTERNAL);
AttachedProperty const TrackingSession::OverwriteProperty =
    makeAttachedProperty<TrackingSession, bool>("Overwrite", PropertyFlags::ORDINARY, false);
AttachedProperty const TrackingSession::SrcShapeIdProperty =
    makeAttachedProperty<TrackingSession, int>("SrcShapeId", PropertyFlags::ORDINARY, 0);
AttachedProperty const TrackingSession::DstShapeIdProperty =
    makeAttachedProperty<TrackingSession, int>("DstShapeId", PropertyFlags::ORDINARY, 0);
AttachedProperty const TrackingSession::SrcShapeIdsProperty =
    makeAttachedProperty<TrackingSession, String>("SrcShapeIds", PropertyFlags::ORDINARY, None{});
AttachedProperty const TrackingSession::DstShapeIdsProperty =
    makeAttachedProperty<TrackingSession, String>("DstShapeIds", PropertyFlags::ORDINARY, None{});

bool TrackingSession::hasShape(int id) const {
    return id >= 0 && static_cast<std::size_t>(id) < shapes.size() && !shapes[static_cast<std::size_t>(id)].isNone();
}

Polymorphic<ShapeBase> const& TrackingSession::getShape(int id) const {
    static Polymorphic<ShapeBase> const* none = new Polymorphic<ShapeBase>();
    if (id < 0 || static_cast<std::size_t>(id) >= shapes.size())
        return *none;
    return shapes[static_cast<std::size_t>(id)];
}

bool TrackingSession::setShape(int id, ShapeBase const& shape) { return setShape(id, Polymorphic<ShapeBase>(shape)); }

bool TrackingSession::setShape(int id, Polymorphic<ShapeBase> const& shape) {
    if (id < 0)
        return false;
    if (static_cast<std::size_t>(id) >= shapes.size())
        shapes.resize(static_cast<std::size_t>(id) + 1);
    shapes[static_cast<std::size_t>(id)] = shape;
    return true;
}

std::vector<TrackingSession>& TrackingSession::getOrCreateSessions(Object& object) {
    if (void* stored = object.getValuePtr(SessionsProperty))
        return *static_cast<std::vector<TrackingSession>*>(stored);
    Detail::writeValue(object, SessionsProperty, std::vector<TrackingSession>());
    return *static_cast<std::vector<TrackingSession>*>(object.getValuePtr(SessionsProperty));
}

void TrackingSession::setSessions(Object& object, std::vector<TrackingSession>&& sessions) {
    getOrCreateSessions(object) = std::move(sessions);
}

std::vector<TrackingSession>& TrackingSession::propagateSessions(Frame& frame) {
    if (frame.hasAttached(SessionsProperty))
        return getOrCreateSessions(frame);
    std::vector<TrackingSession>& mine = getOrCreateSessions(frame);
    Frame previous = frame.getPrevFrame();
    if (previous.isSameObject(frame))
        return mine;
    mine.swap(getOrCreateSessions(previous));
    return mine;
}

bool TrackingSession::getOverwrite(Object const& object) { return Detail::readValue<bool>(object, OverwriteProperty); }
void TrackingSession::setOverwrite(Object& object, bool overwrite) {
    Detail::writeValue(object, OverwriteProperty, overwrite);
}
int TrackingSession::getSrcShapeId(Object const& object) { return Detail::readValue<int>(object, SrcShapeIdProperty); }
void TrackingSession::setSrcShapeId(Object& object, int id) { Detail::writeValue(object, SrcShapeIdProperty, id); }
int TrackingSession::getDstShapeId(Object const& object) { return Detail::readValue<int>(object, DstShapeIdProperty); }
void TrackingSession::setDstShapeId(Object& object, int id) { Detail::writeValue(object, DstShapeIdProperty, id); }

namespace {
std::vector<int> idsOf(Object const& object, AttachedProperty const& list, AttachedProperty const& one) {
    if (object.hasAttached(list)) {
        String const& text = Detail::readValue<String>(object, list);
        if (!text.isNone())
            return ParseHelper::parseVector<int>(text);
    }
    return {Detail::readValue<int>(object, one)};
}
}  // namespace

std::vector<int> TrackingSession::getSrcShapeIds(Object const& object) {
    return idsOf(object, SrcShapeIdsProperty, SrcShapeIdProperty);
}
std::vector<int> TrackingSession::getDstShapeIds(Object const& object) {
    return idsOf(object, DstShapeIdsProperty, DstShapeIdProperty);
}

}  // namespace BV

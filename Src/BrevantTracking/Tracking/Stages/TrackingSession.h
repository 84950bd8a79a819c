#pragma once
// One tracked face, carried from frame to frame: its image, numbered shape slots and
// the private state of stateful regressors and filters. The sessions of a frame are its
// attached "Sessions"; stages name their slots with "SrcShapeId(s)"/"DstShapeId(s)".

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Src/BrevantTracking/Processing/Frame.h"
#include "Src/BrevantTracking/Processing/ShapeBase.h"

namespace BV {

class TrackingSession {
public:
    int imageId = 0;
    // Each slot keeps the shape as its own class, so the shape operations reach it.
    std::vector<Polymorphic<ShapeBase>> shapes;
    std::unordered_map<std::uintptr_t, std::shared_ptr<void>> states;

    // Negative ids name no slot.
    bool hasShape(int id) const;
    // The slot's shape; none for an empty slot or an id past the slots.
    Polymorphic<ShapeBase> const& getShape(int id) const;
    // False for a negative id; pads the slots with none up to the id.
    bool setShape(int id, ShapeBase const& shape);
    bool setShape(int id, Polymorphic<ShapeBase> const& shape);
    void reset() { states.clear(); }
    // The state of `key`, made with T's default constructor on first use.
    template <class T>
    T& getOrCreateState(void const* key) {
        auto& slot = states[reinterpret_cast<std::uintptr_t>(key)];
        if (!slot)
            slot = std::make_shared<T>();
        return *static_cast<T*>(slot.get());
    }

    static std::vector<TrackingSession>& getOrCreateSessions(Object& object);
    static void setSessions(Object& object, std::vector<TrackingSession>&& sessions);
    // Moves the previous frame's sessions into a frame without any.
    static std::vector<TrackingSession>& propagateSessions(Frame& frame);
    static bool getOverwrite(Object const& object);
    static void setOverwrite(Object& object, bool overwrite);
    static int getSrcShapeId(Object const& object);
    static void setSrcShapeId(Object& object, int id);
    static int getDstShapeId(Object const& object);
    static void setDstShapeId(Object& object, int id);
    // "SrcShapeIds" parsed when set (even empty), else the one "SrcShapeId".
    static std::vector<int> getSrcShapeIds(Object const& object);
    static std::vector<int> getDstShapeIds(Object const& object);

    static AttachedProperty const SessionsProperty;
    static AttachedProperty const OverwriteProperty;
    static AttachedProperty const SrcShapeIdProperty;
    static AttachedProperty const DstShapeIdProperty;
    static AttachedProperty const SrcShapeIdsProperty;
    static AttachedProperty const DstShapeIdsProperty;
};

}  // namespace BV

#pragma once
// The script classes of the animation tracks: the value-type levels, the key-framed
// classes with their key editing, and the composite classes with their children.

namespace BV::Diorel::Scripting {
class Binder;
}

namespace BV::Diorel::Primitives {

class AnimationTrackBinder {
public:
    static void bindScript(Scripting::Binder& binder);
};

}  // namespace BV::Diorel::Primitives

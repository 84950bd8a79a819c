#pragma once
// A system that holds sessions with peers outside the lens; the scene leaves them all while
// it is torn down, after its objects are gone.

namespace BV::Diorel {

class ISessionSystem {
public:
    virtual ~ISessionSystem() = default;
    virtual void leaveAll() = 0;
};

}  // namespace BV::Diorel

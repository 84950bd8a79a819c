#pragma once
// An entity that takes the scene's events every frame: the scene calls every one
// registered under this type (SceneEntity) once a frame and at shutdown.

namespace BV::Diorel::Infrastructure {

class IUseSceneEvents {
public:
    virtual ~IUseSceneEvents() = default;
    virtual void update() {}
    virtual void turnOff() {}
};

}  // namespace BV::Diorel::Infrastructure

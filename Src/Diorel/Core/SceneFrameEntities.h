#pragma once
// Entities the lifecycle reaches every frame through the scene's entity registry, each
// registered under one of these types.

namespace BV::Diorel::Infrastructure {

// Entities that take scene events every frame (registered under this type).
class IUseSceneEvents {
public:
    virtual ~IUseSceneEvents() = default;
    virtual void update() {}
    virtual void turnOff() {}
};

// Components that write video frames (the video recorder registers under this type).
class IVideoFrameWriter {
public:
    virtual ~IVideoFrameWriter() = default;
    virtual bool isWritingEnabled() const = 0;
    virtual void writeFrame() = 0;
};

}  // namespace BV::Diorel::Infrastructure

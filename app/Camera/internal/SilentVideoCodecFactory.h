#pragma once
// Lens videos without sound: streams open like the engine's standard factory
// makes them, but every one is held at volume zero whatever the lens asks for.

#include <memory>
#include <string>

#include "VideoIO/VideoIO/Apple/BVAVideoCodecFactory.h"
#include "VideoIO/VideoIO/VideoStream.h"

namespace VCam {

// Passes every call to the stream it wraps.
class BaseVideoStreamWrapper : public BV::VideoStream {
public:
    explicit BaseVideoStreamWrapper(std::shared_ptr<BV::VideoStream> inner)
        : BV::VideoStream(inner->getPath()), inner(std::move(inner)) {}
    std::shared_ptr<BV::Graphics::INativeTexture> next() override { return inner->next(); }
    void prepare(bool loop, float rate, float volume, float initialTimeSec) override {
        inner->prepare(loop, rate, volume, initialTimeSec);
    }
    void pause() override { inner->pause(); }
    void resume() override { inner->resume(); }
    void setVolume(float volume) override { inner->setVolume(volume); }
    float getVolume() const override { return inner->getVolume(); }
    bool isReady() const override { return inner->isReady(); }
    int getPlayCount() const override { return inner->getPlayCount(); }
    float getCurrentTime() const override { return inner->getCurrentTime(); }

protected:
    std::shared_ptr<BV::VideoStream> inner;
};

class SilentVideoStreamWrapper : public BaseVideoStreamWrapper {
public:
    explicit SilentVideoStreamWrapper(std::shared_ptr<BV::VideoStream> inner)
        : BaseVideoStreamWrapper(std::move(inner)) {
        this->inner->setVolume(0.0f);
    }
    void setVolume(float) override { inner->setVolume(0.0f); }
    // The lens's starting volume would turn the sound back on.
    void prepare(bool loop, float rate, float, float initialTimeSec) override {
        inner->prepare(loop, rate, 0.0f, initialTimeSec);
        inner->setVolume(0.0f);
    }
};

class SilentVideoCodecFactory : public BV::BVAVideoCodecFactory {
public:
    std::unique_ptr<BV::VideoStream> createStream(const std::string& path) const override {
        std::shared_ptr<BV::VideoStream> stream = BV::BVAVideoCodecFactory::createStream(path);
        if (!stream)
            return nullptr;
        return std::make_unique<SilentVideoStreamWrapper>(std::move(stream));
    }
};

}  // namespace VCam

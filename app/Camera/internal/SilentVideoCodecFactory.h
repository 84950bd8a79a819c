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
        : BV::VideoStream(inner->getPath()), inner_(std::move(inner)) {}
    std::shared_ptr<BV::Graphics::INativeTexture> next() override { return inner_->next(); }
    void prepare(bool loop, float rate, float volume, float initialTimeSec) override {
        inner_->prepare(loop, rate, volume, initialTimeSec);
    }
    void pause() override { inner_->pause(); }
    void resume() override { inner_->resume(); }
    void setVolume(float volume) override { inner_->setVolume(volume); }
    float getVolume() const override { return inner_->getVolume(); }
    bool isReady() const override { return inner_->isReady(); }
    int getPlayCount() const override { return inner_->getPlayCount(); }
    float getCurrentTime() const override { return inner_->getCurrentTime(); }

protected:
    std::shared_ptr<BV::VideoStream> inner_;
};

class SilentVideoStreamWrapper : public BaseVideoStreamWrapper {
public:
    explicit SilentVideoStreamWrapper(std::shared_ptr<BV::VideoStream> inner)
        : BaseVideoStreamWrapper(std::move(inner)) {
        this->inner_->setVolume(0.0f);
    }
    void setVolume(float) override { inner_->setVolume(0.0f); }
    // The lens's starting volume would turn the sound back on.
    void prepare(bool loop, float rate, float, float initialTimeSec) override {
        inner_->prepare(loop, rate, 0.0f, initialTimeSec);
        inner_->setVolume(0.0f);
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

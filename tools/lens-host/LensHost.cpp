#include "tools/lens-host/LensHost.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Utils.h"
#include "Src/OpenGL/EngineTexture/EngineGLTexture.h"
#include "Src/Common/ImageProcessingConfig.h"
#include "Src/CoreManager/CoreManager.h"
#include "Src/Diorel/DiorelContext.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlResolver.h"
#include "Src/Effects/Audio/SpeakerOutput/QueueSpeakerOutput.h"
#include "Src/OpenGL/Textures/FrameBuffer/FrameBuffer.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/PlatformSpecific/OpenGLContext.h"
#include "lns/ZFileSystem.h"
#include "VideoIO/VideoIO/Apple/BVAVideoCodecFactory.h"
#include "platform/audioqueue/AudioOutput.h"

#include <epoxy/gl.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

namespace LensHost {

namespace {

// A moving colour ramp, so every frame differs.
void fillFrame(std::vector<std::uint8_t>& pixels, int width, int height, int index) {
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = pixels.data() + static_cast<std::size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x) {
            row[4 * x] = static_cast<std::uint8_t>((x + index * 4) & 0xFF);
            row[4 * x + 1] = static_cast<std::uint8_t>((y * 255) / std::max(height - 1, 1));
            row[4 * x + 2] = static_cast<std::uint8_t>((index * 8) & 0xFF);
            row[4 * x + 3] = 255;
        }
    }
}

void savePng(const BV::TextureWithTransformPtr& output, const std::string& path) {
    auto* gl = dynamic_cast<BV::Graphics::EngineGLTexture*>(output->texture.get());
    if (!gl)
        throw BV::Exception("lens-host: the output is not an OpenGL texture");
    int width = static_cast<int>(gl->getWidth());
    int height = static_cast<int>(gl->getHeight());
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    auto frameBuffer = BV::FrameBuffer::createUniquePtr(width, height, false);
    frameBuffer->bind(GL_FRAMEBUFFER);
    frameBuffer->attachColorTexture(gl->getTextureID());
    frameBuffer->readFrameData(pixels.data());
    frameBuffer->detachColor(GL_FRAMEBUFFER);
    frameBuffer->unbind(GL_FRAMEBUFFER);
    // The engine's output rows already run top-down, as the camera host receives them.
    BV::ImageObjC image(pixels.data(), width, height, static_cast<std::size_t>(width) * 4, BV::ColorSpace::RGBA,
                        BV::ImageBase::doNothingDeallocator);
    if (!image.saveToFile(path, BV::CompressionQuality::MaximumCompression))
        throw BV::Exception("lens-host: cannot write " + path);
}

// The file's samples through the engine's audio entry, block by block, into `outPath`.
void processSoundFile(BV::CoreManager& core, const std::string& inPath, const std::string& outPath) {
    SF_INFO info{};
    SNDFILE* in = sf_open(inPath.c_str(), SFM_READ, &info);
    if (!in)
        throw BV::Exception("lens-host: cannot read " + inPath + ": " + sf_strerror(nullptr));
    SF_INFO outInfo = info;
    outInfo.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* out = sf_open(outPath.c_str(), SFM_WRITE, &outInfo);
    if (!out) {
        sf_close(in);
        throw BV::Exception("lens-host: cannot write " + outPath + ": " + sf_strerror(nullptr));
    }
    core.setAudioParameters({info.channels, static_cast<std::int32_t>(AUDIO_BLOCK), info.samplerate});
    std::vector<float> block(AUDIO_BLOCK);
    while (true) {
        const sf_count_t got = sf_read_float(in, block.data(), static_cast<sf_count_t>(block.size()));
        if (got <= 0)
            break;
        core.processAudio(block.data(), static_cast<std::size_t>(got));
        sf_write_float(out, block.data(), got);
    }
    sf_close(out);
    sf_close(in);
}

// A sound file played as the host's microphone, one frame's share at a time.
class Microphone {
public:
    explicit Microphone(const std::string& path) : file_(sf_open(path.c_str(), SFM_READ, &info_)) {
        if (!file_)
            throw BV::Exception("lens-host: cannot read " + path + ": " + sf_strerror(nullptr));
        perFrame_ = std::max(info_.samplerate / FRAME_RATE, 1);
        block_.resize(static_cast<std::size_t>(perFrame_) * static_cast<std::size_t>(info_.channels));
    }
    ~Microphone() { sf_close(file_); }
    Microphone(const Microphone&) = delete;
    Microphone& operator=(const Microphone&) = delete;

    void start(BV::CoreManager& core) const {
        core.setAudioParameters({info_.channels, static_cast<std::int32_t>(block_.size()), info_.samplerate});
    }
    int frames() const { return static_cast<int>((info_.frames + perFrame_ - 1) / perFrame_); }
    // The next frame's share; nothing once the file has ended.
    void feed(BV::CoreManager& core) {
        const sf_count_t got = sf_readf_float(file_, block_.data(), perFrame_);
        if (got > 0)
            core.processAudio(block_.data(), static_cast<std::size_t>(got) * static_cast<std::size_t>(info_.channels));
    }

private:
    SF_INFO info_{};
    SNDFILE* file_;
    sf_count_t perFrame_ = 1;
    std::vector<float> block_;
};

// Records the process's speaker mix from construction; `save` writes it out.
class SpeakerRecording {
public:
    SpeakerRecording() {
        Platform::AudioQueue::OutputQueue::setSinkMakerForTesting(
            [recording = recording_] { return Platform::AudioQueue::makeRecordingSink(recording); });
    }
    ~SpeakerRecording() { Platform::AudioQueue::OutputQueue::setSinkMakerForTesting(nullptr); }
    SpeakerRecording(const SpeakerRecording&) = delete;
    SpeakerRecording& operator=(const SpeakerRecording&) = delete;

    void save(const std::string& path) const {
        namespace Format = Platform::AudioQueue::OutputFormat;
        SF_INFO info{};
        info.samplerate = static_cast<int>(Format::SAMPLE_RATE);
        info.channels = static_cast<int>(Format::CHANNELS);
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
        if (!out)
            throw BV::Exception("lens-host: cannot write " + path + ": " + sf_strerror(nullptr));
        const auto samples = recording_->samples(0, recording_->frameCount());
        sf_writef_float(out, samples.data(), static_cast<sf_count_t>(samples.size() / Format::CHANNELS));
        sf_close(out);
    }

private:
    std::shared_ptr<Platform::AudioQueue::Recording> recording_ = std::make_shared<Platform::AudioQueue::Recording>();
};

struct ContextOwner {
    BV::OpenGL::Context context = BV::OpenGL::createOpenGLContext(nullptr);
    ~ContextOwner() {
        if (context)
            BV::OpenGL::deleteOpenGLContext(context);
    }
};

}  // namespace

void run(const Options& options, const std::function<void(const FrameReport&)>& report) {
    std::unique_ptr<SpeakerRecording> speakerRecording;
    if (!options.speakerOut.empty())
        speakerRecording = std::make_unique<SpeakerRecording>();
    ContextOwner owner;
    if (!owner.context)
        throw BV::Exception("lens-host: no OpenGL context can be made on this machine");
    BV::OpenGL::setOpenGLContext(owner.context);
    if (!options.cacheDir.empty())
        BV::Utils::setUserDataCachePath(options.cacheDir);
    auto core = std::make_unique<BV::CoreManager>(owner.context, 0, nullptr, nullptr, BV::ResourcesInitMode{1});
    // Outlives the core, which holds it weakly.
    std::shared_ptr<BV::VideoCodecFactory> codecs;
    if (options.videoCodecs) {
        codecs = std::make_shared<BV::BVAVideoCodecFactory>();
        core->setVideoCodecFactory(codecs);
    }
    if (options.vulkan) {
        if (!BV::Diorel::Rendering::MtlResolver::isAvailable())
            throw BV::Exception("lens-host: no Vulkan device on this machine");
        BV::Diorel::Rendering::MtlResolver::install();
        BV::Diorel::DiorelContext::setPreferredGraphicsApi(1);
    }
    struct ResetBackEnd {
        ~ResetBackEnd() { BV::Diorel::DiorelContext::setPreferredGraphicsApi(0); }
    } resetBackEnd;
    // Lens stream players sound through the process's output queue.
    auto speakers = std::make_shared<BV::Audio::QueueSpeakerOutputFactory>();
    core->setSpeakerOutputFactory(speakers);
    if (!options.lensPath.empty()) {
        auto descriptor = std::make_shared<BV::ComplexEffectDescriptor>();
        descriptor->id = "lens";
        descriptor->path = BV::ZFileSystem::isZPath(options.lensPath) ? options.lensPath
                                                                      : BV::ZFileSystem::adoptPath(options.lensPath);
        descriptor->blockingLoad = true;
        descriptor->visibility = 25;  // what a host grants a lens from its catalogue
        core->useComplexEffect(descriptor);
    }
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(options.width) * options.height * 4);
    BV::CameraInfo camera(BV::CameraType::Front, static_cast<float>(options.width), {options.width, options.height},
                          BV::RectTransform(0));
    auto config = std::make_shared<BV::ImageProcessingConfig>(camera);
    std::unique_ptr<Microphone> microphone;
    int frames = options.frames;
    if (!options.audioIn.empty() && options.audioOut.empty()) {
        microphone = std::make_unique<Microphone>(options.audioIn);
        microphone->start(*core);
        frames = std::max(frames, microphone->frames());
    }
    const auto firstFrame = std::chrono::steady_clock::now();
    for (int index = 0; index < frames; ++index) {
        if (microphone)
            microphone->feed(*core);
        if (speakerRecording || microphone || options.realTime)
            std::this_thread::sleep_until(firstFrame + std::chrono::microseconds(1'000'000LL * index / FRAME_RATE));
        fillFrame(pixels, options.width, options.height, index);
        BV::ImageObjC image(pixels.data(), options.width, options.height, static_cast<std::uint64_t>(options.width) * 4,
                            BV::ColorSpace::RGBA, BV::ImageBase::doNothingDeallocator);
        auto start = std::chrono::steady_clock::now();
        BV::MultipleTextureOutput output = core->processFrameToTexture(&image, BV::Timestamp{}, false, config);
        glFinish();
        double milliseconds =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        FrameReport frame{index, milliseconds, {}};
        if (!options.pngDir.empty() && options.saveFrames.count(index) && output.primary) {
            frame.savedPng = options.pngDir + "/frame-" + std::to_string(index) + ".png";
            savePng(output.primary, frame.savedPng);
        }
        report(frame);
    }
    if (!options.keepCacheIn.empty()) {
        std::filesystem::create_directories(options.keepCacheIn);
        for (const auto& entry : std::filesystem::directory_iterator(BV::Utils::getUserDataCachePath()))
            if (entry.is_regular_file())
                std::filesystem::copy_file(entry.path(), options.keepCacheIn / entry.path().filename(),
                                           std::filesystem::copy_options::overwrite_existing);
    }
    if (!options.audioIn.empty() && !options.audioOut.empty())
        processSoundFile(*core, options.audioIn, options.audioOut);
    core.reset();
    if (speakerRecording)
        speakerRecording->save(options.speakerOut);
}

}  // namespace LensHost

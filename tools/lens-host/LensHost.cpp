/*
 * Drives the engine without a window: it feeds made-up frames, a still picture or a sound file
 * through a lens and hands back a report on each frame. One function makes a context and an engine
 * just long enough for a caller's work; the other checks its input files, sets up recording,
 * context, engine and lens in that order, then loops over the frames. The helpers above them fill
 * the pixel buffer, watch the tracked face, save output as PNG and move sound in and out. Teardown
 * order matters: the engine has to go while its OpenGL context still exists, and the speaker
 * recording is written after that. Failures leave as exceptions.
 */
#include "tools/lens-host/LensHost.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Utils.h"
#include "Src/OpenGL/EngineTexture/IGLTexture.h"
#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"
#include "Src/Common/ImageProcessingConfig.h"
#include "Src/Common/TimeMachine.h"
#include "Src/CoreManager/CoreManager.h"
#include "Src/Diorel/Core/DiorelContext.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlResolver.h"
#include "Src/Image/BVImageBase.h"
#include "Src/Audio/SpeakerOutput/QueueSpeakerOutput.h"
#include "Src/OpenGL/FrameBuffer/FrameBuffer.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/PlatformSpecific/OpenGLContext.h"
#include "Src/Tracking/TrackingData.h"
#include "lns/LZDecompressor.h"
#include "lns/ZFileSystem.h"
#include "VideoIO/VideoIO/Apple/BVAVideoCodecFactory.h"
#include "platform/audioqueue/AudioOutput.h"

#include <epoxy/gl.h>
#include <glm/common.hpp>
#include <sndfile.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace LensHost {

namespace {

// A moving colour ramp, so every frame differs.
void fillFrame(std::vector<std::uint8_t>& pixels, int width, int height, int index) {
    // Red slides by 4 levels a frame and blue rises by 8, both wrapping at 256, so neighbouring
    // frames differ while frame 64 looks like frame 0 again.
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = pixels.data() + static_cast<std::size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x) {
            row[4 * x] = static_cast<std::uint8_t>((x + index * 4) & 0xFF);
            // Green runs from 0 on the top row to 255 on the bottom one; the lower limit of 1
            // keeps a one-row frame from dividing by zero.
            row[4 * x + 1] = static_cast<std::uint8_t>((y * 255) / std::max(height - 1, 1));
            row[4 * x + 2] = static_cast<std::uint8_t>((index * 8) & 0xFF);
            row[4 * x + 3] = 255;
        }
    }
}

// The grey a picture is shown on.
void fillGrey(std::vector<std::uint8_t>& pixels) {
    constexpr std::uint8_t GREY = 128;
    // Each fourth byte is alpha and stays opaque.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = i % 4 == 3 ? 255 : GREY;
}

// The picture enlarged by the largest whole factor that fits and centred on grey.
void fillWithPicture(std::vector<std::uint8_t>& pixels, int width, int height, const BV::ImageBase& picture) {
    // Grey goes down first because the picture may cover only the centre; its alpha of 255 is also
    // what the picture's pixels keep, as only three channels are copied below.
    fillGrey(pixels);
    if (picture.width <= 0 || picture.height <= 0 || picture.bytesPerPixel <= 0)
        throw BV::Exception("lens-host: the picture is empty");
    // A 500x300 picture in a 1280x720 frame gets scale 2, so it shows as 1000x600 at left 140, top
    // 60. A picture larger than the frame gives 0 here, is raised to 1, and is cut to its top left
    // part by the two limits below.
    const int scale = std::max(1, std::min(width / picture.width, height / picture.height));
    const int shownWidth = std::min(width, scale * picture.width);
    const int shownHeight = std::min(height, scale * picture.height);
    const int left = (width - shownWidth) / 2;
    const int top = (height - shownHeight) / 2;
    const int channels = picture.bytesPerPixel;
    for (int y = 0; y < shownHeight; ++y)
        for (int x = 0; x < shownWidth; ++x) {
            // Dividing by the scale repeats each source pixel; rows are stepped by bytesPerRow,
            // which may be more than width times channels.
            const std::uint8_t* in =
                picture.data + static_cast<std::size_t>(y / scale) * picture.bytesPerRow + (x / scale) * channels;
            std::uint8_t* out =
                &pixels[(static_cast<std::size_t>(top + y) * width + static_cast<std::size_t>(left + x)) * 4];
            // A one-channel picture repeats its only value in red, green and blue instead of
            // reading into the next pixel.
            for (int c = 0; c < 3; ++c)
                out[c] = in[std::min(c, channels - 1)];
        }
}

// The first face of each frame's tracking data.
struct FaceWatch : BV::TrackingDataConsumer {
    void onTrackingData(BV::TrackingData* data) override {
        // Cleared before the checks, so data without a face does not leave the box of an earlier
        // frame standing.
        face.reset();
        if (!data || data->faceTrackingData.faceLandmarks.empty())
            return;
        const auto& landmarks = data->faceTrackingData.faceLandmarks[0];
        // The size is a divisor below, so an empty one counts as no face.
        if (landmarks.points.empty() || landmarks.size.width <= 0 || landmarks.size.height <= 0)
            return;
        glm::vec2 low = landmarks.points[0], high = landmarks.points[0];
        for (const glm::vec2& p : landmarks.points) {
            low = glm::min(low, p);
            high = glm::max(high, p);
        }
        const glm::vec2 size(static_cast<float>(landmarks.size.width), static_cast<float>(landmarks.size.height));
        // Stored as fractions of the landmarks' own picture size, so the box does not depend on
        // the output's size: x from 160 to 320 in a width of 640 becomes 0.25 to 0.5.
        face = FaceBox{low.x / size.x, low.y / size.y, high.x / size.x, high.y / size.y};
    }
    std::optional<FaceBox> face;
};

// Reads the texture back through a temporary frame buffer, so the OpenGL context must be current
// on the calling thread.
void savePng(const BV::TextureWithTransformPtr& given, const std::string& path) {
    // Upright first: the picture with its transform applied, top row first as the camera
    // host receives it.
    const BV::TextureWithTransformPtr output = BV::TextureWithTransform::buildNormalizedTexture(given);
    auto* gl = dynamic_cast<BV::Graphics::IGLTexture*>(output->texture.get());
    if (!gl)
        throw BV::Exception("lens-host: the output is not an OpenGL texture");
    int width = static_cast<int>(gl->getWidth());
    int height = static_cast<int>(gl->getHeight());
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    auto frameBuffer = BV::FrameBuffer::createUniquePtr(width, height, false);
    frameBuffer->bind(GL_FRAMEBUFFER);
    frameBuffer->attachColorTexture(gl->getTextureID());
    frameBuffer->readFrameData(pixels.data());
    // Detached while the frame buffer is still bound, since OpenGL changes the attachments of the
    // bound one.
    frameBuffer->detachColor(GL_FRAMEBUFFER);
    frameBuffer->unbind(GL_FRAMEBUFFER);
    // The image only borrows the pixels, as its deallocator does nothing; the vector has to
    // outlive it.
    BV::ImageObjC image(pixels.data(), width, height, static_cast<std::size_t>(width) * 4, BV::ColorSpace::RGBA,
                        BV::ImageBase::doNothingDeallocator);
    if (!image.saveToFile(path, BV::CompressionQuality::MaximumCompression))
        throw BV::Exception("lens-host: cannot write " + path);
}

// The file's samples through the engine's audio entry, block by block, into `outPath`.
void processSoundFile(BV::CoreManager& core, const std::string& inPath, const std::string& outPath) {
    // libsndfile wants the format field zero when it opens a file for reading, hence the braces.
    SF_INFO info{};
    SNDFILE* in = sf_open(inPath.c_str(), SFM_READ, &info);
    if (!in)
        throw BV::Exception("lens-host: cannot read " + inPath + ": " + sf_strerror(nullptr));
    // Rate and channel count carry over from the input; only the container and sample type change,
    // to a float WAV.
    SF_INFO outInfo = info;
    outInfo.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* out = sf_open(outPath.c_str(), SFM_WRITE, &outInfo);
    if (!out) {
        // Plain handles have no owner here, so the input is closed by hand before throwing.
        sf_close(in);
        throw BV::Exception("lens-host: cannot write " + outPath + ": " + sf_strerror(nullptr));
    }
    core.setAudioParameters({info.channels, static_cast<std::int32_t>(AUDIO_BLOCK), info.samplerate});
    std::vector<float> block(AUDIO_BLOCK);
    while (true) {
        // This call counts single samples, not frames: 4096 of them are 2048 stereo frames. The
        // request has to be a whole number of frames for libsndfile.
        const sf_count_t got = sf_read_float(in, block.data(), static_cast<sf_count_t>(block.size()));
        if (got <= 0)
            break;
        // The engine changes the block in place, and the same buffer is then written out. The last
        // block may be shorter, so the count read is used, not the buffer's size.
        core.processAudio(block.data(), static_cast<unsigned>(got));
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
        // At 44100 Hz and 30 video frames a second this is 1470 sound frames. The minimum of 1
        // covers rates below the frame rate and keeps the division in `frames` valid.
        perFrame_ = std::max(info_.samplerate / FRAME_RATE, 1);
        block_.resize(static_cast<std::size_t>(perFrame_) * static_cast<std::size_t>(info_.channels));
    }
    // The handle is not null here: a constructor that throws leaves no object to destroy.
    ~Microphone() { sf_close(file_); }
    // A copy would close the same handle twice.
    Microphone(const Microphone&) = delete;
    Microphone& operator=(const Microphone&) = delete;

    // Comes before the first `feed`, so that the engine knows the rate, the channels and the
    // largest block it will get, counted over all channels.
    void start(BV::CoreManager& core) const {
        core.setAudioParameters({info_.channels, static_cast<std::int32_t>(block_.size()), info_.samplerate});
    }
    // Rounded up so that a short tail gets a video frame of its own: 44101 sound frames in shares
    // of 1470 take 31.
    int frames() const { return static_cast<int>((info_.frames + perFrame_ - 1) / perFrame_); }
    // The next frame's share; nothing once the file has ended.
    void feed(BV::CoreManager& core) {
        // Unlike the call in `processSoundFile`, this one counts frames, so the result is
        // multiplied by the channels for the engine.
        const sf_count_t got = sf_readf_float(file_, block_.data(), perFrame_);
        if (got > 0)
            core.processAudio(block_.data(), static_cast<unsigned>(got * info_.channels));
    }

private:
    // Declared before the handle on purpose: members are initialised in this order, and the other
    // way round the braces would wipe what sf_open had just filled in.
    SF_INFO info_{};
    SNDFILE* file_;
    sf_count_t perFrame_ = 1;
    std::vector<float> block_;
};

// Records the process's speaker mix from construction; `save` writes it out.
class SpeakerRecording {
public:
    SpeakerRecording() {
        // The maker is set for the whole process. It captures its own share of the recording, so
        // it does not lean on this object's address.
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
        // The samples are interleaved while the call counts frames, hence the division: 96000
        // samples in two channels are 48000 frames.
        sf_writef_float(out, samples.data(), static_cast<sf_count_t>(samples.size() / Format::CHANNELS));
        sf_close(out);
    }

private:
    std::shared_ptr<Platform::AudioQueue::Recording> recording_ = std::make_shared<Platform::AudioQueue::Recording>();
};

// Declared before the engine wherever both are used, so that locals, destroyed in reverse order,
// drop the engine first and the context last, also when an exception passes.
struct ContextOwner {
    BV::OpenGL::Context context = BV::OpenGL::createOpenGLContext(nullptr);
    ~ContextOwner() {
        if (context)
            BV::OpenGL::deleteOpenGLContext(context);
    }
};

}  // namespace

// The work runs on the calling thread with the context current and the engine alive; both are gone
// on return, so nothing that depends on them may be kept.
void withEngine(const std::function<void()>& work) {
    ContextOwner owner;
    if (!owner.context)
        throw BV::Exception("lens-host: no OpenGL context can be made on this machine");
    BV::OpenGL::setOpenGLContext(owner.context);
    auto core = std::make_unique<BV::CoreManager>(owner.context, 0, nullptr, nullptr, BV::ResourcesInitMode{1});
    work();
}

namespace {

// The files the run reads are regular files: a FIFO would block the open for ever, a
// device or a folder would be read as nonsense.
void requireRegularFile(const char* option, const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file is accepted.
    if (::stat(path.c_str(), &info) != 0)
        throw BV::Exception(std::string("lens-host: ") + option + " " + path + ": " + std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        throw BV::Exception(std::string("lens-host: ") + option + " " + path + ": not a regular file");
}

}  // namespace

void run(const Options& options, const std::function<void(const FrameReport&)>& report) {
    // A path already in ZFileSystem form is not a plain file name, so it is not checked with stat.
    if (!options.lensPath.empty() && !BV::ZFileSystem::isZPath(options.lensPath))
        requireRegularFile("--lens", options.lensPath);
    if (!options.picturePath.empty())
        requireRegularFile("--picture", options.picturePath);
    if (!options.audioIn.empty())
        requireRegularFile("--audio-in", options.audioIn);
    std::unique_ptr<SpeakerRecording> speakerRecording;
    // Installed before the engine exists, so that output queues opened during the run find the
    // recording maker.
    if (!options.speakerOut.empty())
        speakerRecording = std::make_unique<SpeakerRecording>();
    ContextOwner owner;
    if (!owner.context)
        throw BV::Exception("lens-host: no OpenGL context can be made on this machine");
    BV::OpenGL::setOpenGLContext(owner.context);
    // Set before the engine is made; the end of the run asks for the same path when it copies the
    // cache out.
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
        BV::Diorel::Rendering::MtlResolver::registerBackEnd();
        BV::Diorel::DiorelContext::setPreferredGraphicsApi(1);
    }
    // The preferred back end is a process-wide setting, so it is put back on every way out from
    // here, exceptions included, and a later run starts from 0.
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
        // Only archive errors are reworded; other exceptions pass through as they are.
        try {
            core->useComplexEffect(descriptor);
        } catch (const LNS::ArchiveError& error) {
            // The reader's own text names neither the file nor the entry.
            throw BV::Exception(LNS::describeArchiveFailure(BV::ZFileSystem::splitPath(descriptor->path).first, error));
        }
    }
    // One buffer serves all frames, so a still picture drawn into it once stays until something
    // overwrites it.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(options.width) * options.height * 4);
    BV::CameraInfo camera(BV::CameraType::Front, static_cast<float>(options.width), {options.width, options.height},
                          BV::RectTransform(0));
    auto config = std::make_shared<BV::ImageProcessingConfig>(camera);
    std::optional<BV::ImageBase> picture;
    if (!options.picturePath.empty()) {
        try {
            picture.emplace(options.picturePath, true, false);
        } catch (const std::exception& error) {
            throw BV::Exception("lens-host: --picture " + options.picturePath +
                                ": cannot be read as a picture: " + error.what());
        }
        if (options.pictureFromFrame > 0)
            fillGrey(pixels);
        else
            fillWithPicture(pixels, options.width, options.height, *picture);
    }
    auto faces = std::make_shared<FaceWatch>();
    core->addTrackingDataConsumer(faces);
    std::unique_ptr<Microphone> microphone;
    int frames = options.frames;
    // The sound plays as a microphone only when no output file is asked for; with one, it is
    // processed as a whole after the frames.
    if (!options.audioIn.empty() && options.audioOut.empty()) {
        microphone = std::make_unique<Microphone>(options.audioIn);
        microphone->start(*core);
        // The run is lengthened to cover the whole sound, though a held face can still end it
        // sooner.
        frames = std::max(frames, microphone->frames());
    }
    int firstFace = -1;  // the first of the frames holding a face since the last without one
    const auto firstFrame = std::chrono::steady_clock::now();
    for (int index = 0; index < frames; ++index) {
        // Sound goes in before the frame it belongs to.
        if (microphone)
            microphone->feed(*core);
        // Each frame is timed from the first one, not from the one before, so delays do not add
        // up: at 30 a second, frame 3 is due at 100 ms. A late frame does not wait.
        if (speakerRecording || microphone || options.realTime)
            std::this_thread::sleep_until(firstFrame + std::chrono::microseconds(1'000'000LL * index / FRAME_RATE));
        if (!picture)
            fillFrame(pixels, options.width, options.height, index);
        else if (index > 0 && index == options.pictureFromFrame)
            fillWithPicture(pixels, options.width, options.height, *picture);
        BV::ImageObjC image(pixels.data(), options.width, options.height, static_cast<std::uint64_t>(options.width) * 4,
                            BV::ColorSpace::RGBA, BV::ImageBase::doNothingDeallocator);
        auto start = std::chrono::steady_clock::now();
        BV::MultipleTextureOutput output = core->processFrameToTexture(&image, BV::Timestamp{}, false, config);
        // Waits for OpenGL to finish, so the time measured includes the drawing and not just the
        // issuing of commands.
        glFinish();
        double milliseconds =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        FrameReport frame{index, milliseconds, {}, faces->face, BV::TimeMachine::Instance()->lastFrameTime, 0};
        if (speakerRecording)
            frame.speakerFramesMade = speakers->givenFrames();
        // Held without a break: a face found on one frame and lost on the next (the search beside
        // the frames has not settled) does not count, so the frame kept has the face tracked.
        if (!frame.face)
            firstFace = -1;
        else if (firstFace < 0)
            firstFace = index;
        // With framesAfterFace 2 and a face from frame 5 on, the run ends at frame 7; if frame 6
        // loses it, counting restarts at 7 and ends at 9. A negative value turns this off.
        const bool last = index + 1 == frames || (options.framesAfterFace >= 0 && firstFace >= 0 &&
                                                  index - firstFace >= options.framesAfterFace);
        // When waiting for a face, the last frame is kept even if it is not listed, also when the
        // frames ran out without one.
        const bool keep = options.saveFrames.count(index) || (last && options.framesAfterFace >= 0);
        if (!options.pngDir.empty() && keep && output.firstTexture) {
            frame.savedPng = options.pngDir + "/frame-" + std::to_string(index) + ".png";
            savePng(output.firstTexture, frame.savedPng);
        }
        // Reported before the loop ends, so the last frame gets its report too.
        report(frame);
        if (last)
            break;
    }
    if (!options.keepCacheIn.empty()) {
        std::filesystem::create_directories(options.keepCacheIn);
        // Only regular files directly in the cache folder are copied; subfolders are skipped and
        // files of the same name replaced.
        for (const auto& entry : std::filesystem::directory_iterator(BV::Utils::getUserDataCachePath()))
            if (entry.is_regular_file())
                std::filesystem::copy_file(entry.path(), options.keepCacheIn / entry.path().filename(),
                                           std::filesystem::copy_options::overwrite_existing);
    }
    // Runs after the frames and before the engine is released, so the lens has already been
    // through the frame loop.
    if (!options.audioIn.empty() && !options.audioOut.empty())
        processSoundFile(*core, options.audioIn, options.audioOut);
    // The engine goes while the context is still there, and before the recording is saved, so that
    // the file covers the engine's whole life.
    core.reset();
    if (speakerRecording)
        speakerRecording->save(options.speakerOut);
}

}  // namespace LensHost

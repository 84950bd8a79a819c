/*
 * Delivers one stacked stereo frame per run into the frame record, taken from a still image, a
 * video or pixels pushed by the caller. Sequential and key-frame video is decoded by a reader
 * thread into a bounded queue that ProcessFrame drains; the other inputs are served directly on
 * the calling thread. One mutex guards the queue and the done flag, with one condition variable
 * for each direction of waiting. The background seek uses the same capture as the reader, so
 * ProcessFrame waits for it before it starts the thread. A delivered frame must pass the size
 * check before it is split into views and given its IMU angles.
 */
#include "src/PellinCV/Depth/ORV_ContentReader_Module.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

#include "src/PellinCV/Depth/FileSystemWrapper.h"
#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORVHorizon.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "src/PellinCV/Depth/StereoParams.h"

namespace ORV_STEREO {

using namespace ContentReader;

namespace {

// The numbers equal OpenCV's CAP_PROP_POS_MSEC, CAP_PROP_POS_FRAMES and CAP_PROP_FRAME_COUNT.
constexpr int PROP_TIME_MS = 0;
constexpr int PROP_POSITION = 1;
constexpr int PROP_FRAME_COUNT = 7;

std::string anglesText(const float* a) {
    std::ostringstream text;
    text << "[" << a[0] << ", " << a[1] << ", " << a[2] << "]";
    return text.str();
}

}  // namespace

// Opens the input right here, but a failed load is only logged, so a caller learns of it from
// later runs and not from construction.
ORV_ContentReader_Module::ORV_ContentReader_Module(const std::string& name, const std::string& inputPath,
                                                   const std::string& videoName, bool loop, ORVReadMode mode,
                                                   bool photoMode, int imageCount, const ORVIMUFrame* imuFrames,
                                                   int imuCount, int startFrame)
    : ORVModule(name),
      m_mode(mode),
      m_startFrame(startFrame),
      m_loop(loop),
      m_imageCount(std::max(imageCount, 1)),
      m_photoMode(photoMode) {
    m_videoName = videoName;
    // ProcessFrame clamps this to 0, so a specific read without a chosen frame decodes the first
    // one.
    m_params[PARAM_NEXT_FRAME] = -1.0f;
    m_params[PARAM_KEY_FRAME_SKIP] = KEY_FRAME_SKIP;
    m_params[PARAM_KEY_FRAME_START] = KEY_FRAME_START;
    // Pushed frames need no input, so the path is ignored and the frame count stays 0.
    if (mode == ORVReadMode::ManualInput) {
        m_manualInput = true;
    } else {
        m_inputPath = inputPath;
        if (photoMode) {
            if (!loadJPGFile(inputPath, m_frameCount))
                STEREO_LOG(logDEBUG1) << "****************** Unable to load JPG file! ******************";
        } else {
            if (!loadVideoFile(inputPath)) {
                STEREO_LOG(logDEBUG1) << "Couldn't open video file";
                STEREO_LOG(logDEBUG1) << "****************** Unable to load video file! ******************";
            }
            m_frameCount = static_cast<int>(m_video.get(PROP_FRAME_COUNT));
        }
    }
    // The samples are copied, so the caller's array need not outlive the constructor. Without
    // samples the runs leave the record's IMU fields as they are.
    if (imuFrames != nullptr && imuCount > 0)
        m_imuFrames.assign(imuFrames, imuFrames + imuCount);
    else
        STEREO_LOG(logDEBUG1) << "No IMU buffer, skipping...";
}

// The order matters: the stop request wakes a reader blocked on a full queue, and both the reader
// and the seek must have ended before the capture they use is released.
ORV_ContentReader_Module::~ORV_ContentReader_Module() {
    requestStop();
    if (m_thread.joinable())
        m_thread.join();
    // Unlike get(), wait() does not rethrow an exception stored by the seek, which must not escape
    // from a destructor.
    if (m_seek.valid())
        m_seek.wait();
    m_video.release();
}

void ORV_ContentReader_Module::requestStop() {
    {
        // The flag is set under the mutex so that a reader between testing its wait condition and
        // going to sleep cannot miss the wake-up. A waiting consumer does not test this flag; it
        // is freed once the reader reports that it is done.
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_stopRequested = true;
    }
    m_frameAvailable.notify_all();
    m_spaceAvailable.notify_all();
}

// Makes room for the configured number of images but fills only the first slot. `count` is written
// only on success, so a failed load leaves the caller's value alone.
bool ORV_ContentReader_Module::loadJPGFile(const std::string& path, int& count) {
    m_images.resize(static_cast<std::size_t>(m_imageCount));
    m_images[0] = FileSystemWrapper::readImage(path, -1);
    if (m_images[0].data == nullptr || m_images[0].total() == 0)
        return false;
    count = 1;
    return true;
}

bool ORV_ContentReader_Module::loadVideoFile(const std::string& path) { return m_video.openFile(path); }

bool ORV_ContentReader_Module::Initialize() {
    if (m_manualInput || m_photoMode || m_startFrame < 0)
        return true;
    // The async policy starts the seek at once instead of deferring it to get(). The task uses
    // this object's capture, so the destructor waits for it.
    m_seek = std::async(std::launch::async, [this] {
        m_video.set(PROP_POSITION, m_startFrame);
        STEREO_LOG(logDEBUG1) << "Skipping to frame " << m_startFrame;
    });
    return true;
}

// `value` must point to a double whatever the parameter is; it is stored as a float.
bool ORV_ContentReader_Module::SetParam(int id, const void* value) {
    const float v = static_cast<float>(*static_cast<const double*>(value));
    int index = -1;
    switch (id) {
        case StereoParams::DevModeEnable: index = PARAM_DEV_MODE; break;
        case StereoParams::Enable30Fps: index = PARAM_30_FPS; break;
        case StereoParams::KeyFrameSkip: index = PARAM_KEY_FRAME_SKIP; break;
        case StereoParams::KeyFrameStart: index = PARAM_KEY_FRAME_START; break;
        case StereoParams::NextFrameInd:
            // The other video modes let the reader thread move the capture, so a position chosen
            // from outside is refused there.
            if (m_mode != ORVReadMode::Specific) {
                STEREO_LOG(logERROR) << "Random seek is not supported in the current read mode ("
                                     << static_cast<int>(m_mode) << ")";
                return false;
            }
            index = PARAM_NEXT_FRAME;
            break;
        default: return false;
    }
    m_params[index] = v;
    logParameterLine(m_name, id, v);
    return true;
}

// Decides before each decode whether there is a frame to read and, for key frames, moves the
// capture to it. `last` is raised only by key-frame reading; sequential reading works out its last
// frame after the decode.
bool ORV_ContentReader_Module::UpdateFrameNum(bool& last) {
    last = false;
    switch (m_mode) {
        case ORVReadMode::Sequential: {
            // Decoding has already advanced the position, so only the end needs handling: with 10
            // frames, position 10 follows frame 9 and a looping read goes back to 0.
            int p = static_cast<int>(m_video.get(PROP_POSITION));
            if (m_loop && p == m_frameCount) {
                m_video.set(PROP_POSITION, 0);
                p = 0;
            }
            return p < m_frameCount;
        }
        case ORVReadMode::KeyFrames: {
            const int start = static_cast<int>(m_params[PARAM_KEY_FRAME_START]);
            const int skip = static_cast<int>(m_params[PARAM_KEY_FRAME_SKIP]);
            // The product is taken in 64 bits so a large skip cannot overflow. With the defaults,
            // start 20 and skip 60, a video of 150 frames yields 20, 80 and 140; at 140 the next
            // would be 200, so `last` is set.
            const long long n = start + static_cast<long long>(skip) * m_keyFrameCounter;
            // A skip below 1 would never reach the end. A key frame before the
            // video's start is read where the video stands: the seek only goes forward.
            if (n >= m_frameCount || (skip < 1 && m_keyFrameCounter > 0))
                return false;
            if (n + skip >= m_frameCount || skip < 1)
                last = true;
            m_video.set(PROP_POSITION, static_cast<double>(n));
            ++m_keyFrameCounter;
            return true;
        }
        // ProcessFrame starts no reader in this mode or the next, so these branches answer only a
        // direct call.
        case ORVReadMode::Specific:
            STEREO_LOG(logERROR) << "should not be in here in mode ORVReadMode::Specific";
            return false;
        case ORVReadMode::ManualInput:
            STEREO_LOG(logERROR) << "should not be in here in mode ORVReadMode::ManualInput";
            return false;
    }
    STEREO_LOG(logERROR) << "Unknown read mode in content reader";
    return false;
}

// The producer side of the queue. Both ways out of the loop lead to the done flag, without which
// takeQueuedFrame would wait forever on an empty queue.
void ORV_ContentReader_Module::readerThread(ORV_ContentReader_Module* module) {
    ORV_ContentReader_Module& m = *module;
    STEREO_LOG(logDEBUG1) << "Reader thread initialized";
    bool last = false;
    if (m.UpdateFrameNum(last)) {
        while (!m.m_stopRequested) {
            QueuedFrame frame;
            // Position and time are read before the decode, because decoding moves the capture on
            // to the next frame.
            frame.index = static_cast<std::int32_t>(m.m_video.get(PROP_POSITION));
            frame.timestampMs = static_cast<float>(m.m_video.get(PROP_TIME_MS));
            m.m_video >> frame.image;
            // Drops the frame that follows, so a sequential read delivers 0, 2, 4 and so on. It
            // comes before the last-frame test: of 10 frames, reading 8 and dropping 9 leaves the
            // position at 10, which marks 8 as last.
            if (m.m_params[PARAM_30_FPS] != 0.0f)
                m.m_video.grab();
            // Sequentially the last frame delivered is the one after which
            // no frame is left, whether or not frames are skipped.
            frame.last = m.m_mode == ORVReadMode::Sequential
                             ? !m.m_loop && static_cast<int>(m.m_video.get(PROP_POSITION)) >= m.m_frameCount
                             : last;
            {
                std::unique_lock<std::mutex> lock(m.m_queueMutex);
                // The wait gives up the lock, so the consumer can take frames meanwhile. Stop must
                // end it too, or the destructor's join would hang on a full queue.
                m.m_spaceAvailable.wait(
                    lock, [&] { return static_cast<int>(m.m_queue.size()) < QUEUE_CAPACITY || m.m_stopRequested; });
                // A frame decoded as stop arrives is still queued; the loop ends at its next check.
                m.m_queue.push_back(std::move(frame));
            }
            m.m_frameAvailable.notify_all();
            if (!m.UpdateFrameNum(last))
                break;
        }
    }
    {
        // Set after the final push, so a consumer that finds the queue empty and this flag set
        // knows that nothing more will come.
        std::lock_guard<std::mutex> lock(m.m_queueMutex);
        m.m_readerDone = true;
    }
    m.m_frameAvailable.notify_all();
    STEREO_LOG(logDEBUG1) << "Reader thread done...";
}

// Blocks until a frame is queued or the reader has finished. Frames still queued when the reader
// ends are delivered first; false means that the input is used up.
bool ORV_ContentReader_Module::takeQueuedFrame() {
    QueuedFrame frame;
    {
        std::unique_lock<std::mutex> lock(m_queueMutex);
        m_frameAvailable.wait(lock, [&] { return !m_queue.empty() || m_readerDone; });
        if (m_queue.empty())
            return false;
        // Only the move happens under the lock; the record is filled afterwards, so the reader is
        // not held up.
        frame = std::move(m_queue.front());
        m_queue.pop_front();
    }
    m_spaceAvailable.notify_all();
    ORVCommonStereoData& d = *m_data;
    d.m_frameTimestampMs = frame.timestampMs;
    d.m_framePosition = frame.index;
    d.m_inputFrame = frame.image;
    m_lastFrameIndex = frame.index;
    d.m_bLastFrame = frame.last;
    // Kept apart from the record because ProcessFrame works out the record's flag again for
    // sequential reading.
    m_lastQueuedFlag = frame.last;
    STEREO_LOG(logDEBUG1) << "Frame time stamp= " << frame.timestampMs << "ms";
    return true;
}

// Returns false only when there is no descriptor. An unusable one returns true with an empty
// image, so that the later checks can refuse it by the numbers it gave.
bool ORV_ContentReader_Module::wrapManualInput() {
    m_lastFrameIndex = -1;
    const auto* input = static_cast<const FrameInputDescriptor*>(m_data->m_pInput);
    m_pushed.reset();
    if (input == nullptr)
        return false;
    m_pushed = PushedShape{input->height, input->width, input->channels, input->pixels != nullptr};
    m_data->m_inputFrame.release();
    // No header describes a negative side or a channel count OpenCV cannot
    // hold; the dimension checks refuse the record's own numbers instead.
    if (input->pixels == nullptr || input->width < 0 || input->height < 0 || input->channels < 1 ||
        input->channels > CV_CN_MAX)
        return true;
    // For a width of 1280 and 3 channels a packed row is 3840 bytes: a step of 4096 is used as
    // given, while 0 or 100 is replaced by 3840.
    const std::size_t packed = static_cast<std::size_t>(input->width) * static_cast<std::size_t>(input->channels);
    // Rows may be padded: a stride of at least a packed row is honoured.
    const std::size_t step = input->step >= 0 && static_cast<std::size_t>(input->step) >= packed
                                 ? static_cast<std::size_t>(input->step)
                                 : packed;
    // This is a header over the caller's pixels, not a copy, so the buffer must stay valid while
    // the record or its two views are in use.
    m_data->m_inputFrame =
        cv::Mat(input->height, input->width, CV_8UC(input->channels), const_cast<std::uint8_t*>(input->pixels), step);
    return true;
}

bool ORV_ContentReader_Module::ProcessFrame(ORVCommonData* data) {
    // get() rethrows a failure of the seek and leaves the future invalid, so later runs skip this.
    if (m_seek.valid())
        m_seek.get();
    // The cast yields null both for a null pointer and for a record of another type.
    m_data = dynamic_cast<ORVCommonStereoData*>(data);
    m_pCommonData = m_data;
    if (m_data == nullptr)
        throw std::runtime_error("Null common data pointer received");
    ORVCommonStereoData& d = *m_data;
    // Started once, on the first run that needs it. The flag is not cleared afterwards, so a video
    // that has ended is not read again.
    if (!m_threadStarted && !m_photoMode && !m_manualInput && m_mode != ORVReadMode::Specific) {
        m_keyFrameCounter = 0;
        m_stopRequested = false;
        m_thread = std::thread(readerThread, this);
        m_threadStarted = true;
    }
    if (d.m_bTerminate && m_bFirstModule) {
        requestStop();
        STEREO_LOG(logDEBUG1) << "Termination signal received";
        return false;
    }
    bool delivered = false;
    if (m_manualInput) {
        if (!wrapManualInput()) {
            STEREO_LOG(logDEBUG1) << "Empty frame received";
            return false;
        }
        delivered = true;
    } else if (m_photoMode) {
        // The index starts at -1: the first run reaches 0 and delivers the photo, the second
        // reaches 1 and delivers nothing.
        ++m_lastFrameIndex;
        if (m_lastFrameIndex == 0 && !m_images.empty()) {
            d.m_inputFrame = m_images[0];
            delivered = true;
        }
    } else if (m_mode == ORVReadMode::Specific) {
        const int f = std::max(static_cast<int>(m_params[PARAM_NEXT_FRAME]), 0);
        m_video.set(PROP_POSITION, f);
        d.m_bLastFrame = true;
        d.m_frameTimestampMs = static_cast<float>(m_video.get(PROP_TIME_MS));
        // Read back from the capture, so the record names the position actually reached and not
        // the one asked for.
        m_lastFrameIndex = static_cast<std::int32_t>(m_video.get(PROP_POSITION));
        m_video >> d.m_inputFrame;
        delivered = true;
    } else {
        delivered = takeQueuedFrame();
    }
    // Name and index are written even when no frame was delivered.
    d.m_frameName = std::to_string(m_lastFrameIndex);
    d.m_frameIndex = m_lastFrameIndex;
    if (!delivered) {
        STEREO_LOG(logDEBUG1) << "Empty frame received";
        return false;
    }
    verifyInputDimensions();
    // A header over no pixels would be read by every later step.
    if (m_manualInput && !m_pushed->pixels && m_pushed->rows > 0 && m_pushed->cols > 0)
        throw std::runtime_error("The pushed frame has no pixels");
    // The size check admits only stacked views: top is left, bottom right.
    const int half = d.m_inputFrame.rows / 2;
    d.m_leftSource = d.m_inputFrame.rowRange(0, half);
    d.m_rightSource = d.m_inputFrame.rowRange(half, 2 * half);
    d.m_bInputReady = true;
    d.m_bKeyFrame = true;
    // The index test also flags the final frame of every pass of a looping video, which the reader
    // does not mark as last.
    if (m_mode == ORVReadMode::Sequential && !m_manualInput && !m_photoMode)
        d.m_bLastFrame = m_lastQueuedFlag || m_lastFrameIndex == m_frameCount - 1;
    if (!m_imuFrames.empty()) {
        d.m_bImuValid = true;
        ComputeAdjustedIMUAngles(&d, imuAnglesAt(m_imuFrames, d.m_frameTimestampMs, d.m_bRightPrimary));
        STEREO_LOG(logDEBUG1) << "IMU orig angles =" << anglesText(d.m_imuAnglesOrig);
        STEREO_LOG(logDEBUG1) << "IMU adjusted angles =" << anglesText(d.m_imuAngles);
    }
    STEREO_LOG(logDEBUG1) << "Done reading frame " << d.m_frameIndex;
    // Holds the number of frames delivered before this one, so the first gets 0; runs that fail or
    // throw do not advance it.
    d.m_alignmentFrameCount = m_deliveredCount;
    ++m_deliveredCount;
    return true;
}

// Takes one view's height and width from the calibration and demands an input of the same width
// and twice the height: views of 1280 by 720 need 1280 by 1440. It reads the record, so
// ProcessFrame must have set it.
void ORV_ContentReader_Module::verifyInputDimensions() {
    const ORVCommonStereoData& d = *m_data;
    const bool photo = d.m_bRightPrimary;
    const float h = d.calibrationFloat(photo ? 88 : 80);
    const float w = d.calibrationFloat(photo ? 92 : 84);
    const cv::Mat& input = d.m_inputFrame;
    // A pushed record is judged by its own numbers, header or not.
    const bool pushed = m_manualInput && m_pushed.has_value();
    const int rows = pushed ? m_pushed->rows : input.rows;
    const int cols = pushed ? m_pushed->cols : input.cols;
    const int channels = pushed ? m_pushed->channels : input.channels();
    const char* kind = photo ? "photo" : "video";
    if (rows < 0 || cols < 0 || static_cast<float>(rows) != 2.0f * h || static_cast<float>(cols) != w) {
        STEREO_LOG(logERROR) << "Wrong input size was received in " << kind << " mode! (received " << cols << ","
                             << rows << ")\n";
        throw std::runtime_error(std::string("Wrong input size was received in ") + kind + " mode!");
    }
    if (channels != 3) {
        STEREO_LOG(logERROR) << "Received an image with " << channels << " channels instead of 3\n";
        throw std::runtime_error("Wrong number of channels in the input image!");
    }
}

cv::Vec<float, 3> ORV_ContentReader_Module::getIMUAngles(float timestampMs) const {
    return imuAnglesAt(m_imuFrames, timestampMs, m_data != nullptr && m_data->m_bRightPrimary);
}

// Uses a binary search, so the samples must be in ascending order of time.
cv::Vec<float, 3> ORV_ContentReader_Module::imuAnglesAt(const std::vector<ORVIMUFrame>& frames, float timestampMs,
                                                        bool photo) {
    if (frames.empty())
        return {0.0f, 0.0f, 0.0f};
    auto anglesOf = [](const ORVIMUFrame& f) { return cv::Vec<float, 3>(f.angles[0], f.angles[1], f.angles[2]); };
    if (photo)
        return anglesOf(frames.back());
    const double t = static_cast<double>(timestampMs * 0.001f);
    // Finds the first sample strictly later than the time, so an exact match ends up as `before`
    // with distance 0. For samples at 1.0 s and 1.5 s, a time of 1200 ms lies 0.2 from the first
    // and 0.3 from the second, and the first wins.
    const auto after = std::upper_bound(frames.begin(), frames.end(), t,
                                        [](double time, const ORVIMUFrame& f) { return time < f.timestamp; });
    if (after == frames.end())
        return anglesOf(frames.back());
    if (after == frames.begin())
        return anglesOf(frames.front());
    const auto before = after - 1;
    return anglesOf(std::fabs(after->timestamp - t) < std::fabs(t - before->timestamp) ? *after : *before);
}

}  // namespace ORV_STEREO

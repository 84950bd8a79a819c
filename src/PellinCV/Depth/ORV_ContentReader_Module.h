#pragma once
// The stereo engine's input step ("Content_reader"): each run delivers the
// next stacked stereo frame (left view above the right one) into the frame
// record with its number, time stamp, last-frame flag and IMU angles. A
// video is decoded ahead on a reading thread into a queue of at most five
// frames (every frame, or only key frames); a photo is delivered once; one
// chosen video frame can be decoded on demand; or the caller pushes frames.

#include <opencv2/core/mat.hpp>
#include <opencv2/core/matx.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "src/PellinCV/Depth/ORVModule.h"
#include "src/PellinCV/Depth/ORVStereoTypes.h"
#include "src/PellinCV/Depth/ORVVideoCaptureWrapper.h"

namespace ORV_STEREO {

class ORVCommonStereoData;

enum class ORVReadMode : std::uint8_t { Sequential = 0, KeyFrames = 1, Specific = 2, ManualInput = 3 };

namespace ContentReader {
constexpr int PARAM_DEV_MODE = 0;
constexpr int PARAM_NEXT_FRAME = 2;
constexpr int PARAM_30_FPS = 3;
constexpr int PARAM_KEY_FRAME_SKIP = 4;
constexpr int PARAM_KEY_FRAME_START = 5;
constexpr int QUEUE_CAPACITY = 5;
constexpr float KEY_FRAME_SKIP = 60.0f;
constexpr float KEY_FRAME_START = 20.0f;
}  // namespace ContentReader

class ORV_ContentReader_Module : public ORVModule {
public:
    // IMU frames hold their time in seconds, ascending.
    ORV_ContentReader_Module(const std::string& name, const std::string& inputPath, const std::string& videoName,
                             bool loop, ORVReadMode mode, bool photoMode, int imageCount, const ORVIMUFrame* imuFrames,
                             int imuCount, int startFrame);
    ~ORV_ContentReader_Module() override;

    // Starts the seek to the start frame on its own thread.
    bool Initialize() override;
    // False when no frame was delivered. Throws std::runtime_error for a
    // record that is not a stereo record, a frame whose size is not that of
    // two stacked calibration views, a frame without three channels, and a
    // pushed frame without pixels.
    bool ProcessFrame(ORVCommonData* data) override;
    // DevModeEnable, Enable30Fps, KeyFrameSkip, KeyFrameStart and, when
    // reading specific frames, NextFrameInd.
    bool SetParam(int id, const void* value) override;

    cv::Vec<float, 3> getIMUAngles(float timestampMs) const;
    // The frame nearest to the time (the earlier on a tie); the last one in
    // photo mode or past the end, the first before the start.
    static cv::Vec<float, 3> imuAnglesAt(const std::vector<ORVIMUFrame>& frames, float timestampMs, bool photo);

    bool loadJPGFile(const std::string& path, int& count);
    bool loadVideoFile(const std::string& path);
    bool UpdateFrameNum(bool& last);
    void verifyInputDimensions();
    static void readerThread(ORV_ContentReader_Module* module);

    int frameCount() const { return m_frameCount; }

private:
    struct QueuedFrame {
        cv::Mat image;
        std::int32_t index = 0;
        float timestampMs = 0.0f;
        bool last = false;
    };
    struct PushedShape {
        int rows = 0;
        int cols = 0;
        int channels = 0;
        bool pixels = false;
    };
    bool takeQueuedFrame();
    bool wrapManualInput();
    // The reading thread leaves its loop at its next check.
    void requestStop();

    ORVCommonStereoData* m_data = nullptr;
    std::int32_t m_lastFrameIndex = -1;
    bool m_threadStarted = false;
    std::atomic<bool> m_stopRequested{false};
    bool m_readerDone = false;  // under m_queueMutex
    std::thread m_thread;
    std::mutex m_queueMutex;  // the queue, m_readerDone and both waits
    std::condition_variable m_frameAvailable;
    std::condition_variable m_spaceAvailable;
    std::deque<QueuedFrame> m_queue;
    std::int32_t m_keyFrameCounter = 0;
    std::int32_t m_deliveredCount = 0;
    ORVReadMode m_mode;
    std::int32_t m_startFrame;
    std::int32_t m_frameCount = 0;
    bool m_loop;
    std::int32_t m_imageCount;
    ORVVideoCaptureWrapper m_video;
    std::future<void> m_seek;
    std::string m_inputPath;
    std::string m_videoName;  // kept with the input; the frames come from the input path alone
    bool m_manualInput = false;
    bool m_photoMode;
    std::vector<cv::Mat> m_images;
    std::vector<ORVIMUFrame> m_imuFrames;
    bool m_lastQueuedFlag = false;
    std::optional<PushedShape> m_pushed;  // the record of the current run in manual mode
};

}  // namespace ORV_STEREO

/*
 * Stores a tracking path as a folder of numbered PNG frames plus one motion recording, and reads
 * it back. Saving feeds one attitude per frame through the engine's own recorder, whose bytes a
 * small delegate collects for the file. Loading plays those bytes through the matching provider
 * and looks each frame's attitude up by time. The two directions agree only because they share the
 * file names, the frame times and the index order of the rotation matrix.
 */
#include "orv/SurfaceTracker/tests/recording/SavedPath.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include <opencv2/imgcodecs.hpp>

#include "Src/Common/Timestamp.h"
#include "Src/CoreManager/internal/MultipartRecording.h"
#include "Src/CoreManager/internal/TrackingDataRecording.h"
#include "Src/Tracking/TrackingData.h"

namespace SavedPath {

namespace {

using namespace BV::MetadataRecording;

const char* const MOTION_FILE = "motion.rec";

// Numbers are padded to four digits and simply grow wider beyond 9999. Even a 20-digit index fits:
// 6 + 20 + 4 characters and the terminator are 31 bytes.
std::string framePath(const std::string& folder, std::size_t i) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%04zu.png", i);
    return folder + "/" + name;
}

// Copies the bytes it is handed. A further delivery replaces the earlier one, so data holds the
// last recording delivered.
struct Sink : MetadataRecordingDelegate {
    void handleMetadataRecorded(std::size_t size, const std::uint8_t* bytes) override {
        data.assign(bytes, bytes + size);
    }
    std::vector<std::uint8_t> data;
};

// Hands out a pointer into its own buffer, so bytes must not change while a provider reads from
// it.
struct Source : MetadataPlaybackDelegate {
    std::pair<const std::uint8_t*, std::size_t> provideMetadata() override { return {bytes.data(), bytes.size()}; }
    void clear() override {}
    std::vector<std::uint8_t> bytes;
};

// Saving and loading both take the time from here, so the lookup meets exactly the value that was
// recorded. At 30 frames a second, frame 15 would be at 0.5 s.
BV::Timestamp frameTime(std::size_t i) { return BV::Timestamp{static_cast<double>(i) / FRAME_RATE, true}; }

}  // namespace

void save(const std::string& folder, const Path& path) {
    if (path.frames.size() != path.attitudes.size())
        throw std::runtime_error("a saved path needs one attitude per frame");
    std::filesystem::create_directories(folder);
    TrackingDataRecorder recorder;
    auto sink = std::make_shared<Sink>();
    recorder.setRecordingDelegate(sink);
    recorder.setIsRecording(true);
    for (std::size_t i = 0; i < path.frames.size(); ++i) {
        if (!cv::imwrite(framePath(folder, i), path.frames[i]))
            throw std::runtime_error("cannot write " + framePath(folder, i));
        BV::TrackingData data;
        data.deviceMotionTrackingData.isDataAvailable = true;
        // The recording's matrix is indexed column first, the path's row first; load() swaps the
        // indices back in the same way.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                data.deviceMotionTrackingData.rotationMatrix[c][r] = path.attitudes[i](r, c);
        recorder.onCameraFrameProcessed(frameTime(i), &data);
    }
    // Recording ends before the sink is read, so the file is written from a finished recording.
    recorder.setIsRecording(false);
    std::ofstream out(folder + "/" + MOTION_FILE, std::ios::binary);
    out.write(reinterpret_cast<const char*>(sink->data.data()), static_cast<std::streamsize>(sink->data.size()));
    // A stream that failed to open stays in the failed state, so this one check covers both
    // opening and writing.
    if (!out)
        throw std::runtime_error("cannot write " + folder + "/" + MOTION_FILE);
}

Path load(const std::string& folder) {
    Path path;
    // Loading stops at the first missing number: with frames 0, 1 and 3 in the folder, only two
    // are read.
    for (std::size_t i = 0; std::filesystem::exists(framePath(folder, i)); ++i) {
        // Reading unchanged keeps a colour or 16-bit picture in its own type, so the check below
        // refuses it instead of it being silently converted to grey.
        cv::Mat frame = cv::imread(framePath(folder, i), cv::IMREAD_UNCHANGED);
        if (frame.empty() || frame.type() != CV_8UC1 ||
            (!path.frames.empty() && frame.size() != path.frames.front().size()))
            throw std::runtime_error(framePath(folder, i) + " is not a grey frame of the path's size");
        path.frames.push_back(std::move(frame));
    }
    if (path.frames.empty())
        throw std::runtime_error(folder + " holds no frames");
    std::ifstream in(folder + "/" + MOTION_FILE, std::ios::binary);
    auto source = std::make_shared<Source>();
    source->bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    TrackingDataProvider provider(ImageProcessingConfigMode::Separate);
    provider.setPlaybackDelegate(std::make_shared<CompressionPlaybackDelegateWrapper>(source));
    provider.onLensChanged();
    for (std::size_t i = 0; i < path.frames.size(); ++i) {
        // The index has to match the frame's number, so a sample recorded for a neighbouring frame
        // is not accepted in its place.
        const BV::TrackingData* data =
            provider.getTimestampIndex(frameTime(i).seconds) == i ? provider.getData(frameTime(i)) : nullptr;
        if (!data || !data->deviceMotionTrackingData.isDataAvailable)
            throw std::runtime_error(folder + ": the recording has no motion for frame " + std::to_string(i));
        cv::Matx33f R;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                R(r, c) = data->deviceMotionTrackingData.rotationMatrix[c][r];
        path.attitudes.push_back(R);
    }
    return path;
}

}  // namespace SavedPath

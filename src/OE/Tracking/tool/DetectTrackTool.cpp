// Runs a scripted sequence through the detect-and-track driver on the
// one-thread executor: four models that detection finds from given frames
// on and whose trackers lose them after a while. Prints per frame the
// tracked models and whether a detection is running, and at the end the
// share of frames spent detecting against the duty-cycle limit.
//
// usage: varora_detect_track_tool [frames=300] [detectionPercent=30] [singleTarget=0]

#include "Src/Common/Base/ProgramStartUp.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "src/OE/Common/Utility/File.h"
#include "src/OE/NFT/BackgroundExecutor.h"
#include "src/OE/Tracking/Combined.h"
#include "src/OE/Tracking/testing/TrackingFixtures.h"

namespace {

int argument(int argc, char** argv, int index, int fallback) {
    return argc > index ? std::atoi(argv[index]) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
    BV::StartUp::initialiseProgram();
    namespace Combined = OE::Tracking::Combined;
    using OE::Testing::ModelScript;
    const int frames = argument(argc, argv, 1, 300);
    Combined::DetectAndTrackParameters parameters;
    parameters.detectionPercent = argument(argc, argv, 2, 30);
    parameters.singleTarget = argument(argc, argv, 3, 0) != 0;

    // A detection takes a few milliseconds, as a real one takes several frames.
    OE::Testing::TrackerScript::instance().onDetect = [] { std::this_thread::sleep_for(std::chrono::milliseconds(6)); };
    std::vector<OE::Tracking::Multi::ModelPtr> models;
    const char* names[] = {"image", "map", "intensity", "code"};
    for (int i = 0; i < 4; ++i) {
        ModelScript script;
        for (int f = 10 + 25 * i; f < frames; ++f)
            script.detectAt.insert(f);
        script.trackFrames = 40 + 15 * i;
        script.pose = OE::Testing::poseAt(i);
        if (i == 0)
            models.push_back(OE::Testing::naturalModel<OE::NFT::ImageModel>(0, script));
        else if (i == 1)
            models.push_back(OE::Testing::naturalModel<OE::NFT::MapDescriptorModel>(3, script));
        else if (i == 2)
            models.push_back(OE::Testing::naturalModel<OE::NFT::IntensityMapModel>(0, script));
        else
            models.push_back(OE::Testing::codeModel(OE::Testing::poseAt(i), script));
    }

    OE::BackgroundExecutor executor(true);
    auto files = std::make_shared<OE::SystemFileFactory>(".");
    auto state = Combined::Init(files, parameters, executor);
    int detectingFrames = 0;
    for (int f = 0; f < frames; ++f) {
        executor.RunQueuedCallbacks();
        const OE::FrameData frame = OE::Testing::frameNumbered(f);
        auto [tracked, next] = Combined::DetectAndTrack(frame, models, std::move(state));
        state = std::move(next);
        std::string list;
        for (const auto& entry : tracked)
            for (int i = 0; i < 4; ++i)
                if (entry.model == models[i])
                    list += std::string(list.empty() ? "" : ",") + names[i];
        detectingFrames += state->detecting ? 1 : 0;
        std::printf("frame %3d detecting %d tracked [%s]\n", f, state->detecting ? 1 : 0, list.c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the camera's frame interval, shortened
    }
    executor.WaitForJobs();
    std::printf("detecting %d of %d frames: %.1f%% (detectionPercent %d)\n", detectingFrames, frames,
                100.0 * detectingFrames / frames, parameters.detectionPercent);
    return 0;
}

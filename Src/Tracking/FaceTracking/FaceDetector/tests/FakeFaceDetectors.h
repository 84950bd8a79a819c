/*
 * Stands in for the host's detector creation, so that tests can steer when and how it succeeds and
 * see afterwards what happened. The factory and the detectors it makes share one DetectorLog,
 * which each of them writes under the log's mutex, since creation, detection and destruction may
 * happen on different threads. A test sets up the factory first, asks for detectors, calls open()
 * if creation was held, and then reads the log. The experiment provider beside them answers from a
 * map of texts.
 */
#pragma once
// A host detector factory whose detectors answer one rectangle named by their
// quality, and record which of them ran; it can hold its creations back,
// refuse a quality or throw for one.

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Experiment.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/FaceTracking/FaceDetector/FaceFeatureDetectorFactory.h"

namespace BV::Tracking::Face::Testing {

using Quality = IFaceFeatureDetector::DetectionQuality;

// Held by shared pointer from the factory and from each detector, so a detector destroyed after
// its factory still has a log to write to.
struct DetectorLog {
    std::mutex mutex;
    std::vector<Quality> made;  // in creation order
    std::vector<Quality> ran;   // detections, in order
    std::set<Quality> failing;  // detections of these throw
    // Overwritten by each creation, so it names the thread of the latest one only.
    std::thread::id madeOn;
    std::vector<std::thread::id> destroyedOn;  // in destruction order
    // One entry for each makeDetector call, in step with made, including calls that threw or
    // refused.
    std::vector<OpenGL::Context> contexts;
};

class StubDetector : public FaceFeatureDetectorBase {
public:
    StubDetector(Quality quality, OpenGL::Context context, std::shared_ptr<DetectorLog> log)
        : FaceFeatureDetectorBase(quality, context, nullptr), log_(std::move(log)) {}
    // Members are destroyed after the destructor's body, so log_ is still valid here.
    ~StubDetector() override {
        std::lock_guard lock(log_->mutex);
        log_->destroyedOn.push_back(std::this_thread::get_id());
    }
    // The height depends on the quality, so a test can tell which stub supplied it: High has the
    // value 3 and gives 23.
    int minDetectableFaceHeightPixels() const override { return 20 + static_cast<int>(getDetectionQuality()); }
    FaceDetectorData detectFeaturesOnImageOrTexture(InternalData, bool) override {
        std::lock_guard lock(log_->mutex);
        // Noted before the failure check, so a detection that throws counts as having run.
        log_->ran.push_back(getDetectionQuality());
        if (log_->failing.count(getDetectionQuality()))
            throw Exception("the stub failed");
        return {{Rect<float>{0, 0, 8, 8}}, std::nullopt};
    }

private:
    std::shared_ptr<DetectorLog> log_;
};

class StubFactory : public FaceFeatureDetectorFactory {
public:
    std::unique_ptr<FaceFeatureDetectorBase> makeDetector(Quality quality, OpenGL::Context context,
                                                          std::shared_ptr<Experiment::ExperimentProvider>) override {
        {
            // This mutex guards only holding and is released before the log's is taken, so a held
            // creation doesn't block tests that read the log. With the predicate, an open() that
            // came before the wait is not missed.
            std::unique_lock lock(mutex);
            opened.wait(lock, [&] { return !holding; });
        }
        std::lock_guard lock(log->mutex);
        // What is recorded is the attempt: these entries are written before the quality can throw
        // or be refused.
        log->made.push_back(quality);
        log->madeOn = std::this_thread::get_id();
        log->contexts.push_back(context);
        if (throwing.count(quality))
            throw Exception("no detector of this quality");
        if (refused.count(quality))
            return nullptr;
        return std::make_unique<StubDetector>(quality, context, log);
    }
    void open() {
        std::lock_guard lock(mutex);
        holding = false;
        opened.notify_all();
    }

    std::shared_ptr<DetectorLog> log = std::make_shared<DetectorLog>();
    std::set<Quality> throwing;
    std::set<Quality> refused;
    std::mutex mutex;
    std::condition_variable opened;
    bool holding = false;
};

class TextExperiments : public Experiment::ExperimentProvider {
public:
    std::map<std::pair<std::string, std::string>, std::string> values;
    // An unknown pair gives the same empty text as a parameter set to nothing.
    std::string getString(const std::string& experiment, const std::string& parameter) const override {
        auto found = values.find({experiment, parameter});
        return found == values.end() ? std::string() : found->second;
    }
};

}  // namespace BV::Tracking::Face::Testing

#pragma once
// Activators watch each frame's tracking data and settle once on Active or
// NotActive: whether what the camera sees fits a lens category (a code under
// the activation point, a face on the front camera, a known image target, a
// recognised scene, a camera looking at the floor, device motion).

#include "Src/Tracking/TrackingData.h"

#include <cfloat>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace BV {

struct ActivationInfo {
    float x = FLT_MAX;
    float y = FLT_MAX;
};

enum class ActivationStatus : std::int32_t { Active = 0, Pending = 1, NotActive = 2 };

class Activator {
public:
    virtual ~Activator() = default;
    virtual std::uint32_t getTrackingRequirements() const = 0;
    virtual void updateTrackingParameters(TrackingParameters&) const {}

    // Decides at most once: a final status is never revisited.
    void analyzeTrackingData(const TrackingData* data) {
        if (status_ == ActivationStatus::Pending)
            status_ = doAnalyzeTrackingData(data);
    }
    void setActivationInfo(const ActivationInfo& info) { info_ = info; }
    const ActivationInfo& getActivationInfo() const { return info_; }
    ActivationStatus getStatus() const { return status_; }

protected:
    virtual ActivationStatus doAnalyzeTrackingData(const TrackingData* data) = 0;
    // Back camera 1, front 0, none -1.
    static std::int32_t cameraTypeOf(const TrackingData* data) {
        return data ? static_cast<std::int32_t>(data->cameraInfo.type()) : -1;
    }

private:
    ActivationInfo info_;
    ActivationStatus status_ = ActivationStatus::Pending;
};

class QuorcodeActivator : public Activator {
public:
    std::uint32_t getTrackingRequirements() const override { return TrackingRequirement::SCANNABLE_CODE; }

protected:
    ActivationStatus doAnalyzeTrackingData(const TrackingData* data) override;

private:
    std::chrono::steady_clock::time_point start_{};
    double timeoutSeconds_ = 1.5;
};

class SelfieActivator : public Activator {
public:
    explicit SelfieActivator(bool requiresTrackedFace) : requiresTrackedFace_(requiresTrackedFace) {}
    std::uint32_t getTrackingRequirements() const override { return TrackingRequirement::FACE; }
    void updateTrackingParameters(TrackingParameters& parameters) const override {
        // The face tracker follows faces only for a consumer that asks for their landmarks.
        parameters.faceParameters.requirementMask |= Tracking::Face::Parameters::Requirement::LANDMARKS;
    }

protected:
    ActivationStatus doAnalyzeTrackingData(const TrackingData* data) override;

private:
    bool requiresTrackedFace_;
};

// Waits on the engine clock until its start time plus the timeout.
class TimedActivator : public Activator {
protected:
    void startClock();
    double elapsed() const;
    double start_ = 0.0;
};

class NaturalFeatureActivator : public TimedActivator {
public:
    // A timeout of exactly -1 stands for the default.
    NaturalFeatureActivator(std::string targetPath, double timeoutSeconds);
    static double defaultDeviceDependentTimeout() { return 0.5; }
    std::uint32_t getTrackingRequirements() const override { return TrackingRequirement::NATURAL_FEATURE; }
    void updateTrackingParameters(TrackingParameters& parameters) const override;
    double getTimeout() const { return timeoutSeconds_; }

protected:
    ActivationStatus doAnalyzeTrackingData(const TrackingData* data) override;

private:
    std::string targetPath_;
    std::string expectedTargetName_;  // the target file's name without folder and extension
    double timeoutSeconds_;
};

class VisualContextActivator : public TimedActivator {
public:
    VisualContextActivator(std::string modelPath, double timeoutSeconds);
    std::uint32_t getTrackingRequirements() const override { return TrackingRequirement::SCENE_RECOGNITION; }
    void updateTrackingParameters(TrackingParameters& parameters) const override;

protected:
    ActivationStatus doAnalyzeTrackingData(const TrackingData* data) override;

private:
    std::string modelPath_;
    double timeoutSeconds_;
};

class AngleActivator : public TimedActivator {
public:
    // Limits in degrees.
    AngleActivator(float minimumDegrees, float maximumDegrees, bool allowFrontCamera);

protected:
    // Pending for up to one second while device motion is missing.
    std::optional<ActivationStatus> waitForDeviceMotion(const TrackingData* data);
    float minimum_;
    float maximum_;
    bool allowFrontCamera_;
};

class RayAngleActivator : public AngleActivator {
public:
    RayAngleActivator() : AngleActivator(-90.0f, -5.0f, false) {}
    std::uint32_t getTrackingRequirements() const override {
        return TrackingRequirement::WORLD | TrackingRequirement::DEVICE_MOTION;
    }
    void updateTrackingParameters(TrackingParameters& parameters) const override {
        parameters.slamParameters.restartPoint = {getActivationInfo().x, getActivationInfo().y};
    }

protected:
    ActivationStatus doAnalyzeTrackingData(const TrackingData* data) override;
};

class DeviceAngleActivator : public AngleActivator {
public:
    DeviceAngleActivator() : AngleActivator(-90.0f, 90.0f, true) {}
    std::uint32_t getTrackingRequirements() const override { return TrackingRequirement::DEVICE_MOTION; }

protected:
    ActivationStatus doAnalyzeTrackingData(const TrackingData* data) override;
};

}  // namespace BV

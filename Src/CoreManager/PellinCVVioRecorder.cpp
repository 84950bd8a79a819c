/*
 * Records the camera pose of each frame that has SLAM data as a timed quaternion and translation
 * in a protobuf message. Starting registers a consumer that requests the native surface tracker;
 * frames then append samples, and finishing serializes them, resets the state and removes the
 * consumer.
 */
#include "Src/CoreManager/internal/PellinCVVioRecorder.h"

#include "Src/Tracking/TrackingData.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "pellincv/depth_metadata.pb.h"

#include <cmath>
#include <string>

namespace BV::MetadataRecording {

glm::dquat rotationMatrixToQuaternion(const glm::mat4& matrix) {
    // glm stores matrices by column, so the indices are swapped to read as row and column.
    auto m = [&](int row, int column) { return static_cast<double>(matrix[column][row]); };
    const double trace = m(0, 0) + m(1, 1) + m(2, 2);
    glm::dquat q;
    if (trace > 0) {
        // For an affine matrix m(3, 3) is 1. The identity gives t = 2, s = 0.25 and the quaternion
        // w = 1, x = y = z = 0.
        const double t = std::sqrt(trace + m(3, 3));
        const double s = 0.5 / t;
        q.w = t / 2;
        q.x = (m(2, 1) - m(1, 2)) * s;
        q.y = (m(0, 2) - m(2, 0)) * s;
        q.z = (m(1, 0) - m(0, 1)) * s;
        return q;
    }
    // With a trace of zero or less w may be near zero, so the largest diagonal element supplies
    // the divisor instead.
    int i = m(1, 1) > m(0, 0) ? 1 : 0;
    if (m(2, 2) > m(i, i))
        i = 2;
    const int j = (i + 1) % 3, k = (j + 1) % 3;
    const double t = std::sqrt(m(i, i) - m(j, j) - m(k, k) + 1);
    const double s = 0.5 / t;
    double v[3];
    // All four components carry the opposite sign of the usual formula, which is the same
    // rotation. A half turn about x, diagonal (1, -1, -1), gives t = 2, x = -1 and the rest 0.
    v[i] = -t / 2;
    v[j] = -(m(i, j) + m(j, i)) * s;
    v[k] = -(m(i, k) + m(k, i)) * s;
    q.x = v[0];
    q.y = v[1];
    q.z = v[2];
    q.w = (m(j, k) - m(k, j)) * s;
    return q;
}

void VioConsumer::updateTrackingParameters(TrackingParameters& parameters) {
    parameters.slamParameters.trackerType = NATIVE_SURFACE_TRACKER;
}

PellinCVVioRecorder::PellinCVVioRecorder(CoreManager* core) : core_(core), consumer_(std::make_shared<VioConsumer>()) {}

PellinCVVioRecorder::~PellinCVVioRecorder() = default;

void PellinCVVioRecorder::onRecordingStarted() {
    if (core_)
        core_->addTrackingDataConsumer(consumer_);
}

void PellinCVVioRecorder::onCameraFrameProcessed(Timestamp timestamp, TrackingData* trackingData) {
    if (!isRecording() || !trackingData)
        return;
    // Time zero is the first frame seen, with or without a pose: if frames start at 10.0 s and
    // poses at 10.5 s, the first sample is stamped 0.5.
    if (!first_.valid)
        first_ = timestamp;
    const SLAMTrackingData& slam = trackingData->slamTrackingData;
    if (!slam.isDataAvailable)
        return;
    if (!message_)
        message_ = std::make_unique<velmo::pellincv::VioData>();
    const glm::mat4& pose = slam.modelViewMatrix;
    const glm::dquat q = rotationMatrixToQuaternion(pose);
    velmo::pellincv::AttitudeFrameVio* sample = message_->add_attitude_data();
    sample->set_timestamp(timestamp.seconds - first_.seconds);
    sample->set_quaternion_w(q.w);
    sample->set_quaternion_x(q.x);
    sample->set_quaternion_y(q.y);
    sample->set_quaternion_z(q.z);
    sample->set_translation_x(pose[3][0]);
    sample->set_translation_y(pose[3][1]);
    sample->set_translation_z(pose[3][2]);
}

void PellinCVVioRecorder::onRecordingFinished() {
    if (auto delegate = delegate_.lock()) {
        std::string bytes;
        // Without any pose there is no message, and a part of zero bytes is reported.
        if (message_)
            message_->SerializeToString(&bytes);
        delegate->handleMetadataRecorded(bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
    }
    message_.reset();
    first_ = Timestamp{};
    if (core_)
        core_->removeTrackingDataConsumer(consumer_);
}

}  // namespace BV::MetadataRecording

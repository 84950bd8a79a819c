#include "app/Analytics/AnalyticsService.h"

#include <QDateTime>
#include <QDebug>
#include <QPointer>
#include <cctype>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "app/Actions/StreamState.h"
#include "app/Foundation/ActionThrottler.h"
#include "app/Foundation/Constants.h"
#include "app/Foundation/RealTimer.h"
#include "app/Network/NetworkManager.h"
#include "app/Network/NetworkRequestBuilder.h"
#include "app/Startup/SystemInfoProvider.h"

namespace VCam {

std::string toUnderscoreCase(const std::string& name) {
    std::string result;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (i > 0 && std::isupper(c))
            result += '_';
        result += static_cast<char>(std::toupper(c));
    }
    return result;
}

namespace {

bool holdsNegativeZero(const google::protobuf::Message& message) {
    using google::protobuf::FieldDescriptor;
    const google::protobuf::Reflection* reflection = message.GetReflection();
    std::vector<const FieldDescriptor*> fields;
    reflection->ListFields(message, &fields);
    const auto negativeZero = [](double value) { return value == 0.0 && std::signbit(value); };
    for (const FieldDescriptor* field : fields) {
        const bool repeated = field->is_repeated();
        const int count = repeated ? reflection->FieldSize(message, field) : 1;
        for (int i = 0; i < count; ++i) {
            if (field->cpp_type() == FieldDescriptor::CPPTYPE_DOUBLE) {
                if (negativeZero(repeated ? reflection->GetRepeatedDouble(message, field, i)
                                          : reflection->GetDouble(message, field)))
                    return true;
            } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
                if (holdsNegativeZero(repeated ? reflection->GetRepeatedMessage(message, field, i)
                                               : reflection->GetMessage(message, field)))
                    return true;
            }
        }
    }
    return false;
}

}  // namespace

QByteArray protoMessageToByteArray(const google::protobuf::Message& message) {
    // A -0.0 compares equal to zero and so is written as no value; protobuf itself would write
    // its nine bytes. Queued events are already clean, so the copy is only for messages set by hand.
    if (holdsNegativeZero(message)) {
        std::unique_ptr<google::protobuf::Message> clean(message.New());
        clean->CopyFrom(message);
        clearNegativeZeros(*clean);
        return protoMessageToByteArray(*clean);
    }
    QByteArray bytes(static_cast<int>(message.ByteSizeLong()), Qt::Uninitialized);
    message.SerializeToArray(bytes.data(), bytes.size());
    return bytes;
}

void clearNegativeZeros(google::protobuf::Message& message) {
    using google::protobuf::FieldDescriptor;
    const google::protobuf::Reflection* reflection = message.GetReflection();
    std::vector<const FieldDescriptor*> fields;
    reflection->ListFields(message, &fields);
    for (const FieldDescriptor* field : fields) {
        if (field->cpp_type() == FieldDescriptor::CPPTYPE_DOUBLE) {
            if (field->is_repeated()) {
                for (int i = 0; i < reflection->FieldSize(message, field); ++i)
                    if (reflection->GetRepeatedDouble(message, field, i) == 0.0)
                        reflection->SetRepeatedDouble(&message, field, i, 0.0);
            } else if (reflection->GetDouble(message, field) == 0.0) {
                reflection->SetDouble(&message, field, 0.0);
            }
        } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
            if (field->is_repeated()) {
                for (int i = 0; i < reflection->FieldSize(message, field); ++i)
                    clearNegativeZeros(*reflection->MutableRepeatedMessage(&message, field, i));
            } else {
                clearNegativeZeros(*reflection->MutableMessage(&message, field));
            }
        }
    }
}

std::string AnalyticsService::Event::getTypeName() const {
    // A type past the field numbers' range names no field; cut to int it could name one.
    if (eventType > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
        return "UNKNOWN_EVENT";
    const auto* field = Analytics::ServerEventData::descriptor()->FindFieldByNumber(static_cast<int>(eventType));
    if (!field || !field->message_type())
        return "UNKNOWN_EVENT";
    return toUnderscoreCase(field->message_type()->name());
}

AnalyticsService::AnalyticsService(std::shared_ptr<NetworkManager> networkManager, QObject* parent)
    : AnalyticsService(std::move(networkManager), SystemInfoProvider::Instance()->getSystemInfo(), parent) {}

AnalyticsService::AnalyticsService(std::shared_ptr<NetworkManager> networkManager, SystemInfo systemInfo,
                                   QObject* parent, std::chrono::milliseconds throttle)
    : QObject(parent),
      throttler_(std::make_shared<ActionThrottler>(throttle, ActionThrottler::FixedInterval)),
      systemInfo_(std::move(systemInfo)),
      networkManager_(std::move(networkManager)) {
    connect(throttler_.get(), &ActionThrottler::triggered, this, &AnalyticsService::processPendingEvents);
    retryTimer_ = new RealTimer(AnalyticsConstants::PAUSE_MS, this);
    connect(retryTimer_, &RealTimer::timeout, this, &AnalyticsService::retrySending);
    connect(networkManager_.get(), &NetworkManager::networkStateChanged, this, [this](bool online) {
        if (online)
            requestProcessPendingEvents();
    });
}

AnalyticsService::~AnalyticsService() = default;

// ---- Events ----

void AnalyticsService::fillEventBase(Analytics::QuorcameraEventBase& base, const Event& event) const {
    base.set_app_session_id(event.appSessionId);
    base.set_stream_session_id(event.streamSessionId);
    base.set_installation_id(installId_);
    base.set_client_ts(static_cast<double>(event.clientTime));
    base.set_use_time(event.useTime);
    base.set_with_stream_consumed(event.streamConsumed);
    base.set_stream_consumer_name(event.streamConsumerNames);
    base.set_webcam_name(event.webcamName);
    base.set_app_type(Analytics::QUORCAMERA);
    if (event.lensId != Constants::General::INVALID_LENS_ID)
        base.set_lens_id(event.lensId.toStdString());
}

void AnalyticsService::fillSystemInfo(Analytics::QuorcameraEventBase& base) const {
    base.set_gpu_vendor(systemInfo_.openGLInfo.vendor);
    base.set_gpu_family(systemInfo_.openGLInfo.renderer);
    base.set_gpu_driver_version(systemInfo_.openGLInfo.glslVersion);
    base.set_gpu_opengl_version(systemInfo_.openGLInfo.version);
    base.set_cpu_name(systemInfo_.cpuInfo);
}

void AnalyticsService::fillServerEvent(Analytics::ServerEvent& serverEvent, const Event& event) const {
    serverEvent.set_event_name(event.getTypeName());
    serverEvent.set_os_type(systemInfo_.osType);
    serverEvent.set_os_version(systemInfo_.osVersion);
    serverEvent.set_app_version(Constants::General::VIRTUAL_CAM_VERSION.toStdString());
    serverEvent.set_app_build(Constants::General::BUILD_TYPE_NAME.toStdString());
}

void AnalyticsService::addSessionEvent(const Event& event, unsigned long session) {
    Analytics::ServerEvent serverEvent;
    auto* action = serverEvent.mutable_event_data()->mutable_quorcamera_session_action();
    action->set_quor_camera_session(static_cast<Analytics::QuorCameraSession>(session));
    action->set_frame_rate(event.frameRate);
    Analytics::QuorcameraEventBase* base = action->mutable_quorcamera_event_base();
    fillEventBase(*base, event);
    fillServerEvent(serverEvent, event);
    if (session == Analytics::SESSION_START)
        fillSystemInfo(*base);
    moveToEventQueue(serverEvent);
}

void AnalyticsService::addLensEvent(const Event& event, unsigned long lensEvent, unsigned long lensSource) {
    Analytics::ServerEvent serverEvent;
    auto* action = serverEvent.mutable_event_data()->mutable_quorcamera_lens_action();
    action->set_quor_camera_lens_events(static_cast<Analytics::QuorCameraLensEvents>(lensEvent));
    action->set_quor_camera_lens_source(static_cast<Analytics::QuorCameraLensSource>(lensSource));
    action->set_num_lens_in_favorites(static_cast<uint64_t>(static_cast<int64_t>(favoritesCount_)));
    action->set_lens_folder_id(event.lensFolderId);
    fillEventBase(*action->mutable_quorcamera_event_base(), event);
    fillServerEvent(serverEvent, event);
    moveToEventQueue(serverEvent);
}

void AnalyticsService::addUserEvent(const Event& event, unsigned long interaction) {
    Analytics::ServerEvent serverEvent;
    auto* action = serverEvent.mutable_event_data()->mutable_quorcamera_user_action();
    action->set_quor_camera_user_interaction(static_cast<Analytics::QuorCameraUserInteraction>(interaction));
    action->set_recorded_video_duration(event.recordedVideoDuration);
    fillEventBase(*action->mutable_quorcamera_event_base(), event);
    fillServerEvent(serverEvent, event);
    moveToEventQueue(serverEvent);
}

void AnalyticsService::addExtensionEvent(const Event& event, const StreamState& state) {
    Analytics::ServerEvent serverEvent;
    auto* action = serverEvent.mutable_event_data()->mutable_quorcamera_extention_action();
    action->set_view_count(static_cast<uint64_t>(static_cast<int64_t>(state.viewerCount)));
    action->set_extention_start_stream_ts(static_cast<double>(state.startedAt.toSecsSinceEpoch()));
    action->set_extention_current_stream_ts(static_cast<double>(QDateTime::currentSecsSinceEpoch()));
    fillEventBase(*action->mutable_quorcamera_event_base(), event);
    fillServerEvent(serverEvent, event);
    moveToEventQueue(serverEvent);
}

void AnalyticsService::moveToEventQueue(Analytics::ServerEvent& serverEvent) {
    clearNegativeZeros(serverEvent);
    {
        std::lock_guard lock(queueMutex_);
        queue_.emplace_back();
        queue_.back().Swap(&serverEvent);
    }
    requestProcessPendingEvents();
}

// ---- The queue ----

void AnalyticsService::setInstallId(const QString& installId) {
    if (installId.isEmpty())
        return;
    installId_ = installId.toStdString();
    enabled_ = true;
    throttler_->trigger();
}

std::vector<Analytics::ServerEvent> AnalyticsService::getUnsentEvents() {
    std::lock_guard lock(queueMutex_);
    return {queue_.begin(), queue_.end()};
}

void AnalyticsService::addUnsentEvents(const std::vector<Analytics::ServerEvent>& events) {
    {
        std::lock_guard lock(queueMutex_);
        queue_.insert(queue_.end(), events.begin(), events.end());
    }
    requestProcessPendingEvents();
}

void AnalyticsService::clearUnsentEvents() {
    std::lock_guard lock(queueMutex_);
    // A long offline run can queue many events; clear() would keep the deque's blocks.
    std::deque<Analytics::ServerEvent>().swap(queue_);
}

void AnalyticsService::requestProcessPendingEvents() {
    if (enabled_)
        throttler_->trigger();
    else
        qWarning() << "Requested analytics processing when it's disabled";
}

void AnalyticsService::processPendingEvents() {
    if (!enabled_)
        return;
    if (consecutiveFailures_ >= AnalyticsConstants::FAILURES_BEFORE_PAUSE) {
        if (!retryTimer_->isActive())
            retryTimer_->start();
        return;
    }
    if (!networkManager_->isOnline())
        return;
    std::vector<Analytics::ServerEventBatch> batches;
    {
        std::lock_guard lock(queueMutex_);
        Analytics::ServerEventBatch batch;
        while (!queue_.empty()) {
            batch.add_server_events()->Swap(&queue_.front());
            queue_.pop_front();
            if (static_cast<std::size_t>(batch.server_events_size()) == AnalyticsConstants::BATCH_SIZE) {
                batches.emplace_back();
                batches.back().Swap(&batch);
            }
        }
        if (batch.server_events_size() > 0) {
            batches.emplace_back();
            batches.back().Swap(&batch);
        }
    }
    for (const auto& batch : batches)
        sendBatch(protoMessageToByteArray(batch));
    for (const QByteArray& failed : std::exchange(failedBatches_, {}))
        sendBatch(failed);
}

void AnalyticsService::retrySending() {
    consecutiveFailures_ = 0;
    retryTimer_->stop();
    requestProcessPendingEvents();
}

// ---- Uploads ----

NetworkRequest AnalyticsService::buildSendAnalyticsRequest(const QByteArray& bytes) const {
    return networkManager_->getAnalyticsRequestBuilder()->buildPost(QStringLiteral("/events"), bytes,
                                                                    networkManager_->getAnalyticsRequestSignature(),
                                                                    NetworkErrorHandling::ReportErrors);
}

void AnalyticsService::sendBatch(const QByteArray& bytes) {
    const uint64_t requestId = nextRequestId_++;
    sentBatches_[requestId] = bytes;
    QPointer<AnalyticsService> self(this);
    const int sent = networkManager_->doRequest(
        buildSendAnalyticsRequest(bytes), [self, requestId](const NetworkResponse& response) {
            if (!self)
                return;
            if (response.hasError()) {
                qWarning() << "Can't send analytics report" << response.getError();
                self->handleReportSendFailed(requestId);
                return;
            }
            self->handleReportSent(requestId);
        });
    if (sent == -1) {
        qWarning() << "Analytics report was not sent: NetworkManager is not ready";
        handleReportSendFailed(requestId);
    }
}

void AnalyticsService::handleReportSent(uint64_t requestId) {
    consecutiveFailures_ = 0;
    sentBatches_.erase(requestId);
}

void AnalyticsService::handleReportSendFailed(uint64_t requestId) {
    auto found = sentBatches_.find(requestId);
    if (found == sentBatches_.end())
        return;
    failedBatches_.push_back(found->second);
    sentBatches_.erase(found);
    requestProcessPendingEvents();
    ++consecutiveFailures_;
}

}  // namespace VCam

#pragma once
// Turns usage events into analytics messages, queues them and uploads them in
// batches of at most 1,000 to the analytics server's "/events" (at most one
// run every 15 seconds); a failed batch is sent again, and three failures in
// a row pause the uploads for ten minutes. The queue can be handed out and
// taken back, so unsent events outlive the run. The facts about the machine
// the events carry are handed in (the application gathers them at start-up).

#include <QByteArray>
#include <QObject>
#include <QString>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/Foundation/SystemInfo.h"
#include "analytics/event.pb.h"

namespace google::protobuf {
class Message;
}

namespace VCam {

class ActionThrottler;
class NetworkManager;
class NetworkRequest;
class RealTimer;
struct StreamState;

namespace Analytics = com::velmo::analytics::sleetwave;

namespace AnalyticsConstants {
constexpr int THROTTLE_MS = 15000;
constexpr std::size_t BATCH_SIZE = 1000;
constexpr uint64_t FAILURES_BEFORE_PAUSE = 3;
constexpr int PAUSE_MS = 600000;
}  // namespace AnalyticsConstants

// "QuorcameraLensAction" -> "QUORCAMERA_LENS_ACTION".
std::string toUnderscoreCase(const std::string& name);
QByteArray protoMessageToByteArray(const google::protobuf::Message& message);
// Turns every -0.0 in the message and its sub-messages into +0.0. protobuf writes a
// double whose bits are not all zero, so a -0.0 would go out as nine bytes and win a
// merge, where the server takes a zero as no value.
void clearNegativeZeros(google::protobuf::Message& message);

class AnalyticsService : public QObject {
public:
    struct Event {
        std::string appSessionId;
        std::string streamSessionId;
        uint64_t eventType = 0;  // the case of the event data: 61 to 64
        uint64_t clientTime = 0;
        QString lensId;
        std::string lensFolderId;
        double useTime = 0;
        bool streamConsumed = false;
        std::string streamConsumerNames;
        std::string webcamName;
        double recordedVideoDuration = 0;
        double frameRate = 0;

        std::string getTypeName() const;
    };

    // The events carry the facts SystemInfoProvider gathered about this machine.
    AnalyticsService(std::shared_ptr<NetworkManager> networkManager, QObject* parent);
    // `throttle` (tests) shortens the 15-second window between upload runs.
    AnalyticsService(std::shared_ptr<NetworkManager> networkManager, SystemInfo systemInfo, QObject* parent = nullptr,
                     std::chrono::milliseconds throttle = std::chrono::milliseconds(AnalyticsConstants::THROTTLE_MS));
    ~AnalyticsService() override;

    void addSessionEvent(const Event& event, unsigned long session);
    void addLensEvent(const Event& event, unsigned long lensEvent, unsigned long lensSource);
    void addUserEvent(const Event& event, unsigned long interaction);
    void addExtensionEvent(const Event& event, const StreamState& state);
    void setFavoritesCount(int count) { favoritesCount_ = count; }
    void setInstallId(const QString& installId);
    void stop() { enabled_ = false; }

    std::vector<Analytics::ServerEvent> getUnsentEvents();
    void addUnsentEvents(const std::vector<Analytics::ServerEvent>& events);
    void clearUnsentEvents();
    void requestProcessPendingEvents();

    void processPendingEvents();
    void retrySending();

    uint64_t consecutiveFailures() const { return consecutiveFailures_; }
    std::size_t batchesAwaitingAnswer() const { return sentBatches_.size(); }

private:
    void fillEventBase(Analytics::QuorcameraEventBase& base, const Event& event) const;
    void fillServerEvent(Analytics::ServerEvent& serverEvent, const Event& event) const;
    void fillSystemInfo(Analytics::QuorcameraEventBase& base) const;
    void moveToEventQueue(Analytics::ServerEvent& serverEvent);
    NetworkRequest buildSendAnalyticsRequest(const QByteArray& bytes) const;
    void sendBatch(const QByteArray& bytes);
    void handleReportSendFailed(uint64_t requestId);
    void handleReportSent(uint64_t requestId);

    std::shared_ptr<ActionThrottler> throttler_;
    bool enabled_ = true;
    std::string installId_;
    SystemInfo systemInfo_;
    int32_t favoritesCount_ = -1;
    uint64_t consecutiveFailures_ = 0;
    RealTimer* retryTimer_ = nullptr;
    uint64_t nextRequestId_ = 0;
    std::map<uint64_t, QByteArray> sentBatches_;
    std::vector<QByteArray> failedBatches_;
    std::deque<Analytics::ServerEvent> queue_;
    std::mutex queueMutex_;
    std::shared_ptr<NetworkManager> networkManager_;
};

}  // namespace VCam

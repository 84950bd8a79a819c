#pragma once
// Turns the application's actions into usage events of the analytics service
// and keeps the state they need (the lens, the webcam, the consumers of the
// virtual camera, the live stream, preview frame times, the last recording,
// the favourites). Session events come at start, every hour, at every
// consumer change and at the end. Unsent events are kept in a file between
// runs. Every action goes on unchanged.

#include <QDateTime>
#include <QString>
#include <QTimer>
#include <chrono>
#include <deque>
#include <memory>
#include <set>
#include <string>

#include "app/Actions/ActionType.h"
#include "app/Analytics/AnalyticsService.h"
#include "app/Bureau/Middleware.h"

namespace VCam {

class KeychainComponent;
class NetworkManager;

unsigned long actionContextToProtoSource(ActionContext::LensActionContext context);

class AnalyticsMiddleware : public Bureau::Middleware {
public:
    // The events carry the facts SystemInfoProvider gathered about this machine.
    AnalyticsMiddleware(std::shared_ptr<NetworkManager> networkManager, std::shared_ptr<KeychainComponent> keychain);
    // `systemInfo`: the facts about the machine the events carry.
    AnalyticsMiddleware(std::shared_ptr<NetworkManager> networkManager, std::shared_ptr<KeychainComponent> keychain,
                        SystemInfo systemInfo);
    ~AnalyticsMiddleware() override;

    // By value, as Bureau::Middleware declares it: a const& form would not override it.
    std::shared_ptr<Bureau::Action> process(std::shared_ptr<Bureau::Action> action) override;
    void stop() override;

    void loadStoredEvents();
    void storeAndClearUnsentEvents();
    void addSessionEvent(unsigned long session);
    void addLensEvent(unsigned long lensEvent, unsigned long lensSource, const QString& lensId, double useTime,
                      const QString& folderId);
    void addLensActivationEvent(unsigned long lensSource, const QString& folderId);
    void addLensDeactivationEvent(unsigned long lensSource, const QString& folderId);
    void addUserEvent(unsigned long interaction);
    void addExtensionEvent(const StreamState& state);
    AnalyticsService::Event getEvent(unsigned long eventType) const;
    double getCurrentFps() const { return framesPerSecond(frameTimes_); }
    // Frames per second over exactly ten frame times (ten frames span nine intervals); 0 otherwise.
    static double framesPerSecond(const std::deque<std::chrono::steady_clock::time_point>& times);

    static QString storedEventsPath();
    // Tests: the service (null after stop).
    AnalyticsService* service() const { return service_; }

private:
    std::string appSessionId_;
    std::string streamSessionId_;
    QString currentLensId_;
    QTimer* sessionTimer_ = nullptr;
    int32_t favoritesCount_ = 0;
    std::multiset<std::string> streamConsumers_;
    std::string webcamName_;
    QDateTime recordingStart_;
    double recordedVideoDuration_ = 0;
    // Arrival times of the last preview frames on the monotonic clock (cheap to read per frame).
    std::deque<std::chrono::steady_clock::time_point> frameTimes_;
    uint64_t lensUseSeconds_ = 0;
    QTimer* lensUseTimer_ = nullptr;
    bool minimized_ = true;
    AnalyticsService* service_ = nullptr;
};

}  // namespace VCam

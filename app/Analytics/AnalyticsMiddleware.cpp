#include "app/Analytics/AnalyticsMiddleware.h"

#include <QDebug>
#include <QFile>
#include <QStandardPaths>
#include <QtEndian>

#include "app/Actions/ActionPayloads.h"
#include "app/Actions/StreamState.h"
#include "app/Foundation/Constants.h"
#include "app/Foundation/FileUtils.h"
#include "app/Startup/SystemInfoProvider.h"
#include "app/Foundation/Utils.h"
#include "app/Lenses/LensInfo.h"
#include "app/Network/KeychainComponent.h"

namespace VCam {

namespace {
constexpr int SESSION_INTERVAL_MS = 3600000;
constexpr int LENS_USE_TICK_MS = 1000;
constexpr std::size_t FRAME_TIMES = 10;
constexpr int APP_SESSION_ID_LENGTH = 20;

namespace P = com::velmo::analytics::sleetwave;

// Names from other programs and devices go out as valid UTF-8: a stored event
// with invalid text would not parse back.
std::string validUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), int(text.size())).toStdString();
}
}  // namespace

unsigned long actionContextToProtoSource(ActionContext::LensActionContext context) {
    const int value = static_cast<int>(context);
    return value >= 1 && value <= 9 ? static_cast<unsigned long>(value + 1)
                                    : static_cast<unsigned long>(P::SOURCE_NONE);
}

AnalyticsMiddleware::AnalyticsMiddleware(std::shared_ptr<NetworkManager> networkManager,
                                         std::shared_ptr<KeychainComponent> keychain)
    : AnalyticsMiddleware(std::move(networkManager), std::move(keychain),
                          SystemInfoProvider::Instance()->getSystemInfo()) {}

AnalyticsMiddleware::AnalyticsMiddleware(std::shared_ptr<NetworkManager> networkManager,
                                         std::shared_ptr<KeychainComponent> keychain, SystemInfo systemInfo)
    : appSessionId_(Utils::randomString(APP_SESSION_ID_LENGTH).toStdString()),
      currentLensId_(Constants::General::INVALID_LENS_ID) {
    service_ = new AnalyticsService(std::move(networkManager), std::move(systemInfo), this);
    if (keychain)
        service_->setInstallId(keychain->getInstallationId());
    sessionTimer_ = new QTimer(this);
    sessionTimer_->setInterval(SESSION_INTERVAL_MS);
    connect(sessionTimer_, &QTimer::timeout, this, [this] { addSessionEvent(P::SESSION_CONTINUE); });
    lensUseTimer_ = new QTimer(this);
    lensUseTimer_->setInterval(LENS_USE_TICK_MS);
    connect(lensUseTimer_, &QTimer::timeout, this, [this] { ++lensUseSeconds_; });
}

AnalyticsMiddleware::~AnalyticsMiddleware() = default;

QString AnalyticsMiddleware::storedEventsPath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + "/analytics.proto.bin";
}

// ---- Events ----

AnalyticsService::Event AnalyticsMiddleware::getEvent(unsigned long eventType) const {
    AnalyticsService::Event event;
    event.appSessionId = appSessionId_;
    event.streamSessionId = streamSessionId_;
    event.eventType = eventType;
    event.clientTime = static_cast<uint64_t>(QDateTime::currentSecsSinceEpoch());
    event.lensId = currentLensId_;
    event.streamConsumed = !streamConsumers_.empty();
    // A comma before every name but the first: an empty name still holds its place in the count.
    for (auto name = streamConsumers_.begin(); name != streamConsumers_.end(); ++name)
        event.streamConsumerNames += (name == streamConsumers_.begin() ? "" : ",") + *name;
    event.webcamName = webcamName_;
    event.frameRate = getCurrentFps();
    return event;
}

double AnalyticsMiddleware::framesPerSecond(const std::deque<std::chrono::steady_clock::time_point>& times) {
    if (times.size() != FRAME_TIMES)
        return 0.0;
    const double span = std::chrono::duration<double, std::milli>(times.back() - times.front()).count();
    // Ten frames at one instant give no rate rather than a division by zero.
    return span > 0 ? 1000.0 / (span / 9.0) : 0.0;
}

void AnalyticsMiddleware::addSessionEvent(unsigned long session) {
    if (service_)
        service_->addSessionEvent(getEvent(61), session);
}

void AnalyticsMiddleware::addLensEvent(unsigned long lensEvent, unsigned long lensSource, const QString& lensId,
                                       double useTime, const QString& folderId) {
    if (!service_)
        return;
    AnalyticsService::Event event = getEvent(62);
    if (lensId != Constants::General::INVALID_LENS_ID)
        event.lensId = lensId;
    event.useTime = useTime;
    event.lensFolderId = folderId.toStdString();
    service_->addLensEvent(event, lensEvent, lensSource);
}

void AnalyticsMiddleware::addLensActivationEvent(unsigned long lensSource, const QString& folderId) {
    if (currentLensId_ != Constants::General::INVALID_LENS_ID)
        addLensEvent(P::LENS_ACTIVATION, lensSource, currentLensId_, 0, folderId);
}

void AnalyticsMiddleware::addLensDeactivationEvent(unsigned long lensSource, const QString& folderId) {
    if (currentLensId_ != Constants::General::INVALID_LENS_ID)
        addLensEvent(P::LENS_DEACTIVATION, lensSource, currentLensId_, static_cast<double>(lensUseSeconds_), folderId);
}

void AnalyticsMiddleware::addUserEvent(unsigned long interaction) {
    if (!service_)
        return;
    AnalyticsService::Event event = getEvent(64);
    if (interaction == P::SAVE_MEDIA)
        event.recordedVideoDuration = recordedVideoDuration_;
    service_->addUserEvent(event, interaction);
}

void AnalyticsMiddleware::addExtensionEvent(const StreamState& state) {
    if (service_)
        service_->addExtensionEvent(getEvent(63), state);
}

// ---- Actions ----

std::shared_ptr<Bureau::Action> AnalyticsMiddleware::process(std::shared_ptr<Bureau::Action> action) {
    if (!service_)
        return action;
    const QVariant& payload = action->payload;
    switch (static_cast<ActionType>(action->type)) {
        case ActionType::Started:
            loadStoredEvents();
            addSessionEvent(P::SESSION_START);
            sessionTimer_->start();
            break;
        case ActionType::SetInputCamera: webcamName_ = validUtf8(payload.toString().toStdString()); break;
        case ActionType::SetActiveLensId: {
            const auto activation = qvariant_cast<LensActivationEvent>(payload);
            const unsigned long source =
                actionContextToProtoSource(static_cast<ActionContext::LensActionContext>(activation.context));
            addLensDeactivationEvent(source, activation.categoryId);
            currentLensId_ = activation.lensId;
            lensUseSeconds_ = 0;
            lensUseTimer_->start();
            addLensActivationEvent(source, activation.categoryId);
            break;
        }
        case ActionType::SetLensFavorite: {
            const auto favorite = qvariant_cast<LensFavorite>(payload);
            favoritesCount_ += favorite.value ? 1 : -1;
            service_->setFavoritesCount(favoritesCount_);
            addLensEvent(favorite.value ? P::LENS_ADD_FAVORITES : P::LENS_REMOVE_FAVORITES,
                         actionContextToProtoSource(favorite.context), favorite.lensId, 0, QString());
            break;
        }
        case ActionType::ActiveLensChanged: currentLensId_ = qvariant_cast<LensInfo>(payload).getLensId(); break;
        case ActionType::LensDownloaded:
            addLensEvent(P::LENS_DOWNLOAD, P::SOURCE_NONE, payload.toString(), 0, QString());
            break;
        case ActionType::OpenSettingsPage: addUserEvent(P::SETTINGS_OPEN); break;
        case ActionType::NotifyRecentsOpened: addUserEvent(P::RECENTS_OPEN); break;
        case ActionType::NotifySearchOpened: addUserEvent(P::SEARCH_OPEN); break;
        case ActionType::NotifyCategoryOpened:
            addLensEvent(P::LENS_FOLDER_OPEN, P::SOURCE_NONE, Constants::General::INVALID_LENS_ID, 0,
                         payload.toString());
            break;
        case ActionType::NotifyOnboardingFinished: addUserEvent(P::FINISH_ONBOARDING); break;
        case ActionType::SetLaunchOnStartupEnabled:
            if (!payload.toBool())
                addUserEvent(P::DISABLE_AUTOLAUNCH);
            break;
        case ActionType::SaveQuorcode:
            addLensEvent(P::LENS_SAVE_QUORCODE,
                         actionContextToProtoSource(qvariant_cast<QuorcodeSavePath>(payload).context),
                         Constants::General::INVALID_LENS_ID, 0, QString());
            break;
        case ActionType::CopyLensLink:
            addLensEvent(P::LENS_COPY_LINK, actionContextToProtoSource(qvariant_cast<CopyLensLink>(payload).context),
                         Constants::General::INVALID_LENS_ID, 0, QString());
            break;
        case ActionType::ReportLens:
            addLensEvent(P::LENS_REPORT, actionContextToProtoSource(qvariant_cast<LensReport>(payload).context),
                         Constants::General::INVALID_LENS_ID, 0, QString());
            break;
        case ActionType::UpdateFrame:
            if (frameTimes_.size() == FRAME_TIMES)
                frameTimes_.pop_front();
            frameTimes_.push_back(std::chrono::steady_clock::now());
            break;
        case ActionType::NotifyFavoriteLensesCounted:
            favoritesCount_ = payload.toInt();
            service_->setFavoritesCount(favoritesCount_);
            break;
        case ActionType::NotifyStreamStateUpdated: {
            const auto state = qvariant_cast<StreamState>(payload);
            streamSessionId_ = state.id;
            addExtensionEvent(state);
            break;
        }
        case ActionType::NotifySessionStatusChanged: {
            const auto status = qvariant_cast<SessionStatusChangedData>(payload);
            const std::string name = validUtf8(status.sessionName);
            if (status.started) {
                streamConsumers_.insert(name);
            } else if (auto found = streamConsumers_.find(name); found != streamConsumers_.end()) {
                streamConsumers_.erase(found);
            }
            addSessionEvent(P::SESSION_CONTINUE);
            break;
        }
        case ActionType::CaptureScreenshot:
            recordedVideoDuration_ = 0;
            addUserEvent(P::TAKE_PHOTO);
            break;
        case ActionType::SaveScreenshot:
        case ActionType::SaveVideoCapture: addUserEvent(P::SAVE_MEDIA); break;
        case ActionType::StartVideoCapture:
            recordedVideoDuration_ = 0;
            addUserEvent(P::TAKE_VIDEO);
            recordingStart_ = QDateTime::currentDateTime();
            break;
        case ActionType::StopVideoCapture:
            recordedVideoDuration_ =
                static_cast<double>(recordingStart_.msecsTo(QDateTime::currentDateTime())) / 1000.0;
            break;
        case ActionType::RecorderOpened: addUserEvent(P::OPEN_CAPTURE_MENU); break;
        case ActionType::NotifyMinimizedModeChanged: {
            const bool minimized = payload.toBool();
            if (!minimized && minimized_)
                addUserEvent(P::OPEN_GUI);
            minimized_ = minimized;
            break;
        }
        case ActionType::NotifyHowToUseRequested: addUserEvent(P::SHOW_VIRTUAL_CAMERA_INSTRUCTIONS); break;
        default: break;
    }
    return action;
}

void AnalyticsMiddleware::stop() {
    sessionTimer_->stop();
    if (service_) {
        service_->stop();
        addLensDeactivationEvent(P::SOURCE_NONE, QString());
        addSessionEvent(P::SESSION_END);
        storeAndClearUnsentEvents();
        delete service_;
        service_ = nullptr;
    }
    emit stopped();
}

// ---- The file of unsent events ----

void AnalyticsMiddleware::loadStoredEvents() {
    // Only a regular file of a bounded size: a FIFO or a device in its place would hold the start.
    constexpr qint64 MAX_STORED_EVENTS_BYTES = 64ll * 1024 * 1024;
    QFile file(storedEventsPath());
    QString errorText;
    if (!FileUtils::openRegularFile(file, MAX_STORED_EVENTS_BYTES, &errorText).isEmpty()) {
        qWarning() << "Failed to load analytics events: " << errorText;
        return;
    }
    std::vector<P::ServerEvent> events;
    while (!file.atEnd()) {
        char sizeBytes[4];
        if (file.read(sizeBytes, 4) != 4) {
            qWarning() << "Failed to read analytics message size";
            return;
        }
        const qint32 size = qFromLittleEndian<qint32>(sizeBytes);
        if (size < 0 || size > file.bytesAvailable()) {
            qWarning() << "Failed to read analytics message data";
            return;
        }
        const QByteArray bytes = file.read(size);
        if (bytes.size() != size) {
            qWarning() << "Failed to read analytics message data";
            return;
        }
        P::ServerEvent event;
        if (event.ParseFromArray(bytes.constData(), bytes.size()))
            events.push_back(std::move(event));
        else
            qWarning() << "Failed to parse stored analytics event";
    }
    file.close();
    service_->addUnsentEvents(events);
    QFile::remove(storedEventsPath());
}

void AnalyticsMiddleware::storeAndClearUnsentEvents() {
    QByteArray stored;
    for (const P::ServerEvent& event : service_->getUnsentEvents()) {
        const QByteArray bytes = protoMessageToByteArray(event);
        char sizeBytes[4];
        qToLittleEndian<qint32>(bytes.size(), sizeBytes);
        stored.append(sizeBytes, 4);
        stored.append(bytes);
    }
    // Written beside the old file and renamed over it: a failed write keeps what was there.
    QString errorText;
    if (!Utils::saveDataToFile(stored, storedEventsPath(), nullptr, &errorText)) {
        qWarning() << "Failed to store analytics events: " << errorText;
        return;
    }
    service_->clearUnsentEvents();
}

}  // namespace VCam

#pragma once
// The application's answers to the engine's requests: lens hints and the
// image picker reach the interface as signals, lens stores live in memory for
// the run, and the fixed data that lenses read. The worker makes them once,
// keeps them for its whole life and hands them to the engine (which holds them
// weakly).

#include <QObject>
#include <QRect>
#include <QString>
#include <array>
#include <memory>
#include <string>
#include <unordered_map>

#include "Src/Common/ClientInterfaceDelegate.h"
#include "Src/Effects/HostDelegates.h"
#include "Src/Effects/PersistenceManager.h"
#include "app/Camera/internal/DataDelegates.h"
#include "app/Camera/internal/InputHelpers.h"
#include "app/Camera/internal/MotionTrackerDelegate.h"
#include "app/Camera/internal/RemoteAssetsDelegate.h"
#include "app/Camera/internal/SilentVideoCodecFactory.h"

namespace BV {
class CoreManager;
class ClientInterfaceData;
class LocalizationDelegate;
}  // namespace BV

namespace VCam {

class HintsDelegate : public QObject, public BV::HintsDelegate {
    Q_OBJECT
public:
    explicit HintsDelegate(QObject* parent = nullptr) : QObject(parent) {}
    void showHint(const std::string& lensId, const std::string& hintId) override;
    void hideHint(const std::string& lensId) override;

signals:
    void showHintRequested(const QString& hintId);
    void hideHintRequested();
};

// Screen zones of the host's interface and the image picker.
class ClientInterfaceDelegate : public QObject, public BV::ClientInterfaceDelegate {
    Q_OBJECT
public:
    // Zone rectangles in normalised frame coordinates (-1 to 1).
    struct RegionZoneInfo {
        float minX, minY, maxX, maxY;
        bool enabled = true;
    };
    static constexpr BV::InterfaceControl IMAGE_PICKER_CONTROL = BV::InterfaceControl::ImagePicker;
    static constexpr BV::InterfaceAction ACTION_SHOW = BV::InterfaceAction::Show;
    static constexpr BV::InterfaceAction ACTION_HIDE = BV::InterfaceAction::Hide;

    explicit ClientInterfaceDelegate(std::shared_ptr<BV::CoreManager> engine);

    // Refreshes the preview zone from the image picker's state and hands every zone to the
    // engine's screen regions.
    void mockScreenRegions();
    // Every control counts as shown, also one that never was.
    bool isInterfaceControlVisible(const std::string&, BV::InterfaceControl) override { return true; }
    void performAction(const std::string& lensId, BV::InterfaceControl control, BV::InterfaceAction action,
                       const BV::ClientInterfaceData& data) override;
    std::array<float, 4> getSystemInterfaceElementRect(BV::SystemInterfaceElement) override { return {0, 0, 0, 0}; }
    void setScreenDimmingEnabled(const std::string&, bool) override {}

    bool faceFilteringEnabled() const { return faceFiltering_; }
    const std::unordered_map<int, RegionZoneInfo>& zones() const { return zoneTable_; }

signals:
    void showImagePickerRequested();
    void hideImagePickerRequested();

private:
    std::shared_ptr<BV::CoreManager> engine_;
    std::unordered_map<int, RegionZoneInfo> zoneTable_;
    bool imagePickerShown_ = false;
    bool faceFiltering_ = false;
};

// Each lens's store as text in memory, for as long as the application runs.
class PersistenceDelegate : public BV::PersistenceDelegate {
public:
    PersistenceDelegate() { stores_.max_load_factor(1.0f); }
    void getPersistentStore(const std::string& key, BV::Common::Callable<void(const std::string&)> done) override;
    void savePersistentStore(const std::string& key, const std::vector<std::uint8_t>& bytes) override;
    void clear() { stores_.clear(); }

private:
    std::unordered_map<std::string, std::string> stores_;
};

}  // namespace VCam

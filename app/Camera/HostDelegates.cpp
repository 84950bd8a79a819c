/*
 * Answers the engine's requests to its host: hints and the image picker become Qt signals, and
 * persistent stores are kept in a map. The interface delegate also holds a table of screen zones.
 * Picker actions change its state, and mockScreenRegions then pushes the whole table to the
 * engine's region manager.
 */
#include "app/Camera/internal/HostDelegates.h"

#include <cctype>
#include <cstdlib>

#include "Src/Common/ClientInterfaceData.h"
#include "Src/Common/ScreenRegionManager.h"
#include "Src/CoreManager/CoreManager.h"

namespace VCam {

void HintsDelegate::showHint(const std::string&, const std::string& hintId) {
    emit showHintRequested(QString::fromUtf8(hintId.c_str()));
}

void HintsDelegate::hideHint(const std::string&) { emit hideHintRequested(); }

namespace {

constexpr float ROUND_BUTTON_HALF_WIDTH = 0.052647750824689865f;
constexpr float PICKER_PREVIEW_BOTTOM = -0.795f;

// Empty is false, "true" in any case is true, else a leading decimal integer that is not zero.
bool readFlag(const std::string& text) {
    if (text.empty())
        return false;
    std::string lower;
    for (char c : text)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "true")
        return true;
    // Parsing stops at the first character that is no digit: "12abc" is true, while "0" and "yes"
    // are false.
    return std::strtoll(text.c_str(), nullptr, 10) != 0;
}

}  // namespace

ClientInterfaceDelegate::ClientInterfaceDelegate(std::shared_ptr<BV::CoreManager> engine)
    : QObject(nullptr), engine_(std::move(engine)) {
    zoneTable_.max_load_factor(1.0f);
    zoneTable_[0] = {-1, -1, 1, 1};
    zoneTable_[1] = {-1, -1, 1, 1};
    zoneTable_[2] = {-1, -1, 1, 1};
    // Equal minY and maxY give this zone and the next no height: they lie on the lower and upper
    // edge.
    zoneTable_[3] = {-ROUND_BUTTON_HALF_WIDTH, -1, ROUND_BUTTON_HALF_WIDTH, -1};
    zoneTable_[4] = {-1, 1, 1, 1};
}

void ClientInterfaceDelegate::mockScreenRegions() {
    zoneTable_[2] = {-1, imagePickerShown_ ? PICKER_PREVIEW_BOTTOM : -1.0f, 1, 1, true};
    // Lenses lay screen content out in the engine's regions, made from these zones.
    BV::ScreenRegion::ScreenRegionManager* regions = engine_ ? engine_->getScreenRegionManager() : nullptr;
    // Without an engine or region manager the table is still updated, and a later call sends it
    // whole.
    if (!regions)
        return;
    std::unordered_map<BV::ScreenRegion::PlatformScreenZone, BV::ScreenRegion::RegionZoneInfo> zones;
    for (const auto& [zone, info] : zoneTable_)
        zones.emplace(static_cast<BV::ScreenRegion::PlatformScreenZone>(zone),
                      BV::ScreenRegion::RegionZoneInfo{info.minX, info.minY, info.maxX, info.maxY, info.enabled});
    regions->updatePlatformZones(zones);
}

void ClientInterfaceDelegate::performAction(const std::string&, BV::InterfaceControl control,
                                            BV::InterfaceAction action, const BV::ClientInterfaceData& data) {
    if (control != IMAGE_PICKER_CONTROL)
        return;
    if (action == ACTION_HIDE) {
        // The signal goes out before the flag changes, so a directly connected slot runs while the
        // old state still stands.
        emit hideImagePickerRequested();
        imagePickerShown_ = false;
    } else if (action == ACTION_SHOW) {
        emit showImagePickerRequested();
        imagePickerShown_ = true;
        // Cleared on each show, so that a request without the key does not inherit the previous
        // one's setting.
        faceFiltering_ = false;
        const std::string& key = BV::ClientInterfaceData::FaceFilteringEnabledKey();
        if (data.has(key))
            faceFiltering_ = readFlag(data.getValue(key).toString());
    }
    // Has to follow the flag's update, since zone 2's lower edge is taken from imagePickerShown_.
    mockScreenRegions();
}

void PersistenceDelegate::getPersistentStore(const std::string& key,
                                             BV::Common::Callable<void(const std::string&)> done) {
    auto it = stores_.find(key);
    // The callback runs before this method returns. An unknown key gives an empty string, the same
    // answer as a store saved empty.
    done(it == stores_.end() ? std::string() : it->second);
}

void PersistenceDelegate::savePersistentStore(const std::string& key, const std::vector<std::uint8_t>& bytes) {
    // Replaces the key's earlier content. The string is built from the byte range, so zero bytes
    // inside it are kept.
    stores_[key] = std::string(bytes.begin(), bytes.end());
}

}  // namespace VCam

#pragma once
// The vocabulary of actions and the small enumerations their payloads carry.
// The numbers are fixed: logs and stored shortcuts name them.

#include <QObject>

namespace VCam {
Q_NAMESPACE

enum class ActionType : int32_t {
    Started = 0,
    SetChromakeyEnabled = 1,  // nothing makes it; keeps its number
    SetInputCamera = 2,
    SetInputMicrophone = 3,
    SetActiveLensId = 4,
    ToggleActiveLensId = 5,
    SetLensFavorite = 6,
    SetSearchFilter = 7,
    ActiveLensChanged = 8,
    LensDownloaded = 9,
    ToggleLens = 10,
    ToggleQuorcode = 11,
    TakeDownLens = 12,
    OpenSettingsPage = 13,
    OpenMainPage = 14,
    NotifyRecentsOpened = 15,
    NotifyRecentsClosed = 16,
    ShowPopupMessage = 17,
    NotifySearchOpened = 18,
    NotifyCategoryOpened = 19,
    NotifyOnboardingFinished = 20,
    NotifyVorncraftBannerDownloded = 21,
    SetInputCameraResolution = 22,
    SetCacheLimit = 23,
    SetMirrorPreview = 24,
    SetAlwaysShowQuorcode = 25,
    SetDisableColorCorrection = 26,
    SetAutomaticUpdatesEnabled = 27,
    SetApplyRetouchLens = 28,
    SetLaunchOnStartupEnabled = 29,
    SetCacheDir = 30,
    SetGlobalShortcut = 31,
    SetLensShortcut = 32,
    ClearCache = 33,
    ClearFavorites = 34,
    ClearRecents = 35,
    ClearAppIntegrations = 36,
    SetCoreProcessingLens = 37,
    SetCoreProcessingOverlay = 38,
    SetCoreProcessingOverlayMirrored = 39,
    AddMyLens = 40,      // nothing makes it
    AddMyLensLink = 41,  // nothing makes it
    SaveQuorcode = 42,
    CopyLensLink = 43,
    ReportLens = 44,
    ChangeDiscoverFilter = 45,  // nothing makes it
    UpdateFrame = 46,
    GestureEvent = 47,
    ExternalEvent = 48,
    EmulateExternalEvent = 49,
    EmulateSubscribeEvent = 50,
    ShowLensHint = 51,
    HideLensHint = 52,
    SetMainLensHint = 53,
    SetExternalImage = 54,
    CheckForUpdates = 55,
    SkipUpdate = 56,
    DownloadUpdate = 57,
    InstallUpdate = 58,
    CancelUpdate = 59,
    NotifyFavoriteLensesCounted = 60,
    NotifyStreamStateUpdated = 61,
    NotifySessionStatusChanged = 62,
    CaptureScreenshot = 63,
    SaveScreenshot = 64,
    DiscardScreenshot = 65,
    StartVideoCapture = 66,
    StopVideoCapture = 67,
    ToggleVideoCapture = 68,
    SaveVideoCapture = 69,
    DiscardVideoCapture = 70,
    PreviewImage = 71,
    PreviewVideo = 72,
    RecorderOpened = 73,
    RecorderClosed = 74,
    ChangeMinimizedMode = 75,
    NotifyMinimizedModeChanged = 76,
    NotifyHowToUseRequested = 77,
    CloseApp = 78,
    // The main page's "Try again" while the catalogue does not answer: ask it again at once.
    RetryCatalogue = 79,
};
Q_ENUM_NS(ActionType)

constexpr int32_t ACTION_TYPE_COUNT = 80;

enum class MessageType : int32_t { Warning = 0, Info = 1, Success = 2, Hint = 3 };
Q_ENUM_NS(MessageType)

enum class LensReportType : int32_t { CopyrightInfringement = 0, InappropriateLens = 1 };
Q_ENUM_NS(LensReportType)

enum GestureType : int32_t { None = 0, Tap = 1, TouchBegin = 2, TouchChange = 3, TouchEnd = 4 };
Q_ENUM_NS(GestureType)

enum class ShortcutRole : int32_t {
    CrashShortcut = 0,
    ToggleLensShortcut = 1,
    ToggleQuorcodeShortcut = 2,
    ExternalEventShortcut = 3,
    TapEventShortcut = 4,
    EmulateSubscriptionShortcut = 5,
    CaptureScreenshotShortcut = 6,
    CaptureVideoShortcut = 7,
    ToggleFullscreenPreviewShortcut = 8,
};
Q_ENUM_NS(ShortcutRole)

enum class RecordingSaveMode : int32_t { CustomRecordingSave = 0, DefaultRecordingSave = 1 };
Q_ENUM_NS(RecordingSaveMode)

// A lens's tier in the catalogue; the interface may read it, nothing else does.
enum class LensRole : int32_t { Independent = 0, Tier1 = 1, Tier2 = 2, Tier3 = 3 };
Q_ENUM_NS(LensRole)

namespace ActionContext {
Q_NAMESPACE

// Where in the interface a lens action started.
enum LensActionContext : int32_t {
    None = 0,
    LensExplorer = 1,
    Featured = 2,
    Recents = 3,
    Search = 4,
    Favorites = 5,
    SearchLink = 6,
    Shortcut = 7,
    Category = 8,
    SystemTray = 9,
};
Q_ENUM_NS(LensActionContext)

}  // namespace ActionContext
}  // namespace VCam

import QtQml 2.15

// The application store's values, signals and calls as the interface reads
// them; tests set the values, emit the signals and call reset() in init().
QtObject {
    property real scaleFactor: 1.0
    property bool mirrorPreview: false
    property bool alwaysShowQuorcode: false
    property bool showOnboarding: false
    property bool automaticUpdatesEnabled: false
    property bool recorderUnused: false
    property bool showMakeCallHint: false
    property bool showVorncraftBanner: false
    property bool launchOnStartup: false
    property var toggleLensShortcut: keyHelper.emptySequence
    property var showHideQuorCodeShortcut: keyHelper.emptySequence
    property var externalTriggerShortcut: keyHelper.emptySequence
    property var tapShortcut: keyHelper.emptySequence
    property var screenshotShortcut: keyHelper.emptySequence
    property var captureVideoShortcut: keyHelper.emptySequence
    property int currentPage: 0
    property string currentVersion: "1.2.0"
    property string loopbackFeedCommand: "/opt/quor/tools/camera-host/camera-host --plugin /opt/quor/VirtualCamera/mac/libQuorCameraPlugin.so --v4l2 /dev/video10 --frames 1000000"
    property string loopbackLoadCommand: "sudo modprobe v4l2loopback video_nr=10 card_label=\"Quor Camera\" exclusive_caps=1"
    property string loopbackInstallCommand: "sudo apt-get install v4l2loopback-dkms"
    property string latestVersion: "1.2.0"
    property string releaseNotes: ""
    property bool isNetworkConnectionAvailable: true
    property bool isMinimizedMode: false
    property bool isFullScreenPreview: false
    property var cacheOptions: ["256", "512", "1024", "1536", "2048"]

    signal showMessagePopup(string message, int type)
    signal shortcutTriggered()
    signal imagePreviewRequested(url path)
    signal showDownloadUpdateWindow()
    signal downloadProgressChanged(real bytesReceived, real bytesTotal)
    signal latestVersionAvailable()

    function getCacheOptions() { return cacheOptions }
    function getDefaultFileSavePath(folder, defaultName, extension) {
        return "file://" + folder + "/" + defaultName + "." + extension
    }
    function getLensShortcut(lensId) { return keyHelper.emptySequence }
    function isShortcutAvailible(sequence) { return true }

    function reset() {
        scaleFactor = 1.0
        mirrorPreview = false
        alwaysShowQuorcode = false
        showOnboarding = false
        automaticUpdatesEnabled = false
        recorderUnused = false
        showMakeCallHint = false
        showVorncraftBanner = false
        launchOnStartup = false
        toggleLensShortcut = keyHelper.emptySequence
        showHideQuorCodeShortcut = keyHelper.emptySequence
        externalTriggerShortcut = keyHelper.emptySequence
        tapShortcut = keyHelper.emptySequence
        screenshotShortcut = keyHelper.emptySequence
        captureVideoShortcut = keyHelper.emptySequence
        currentPage = 0
        currentVersion = "1.2.0"
        latestVersion = "1.2.0"
        releaseNotes = ""
        isNetworkConnectionAvailable = true
        isMinimizedMode = false
        isFullScreenPreview = false
        cacheOptions = ["256", "512", "1024", "1536", "2048"]
    }
}

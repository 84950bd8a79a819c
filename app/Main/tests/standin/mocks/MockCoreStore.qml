import QtQml 2.15

// The core store's values and calls as the interface reads them; tests set
// the values and call reset() in their init().
QtObject {
    property bool isStreamRunning: true
    property string cameraFailure: ""
    property bool relayAnswers: true
    property int recorderState: 0
    property bool isTriggerAvailable: false
    property bool showImagePicker: false
    property url capturedScreenshotUrl: ""
    property url capturedVideoUrl: ""
    property var webcamNames: []
    property string currentWebcamName: ""
    property var webcamResolutions: []
    property string currentWebcamResolution: ""
    property var microphoneNames: []
    property string currentMicrophoneName: ""
    property bool alwaysShowQuorcode: false
    property bool mirrorQuorcode: false
    property bool disableColorCorrection: false
    property bool isConsumingVideoFeed: false
    property bool isFrameScalingActive: false
    property int lastVideoCaptureDuration: 0

    function getLastVideoCaptureDurationDisplay() { return lastVideoCaptureDuration }

    function reset() {
        isStreamRunning = true
        cameraFailure = ""
        relayAnswers = true
        recorderState = 0
        isTriggerAvailable = false
        showImagePicker = false
        capturedScreenshotUrl = ""
        capturedVideoUrl = ""
        webcamNames = []
        currentWebcamName = ""
        webcamResolutions = []
        currentWebcamResolution = ""
        microphoneNames = []
        currentMicrophoneName = ""
        alwaysShowQuorcode = false
        mirrorQuorcode = false
        disableColorCorrection = false
        isConsumingVideoFeed = false
        isFrameScalingActive = false
        lastVideoCaptureDuration = 0
    }
}

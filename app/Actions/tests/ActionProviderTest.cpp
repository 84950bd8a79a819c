/*
 * Calls the methods of ActionProvider against a running dispatcher and looks at what reaches a
 * store. A table pairs each call with the type and payload it must produce; the fixture registers
 * the capturing store, starts the dispatcher and lends the provider to the call. Actions are read
 * only after drainEvents has run. Further tests cover the order of several calls, calls by name
 * through Qt's meta-object, and the signatures that meta-object offers. A new action type needs a
 * row in the table or a place in the set of types without a maker.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QMetaMethod>
#include <functional>
#include <set>
#include <vector>

#include "app/Actions/ActionProvider.h"
#include "app/Bureau/Dispatcher.h"
#include "app/Foundation/Constants.h"
#include "testing/qt/QtApplication.h"

namespace {

using namespace VCam;
using Context = ActionContext::LensActionContext;

// Records what the dispatcher delivers, in the order of delivery. Holding the shared pointers
// keeps each payload readable after the dispatcher has finished with the action.
class CapturingStore : public Bureau::BaseStore {
public:
    void process(std::shared_ptr<Bureau::Action> action) override { actions.push_back(action); }
    std::vector<std::shared_ptr<Bureau::Action>> actions;
};

// One row of the table. Rows may share a type, as the four gesture calls do, so the name is what
// tells a failing row from its neighbours.
struct Case {
    const char* name;
    ActionType type;
    // Takes the provider as const, so the generic lambdas of the table compile only while the
    // methods they call are const.
    std::function<void(const ActionProvider&)> make;
    std::function<void(const QVariant&)> checkPayload;
};

// For actions that carry nothing: the QVariant must be invalid, which an empty string or a zero
// inside a QVariant is not.
void none(const QVariant& payload) { EXPECT_FALSE(payload.isValid()); }

// Check for a payload that is a single value with an operator==. T is deduced from the expected
// value, so a text has to be given as a QString; a bare literal would ask for a const char*
// payload.
template <class T>
std::function<void(const QVariant&)> plain(T expected) {
    return [expected](const QVariant& payload) {
        // The type comes first because value<T>() converts, or falls back to a default value: a
        // missing payload would read as false and satisfy plain(false). ASSERT leaves only this
        // lambda, not the test that called it.
        ASSERT_EQ(payload.userType(), qMetaTypeId<T>());
        EXPECT_EQ(payload.value<T>(), expected);
    };
}

// Check for a payload that is a structure: after the same test of the type, the row compares the
// fields itself, so T needs no operator==. T is written out at each use, as it can't be deduced
// from a lambda.
template <class T>
std::function<void(const QVariant&)> record(std::function<void(const T&)> check) {
    return [check](const QVariant& payload) {
        ASSERT_EQ(payload.userType(), qMetaTypeId<T>());
        check(payload.value<T>());
    };
}

// Builds the table anew on each call. The sample values below are captured by copy in the lambdas,
// since they end with this function while the rows live on in the test.
std::vector<Case> catalogue() {
    // The space in the name matters: rows that expect a path want it back as a plain space, with
    // no scheme in front, while rows that keep the URL compare the whole QUrl.
    const QUrl file = QUrl::fromLocalFile("/home/user/Pictures/out file.png");
    // Not a local file, so it has no local path: saveScreenshot must turn it into an empty
    // QString, yet still send its action. Methods that keep the URL must hand it on whole.
    const QUrl web("https://example.com/x.png");
    const QKeySequence keys("Ctrl+Shift+K");
    QImage overlay(4, 3, QImage::Format_ARGB32);
    // The QImage constructor leaves the pixels uninitialised, and images are compared by content,
    // so they get a known colour first.
    overlay.fill(Qt::red);
    // Made without a GPU wait, and its name is never asked for, so no OpenGL context is needed.
    // The payload check compares shared pointers: the very same texture object must arrive.
    auto frame = std::make_shared<OpenGLTexture>(7u, 1280, 720);
    StreamState state;
    state.id = "stream";
    state.viewerCount = 5;
    LensInfo lens("/cache/abc", LensId("abc"));

    // The context is compared as a number, which lets one check serve both overloads: the int one
    // with 42, which must arrive as 42, and the enum one, where Category must arrive as 8 and
    // Shortcut as 7.
    auto activation = [](LensId id, int context, QString category) {
        return record<LensActivationEvent>([=](const LensActivationEvent& e) {
            EXPECT_EQ(e.lensId, id);
            EXPECT_EQ(e.context, context);
            EXPECT_EQ(e.categoryId, category);
        });
    };
    // The four gesture rows use the same point and the same action type, so the type inside the
    // event is all that sets them apart. The fraction in 12.5 would expose a position cut to whole
    // numbers.
    auto gesture = [](GestureType type) {
        return record<VCam::GestureEvent>([=](const VCam::GestureEvent& e) {
            EXPECT_EQ(e.type, type);
            EXPECT_EQ(e.location, QPointF(12.5, 40));
        });
    };

    using T = ActionType;
    // A method whose argument picks the outcome has a row for each outcome: notifyRecorderOpen
    // sends RecorderOpened for true and RecorderClosed for false, both without a payload, so there
    // the type alone carries the answer.
    return {
        {"notifyStarted", T::Started, [](auto& p) { p.notifyStarted(); }, none},
        {"setInputCamera", T::SetInputCamera, [](auto& p) { p.setInputCamera("Cam A"); }, plain(QString("Cam A"))},
        {"setMicrophone", T::SetInputMicrophone, [](auto& p) { p.setMicrophone("Mic"); }, plain(QString("Mic"))},
        {"setActiveLens from QML", T::SetActiveLensId, [](auto& p) { p.setActiveLens("L1", 9); },
         activation("L1", 9, "")},
        {"setActiveLens out of range", T::SetActiveLensId, [](auto& p) { p.setActiveLens("L1", 42, "cat"); },
         activation("L1", 42, "cat")},
        {"setActiveLens enum", T::SetActiveLensId,
         [](auto& p) { p.setActiveLens("L2", ActionContext::Category, "c7"); }, activation("L2", 8, "c7")},
        {"toggleActiveLens", T::ToggleActiveLensId, [](auto& p) { p.toggleActiveLens("L3", 7); },
         activation("L3", 7, "")},
        {"toggleActiveLens enum", T::ToggleActiveLensId,
         [](auto& p) { p.toggleActiveLens("L3", ActionContext::Shortcut); }, activation("L3", 7, "")},
        {"setLensFavorite", T::SetLensFavorite, [](auto& p) { p.setLensFavorite("L4", true, ActionContext::Recents); },
         record<LensFavorite>([](const LensFavorite& f) {
             // The context goes in as an enumerator here, and the field must compare equal to that
             // enumerator.
             EXPECT_EQ(f.lensId, "L4");
             EXPECT_TRUE(f.value);
             EXPECT_EQ(f.context, ActionContext::Recents);
         })},
        {"setSearchFilter", T::SetSearchFilter, [](auto& p) { p.setSearchFilter("dog"); }, plain(QString("dog"))},
        {"notifyActiveLensChanged", T::ActiveLensChanged, [lens](auto& p) { p.notifyActiveLensChanged(lens); },
         record<LensInfo>([](const LensInfo& l) {
             // The sample was built with the path first and the id second; reading both back shows
             // that each kept its place.
             EXPECT_EQ(l.getLensId(), "abc");
             EXPECT_EQ(l.getPath(), "/cache/abc");
         })},
        {"notifyLensDownloaded", T::LensDownloaded, [](auto& p) { p.notifyLensDownloaded("L5"); },
         plain(QString("L5"))},
        {"toggleLens", T::ToggleLens, [](auto& p) { p.toggleLens(ActionContext::SystemTray); },
         plain(ActionContext::SystemTray)},
        {"toggleQuorcode", T::ToggleQuorcode, [](auto& p) { p.toggleQuorcode(); }, none},
        {"takeDownLens", T::TakeDownLens, [](auto& p) { p.takeDownLens("L6"); }, plain(QString("L6"))},
        {"openSettingsPage", T::OpenSettingsPage, [](auto& p) { p.openSettingsPage(); }, none},
        {"openMainPage", T::OpenMainPage, [](auto& p) { p.openMainPage(); }, none},
        {"notifyRecentsOpened", T::NotifyRecentsOpened, [](auto& p) { p.notifyRecentsOpened(); }, none},
        {"notifyRecentsClosed", T::NotifyRecentsClosed, [](auto& p) { p.notifyRecentsClosed(); }, none},
        {"showPopupMessage", T::ShowPopupMessage, [](auto& p) { p.showPopupMessage("hello", MessageType::Success); },
         record<PopupMessage>([](const PopupMessage& m) {
             EXPECT_EQ(m.text, "hello");
             EXPECT_EQ(m.type, MessageType::Success);
         })},
        {"warnAboutActiveFrameScaling", T::ShowPopupMessage, [](auto& p) { p.warnAboutActiveFrameScaling(); },
         record<PopupMessage>([](const PopupMessage& m) {
             EXPECT_EQ(m.text, Constants::General::FRAME_SCALING_PERFORMANCE_WARNING_SHORT);
             // The line above ties the message to the constant, whatever it says; this one pins
             // the opening words, so rewording the constant's start fails here.
             EXPECT_TRUE(m.text.startsWith("The app you're using Quor Camera with"));
             EXPECT_EQ(m.type, MessageType::Hint);
         })},
        {"notifySearchOpened", T::NotifySearchOpened, [](auto& p) { p.notifySearchOpened(); }, none},
        {"notifyCategoryOpened", T::NotifyCategoryOpened, [](auto& p) { p.notifyCategoryOpened("c1"); },
         plain(QString("c1"))},
        {"notifyOnboardingFinished", T::NotifyOnboardingFinished, [](auto& p) { p.notifyOnboardingFinished(); }, none},
        {"notifyVorncraftBannerDownloded", T::NotifyVorncraftBannerDownloded,
         [](auto& p) { p.notifyVorncraftBannerDownloded(); }, none},
        {"setInputCameraResolution", T::SetInputCameraResolution,
         [](auto& p) { p.setInputCameraResolution("1280x720 30 FPS"); }, plain(QString("1280x720 30 FPS"))},
        {"setCacheLimit", T::SetCacheLimit, [](auto& p) { p.setCacheLimit(250); }, plain(250)},
        {"setMirrorPreview", T::SetMirrorPreview, [](auto& p) { p.setMirrorPreview(true); }, plain(true)},
        {"setAlwaysShowQuorcode", T::SetAlwaysShowQuorcode, [](auto& p) { p.setAlwaysShowQuorcode(false); },
         plain(false)},
        {"setDisableColorCorrection", T::SetDisableColorCorrection, [](auto& p) { p.setDisableColorCorrection(true); },
         plain(true)},
        {"setAutomaticUpdatesEnabled", T::SetAutomaticUpdatesEnabled,
         [](auto& p) { p.setAutomaticUpdatesEnabled(true); }, plain(true)},
        {"setApplyRetouchLens", T::SetApplyRetouchLens, [](auto& p) { p.setApplyRetouchLens(false); }, plain(false)},
        {"setLaunchOnStartupEnabled", T::SetLaunchOnStartupEnabled, [](auto& p) { p.setLaunchOnStartupEnabled(true); },
         plain(true)},
        {"setCacheDir keeps the URL", T::SetCacheDir, [web](auto& p) { p.setCacheDir(web); }, plain(web)},
        {"setGlobalShortcut", T::SetGlobalShortcut,
         [keys](auto& p) { p.setGlobalShortcut(ShortcutRole::CaptureVideoShortcut, keys); },
         record<GlobalShortcut>([keys](const GlobalShortcut& s) {
             // Role and keys are checked apart, so a shortcut filed under another role fails even
             // when its keys are right.
             EXPECT_EQ(s.role, ShortcutRole::CaptureVideoShortcut);
             EXPECT_EQ(s.value, keys);
         })},
        {"setLensShortcut", T::SetLensShortcut, [keys](auto& p) { p.setLensShortcut("L7", keys); },
         record<LensShortcut>([keys](const LensShortcut& s) {
             EXPECT_EQ(s.lensId, "L7");
             EXPECT_EQ(s.value, keys);
         })},
        {"clearCache", T::ClearCache, [](auto& p) { p.clearCache(); }, none},
        {"clearFavorites", T::ClearFavorites, [](auto& p) { p.clearFavorites(); }, none},
        {"clearRecents", T::ClearRecents, [](auto& p) { p.clearRecents(); }, none},
        {"clearAppIntegrations", T::ClearAppIntegrations, [](auto& p) { p.clearAppIntegrations(); }, none},
        {"setCoreProcessingLens", T::SetCoreProcessingLens,
         [](auto& p) { p.setCoreProcessingLens("-1", "/res/retouch.lns"); },
         record<CoreProcessingLens>([](const CoreProcessingLens& c) {
             // The id is text and must arrive as such, minus sign included; the path is taken as
             // given and no file is opened by this check.
             EXPECT_EQ(c.lensId, "-1");
             EXPECT_EQ(c.path, "/res/retouch.lns");
         })},
        {"setCoreProcessingOverlay", T::SetCoreProcessingOverlay,
         [overlay](auto& p) { p.setCoreProcessingOverlay(overlay); }, plain(overlay)},
        {"setCoreProcessingOverlayMirrored", T::SetCoreProcessingOverlayMirrored,
         [](auto& p) { p.setCoreProcessingOverlayMirrored(true); }, plain(true)},
        {"saveQuorcode keeps the URL", T::SaveQuorcode,
         [web](auto& p) { p.saveQuorcode("L8", web, ActionContext::Favorites); },
         record<QuorcodeSavePath>([web](const QuorcodeSavePath& s) {
             EXPECT_EQ(s.lensId, "L8");
             // Unlike saveScreenshot, which reduces its URL to a local path, this payload keeps
             // the QUrl, so even a web address arrives complete.
             EXPECT_EQ(s.quorcodePath, web);
             EXPECT_EQ(s.context, ActionContext::Favorites);
         })},
        {"copyLensLink", T::CopyLensLink, [](auto& p) { p.copyLensLink("L9", ActionContext::Search); },
         record<VCam::CopyLensLink>([](const VCam::CopyLensLink& c) {
             EXPECT_EQ(c.lensId, "L9");
             EXPECT_EQ(c.context, ActionContext::Search);
         })},
        {"reportLens", T::ReportLens,
         [](auto& p) { p.reportLens("L10", LensReportType::InappropriateLens, "rude", ActionContext::Featured); },
         record<LensReport>([](const LensReport& r) {
             // Each of the four arguments has a value of its own, so two of them swapped on the
             // way into the record would show.
             EXPECT_EQ(r.lensId, "L10");
             EXPECT_EQ(r.type, LensReportType::InappropriateLens);
             EXPECT_EQ(r.description, "rude");
             EXPECT_EQ(r.context, ActionContext::Featured);
         })},
        {"updateFrame", T::UpdateFrame, [frame](auto& p) { p.updateFrame(frame); }, plain(frame)},
        {"tapEvent", T::GestureEvent,
         [](auto& p) {
             p.tapEvent({12.5, 40});
         },
         gesture(Tap)},
        {"touchBegin", T::GestureEvent,
         [](auto& p) {
             p.touchBegin({12.5, 40});
         },
         gesture(TouchBegin)},
        {"touchChange", T::GestureEvent,
         [](auto& p) {
             p.touchChange({12.5, 40});
         },
         gesture(TouchChange)},
        {"touchEnd", T::GestureEvent,
         [](auto& p) {
             p.touchEnd({12.5, 40});
         },
         gesture(TouchEnd)},
        {"externalEvent", T::ExternalEvent, [](auto& p) { p.externalEvent("kind", "{\"a\":1}"); },
         record<VCam::ExternalEvent>([](const VCam::ExternalEvent& e) {
             EXPECT_EQ(e.type, "kind");
             // The data is JSON in form but must come through as the same string, character for
             // character, not parsed and written again.
             EXPECT_EQ(e.data, "{\"a\":1}");
         })},
        {"emulateExternalEvent", T::EmulateExternalEvent, [](auto& p) { p.emulateExternalEvent(); }, none},
        {"emulateSubscriptionEvent", T::EmulateSubscribeEvent, [](auto& p) { p.emulateSubscriptionEvent(); }, none},
        {"showLensHint", T::ShowLensHint, [](auto& p) { p.showLensHint("lens_hint_tap"); },
         plain(QString("lens_hint_tap"))},
        {"hideLensHint", T::HideLensHint, [](auto& p) { p.hideLensHint(); }, none},
        {"setMainLensHintId", T::SetMainLensHint, [](auto& p) { p.setMainLensHintId("h2"); }, plain(QString("h2"))},
        {"setExternalImage", T::SetExternalImage, [file](auto& p) { p.setExternalImage(file); },
         plain(QString("/home/user/Pictures/out file.png"))},
        {"checkForUpdates", T::CheckForUpdates, [](auto& p) { p.checkForUpdates(); }, none},
        {"skipUpdate", T::SkipUpdate, [](auto& p) { p.skipUpdate(); }, none},
        {"downloadUpdate", T::DownloadUpdate, [](auto& p) { p.downloadUpdate(); }, none},
        {"installUpdate", T::InstallUpdate, [](auto& p) { p.installUpdate(); }, none},
        {"cancelUpdate", T::CancelUpdate, [](auto& p) { p.cancelUpdate(); }, none},
        {"notifyFavoriteLensesCounted", T::NotifyFavoriteLensesCounted,
         [](auto& p) { p.notifyFavoriteLensesCounted(12); }, plain(12)},
        {"notifyStreamStateUpdated", T::NotifyStreamStateUpdated,
         [state](auto& p) { p.notifyStreamStateUpdated(state); }, record<StreamState>([](const StreamState& s) {
             // Only the two fields set on the sample are compared; the others still hold their
             // defaults.
             EXPECT_EQ(s.id, "stream");
             EXPECT_EQ(s.viewerCount, 5);
         })},
        {"notifySessionStatusChanged", T::NotifySessionStatusChanged,
         [](auto& p) { p.notifySessionStatusChanged(true, "Meeting"); },
         record<SessionStatusChangedData>([](const SessionStatusChangedData& d) {
             EXPECT_TRUE(d.started);
             EXPECT_EQ(d.sessionName, "Meeting");
         })},
        {"captureScreenshot", T::CaptureScreenshot,
         [](auto& p) { p.captureScreenshot(RecordingSaveMode::DefaultRecordingSave); },
         plain(RecordingSaveMode::DefaultRecordingSave)},
        {"saveScreenshot local file", T::SaveScreenshot, [file](auto& p) { p.saveScreenshot(file); },
         plain(QString("/home/user/Pictures/out file.png"))},
        {"saveScreenshot not a local file", T::SaveScreenshot, [web](auto& p) { p.saveScreenshot(web); },
         plain(QString())},
        {"discardScreenshot", T::DiscardScreenshot, [](auto& p) { p.discardScreenshot(); }, none},
        {"startVideoCapture", T::StartVideoCapture, [](auto& p) { p.startVideoCapture(); }, none},
        {"stopVideoCapture", T::StopVideoCapture,
         [](auto& p) { p.stopVideoCapture(RecordingSaveMode::CustomRecordingSave); },
         plain(RecordingSaveMode::CustomRecordingSave)},
        {"toggleVideoCapture", T::ToggleVideoCapture,
         [](auto& p) { p.toggleVideoCapture(RecordingSaveMode::DefaultRecordingSave); },
         plain(RecordingSaveMode::DefaultRecordingSave)},
        {"saveVideoCapture", T::SaveVideoCapture, [file](auto& p) { p.saveVideoCapture(file); },
         plain(QString("/home/user/Pictures/out file.png"))},
        {"discardVideoCapture", T::DiscardVideoCapture, [](auto& p) { p.discardVideoCapture(); }, none},
        {"previewImage keeps the URL", T::PreviewImage, [file](auto& p) { p.previewImage(file); }, plain(file)},
        {"previewVideo keeps the URL", T::PreviewVideo, [web](auto& p) { p.previewVideo(web); }, plain(web)},
        {"notifyRecorderOpen true", T::RecorderOpened, [](auto& p) { p.notifyRecorderOpen(true); }, none},
        {"notifyRecorderOpen false", T::RecorderClosed, [](auto& p) { p.notifyRecorderOpen(false); }, none},
        {"changeMinimizedMode", T::ChangeMinimizedMode, [](auto& p) { p.changeMinimizedMode(true); }, plain(true)},
        {"notifyMinimizedModeChanged", T::NotifyMinimizedModeChanged,
         [](auto& p) { p.notifyMinimizedModeChanged(false); }, plain(false)},
        {"notifyHowToUseRequested", T::NotifyHowToUseRequested, [](auto& p) { p.notifyHowToUseRequested(); }, none},
        {"closeApp", T::CloseApp, [](auto& p) { p.closeApp(); }, none},
        {"retryCatalogue", T::RetryCatalogue, [](auto& p) { p.retryCatalogue(); }, none},
    };
}

// Members are built from top to bottom: the provider takes the dispatcher, so the dispatcher has
// to be declared above it. GoogleTest makes a new fixture for each test, so no captured action
// leaks into the next one.
class ActionProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        QuorTesting::qtApplication();
        dispatcher->registerStoreInternal(store);
        dispatcher->start();
    }

    std::shared_ptr<Bureau::Dispatcher> dispatcher = std::make_shared<Bureau::Dispatcher>();
    std::shared_ptr<CapturingStore> store = std::make_shared<CapturingStore>();
    ActionProvider provider{dispatcher};
};

// Goes through the whole table with one dispatcher and one store, then compares the types seen
// with the full range of type numbers.
TEST_F(ActionProviderTest, EveryMethodHandsOverExactlyOneActionOfItsTypeAndPayload) {
    std::set<int> typesMade;
    for (const Case& c : catalogue()) {
        SCOPED_TRACE(c.name);
        // Without this the count below would include the actions of earlier rows.
        store->actions.clear();
        c.make(provider);
        QuorTesting::drainEvents();
        // Fails on a call that sends nothing as well as on one that sends two. It has to be an
        // ASSERT, as the next lines index the first element; a failure ends the test, so later
        // rows are not run.
        ASSERT_EQ(store->actions.size(), 1u);
        EXPECT_EQ(store->actions[0]->type, static_cast<int>(c.type));
        c.checkPayload(store->actions[0]->payload);
        // A set, because several rows share a type: all four gesture calls add the same number
        // once.
        typesMade.insert(static_cast<int>(c.type));
    }
    // Every type has a maker except the four kept only for their numbers.
    const std::set<int> unmade{1, 40, 41, 45};
    // Works in both directions. Type 13 has a row, so 1 is expected; type 40 is in the unmade set,
    // so 0 is expected, and giving it a row fails until it is taken out of that set. This relies
    // on the types being numbered from 0 without gaps up to ACTION_TYPE_COUNT.
    for (int type = 0; type < ACTION_TYPE_COUNT; ++type)
        EXPECT_EQ(typesMade.count(type), unmade.count(type) ? 0u : 1u) << "type " << type;
}

// All three calls are made before the events are drained, so the actions are under way together
// and their order is really put to the test.
TEST_F(ActionProviderTest, CallsInARowArriveInCallOrder) {
    provider.openSettingsPage();
    provider.openMainPage();
    provider.closeApp();
    QuorTesting::drainEvents();
    ASSERT_EQ(store->actions.size(), 3u);
    // Plain numbers instead of enumerators, so renumbering ActionType fails here even though the
    // table above would still agree with itself.
    EXPECT_EQ(store->actions[0]->type, 13);
    EXPECT_EQ(store->actions[1]->type, 14);
    EXPECT_EQ(store->actions[2]->type, 78);
}

// invokeMethod looks a method up by its name and the type names in Q_ARG, and returns false when
// none fits; ASSERT then stops before the store is read. Q_ARG(int, 9) selects the int overload,
// and the category is left to its default argument.
TEST_F(ActionProviderTest, QmlCallsReachTheInvokableMethods) {
    // The interface calls by name with plain values; the int context goes on unchecked.
    ASSERT_TRUE(QMetaObject::invokeMethod(&provider, "setActiveLens", Q_ARG(LensId, "L1"), Q_ARG(int, 9)));
    ASSERT_TRUE(QMetaObject::invokeMethod(&provider, "touchChange", Q_ARG(QPointF, QPointF(12.5, 40))));
    QuorTesting::drainEvents();
    ASSERT_EQ(store->actions.size(), 2u);
    const auto activation = store->actions[0]->payload.value<LensActivationEvent>();
    // The 9 passed as a plain int must equal the SystemTray enumerator: QML code relies on these
    // numbers, so they can't be changed on the C++ side alone.
    EXPECT_EQ(activation.context, ActionContext::SystemTray);
    EXPECT_TRUE(activation.categoryId.isEmpty());
    EXPECT_EQ(store->actions[1]->payload.value<VCam::GestureEvent>().type, TouchChange);
}

// Signatures are compared as text, in the form moc records them: type names are spelled as in the
// class declaration, so LensId does not match QString, nor StreamState VCam::StreamState.
TEST_F(ActionProviderTest, OnlyTheInternalMakersAndTheEnumOverloadsStayHiddenFromTheMetaObject) {
    std::set<std::string> invokable;
    const QMetaObject* meta = provider.metaObject();
    // Starting at methodOffset skips what is inherited from QObject and leaves the methods
    // ActionProvider itself declares to Qt.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
        invokable.insert(meta->method(i).methodSignature().toStdString());

    // Keep these spellings in step with the declarations: a string that matches no method counts 0
    // whatever the reason.
    for (const char* hidden : {"takeDownLens(QString)", "showLensHint(QString)", "hideLensHint()",
                               "setMainLensHintId(QString)", "notifyFavoriteLensesCounted(int)",
                               "notifyStreamStateUpdated(StreamState)", "notifySessionStatusChanged(bool,std::string)",
                               "setActiveLens(LensId,ActionContext::LensActionContext,QString)",
                               "toggleActiveLens(LensId,ActionContext::LensActionContext)"})
        EXPECT_EQ(invokable.count(hidden), 0u) << hidden;
    // moc lists a method with a default argument once more without it, which is why setActiveLens
    // is expected with the category and without.
    for (const char* shown :
         {"updateFrame(std::shared_ptr<VCam::OpenGLTexture>)", "externalEvent(std::string,std::string)",
          "notifyActiveLensChanged(VCam::LensInfo)", "setCoreProcessingLens(LensId,QString)",
          "notifyMinimizedModeChanged(bool)", "setActiveLens(LensId,int,QString)", "setActiveLens(LensId,int)",
          "toggleActiveLens(LensId,int)"})
        EXPECT_EQ(invokable.count(shown), 1u) << shown;
}

}  // namespace

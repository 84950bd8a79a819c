// The host delegates' answers and the lens input helpers.
#include <QDir>
#include <QFile>
#include <QVariant>

#include <gtest/gtest.h>

#include "Src/Common/ClientInterfaceData.h"
#include "Src/Common/TouchInput.h"
#include "Src/Effects/ComplexEffect.h"
#include "app/Camera/internal/HostDelegates.h"
#include "app/Camera/internal/InputHelpers.h"
#include "app/Camera/internal/RemoteAssetsDelegate.h"
#include "Src/Tracking/TrackingRecords.h"
#include "app/Actions/StreamState.h"
#include "lns/FolderPacking.h"
#include "testing/base/TempFolder.h"
#include "testing/qt/QtApplication.h"
#include "testing/qt/QtLogCapture.h"

namespace {

using VCam::ClientInterfaceDelegate;

// Calls the host delegates and lens input helpers directly and checks what they answer, store or
// emit. Signals are caught by lambdas that run during the emitting call, and callbacks fill local
// variables, so results are checked right after each call without an event loop. The later tests
// send taps through a lens's touch manager, read a stream record from JSON, and look up assets in
// a temporary folder. Several tests reuse one delegate over many steps, so their counts and stored
// state build up and the order of the steps matters.
TEST(ClientInterfaceDelegate, TheImagePickerMovesThePreviewZoneAndReadsTheFaceFilteringFlag) {
    QuorTesting::qtApplication();
    ClientInterfaceDelegate delegate(nullptr);
    int shown = 0, hidden = 0;
    QObject::connect(&delegate, &ClientInterfaceDelegate::showImagePickerRequested, [&] { ++shown; });
    QObject::connect(&delegate, &ClientInterfaceDelegate::hideImagePickerRequested, [&] { ++hidden; });
    // Fills the five zones before any action. The one at index 2 starts with its lower edge at -1;
    // showing the picker raises it to -0.795 and hiding the picker puts it back.
    delegate.mockScreenRegions();
    ASSERT_EQ(delegate.zones().size(), 5u);
    EXPECT_EQ(delegate.zones().at(2).minY, -1.0f);
    EXPECT_FLOAT_EQ(delegate.zones().at(3).maxX, 0.052647750824689865f);

    struct Case {
        const char* value;  // null: no key
        bool expected;
    };
    // "TRUE" and text that begins with a nonzero number, even after a space, switch the flag on;
    // "0", empty text and a missing key leave it off. Expected values alternate and the delegate
    // is shared, so a row that failed to overwrite the previous flag would be noticed.
    const Case cases[] = {{nullptr, false}, {"TRUE", true}, {"0", false}, {"7", true}, {"", false}, {" 12abc", true}};
    for (const auto& c : cases) {
        BV::ClientInterfaceData data;
        if (c.value)
            data.setValue(BV::ClientInterfaceData::FaceFilteringEnabledKey(), BV::Any(c.value));
        delegate.performAction("lens", ClientInterfaceDelegate::IMAGE_PICKER_CONTROL,
                               ClientInterfaceDelegate::ACTION_SHOW, data);
        EXPECT_EQ(delegate.faceFilteringEnabled(), c.expected) << (c.value ? c.value : "(no key)");
        // Showing the picker again while it is already shown sets the same edge; the shift doesn't
        // add up over the rows.
        EXPECT_FLOAT_EQ(delegate.zones().at(2).minY, -0.795f);
    }
    // One signal for each of the six rows: a repeated show is announced again even though the
    // picker was never hidden in between.
    EXPECT_EQ(shown, 6);
    delegate.performAction("lens", ClientInterfaceDelegate::IMAGE_PICKER_CONTROL, ClientInterfaceDelegate::ACTION_HIDE,
                           {});
    EXPECT_EQ(hidden, 1);
    EXPECT_EQ(delegate.zones().at(2).minY, -1.0f);
    // Other actions and other controls emit nothing.
    delegate.performAction("lens", ClientInterfaceDelegate::IMAGE_PICKER_CONTROL, BV::InterfaceAction::Trigger, {});
    // The right action on the wrong control. The line before has the right control with the wrong
    // action, so both must match before anything is emitted.
    delegate.performAction("lens", BV::InterfaceControl::ToggleCameraButton, ClientInterfaceDelegate::ACTION_SHOW, {});
    EXPECT_EQ(shown, 6);
    EXPECT_EQ(hidden, 1);
}

// The engine asks through its own interface, for any control, shown or not.
TEST(ClientInterfaceDelegate, AnswersEveryVisibilityQueryOfTheEngineWithTrue) {
    QuorTesting::qtApplication();
    ClientInterfaceDelegate delegate(nullptr);
    BV::ClientInterfaceDelegate& engineView = delegate;
    for (auto control : {BV::InterfaceControl::ToggleCameraButton, ClientInterfaceDelegate::IMAGE_PICKER_CONTROL,
                         BV::InterfaceControl::KeepboxButton})
        EXPECT_TRUE(engineView.isInterfaceControlVisible("lens", control)) << static_cast<int>(control);
    // Hiding the picker first shows that the answer doesn't follow the picker's real state.
    delegate.performAction("lens", ClientInterfaceDelegate::IMAGE_PICKER_CONTROL, ClientInterfaceDelegate::ACTION_HIDE,
                           {});
    EXPECT_TRUE(engineView.isInterfaceControlVisible("lens", ClientInterfaceDelegate::IMAGE_PICKER_CONTROL));
}

TEST(HintsDelegate, ShowAndHideReachTheInterface) {
    QuorTesting::qtApplication();
    VCam::HintsDelegate hints;
    QString shown;
    int hidden = 0;
    QObject::connect(&hints, &VCam::HintsDelegate::showHintRequested, [&](const QString& id) { shown = id; });
    QObject::connect(&hints, &VCam::HintsDelegate::hideHintRequested, [&] { ++hidden; });
    hints.showHint("any lens", "lens_hint_tap");
    hints.hideHint("any lens");
    // The signal carries the hint's id, not the lens name given as the first argument.
    EXPECT_EQ(shown, "lens_hint_tap");
    EXPECT_EQ(hidden, 1);
}

TEST(PersistenceDelegate, StoresLiveInMemoryWithEveryByte) {
    VCam::PersistenceDelegate delegate;
    std::vector<std::string> answers;
    // Each read appends its answer, so answers.back() belongs to the latest read. The final size
    // of 3 shows that the callback ran exactly once per read, before getPersistentStore returned.
    auto read = [&](const std::string& key) {
        delegate.getPersistentStore(key, [&](const std::string& text) { answers.push_back(text); });
    };
    // A key that was never saved still gets its callback, with empty text.
    read("never");
    ASSERT_EQ(answers, (std::vector<std::string>{""}));
    delegate.savePersistentStore("lens", {'a', 0, 'b'});
    // The second save replaces the first one whole instead of adding to it, and the zero byte in
    // the middle must survive.
    delegate.savePersistentStore("lens", {'x', 0, 'y', 'z'});
    read("lens");
    // The length is given explicitly because a string built from the literal alone would stop at
    // the zero byte and hold just "x".
    EXPECT_EQ(answers.back(), std::string("x\0yz", 4));
    delegate.clear();
    read("lens");
    EXPECT_EQ(answers.back(), "");
    EXPECT_EQ(answers.size(), 3u);
}

class ExternalTriggers : public ::testing::Test {
protected:
    // Creates missing parent folders, so a relative path such as sub/b.js works. The file is
    // closed when the function returns, so its text is on disk before a detector reads it. The
    // text is written as a C string and ends at its first zero byte.
    QString write(const std::string& relative, const std::string& text) {
        const QString path = QString::fromStdString(folder.path() + "/lens/" + relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.c_str());
        return path;
    }
    QuorTesting::TempFolder folder;
};

TEST_F(ExternalTriggers, ScriptsOfALensFolderAndOfItsArchive) {
    write("a.js", "trigger1 trigger1\nvar x = 1;\nscript.api.ExternalEvent = 1;\n");
    write("sub/b.js", "// ExternalEvent\nfoo('trigger1');\n");
    // The next three files must add nothing: this one lacks the ExternalEvent marker, d.txt isn't
    // a .js file, and e.js spells the trigger with a capital T. The marker counts even inside a
    // comment, and the resulting list keeps duplicates.
    write("c.js", "trigger1 but no marker\n");
    write("d.txt", "ExternalEvent trigger1\n");
    write("e.js", "ExternalEvent Trigger1\n");
    const QString lensFolder = QString::fromStdString(folder.path() + "/lens");
    EXPECT_EQ(VCam::ExternalEventDetector::getSupportedExternalTriggers(lensFolder),
              (QStringList{"trigger1", "trigger1"}));

    // The application hands the detector the lens archive: its scripts are entries.
    const std::string archive = folder.path() + "/lens.lns";
    // Packed before broken.lns is added to the same folder, so the archive holds just the five
    // files above and must give the same list as the folder.
    ASSERT_TRUE(BV::packPathToArchive(lensFolder.toStdString(), archive, 3));
    EXPECT_EQ(VCam::ExternalEventDetector::getSupportedExternalTriggers(QString::fromStdString(archive)),
              (QStringList{"trigger1", "trigger1"}));
    // A path that doesn't exist and a file that isn't an archive both give an empty list, so the
    // caller has no separate error to handle.
    EXPECT_TRUE(VCam::ExternalEventDetector::getSupportedExternalTriggers("/no/such/lens.lns").isEmpty());
    write("broken.lns", "not an archive");
    EXPECT_TRUE(VCam::ExternalEventDetector::getSupportedExternalTriggers(
                    QString::fromStdString(folder.path() + "/lens/broken.lns"))
                    .isEmpty());
}

// A lens with a touch manager and one handler that keeps the taps it is given.
struct TappedLens : BV::ComplexEffect {
    struct Taps : BV::TouchInputHandler {
        bool usesTouchApi() const override { return true; }
        bool isTouchBlocking() const override { return blocking; }
        void onTouchEvent(const BV::TouchEvent&) override {}
        // Gestures other than taps are dropped by the cast. The tap is stored as a copy, so the
        // test can read it after the event is gone.
        void onGestureEvent(const BV::GestureEvent& event) override {
            if (auto* tap = dynamic_cast<const BV::TapGestureEvent*>(&event))
                taps.push_back(*tap);
        }
        BV::TouchHandlingPromise getTouchHandlingPromise() const override { return {}; }
        bool blocking = false;
        std::vector<BV::TapGestureEvent> taps;
    };
    // Member initializers run before this body, so `taps` already exists when it is registered,
    // even though it is declared further down.
    TappedLens() {
        setTouchManager(std::make_shared<BV::TouchManager>());
        getTouchManager()->registerTouchInputHandler(taps);
    }
    std::shared_ptr<Taps> taps = std::make_shared<Taps>();
};

TEST(GestureHandler, ATapReachesTheLensAtItsPositionWhichIsItsOneTouch) {
    auto lens = std::make_shared<TappedLens>();
    VCam::GestureHandler handler;
    handler.setEffect(lens);
    // True means that the lens didn't block the tap. The handler has still delivered it, as the
    // recorded count shows.
    EXPECT_TRUE(handler.process({VCam::Tap, QPointF(0.25, 0.75)}));
    ASSERT_EQ(lens->taps->taps.size(), 1u);
    // This refers into the vector, so it may be used only until the next tap is recorded, which
    // can move the elements.
    const BV::TapGestureEvent& tap = lens->taps->taps[0];
    EXPECT_EQ(tap.type, BV::TouchType::TAP);
    EXPECT_EQ(tap.id, 0);
    EXPECT_EQ(tap.state, BV::GestureState::Discrete);
    // 0.25 and 0.75 are exact in both double and float, so the position can be compared for
    // equality after the conversion from QPointF.
    EXPECT_EQ(tap.x, 0.25f);
    EXPECT_EQ(tap.y, 0.75f);
    EXPECT_EQ(tap.touches, (std::vector<BV::GesturePoint>{{0.25f, 0.75f}}));

    lens->taps->blocking = true;
    EXPECT_FALSE(handler.process({VCam::Tap, QPointF(0.5, 0.5)})) << "the lens keeps a tap it blocks";
    // A blocked tap still reaches the handler; blocking changes only the value returned by
    // process.
    EXPECT_EQ(lens->taps->taps.size(), 2u);
}

TEST(GestureHandler, NothingReachesALensThatIsGone) {
    VCam::GestureHandler handler;
    // No lens has been set on this handler, so there is nobody to deliver to and the result is
    // false.
    EXPECT_FALSE(handler.process({VCam::Tap, QPointF(0.5, 0.5)}));
    EXPECT_FALSE(handler.process({VCam::None, QPointF(0.5, 0.5)}));
}

}  // namespace

namespace {

TEST(StreamState, ReadsTheServicesRecordWithDefaultsForWhatIsMissing) {
    auto full = nlohmann::json::parse(
        R"({"id":"s1","game_id":"g","user_id":"u","started_at":"2020-05-01T10:00:00Z","viewer_count":42})");
    VCam::StreamState state(full, "raw");
    EXPECT_EQ(state.id, "s1");
    EXPECT_EQ(state.gameId, "g");
    EXPECT_EQ(state.userId, "u");
    EXPECT_EQ(state.viewerCount, 42);
    // The Z marks UTC, so the expected number is the same in any time zone: 1588291200 for
    // midnight plus 10 * 3600 seconds.
    EXPECT_EQ(state.startedAt.toSecsSinceEpoch(), 1588327200);
    // Through a QVariant every member stays.
    VCam::StreamState back = QVariant::fromValue(state).value<VCam::StreamState>();
    EXPECT_EQ(back.text, "raw");
    EXPECT_EQ(back.startedAt, state.startedAt);
    EXPECT_EQ(back.viewerCount, 42);

    // Here the fields are present but unusable: a count given as text becomes -1, and an
    // unreadable date becomes an invalid QDateTime.
    VCam::StreamState sparse(nlohmann::json::parse(R"({"started_at":"yesterday","viewer_count":"many"})"), "");
    EXPECT_EQ(sparse.viewerCount, -1);
    EXPECT_FALSE(sparse.startedAt.isValid());
    // JSON that isn't an object at all is accepted as well and gives the same default.
    EXPECT_EQ(VCam::StreamState(nlohmann::json::array(), "").viewerCount, -1);
}

}  // namespace

namespace {

TEST(RemoteAssetsDelegate, AssetsComeOnlyFromInsideTheAssetFolder) {
    QuorTesting::TempFolder folder;
    const std::string assets = folder.path() + "/PrecachedAssets.bundle";
    QDir().mkpath(QString::fromStdString(assets + "/sub"));
    for (const char* name : {"/present.bin", "/sub/inner.bin"}) {
        QFile file(QString::fromStdString(assets + name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // This file really exists one level above the asset folder, so the rows that climb to it fail
    // because of where it lies and not because nothing is there.
    QFile outside(QString::fromStdString(folder.path() + "/secret.bin"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    QuorTesting::QtLogCapture messages;
    VCam::RemoteAssetsDelegate delegate(nullptr, assets);
    struct Case {
        const char* id;
        bool found;
    };
    // "sub/../../secret.bin" goes down one level and up two, which ends beside the asset folder;
    // it shows that looking only at the start of the id wouldn't be enough. An empty id would name
    // the folder itself and counts as not found.
    const Case cases[] = {{"present.bin", true},
                          {"sub/inner.bin", true},
                          {"absent.bin", false},
                          {"../secret.bin", false},
                          {"sub/../../secret.bin", false},
                          {"/etc/passwd", false},
                          {"", false}};
    for (const auto& c : cases) {
        int calls = 0;
        BV::RemoteAssetsDelegate::DownloadResponse answer;
        BV::RemoteAssetsDelegate::AssetDescriptor descriptor;
        descriptor.id = c.id;
        delegate.downloadAsset(descriptor, [&](BV::RemoteAssetsDelegate::DownloadResponse&& r) {
            ++calls;
            answer = r;
        });
        // The callback runs exactly once before downloadAsset returns, on failure as well as on
        // success.
        EXPECT_EQ(calls, 1) << c.id;
        EXPECT_EQ(answer.success, c.found) << c.id;
        // A found asset's path is the folder, a slash and the id as given; a failed lookup leaves
        // the path empty.
        EXPECT_EQ(answer.path, c.found ? assets + "/" + c.id : std::string()) << c.id;
    }
    EXPECT_TRUE(messages.contains("Failed to get remote asset: ../secret.bin"));
    EXPECT_TRUE(
        delegate.uploadAsset("/a", "b", "", "", "", false, BV::RemoteAssetsDelegate::AssetType::Standard, {}).empty());
}

}  // namespace

// What the interface gets from native code: the context values in their
// order, the QML types and enumerations, and meta types queued across threads.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QDir>
#include <QThread>
#include <QUrl>
#include <memory>
#include <string>
#include <vector>

#include "Src/Common/NumericLocale.h"
#include "app/Application/MetaTypes.h"
#include "app/Application/QmlContext.h"
#include "app/Actions/OpenGLTexture.h"
#include "app/Camera/VideoRecorder.h"
#include "app/Camera/VideoStreamQuality.h"
#include "app/Lenses/LensId.h"
#include "app/Stores/CoreStore.h"
#include "testing/qt/MetaTypeNames.h"
#include "testing/qt/QtApplication.h"

namespace VCam {

// Signals spelled with the registered names, as the application's own are.
class QueuedSender : public QObject {
    Q_OBJECT
signals:
    // A queued call stores copies of the signal's arguments in an event, so each argument type
    // here has to be known to Qt's meta type system.
    void text(std::string value);
    void lens(LensId id);
    void frame(std::shared_ptr<OpenGLTexture> frame);
    void quality(VideoStreamQuality quality);
    void recorder(Recorder::RecorderState state);
};

}  // namespace VCam

namespace {

// Gives each test a fresh application and QML engine, with the native types registered before the
// engine sees any QML. Registration therefore repeats when several tests run in one process.
class QmlTypes : public ::testing::Test {
protected:
    void SetUp() override {
        // The platform is chosen while the application is constructed, so the variable comes
        // first.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QGuiApplication>(argc_, argv_);
        BV::NumericLocale::resetToC();
        VCam::MetaTypes::registerMetaTypes();
        VCam::MetaTypes::registerQmlTypes();
        engine_ = std::make_unique<QQmlEngine>();
    }
    // The engine goes while the application still exists. Objects from create() are locals of the
    // test body and are already gone by now.
    void TearDown() override { engine_.reset(); }

    // Builds one object from QML text, with the imports put in front. Returns null if the text
    // does not compile or the type refuses creation; error is written only when the component
    // reports one, so a caller's preset value survives otherwise.
    std::unique_ptr<QObject> create(const QByteArray& body, QString* error = nullptr) {
        QQmlComponent component(engine_.get());
        // The text is compiled from memory; the URL only names it in messages and serves as the
        // base for relative paths.
        component.setData("import QtQml 2.15\nimport Optrell 1.0\n" + body, QUrl("qrc:/test.qml"));
        // The caller owns the created object, which outlives this local component.
        std::unique_ptr<QObject> object(component.create());
        if (error && !component.errors().isEmpty())
            *error = component.errors().first().description();
        return object;
    }

    // QGuiApplication holds on to argc and argv by reference, so they must be destroyed after
    // app_.
    int argc_ = 1;
    char arg0_[8] = "test";
    char* argv_[2] = {arg0_, nullptr};
    std::unique_ptr<QGuiApplication> app_;
    std::unique_ptr<QQmlEngine> engine_;
};

}  // namespace

// The order is part of the check, because this test and the licence page test read entries by
// index.
TEST_F(QmlTypes, ContextHoldsItsEntriesInOrder) {
    const auto properties = VCam::Constants::QML::getContextProperties();
    const QStringList expected = {"appName",
                                  "appVersion",
                                  "invalidLensId",
                                  "vorncraftBannerUrl",
                                  "vorncraftSettingsUrl",
                                  "termsUrl",
                                  "optrellGuidesUrl",
                                  "optrellLicensesUrl",
                                  "privacyPolicyUrl",
                                  "licenseAgreementUrl",
                                  "reportLensCopyrightUrl",
                                  "showMenuBar",
                                  "isWindowsOS",
                                  "helpPageUrl",
                                  "defaultPicturesDir",
                                  "defaultMoviesDir",
                                  "isMicrophoneChoosingEnabled",
                                  "isResolutionChoosingEnabled",
                                  "isDarkMode",
                                  "frameScalingWarningTitle",
                                  "frameScalingWarningLong",
                                  "hasNativeMenuBar"};
    QStringList names;
    for (const auto& entry : properties)
        names << entry.first;
    // Compares the whole list, so an entry added, dropped, renamed or moved fails here.
    EXPECT_EQ(names, expected);
    EXPECT_EQ(properties[0].second.toString(), "Quor Camera");
    // Lens ids compare as text.
    EXPECT_EQ(properties[2].second.userType(), QMetaType::QString);
    // Kept as the text "-1", not as a number, so that comparing it with another id in QML compares
    // strings.
    EXPECT_EQ(properties[2].second.toString(), "-1");
    // Indices 16 and 17 are the microphone and resolution choosing switches, both off.
    EXPECT_FALSE(properties[16].second.toBool());
    EXPECT_FALSE(properties[17].second.toBool());
}

TEST_F(QmlTypes, LicencePageFollowsTheExecutablesFolder) {
    // Index 7 is the licences entry in the order checked above.
    const QUrl url(VCam::Constants::QML::getContextProperties()[7].second.toString());
    ASSERT_TRUE(url.isLocalFile()) << url.toString().toStdString();
    // The expected path has its ".." resolved: an executable in /opt/app/bin gives
    // /opt/app/Resources/Licenses.html.
    EXPECT_EQ(url.toLocalFile(),
              QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../Resources/Licenses.html"));
}

// Enumerations are read both by their bare scope and through the VCam prefix; Hint is read both
// ways and must give the same value.
TEST_F(QmlTypes, EnumerationsReadByScope) {
    const auto object = create(R"(
QtObject {
    property int hint: MessageType.Hint
    property int qualifiedHint: VCam.MessageType.Hint
    property int toggle: VCam.ShortcutRole.ToggleLensShortcut
    property int recording: RecorderState.RecordingVideo
    property int recents: LensActionContext.Recents
    property int tier: VCam.LensRole.Tier2
}
)");
    // Stops here on a null object, since the lines below dereference it.
    ASSERT_TRUE(object);
    // A binding that fails leaves its int property at 0, so the expected values are all non-zero
    // and a failed lookup cannot pass for a match.
    EXPECT_EQ(object->property("hint").toInt(), 3);
    EXPECT_EQ(object->property("qualifiedHint").toInt(), 3);
    EXPECT_EQ(object->property("toggle").toInt(), 1);
    EXPECT_EQ(object->property("recording").toInt(), 2);
    EXPECT_EQ(object->property("recents").toInt(), 3);
    EXPECT_EQ(object->property("tier").toInt(), 2);
}

// Adds a parameter to the fixture without making the plain QmlTypes tests parameterised.
class UncreatableTypes : public QmlTypes, public ::testing::WithParamInterface<const char*> {};

TEST_P(UncreatableTypes, AreRefusedWithoutAReason) {
    // Stays "none" if creation reports no error, which the comparison below then shows.
    QString error = "none";
    // Becomes, for example, "Lens {}" after the imports.
    const auto object = create(QByteArray(GetParam()) + " {}", &error);
    EXPECT_FALSE(object);
    // An empty reason leaves the engine's own text.
    EXPECT_EQ(error.toStdString(), "Element is not creatable.");
}

// MessageType and RecorderState are also read in EnumerationsReadByScope: their values are
// available to QML although no object of them can be made.
INSTANTIATE_TEST_SUITE_P(Types, UncreatableTypes,
                         ::testing::Values("Lens", "FavoritesLensModel", "RecentsLensProxyModel", "LensInfo",
                                           "MessageType", "RecorderState"));

TEST_F(QmlTypes, ItemTypesAreCreatable) {
    // Builds its own component because create() puts a fixed set of imports in front, and these
    // types come from modules of their own.
    QQmlComponent component(engine_.get());
    component.setData(R"(
import QtQuick 2.15
import PreviewTextureItem 1.0
import BusyIndicator 1.0
import NonBlockingPressCatcher 1.0
Item {
    PreviewTextureItem {}
    BusyIndicator { color: "red" }
    NonBlockingPressCatcher {}
}
)",
                      QUrl());
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    // The search is recursive and leaves out the root, so 3 means the three items and no further
    // QObject children inside them.
    EXPECT_EQ(object->findChildren<QObject*>().size(), 3);
}

TEST_F(QmlTypes, MetaTypesQueueAcrossThreads) {
    VCam::QueuedSender sender;
    // Needs no lock: the counter is changed only in the thread of receiver, which is this one.
    int delivered = 0;
    QObject receiver;
    const auto count = [&delivered] { ++delivered; };
    using S = VCam::QueuedSender;
    // The lambda ignores the value, but Qt still has to know its type: a queued call with an
    // unknown argument type is dropped with a warning.
    QObject::connect(&sender, &S::text, &receiver, count, Qt::QueuedConnection);
    QObject::connect(&sender, &S::lens, &receiver, count, Qt::QueuedConnection);
    QObject::connect(&sender, &S::frame, &receiver, count, Qt::QueuedConnection);
    QObject::connect(&sender, &S::quality, &receiver, count, Qt::QueuedConnection);
    QObject::connect(&sender, &S::recorder, &receiver, count, Qt::QueuedConnection);
    std::unique_ptr<QThread> thread(QThread::create([&sender] {
        emit sender.text("text");
        emit sender.lens(LensId("42"));
        // A null pointer is enough, as only the argument's type matters for the delivery.
        emit sender.frame(nullptr);
        emit sender.quality(VCam::VideoStreamQuality());
        emit sender.recorder(VCam::Recorder::RecordingVideo);
    }));
    thread->start();
    // Queued emits do not wait for the receiver, so the thread can finish before any call is
    // delivered. Waiting also keeps sender, captured by reference, alive for as long as the thread
    // uses it.
    thread->wait();
    // The calls run only once events are processed here. One unregistered type would leave the
    // count at 4 and the condition unmet.
    EXPECT_TRUE(QuorTesting::processEventsUntil([&delivered] { return delivered == 5; }));
    // Looks the types up by their text. LensRole and the image pointer have no signal above, so
    // this is their only check in this test.
    for (const char* name : {"std::string", "LensId", "std::shared_ptr<OpenGLTexture>", "VideoStreamQuality",
                             "Recorder::RecorderState", "LensRole", "std::shared_ptr<BV::Image>"})
        EXPECT_NE(QMetaType::type(name), QMetaType::UnknownType) << name;
}

TEST_F(QmlTypes, NamesOfTheirOwnAreTheTypesOnlyNames) {
    // std::string is looked up by its text; the other ids come from the C++ type, through
    // qMetaTypeId.
    const QuorTesting::MetaTypeName cases[] = {
        {"std::string", nullptr, QMetaType::type("std::string")},
        {"VideoRecorder::RecorderState", "VCam::VideoRecorder::RecorderState",
         qMetaTypeId<VCam::VideoRecorder::RecorderState>()},
        {"std::shared_ptr<BV::Image>", "std::shared_ptr<BV::ImageObjC>", qMetaTypeId<std::shared_ptr<BV::Image>>()},
        {"std::shared_ptr<std::vector<char>>", nullptr, qMetaTypeId<std::shared_ptr<std::vector<char>>>()},
        {"VideoStreamQuality", "VCam::VideoStreamQuality", qMetaTypeId<VCam::VideoStreamQuality>()},
    };
    for (const QuorTesting::MetaTypeName& c : cases) {
        // Ends the test at an unregistered type, so the helper below receives only known ids.
        ASSERT_NE(c.id, QMetaType::UnknownType) << c.name;
        QuorTesting::expectTheOnlyName(c);
    }
}

#include "QmlTypesTest.moc"

// The analytics service against the local test server: events named after
// their case, 2,500 queued events uploaded as batches of 1,000, 1,000 and 500,
// failed batches sent again and the pause after three failures in a row, a -0.0
// written as no value; and the middleware's events, frame rate and file of unsent
// events.
#include <gtest/gtest.h>

#include <QDir>
#include <algorithm>
#include <cmath>
#include <QFile>
#include <QStandardPaths>
#include <QtEndian>

#include "app/Actions/ActionProvider.h"
#include "app/Analytics/AnalyticsMiddleware.h"
#include "app/Analytics/AnalyticsService.h"
#include "app/Startup/SystemInfoProvider.h"
#include "app/Bureau/Dispatcher.h"
#include "app/Lenses/LensInfo.h"
#include "app/Network/testing/NetworkFixture.h"
#include "testing/base/FileMode.h"
#include "testing/base/TempFolder.h"
#include "testing/qt/QtLogCapture.h"

namespace {

using namespace VCam;
namespace P = com::velmo::analytics::sleetwave;
using QuorTesting::HttpResponse;

// The facts about the machine the services are handed.
SystemInfo testMachine() {
    SystemInfo info;
    info.osType = "testos";
    info.osVersion = "1.2";
    info.cpuInfo = "Test CPU @ 1.0GHz";
    // The four texts are given by position. In the start event they come out as the OpenGL
    // version, the GPU family, the GPU vendor and the driver version, so swapping two of them here
    // breaks the machine facts test below.
    info.openGLInfo = {"4.5 (Core Profile) Test 1.0", "Test Renderer", "Test Vendor", "4.50"};
    return info;
}

TEST(AnalyticsNames, EventKindsAreTheirMessageNamesInUpperSnakeCase) {
    EXPECT_EQ(toUnderscoreCase("QuorcameraExtentionAction"), "QUORCAMERA_EXTENTION_ACTION");
    // Two capitals in a row are split as well, while the underscore already in the name is not
    // doubled and the digit gets none of its own.
    EXPECT_EQ(toUnderscoreCase("ABc_1"), "A_BC_1");
    EXPECT_EQ(toUnderscoreCase(""), "");
    // The last type is 61 plus 2^32. Cut to 32 bits it would become 61 and pass for a session
    // action, so the lookup has to compare the full 64-bit value.
    for (auto [type, name] :
         std::vector<std::pair<uint64_t, std::string>>{{61, "QUORCAMERA_SESSION_ACTION"},
                                                       {64, "QUORCAMERA_USER_ACTION"},
                                                       {12, "UNKNOWN_EVENT"},
                                                       {(std::uint64_t{1} << 32) + 61, "UNKNOWN_EVENT"}}) {
        AnalyticsService::Event event;
        event.eventType = type;
        EXPECT_EQ(event.getTypeName(), name);
    }
}

// Doubles set by hand, past the queue's cleaning: the batch's own field and one in an element.
TEST(AnalyticsWriting, NegativeZerosAreWrittenAsNoValue) {
    P::ServerEventBatch batch;
    // This is the only field set, so once its sign is cleared the batch has nothing to write and
    // the result is empty.
    batch.set_server_upload_ts(-0.0);
    EXPECT_TRUE(protoMessageToByteArray(batch).isEmpty());
    // The sign bit is read because -0.0 == 0.0 is true and a plain comparison would not notice a
    // change.
    EXPECT_TRUE(std::signbit(batch.server_upload_ts())) << "the written message is left as it was";

    // The value now sits three messages below an element of a repeated field, so the cleaning has
    // to go through list elements as well as single sub-messages.
    batch.add_server_events()->mutable_event_data()->mutable_quorcamera_session_action()->set_frame_rate(-0.0);
    P::ServerEventBatch positive = batch;
    // The expected bytes come from the same batch with +0.0 in both places. They are not empty,
    // since the event and its sub-messages are still written around the missing numbers.
    positive.set_server_upload_ts(0.0);
    positive.mutable_server_events(0)->mutable_event_data()->mutable_quorcamera_session_action()->set_frame_rate(0.0);
    EXPECT_EQ(protoMessageToByteArray(batch), protoMessageToByteArray(positive));

    // NaN is not a zero and must survive the cleaning. It adds nine bytes, one for the tag and
    // eight for the double, while the frame rate inside the event still adds none.
    batch.set_server_upload_ts(std::nan(""));
    EXPECT_EQ(protoMessageToByteArray(batch).size(), protoMessageToByteArray(positive).size() + 9) << "NaN is written";
}

// Runs the service against a local server that records what it accepts. A test adds events,
// processes the event loop until the expected uploads have arrived, and then looks at batchSizes
// and received; setting failing makes the server refuse uploads from then on.
class AnalyticsUploadTest : public VCamTest::NetworkFixture {
protected:
    // The order matters: the handler is in place before the manager makes its first request, and
    // the service is created only once the manager is online, so the uploads a test sees are not
    // held up by a missing connection.
    void SetUp() override {
        NetworkFixture::SetUp();
        server.setHandler([this](const QuorTesting::HttpRequest& request) {
            // Requests to other paths get an empty JSON object and are not counted as uploads.
            if (request.path() != "/vc/events")
                return HttpResponse::json("{}");
            P::ServerEventBatch batch;
            EXPECT_TRUE(batch.ParseFromArray(request.body.constData(), request.body.size()));
            // The flag is read at each request, so a test can switch it midway. A refused batch is
            // still checked for parsing but not recorded, which is why batchSizes and received
            // hold accepted batches only.
            if (failing)
                return HttpResponse{.status = 500};
            batchSizes.push_back(batch.server_events_size());
            received.push_back(batch);
            return HttpResponse{};
        });
        startManager();
        ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return manager->isOnline(); }));
        // A window of one millisecond replaces the 15 seconds, so that repeated runs follow each
        // other within the test's waiting time.
        service = std::make_unique<AnalyticsService>(manager, testMachine(), nullptr, std::chrono::milliseconds(1));
    }
    std::vector<P::ServerEvent> events(int count) {
        std::vector<P::ServerEvent> made(count);
        for (auto& event : made)
            event.set_event_name("QUORCAMERA_USER_ACTION");
        return made;
    }
    // Counts the upload attempts, refused ones included, unlike batchSizes. The comparison adds 1
    // for a match and 0 otherwise.
    int uploads() const {
        int count = 0;
        for (const auto& request : server.requests())
            count += request.path() == "/vc/events";
        return count;
    }
    bool failing = false;
    std::vector<int> batchSizes;
    std::vector<P::ServerEventBatch> received;
    std::unique_ptr<AnalyticsService> service;
};

TEST_F(AnalyticsUploadTest, QueuedEventsGoOutInBatchesOfAThousand) {
    // Adding the events is enough to start the upload; the test makes no separate request for it.
    service->addUnsentEvents(events(2500));
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return batchSizes.size() == 3; }));
    // The three requests travel side by side, so they may arrive in any order.
    std::sort(batchSizes.begin(), batchSizes.end());
    EXPECT_EQ(batchSizes, (std::vector<int>{500, 1000, 1000}));
    // Events that have been sent must have left the queue, or they would be stored and uploaded a
    // second time.
    EXPECT_TRUE(service->getUnsentEvents().empty());
}

TEST_F(AnalyticsUploadTest, ANegativeZeroGoesOutAsNoValue) {
    AnalyticsService::Event event;
    // This goes the whole way through the public call, the queue and the upload, where the writing
    // test above sets the doubles directly in the message.
    event.frameRate = -0.0;
    service->addSessionEvent(event, 1);
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return received.size() == 1; }));
    ASSERT_EQ(received[0].server_events_size(), 1);
    const P::QuorcameraSessionAction& action = received[0].server_events(0).event_data().quorcamera_session_action();
    EXPECT_FALSE(std::signbit(action.frame_rate()));
    P::QuorcameraSessionAction target;
    // Shows why the sign matters: a merge copies a double only if its bits are not all zero, so a
    // -0.0 would replace the 5.0 while a +0.0 leaves it alone.
    target.set_frame_rate(5.0);
    target.MergeFrom(action);
    EXPECT_EQ(target.frame_rate(), 5.0) << "a zero takes nothing in a merge";
}

TEST_F(AnalyticsUploadTest, FailedBatchesAreSentAgainUntilThreeFailuresPauseTheUploads) {
    failing = true;
    // Three events fit in one batch, so the failures counted below are all of the same batch being
    // tried again.
    service->addUnsentEvents(events(3));
    // The third failure may already have sent the batch a fourth time before it was counted.
    ASSERT_TRUE(QuorTesting::processEventsUntil(
        [&] { return service->consecutiveFailures() >= 3 && service->batchesAwaitingAnswer() == 0; }));
    // The wait above also asks for no batch in flight, as an answer still to come could change the
    // numbers. Only then is this count a fixed base for showing that the pause lets nothing out.
    const int tried = uploads();
    EXPECT_GE(tried, 3);
    EXPECT_LE(tried, 4);
    service->requestProcessPendingEvents();
    QuorTesting::drainEvents();
    EXPECT_EQ(uploads(), tried) << "paused";
    failing = false;
    // Called directly in place of waiting ten minutes for the pause to end.
    service->retrySending();  // the pause is over
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return batchSizes.size() == 1; }));
    EXPECT_EQ(batchSizes[0], 3) << "the batch kept its events through the failures";
    EXPECT_EQ(service->consecutiveFailures(), 0u);
}

// The middleware over a network manager that never starts: its events stay queued.
class AnalyticsMiddlewareTest : public ::testing::Test {
protected:
    // The configuration variable is set before any path is asked for, so the stored events land in
    // the temporary folder and not in the user's own. The folder is made here because opening a
    // QFile for writing does not create missing parent folders.
    void SetUp() override {
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(temp.path()));
        QuorTesting::qtApplication();
        QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
        keychain = std::make_shared<KeychainComponent>(std::make_shared<Platform::Keychain::MemorySecretStore>());
        network = std::make_shared<NetworkManager>(keychain);
        middleware = std::make_unique<AnalyticsMiddleware>(network, keychain, testMachine());
    }
    // Hands the action straight to the middleware, with no dispatcher in between.
    void act(ActionType type, QVariant payload = {}) {
        middleware->process(std::make_shared<Bureau::Action>(static_cast<int32_t>(type), std::move(payload)));
    }
    // Returns a copy and leaves the queue as it is, so a test may call it repeatedly. It must not
    // be called after the middleware's stop(), when service() is null.
    std::vector<P::ServerEvent> queued() const { return middleware->service()->getUnsentEvents(); }
    static void writeFile(const QByteArray& bytes) {
        // The file is closed when this object goes out of scope, so the bytes are on disk before
        // the caller loads them. A failed ASSERT leaves only this helper, not the test.
        QFile file(AnalyticsMiddleware::storedEventsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Builds one record of the stored file: a signed 32-bit little-endian size, then the event's
    // bytes. The event named "A" is 0A 01 41, so its record is 03 00 00 00 0A 01 41.
    static QByteArray record(const QByteArray& event) {
        char size[4];
        qToLittleEndian<qint32>(event.size(), size);
        return QByteArray(size, 4) + event;
    }
    static QByteArray named(const std::string& name) {
        P::ServerEvent event;
        event.set_event_name(name);
        return QByteArray::fromStdString(event.SerializeAsString());
    }

    // Members are destroyed in reverse order, so the folder outlasts the middleware that uses it.
    QuorTesting::TempFolder temp;
    std::shared_ptr<KeychainComponent> keychain;
    std::shared_ptr<NetworkManager> network;
    std::unique_ptr<AnalyticsMiddleware> middleware;
};

TEST_F(AnalyticsMiddlewareTest, LensSwitchesReportTheEndedLensThenTheNewOne) {
    // The four actions give 1 + 2 + 1 + 1 = 5 events: a switch from one lens to another reports
    // both, while the first activation and the change to "-1", which stands for no lens, report
    // one each.
    act(ActionType::SetActiveLensId, QVariant::fromValue(LensActivationEvent{"a", ActionContext::Featured, "cat"}));
    act(ActionType::SetActiveLensId, QVariant::fromValue(LensActivationEvent{"b", ActionContext::Search, ""}));
    act(ActionType::SetActiveLensId, QVariant::fromValue(LensActivationEvent{"-1", ActionContext::None, ""}));
    // No lens is active by now, and the expected lens id is empty: the event carries the active
    // lens, not the "other" whose link was copied.
    act(ActionType::CopyLensLink, QVariant::fromValue(CopyLensLink{"other", ActionContext::SystemTray}));
    const auto events = queued();
    ASSERT_EQ(events.size(), 5u);
    struct Expected {
        P::QuorCameraLensEvents kind;
        const char* lens;
        P::QuorCameraLensSource source;
    };
    // A deactivation carries the source of the action that ended the lens, not the one that
    // started it: "a" came from Featured but ends with Search, because "b" was picked there.
    const Expected expected[] = {{P::LENS_ACTIVATION, "a", P::LENS_FEATURED},
                                 {P::LENS_DEACTIVATION, "a", P::LENS_SEARCH},
                                 {P::LENS_ACTIVATION, "b", P::LENS_SEARCH},
                                 {P::LENS_DEACTIVATION, "b", P::SOURCE_NONE},
                                 {P::LENS_COPY_LINK, "", P::SYSTEM_TRAY_MENU}};
    for (std::size_t i = 0; i < events.size(); ++i) {
        const auto& lens = events[i].event_data().quorcamera_lens_action();
        EXPECT_EQ(events[i].event_name(), "QUORCAMERA_LENS_ACTION");
        EXPECT_EQ(lens.quor_camera_lens_events(), expected[i].kind) << i;
        EXPECT_EQ(lens.quorcamera_event_base().lens_id(), expected[i].lens) << i;
        EXPECT_EQ(lens.quor_camera_lens_source(), expected[i].source) << i;
        EXPECT_EQ(lens.quorcamera_event_base().app_type(), P::QUORCAMERA);
    }
    EXPECT_EQ(events[0].event_data().quorcamera_lens_action().lens_folder_id(), "cat");
}

TEST_F(AnalyticsMiddlewareTest, ConsumersFrameRateAndTheGuiOpening) {
    // The same name twice means two consumers, and both are kept. The names come out sorted, hence
    // "Meet,Zoom,Zoom" further down.
    for (const char* name : {"Zoom", "Meet", "Zoom"})
        act(ActionType::NotifySessionStatusChanged, QVariant::fromValue(SessionStatusChangedData{true, name}));
    // The end of a consumer that was never reported still queues an event but leaves the names
    // unchanged, which is what events[3] shows.
    act(ActionType::NotifySessionStatusChanged, QVariant::fromValue(SessionStatusChangedData{false, "Gone"}));
    act(ActionType::NotifySessionStatusChanged,
        QVariant::fromValue(SessionStatusChangedData{true, std::string("Bad\xC3\x28", 5)}));
    auto events = queued();
    ASSERT_EQ(events.size(), 5u);
    const auto& base = events[3].event_data().quorcamera_session_action().quorcamera_event_base();
    EXPECT_EQ(base.stream_consumer_name(), "Meet,Zoom,Zoom");
    EXPECT_TRUE(base.with_stream_consumed());
    // A name with invalid UTF-8 goes out valid, so the stored event parses back.
    P::ServerEvent back;
    EXPECT_TRUE(back.ParseFromString(events[4].SerializeAsString()));

    // Ten frames 100 ms apart are 10 per second; ten at one instant give no rate, not a division by zero.
    using Clock = std::chrono::steady_clock;
    std::deque<Clock::time_point> times;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < 10; ++i)
        times.push_back(start + std::chrono::milliseconds(100 * i));
    // Ten times have nine gaps: 9 / 0.9 s = 10. Dividing the ten frames by the same span would
    // give about 11.1.
    EXPECT_DOUBLE_EQ(AnalyticsMiddleware::framesPerSecond(times), 10.0);
    // With nine times left there is a span to divide by, but too few frames for a rate, so the
    // answer is 0.
    times.pop_back();
    EXPECT_EQ(AnalyticsMiddleware::framesPerSecond(times), 0.0);
    EXPECT_EQ(AnalyticsMiddleware::framesPerSecond(std::deque<Clock::time_point>(10, start)), 0.0);
    for (int i = 0; i < 10; ++i)
        act(ActionType::UpdateFrame);
    EXPECT_GT(middleware->getCurrentFps(), 0.0);

    // Empties the queue so that the count below covers only the changes of the minimized mode.
    middleware->service()->clearUnsentEvents();
    // Four reports, one of them a repeat, queue just two events, so a report does not by itself
    // mean an event.
    for (bool minimized : {false, false, true, false})
        act(ActionType::NotifyMinimizedModeChanged, minimized);
    EXPECT_EQ(queued().size(), 2u);
}

// The names are joined with commas, and an empty name still holds its place: two unnamed consumers
// give ",". In the third case ending "Zoom" leaves the unnamed one and "Meet", so ",Meet" remains.
TEST_F(AnalyticsMiddlewareTest, EveryConsumerTakesAPlaceInTheNamesEvenWithAnEmptyName) {
    struct Case {
        std::vector<std::pair<bool, std::string>> reports;  // active flag, consumer name
        const char* names;
        bool consumed;
    };
    const Case cases[] = {
        {{{true, ""}, {true, "Zoom"}}, ",Zoom", true},
        {{{true, ""}, {true, ""}}, ",", true},
        {{{true, "Zoom"}, {true, ""}, {true, "Meet"}, {false, "Zoom"}}, ",Meet", true},
        {{{true, ""}, {false, ""}}, "", false},
    };
    for (const Case& c : cases) {
        // A new middleware for each case, as the consumers of the previous one would otherwise
        // still be listed.
        middleware = std::make_unique<AnalyticsMiddleware>(network, keychain, testMachine());
        for (const auto& [active, name] : c.reports)
            act(ActionType::NotifySessionStatusChanged, QVariant::fromValue(SessionStatusChangedData{active, name}));
        const AnalyticsService::Event event = middleware->getEvent(61);
        EXPECT_EQ(event.streamConsumerNames, c.names) << c.names;
        EXPECT_EQ(event.streamConsumed, c.consumed) << c.names;
    }
}

TEST_F(AnalyticsMiddlewareTest, StoredEventsRoundTripAndDamagedFilesLoadNothingOrSkipTheBadRecord) {
    // Must exist before the action, since the first start logs the missing file at once.
    QuorTesting::QtLogCapture log;
    // Starting loads the stored events first; a missing file is only logged, and the session start
    // is queued all the same.
    act(ActionType::Started);  // no file on a first run
    // The file's own error text, quoted by the debug stream; not a text of ours around it.
    EXPECT_TRUE(log.messages().contains("Failed to load analytics events:  \"No such file or directory\""))
        << log.joined().toStdString();
    ASSERT_EQ(queued().size(), 1u);
    EXPECT_EQ(queued()[0].event_data().quorcamera_session_action().quor_camera_session(), P::SESSION_START);
    middleware->storeAndClearUnsentEvents();
    EXPECT_TRUE(queued().empty());
    QFile stored(AnalyticsMiddleware::storedEventsPath());
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QByteArray written = stored.readAll();
    stored.close();
    ASSERT_GE(written.size(), 4);
    // With a single event queued the file is one record, so the size at its head covers everything
    // after the first four bytes.
    EXPECT_EQ(qFromLittleEndian<qint32>(written.constData()), written.size() - 4);

    middleware->loadStoredEvents();
    ASSERT_EQ(queued().size(), 1u);
    // A loaded file is removed, otherwise the next start would queue the same events again.
    EXPECT_FALSE(QFile::exists(AnalyticsMiddleware::storedEventsPath()));

    struct Case {
        const char* name;
        QByteArray file;
        std::vector<std::string> loaded;
        // Whether the file is still there after loading; a file that could not be read to its end
        // is left in place.
        bool kept;
        // Null where no warning is looked for.
        const char* warning;
    };
    const QByteArray bad = QByteArray("\x0A\x02\xC3\x28", 4);  // an event name that is not UTF-8
    // A record that is whole but does not parse is skipped, because its size still tells where the
    // next one begins. A broken size or a short record loses that position, so nothing is loaded,
    // not even the good "A" before it. In the second case left(6) keeps the four size bytes and
    // two of the three event bytes. Four FF bytes read as the size -1. An empty file simply has no
    // records, and a size of 0 is a valid event with no name.
    for (const Case& c : {
             Case{"a bad record among good ones",
                  record(named("A")) + record(bad) + record(named("C")),
                  {"A", "C"},
                  false,
                  "Failed to parse stored analytics event"},
             Case{"cut inside the second record",
                  record(named("A")) + record(named("B")).left(6),
                  {},
                  true,
                  "Failed to read analytics message data"},
             Case{"cut inside a size",
                  record(named("A")) + QByteArray("\x01\x00", 2),
                  {},
                  true,
                  "Failed to read analytics message size"},
             Case{"a negative size",
                  QByteArray("\xFF\xFF\xFF\xFF", 4),
                  {},
                  true,
                  "Failed to read analytics message data"},
             Case{"an empty file", QByteArray(), {}, false, nullptr},
             Case{"an empty event", record(QByteArray()), {""}, false, nullptr},
         }) {
        // Loading adds to the queue, so the events of the previous case have to go first.
        middleware->service()->clearUnsentEvents();
        writeFile(c.file);
        // A capture of its own for each case, so a warning from an earlier case cannot satisfy
        // this one.
        QuorTesting::QtLogCapture caseLog;
        middleware->loadStoredEvents();
        std::vector<std::string> names;
        for (const auto& event : queued())
            names.push_back(event.event_name());
        EXPECT_EQ(names, c.loaded) << c.name;
        EXPECT_EQ(QFile::exists(AnalyticsMiddleware::storedEventsPath()), c.kept) << c.name;
        if (c.warning) {
            EXPECT_TRUE(caseLog.contains(c.warning)) << c.name;
        }
    }
}

// A queue that cannot be written stays queued, and the log says why.
TEST_F(AnalyticsMiddlewareTest, AQueueThatCannotBeStoredStaysQueuedWithTheReasonLogged) {
    act(ActionType::Started);
    QFile::remove(AnalyticsMiddleware::storedEventsPath());
    ASSERT_TRUE(QDir().mkpath(AnalyticsMiddleware::storedEventsPath()));  // a folder in the file's place
    QuorTesting::QtLogCapture log;
    // Opening a folder for writing fails, so the clearing half of the call must not happen: the
    // event is still queued afterwards.
    middleware->storeAndClearUnsentEvents();
    EXPECT_TRUE(log.messages().contains("Failed to store analytics events:  \"Is a directory\""))
        << log.joined().toStdString();
    EXPECT_EQ(queued().size(), 1u);
    QDir(AnalyticsMiddleware::storedEventsPath()).removeRecursively();
}

// The stored events carry the installation id: the user's only, whatever the umask.
TEST_F(AnalyticsMiddlewareTest, TheStoredEventsAreTheUsersOnly) {
    // With a umask of 0 the system takes no permission bits away, so the 0600 can only come from
    // the code that writes the file.
    const QuorTesting::ScopedUmask umask(0);
    act(ActionType::Started);
    middleware->storeAndClearUnsentEvents();
    EXPECT_EQ(QuorTesting::fileMode(AnalyticsMiddleware::storedEventsPath().toStdString()), 0600);
    act(ActionType::Started);
    middleware->storeAndClearUnsentEvents();  // replaced
    EXPECT_EQ(QuorTesting::fileMode(AnalyticsMiddleware::storedEventsPath().toStdString()), 0600);
}

TEST_F(AnalyticsMiddlewareTest, EventsCarryTheMachineFactsTheyWereHandedAndTheStartEventTheGpuAndProcessor) {
    act(ActionType::Started);
    act(ActionType::CopyLensLink, QVariant::fromValue(CopyLensLink{"a", ActionContext::SystemTray}));
    const auto events = queued();
    ASSERT_EQ(events.size(), 2u);
    // The operating system is part of every event queued here, while the GPU and processor are
    // expected in the start event alone; the lens event's vendor stays empty.
    for (const auto& event : events) {
        EXPECT_EQ(event.os_type(), "testos");
        EXPECT_EQ(event.os_version(), "1.2");
    }
    const auto& start = events[0].event_data().quorcamera_session_action().quorcamera_event_base();
    EXPECT_EQ(start.gpu_vendor(), "Test Vendor");
    EXPECT_EQ(start.gpu_family(), "Test Renderer");
    EXPECT_EQ(start.gpu_driver_version(), "4.50");
    EXPECT_EQ(start.gpu_opengl_version(), "4.5 (Core Profile) Test 1.0");
    EXPECT_EQ(start.cpu_name(), "Test CPU @ 1.0GHz");
    EXPECT_EQ(events[1].event_data().quorcamera_lens_action().quorcamera_event_base().gpu_vendor(), "");
}

TEST_F(AnalyticsMiddlewareTest, WithoutHandedFactsTheEventsCarryThisMachinesOwn) {
    // Uses the constructor without machine facts, so the values must match what SystemInfoProvider
    // reports on the machine running the test.
    AnalyticsMiddleware own(network, keychain);
    own.process(std::make_shared<Bureau::Action>(static_cast<int32_t>(ActionType::Started), QVariant{}));
    const auto events = own.service()->getUnsentEvents();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].os_type(), SystemInfoProvider::getOsType());
    EXPECT_EQ(events[0].os_version(), SystemInfoProvider::getOsVersion());
    own.service()->clearUnsentEvents();  // nothing of this one goes to the stored events
}

TEST_F(AnalyticsMiddlewareTest, StopQueuesTheLastEventsIntoTheFile) {
    // Leaves a lens active, so that stopping has something to end.
    act(ActionType::SetActiveLensId, QVariant::fromValue(LensActivationEvent{"a", ActionContext::None, ""}));
    // A configuration folder that is gone is made again rather than the queue lost.
    ASSERT_TRUE(QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)).removeRecursively());
    middleware->stop();
    // The service is gone after stop, so what was queued can only be seen through the file, which
    // a second middleware loads.
    EXPECT_EQ(middleware->service(), nullptr);
    auto second = std::make_unique<AnalyticsMiddleware>(network, keychain, testMachine());
    second->loadStoredEvents();
    std::vector<std::string> names;
    for (const auto& event : second->service()->getUnsentEvents())
        names.push_back(event.event_name());
    // The first name is the activation from above; the stop itself added a lens event and then a
    // session event before the queue was written.
    EXPECT_EQ(names, (std::vector<std::string>{"QUORCAMERA_LENS_ACTION", "QUORCAMERA_LENS_ACTION",
                                               "QUORCAMERA_SESSION_ACTION"}));
    // After stop the middleware passes actions on untouched.
    auto action = std::make_shared<Bureau::Action>(static_cast<int32_t>(ActionType::OpenSettingsPage));
    EXPECT_EQ(middleware->process(action), action);
}

}  // namespace

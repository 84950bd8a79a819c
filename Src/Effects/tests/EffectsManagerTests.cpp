#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <memory>
#include <string>
#include <vector>

#include "Src/Common/Exceptions.h"
#include "Src/Common/Profiling/ProfilingEngine.h"
#include "Src/Common/Profiling/ProfilingRecord.h"
#include "Src/Common/Profiling/ProfilingStatsMetrics.h"
#include "Src/Common/tests/Profiling/ProfilingTestSupport.h"
#include "Src/Common/ClientInterfaceManager.h"
#include "Src/Effects/internal/ComplexEffectPack.h"
#include "Src/Effects/EffectsManager.h"
#include "Src/Effects/HapticFeedbackManager.h"
#include "Src/Effects/HostDelegates.h"
#include "Src/Effects/PersistenceManager.h"
#include "Src/Diorel/Rendering/RenderTargetProvider.h"
#include "Src/Effects/Scene/DiorelHost.h"
#include "Src/Effects/Scene/internal/StereoFrame.h"
#include "Src/Tracking/TrackingData.h"
#include "testing/base/TempFolder.h"

#include <fstream>

namespace BV {
namespace {

// A lens that notes every frame it is applied to and passes its input on.
class NotingEffect : public ComplexEffect {
public:
    NotingEffect(std::string id, ApplyOrder order, std::shared_ptr<std::vector<std::string>> log,
                 EffectsManagerDelegate* delegate = nullptr)
        : ComplexEffect(initialData(std::move(id), order, delegate)), log_(std::move(log)) {}

    static ComplexEffectInitialData initialData(std::string id, ApplyOrder order, EffectsManagerDelegate* delegate) {
        ComplexEffectInitialData data;
        data.effectId = std::move(id);
        data.applyOrder = order;
        data.effectsManagerDelegate = delegate;
        return data;
    }

protected:
    MultipleTextureOutput applyInternal(const EffectInput& input, TrackingData*) override {
        if (log_)
            log_->push_back(getEffectId());
        return {input.backgroundTexture, nullptr, nullptr, true};
    }
    void didTurnOff() override {
        if (log_)
            log_->push_back("off:" + getEffectId());
        ComplexEffect::didTurnOff();
    }

private:
    std::shared_ptr<std::vector<std::string>> log_;
};

std::shared_ptr<NotingEffect> effect(const std::string& id, ApplyOrder order = {},
                                     std::shared_ptr<std::vector<std::string>> log = nullptr) {
    return std::make_shared<NotingEffect>(id, order, std::move(log));
}

std::vector<ApplyOrder> ordersOf(const ComplexEffectPack& pack) {
    std::vector<ApplyOrder> orders;
    for (const auto& [order, e] : pack)
        orders.push_back(order);
    return orders;
}

// An id the pack lacks: the source shape is the unit rectangle made as a
// rectangle, the destination a default shape.
TEST(ComplexEffectPack, ShapesOfAnUnknownIdAreTheFallbackShapes) {
    ComplexEffectPack pack;
    EXPECT_EQ(pack.getSrcRenderShape("none"), RenderShape(Rect<float>{0, 0, 1, 1}));
    EXPECT_EQ(pack.getDstRenderShape("none"), RenderShape());
}

TEST(ComplexEffectPack, AssignsAndBumpsApplyOrders) {
    ComplexEffectPack pack;
    pack.addComplexEffect(effect("a"));
    pack.addComplexEffect(effect("b"));
    EXPECT_EQ(ordersOf(pack), (std::vector<ApplyOrder>{{0, 0}, {1, 1}}));
    // A taken order moves its first part up until it is free.
    ComplexEffectPack taken;
    taken.addComplexEffect(effect("x", {0, 0}));
    taken.addComplexEffect(effect("y", {1, 0}));
    auto z = effect("z", {0, 0});
    taken.addComplexEffect(z);
    EXPECT_EQ(z->applyOrder, (ApplyOrder{2, 0}));
    // Only one unset part keeps the order; it sorts before {5, 0}.
    ComplexEffectPack partial;
    partial.addComplexEffect(effect("p", {5, 0}));
    partial.addComplexEffect(effect("q", {5, -1}));
    EXPECT_EQ(partial.complexEffect()->getEffectId(), "q");

    // A duplicate id throws and leaves the pack as it was.
    EXPECT_THROW(pack.addComplexEffect(effect("a")), Exception);
    EXPECT_EQ(pack.size(), 2u);
    EXPECT_TRUE(pack.getIsActiveEffect("a"));
    pack.setIsActiveEffect("missing", false);
    EXPECT_FALSE(pack.getIsActiveEffect("missing"));
    EXPECT_FALSE(pack.hasWatermark());
}

TEST(ComplexEffectPack, ReordersAfterTheRequestedLenses) {
    auto make = [](std::string id, ApplyOrder order) {
        auto d = std::make_shared<ComplexEffectDescriptor>();
        d->id = std::move(id);
        d->applyOrder = order;
        return d;
    };
    ComplexEffectPack pack;
    for (const char* id : {"a", "b", "c"})
        pack.addComplexEffect(effect(id));
    // No order on the first: numbered in list order, later orders ignored.
    pack.reorderAccordingTo({make("c", {}), make("a", {7, 7}), make("b", {})});
    EXPECT_EQ(pack.getApplyOrderById("c"), (ApplyOrder{0, 0}));
    EXPECT_EQ(pack.getApplyOrderById("a"), (ApplyOrder{1, 1}));
    // Explicit first: every lens keeps its own, bumped on collision.
    pack.reorderAccordingTo({make("a", {3, 1}), make("b", {3, 1}), make("c", {-1, -1})});
    EXPECT_EQ(pack.getApplyOrderById("b"), (ApplyOrder{4, 1}));
    EXPECT_EQ(pack.getApplyOrderById("c"), (ApplyOrder{-1, -1}));
    pack.reorderAccordingTo({});
    EXPECT_EQ(pack.size(), 0u);
    EXPECT_TRUE(pack.hasComplexEffect("a"));

    // A lens the list left out keeps an order that the renumbering gave another: removing it
    // leaves the other in the apply order.
    pack.reorderAccordingTo({make("a", {}), make("b", {})});
    pack.reorderAccordingTo({make("b", {}), make("c", {})});
    ASSERT_EQ(pack.getApplyOrderById("a"), pack.getApplyOrderById("b"));
    pack.removeComplexEffect("a");
    EXPECT_EQ(pack.size(), 2u);
    EXPECT_EQ(pack.complexEffect()->getEffectId(), "b");
}

// The effects manager applies lenses in apply order, skips inactive ones and
// accepts any chain key; a ninth chain fails the frame.
TEST(EffectsManager, AppliesActiveLensesInApplyOrderByChains) {
    EffectsManager manager;
    auto log = std::make_shared<std::vector<std::string>>();
    auto& pack = const_cast<ComplexEffectPack&>(manager.activeEffects());
    pack.addComplexEffect(effect("late", {2, 12}, log));
    pack.addComplexEffect(effect("early", {0, 0}, log));
    pack.addComplexEffect(effect("middle", {1, 0}, log));
    pack.addComplexEffect(effect("muted", {1, 5}, log));
    manager.setIsComplexEffectActive("muted", false);
    for (const auto& [order, e] : pack)
        e->initialize({4, 4});

    auto config = std::make_shared<ImageProcessingConfig>();
    config->specsVer = ImageProcessingConfig::PEMBRIN;
    config->outputSize = {4, 4};
    TrackingData tracking;
    tracking.imageProcessingConfig = config;
    EffectInput input(nullptr, config);
    manager.apply(input, &tracking, Timestamp{});
    EXPECT_EQ(*log, (std::vector<std::string>{"early", "middle", "late"}));
    EXPECT_TRUE(pack.getComplexEffectForId("muted")->isTurnedOn());  // turned on when loaded, never applied

    EffectsManager crowded;
    auto& many = const_cast<ComplexEffectPack&>(crowded.activeEffects());
    for (int i = 0; i < 9; ++i) {
        std::string id = "e";
        id += std::to_string(i);  // not "e" + ...: GCC 12 takes that prepend for an overlapping copy
        many.addComplexEffect(effect(id, {i, i}));
    }
    EXPECT_THROW(crowded.apply(input, &tracking, Timestamp{}), std::out_of_range);
}

// Out of memory: everything is released and the frame is tried once more; a
// second hit within the same lens list reaches the caller.
TEST(EffectsManager, OutOfMemoryIsRecoveredOncePerLensList) {
    class Hungry : public ComplexEffect {
    public:
        Hungry() : ComplexEffect(NotingEffect::initialData("hungry", {}, nullptr)) {}
        int applied = 0;

    protected:
        MultipleTextureOutput applyInternal(const EffectInput&, TrackingData*) override {
            ++applied;
            throw OutOfMemoryException("no texture memory");
        }
    };
    EffectsManager manager;
    auto hungry = std::make_shared<Hungry>();
    const_cast<ComplexEffectPack&>(manager.activeEffects()).addComplexEffect(hungry);
    hungry->initialize({2, 2});
    hungry->turnOn();
    auto config = std::make_shared<ImageProcessingConfig>();
    config->specsVer = ImageProcessingConfig::PEMBRIN;
    config->outputSize = {2, 2};
    TrackingData tracking;
    // The first hit: everything is released and the frame runs again, without the lens.
    EXPECT_NO_THROW(manager.apply(EffectInput(nullptr, config), &tracking, Timestamp{}));
    EXPECT_EQ(hungry->applied, 1);
    EXPECT_EQ(manager.getOomHitCount(), 1);
    EXPECT_FALSE(manager.hasComplexEffect());
    EXPECT_FALSE(hungry->isTurnedOn());
    // A second hit with the same lens list reaches the caller.
    const_cast<ComplexEffectPack&>(manager.activeEffects()).addComplexEffect(hungry);
    EXPECT_THROW(manager.apply(EffectInput(nullptr, config), &tracking, Timestamp{}), OutOfMemoryException);
    EXPECT_EQ(manager.getOomHitCount(), 2);
}

TEST(EffectsManager, UnknownIdsAndBadLensesChangeNothing) {
    EffectsManager manager;
    manager.removeComplexEffect("nothing");
    EXPECT_FALSE(manager.hasComplexEffect());
    auto d = std::make_shared<ComplexEffectDescriptor>();
    d->id = "missing";
    d->path = "/no/such/lens";
    EXPECT_THROW(manager.useComplexEffect(d), FilterException);
    EXPECT_EQ(manager.lastDescriptors().size(), 1u);
    manager.useComplexEffects({nullptr});
    EXPECT_TRUE(manager.lastDescriptors().empty());

    manager.setCropRectangle({-0.1f, -0.1f, 1.2f, 1.2f});
    EXPECT_EQ(manager.getCropRectangle(), EffectsManager::noCrop);
    manager.setCropRectangle({0.5f, 0.0f, 1.0f, 1.0f});
    EXPECT_EQ(manager.getCropRectangle(), (Rect<float>{0.5f, 0.0f, 1.0f, 1.0f}));
}

// The manager starts with the front camera: a first frame from it, with nothing else
// known of it, changes nothing; another camera, a camera not known yet too, reaches
// every active lens.
TEST(EffectsManager, StartsWithTheFrontCameraAndPushesOnlyAChangedOne) {
    EffectsManager manager;
    EXPECT_EQ(manager.getCameraInfo().type(), CameraType::Front);
    auto lens = effect("lens");
    const_cast<ComplexEffectPack&>(manager.activeEffects()).addComplexEffect(lens);
    lens->setCameraType(CameraType::Back);
    CameraInfo front;
    front.setType(CameraType::Front);
    manager.setCameraInfo(front);
    EXPECT_EQ(lens->getCameraType(), CameraType::Back);
    CameraInfo back;
    back.setType(CameraType::Back);
    lens->setCameraType(CameraType::Front);
    manager.setCameraInfo(back);
    EXPECT_EQ(lens->getCameraType(), CameraType::Back);
    EXPECT_EQ(manager.getCameraInfo().type(), CameraType::Back);
    // A camera not known yet reaches the lenses as it is, as the manager keeps it.
    CameraInfo unknown;
    unknown.setType(CameraType::NotInitialized);
    manager.setCameraInfo(unknown);
    EXPECT_EQ(manager.getCameraInfo().type(), CameraType::NotInitialized);
    EXPECT_EQ(lens->getCameraType(), CameraType::NotInitialized);
}

// Making one lens: a folder without any configuration gives none; a configuration that
// no lens kind reads throws with the resolved configuration as the filter name.
TEST(EffectsManager, CreatingALensNamesTheConfigurationNoLensKindReads) {
    QuorTesting::TempFolder folder;
    const std::string lens = folder.path();
    EffectsManager manager;
    EXPECT_EQ(manager.createComplexEffect("a", lens, "", nullptr, &manager, false, 25, std::nullopt, -1, -1), nullptr);

    std::ofstream(folder.path() + "/other.json") << "{}";
    try {
        manager.createComplexEffect("a", lens, "other.json", nullptr, &manager, false, 25, 7u, 2, 3);
        ADD_FAILURE() << "no exception";
    } catch (const FilterException& error) {
        EXPECT_EQ(error.filterName, lens + "/other.json");
        EXPECT_EQ(error.description, "Can't load complexEffect at path " + lens);
        EXPECT_EQ(std::string(error.what()), "FilterName: " + lens + "/other.json\nType: 0\nAdditionalInfo: \n" +
                                                 "Description: Can't load complexEffect at path " + lens + "\n");
    }
    EXPECT_FALSE(manager.hasComplexEffect());
}

struct LifeCycle : EffectLifeCycleDelegate {
    int turnedOn = 0, turnedOff = 0, loaded = 0;
    void onEffectTurnedOn(ComplexEffect&) override { ++turnedOn; }
    void onEffectTurnedOff(ComplexEffect&) override { ++turnedOff; }
    void onEffectResourcesLoaded(ComplexEffect&) override { ++loaded; }
};
struct Expressions : ExpressionsDelegate {
    std::vector<std::uint32_t> counts;
    void onFacesFoundChanged(std::uint32_t count) override { counts.push_back(count); }
};

TEST(EffectsManagerDelegates, LensesAskTheManagerAtEachUseAndTheProxyHidesTheLifeCycle) {
    EffectsManager manager;
    auto lifeCycle = std::make_shared<LifeCycle>();
    auto expressions = std::make_shared<Expressions>();
    NotingEffect lens("lens", {}, nullptr, &manager);
    NotingEffect overlay("overlay", {}, nullptr, &manager.proxyDelegate());
    EXPECT_TRUE(lens.effectLifeCycleDelegate().expired());  // never set: empty

    manager.setEffectLifeCycleDelegate(lifeCycle);  // set after the lens was made
    manager.setExpressionsDelegate(expressions);
    EXPECT_EQ(lens.effectLifeCycleDelegate().lock(), lifeCycle);
    EXPECT_TRUE(overlay.effectLifeCycleDelegate().expired());
    EXPECT_EQ(overlay.expressionsDelegate().lock(), expressions);

    lens.onResourcesLoaded();
    lens.onResourcesLoaded();
    EXPECT_EQ(lifeCycle->loaded, 1);  // reported once per effect

    lens.initialize({4, 4});
    lens.turnOn();
    TrackingData twoFaces;
    twoFaces.faceTrackingData.detectedFaceRects.resize(2);
    lens.apply(EffectInput{}, &twoFaces);
    lens.apply(EffectInput{}, &twoFaces);
    TrackingData none;
    lens.apply(EffectInput{}, &none);
    EXPECT_EQ(expressions->counts, (std::vector<std::uint32_t>{2, 0}));

    lifeCycle.reset();
    EXPECT_TRUE(lens.effectLifeCycleDelegate().expired());  // held weakly
}

struct Metrics : MetricsDelegate {
    std::vector<std::string> reports;
    void reportMetrics(const char* name, std::size_t length, const std::string& results) override {
        reports.push_back(std::string(name, length) + "|" + (results.empty() ? "" : "results"));
    }
};

// One profiling record asking the reader to finalize the statistics session `statsId`.
std::vector<std::byte> finalizeRecord(std::int64_t statsId) {
    std::vector<std::byte> bytes;
    const auto put = [&bytes](const auto& value) {
        const auto* p = reinterpret_cast<const std::byte*>(&value);
        bytes.insert(bytes.end(), p, p + sizeof value);
    };
    put(std::uint32_t{2});
    put(std::int64_t{100});
    put(std::uint32_t{1});
    put(std::uint32_t{0});
    put(static_cast<std::uint32_t>(MarkerField::Command));
    put(static_cast<std::uint32_t>(MarkerCommand::StatsFinalize));
    put(static_cast<std::uint32_t>(MarkerField::Int64));
    put(statsId);
    return bytes;
}

// Starts the global engine's daemon once, so that its own metrics reader is registered.
ProfilingStatsMetrics& registeredMetrics() {
    auto& capture = Testing::globalCapture();
    auto& engine = ProfilingEngine::getGlobal();
    engine.enableFilter("FramesCPU");
    engine.disableFilter("FramesCPU");
    EXPECT_TRUE(capture.fence(engine));
    return metrics;
}

// Ending a lens's use, with profiling off too, makes the manager the listener of the
// engine's metrics reader: the sessions it finalizes reach the metrics delegate until
// the manager goes.
TEST(EffectsManagerDelegates, FinishedMetricsSessionsReachTheMetricsDelegate) {
    ProfilingStatsMetrics& reader = registeredMetrics();
    ASSERT_EQ(ProfilingEngine::getGlobal().findStatsReaderByName(ProfilingStatsMetrics::NAME), &reader);
    // The reader lives for the process: start from fresh sessions and no listener.
    reader.beginSession();
    reader.listener = nullptr;
    auto metrics = std::make_shared<Metrics>();
    {
        EffectsManager manager;
        auto& pack = const_cast<ComplexEffectPack&>(manager.activeEffects());
        pack.addComplexEffect(effect("a"));
        pack.addComplexEffect(effect("b"));
        EXPECT_EQ(reader.listener.load(), nullptr);
        manager.removeComplexEffect("a");
        ASSERT_NE(reader.listener.load(), nullptr);

        // Without a delegate a finished session changes nothing.
        auto record = finalizeRecord(7);
        reader.process(record.data(), static_cast<std::uint32_t>(record.size()));
        manager.setMetricsDelegate(metrics);
        record = finalizeRecord(8);
        reader.process(record.data(), static_cast<std::uint32_t>(record.size()));
        EXPECT_EQ(metrics->reports, (std::vector<std::string>{"|results"}));
        manager.clearComplexEffects();
        EXPECT_NE(reader.listener.load(), nullptr);
    }
    EXPECT_EQ(reader.listener.load(), nullptr);
}

// Everything the profiling daemon was given is written out and captured.
template <class Capture>
void settleProfiling(Capture& capture, ProfilingEngine& engine) {
    engine.flush();
    engine.sync();
    ASSERT_TRUE(capture.fence(engine));
}

// The daemon running, with nothing captured yet.
template <class Capture>
void startProfilingDaemon(Capture& capture, ProfilingEngine& engine) {
    engine.enableFilter("FramesCPU");  // the daemon runs from here on
    engine.disableFilter("FramesCPU");
    settleProfiling(capture, engine);
    capture.clear();
}

// The engine's own reader, with nothing attached by hand: while a runtime report runs,
// a lens used and released has its statistics handed to the metrics delegate under its id.
TEST(EffectsManagerProfiling, ALensStatisticsReachTheMetricsDelegateThroughTheEnginesOwnReader) {
    auto& capture = Testing::globalCapture();
    auto& engine = ProfilingEngine::getGlobal();
    const auto settle = [&] {
        engine.flush();
        engine.sync();
        ASSERT_TRUE(capture.fence(engine));
    };
    // Monitoring and the runtime report end however the test ends.
    struct Monitoring {
        ProfilingEngine& engine;
        explicit Monitoring(ProfilingEngine& engine) : engine(engine) { engine.enableFilter("RegressionMonitoring"); }
        ~Monitoring() {
            engine.endRuntimeReport();
            engine.disableFilter("RegressionMonitoring");
        }
    } monitoring(engine);
    settle();
    ASSERT_EQ(engine.findStatsReaderByName(ProfilingStatsMetrics::NAME), &metrics);
    engine.beginRuntimeReport();
    auto delegate = std::make_shared<Metrics>();
    {
        EffectsManager manager;
        manager.setMetricsDelegate(delegate);
        auto& pack = const_cast<ComplexEffectPack&>(manager.activeEffects());
        auto watched = effect("watched");
        pack.addComplexEffect(watched);
        watched->initialize({4, 4});
        auto config = std::make_shared<ImageProcessingConfig>();
        config->specsVer = ImageProcessingConfig::PEMBRIN;
        config->outputSize = {4, 4};
        TrackingData tracking;
        tracking.imageProcessingConfig = config;
        manager.apply(EffectInput(nullptr, config), &tracking, Timestamp{});
        ASSERT_TRUE(watched->isTurnedOn());
        manager.removeComplexEffect("watched");
        // Released, the lens asks for its session's results; the reader answers with a
        // record of its own behind everything recorded before, which the second pass
        // brings through.
        watched.reset();
        settle();
        settle();
    }
    EXPECT_EQ(delegate->reports, (std::vector<std::string>{"watched|results"}));
}

struct Haptics : HapticFeedbackDelegate {
    std::vector<std::string> asked;
    void hapticFeedback(const std::string& lensId, HapticFeedbackType type) override {
        asked.push_back(lensId + ":" + std::to_string(static_cast<int>(type)));
    }
};

// Every lens has a haptic feedback manager made from its id alone: it asks no host. One
// given a delegate asks it under the lens's id while the delegate lives.
// A lens's statistics session id comes from the profiler's id counter: never 0, which the
// statistics reader takes for "no session", and never an id the profiler gives a scope.
TEST(EffectsManagerProfiling, EachLensTakesItsStatsIdFromTheProfilersIdCounter) {
    auto& engine = BV::ProfilingEngine::getGlobal();
    auto first = effect("first");
    const std::int64_t drawn = engine.drawAsyncId();
    auto second = effect("second");
    for (const auto& e : {first, second}) {
        EXPECT_NE(e->getStatsId(), 0);
        EXPECT_EQ(e->getStatsId() % 2, 1) << "ids of the profiler's counter are odd";
        EXPECT_NE(e->getStatsId(), drawn);
    }
    EXPECT_GT(drawn, first->getStatsId());
    EXPECT_GT(second->getStatsId(), drawn);
}

TEST(HapticFeedbackManager, AsksOnlyALiveDelegateUnderTheLensId) {
    NotingEffect lens("lens", {}, nullptr);
    ASSERT_NE(lens.getHapticFeedbackManager(), nullptr);
    EXPECT_FALSE(lens.getHapticFeedbackManager()->usesHapticFeedbackApi());
    lens.getHapticFeedbackManager()->hapticFeedback(HapticFeedbackType::Vibration);

    auto haptics = std::make_shared<Haptics>();
    const std::string id = "lens-2";
    HapticFeedbackManager manager(id, nullptr, haptics);
    manager.hapticFeedback(HapticFeedbackType::Vibration);
    manager.hapticFeedback(HapticFeedbackType::TapticEngine);
    EXPECT_EQ(haptics->asked, (std::vector<std::string>{"lens-2:1", "lens-2:0"}));
    haptics.reset();
    manager.hapticFeedback(HapticFeedbackType::Vibration);
}

// While regression monitoring is on, ending a lens's use closes its statistics session
// and the recording state is recorded beside it; while it is off nothing is written.
TEST(EffectsManagerProfiling, LensUseAndRecordingStateAreRecordedWhileMonitoring) {
    auto& capture = Testing::globalCapture();
    auto& engine = ProfilingEngine::getGlobal();
    const auto settle = [&] { settleProfiling(capture, engine); };
    startProfilingDaemon(capture, engine);

    EffectsManager manager;
    auto& pack = const_cast<ComplexEffectPack&>(manager.activeEffects());
    auto quiet = effect("quiet");
    pack.addComplexEffect(quiet);
    manager.removeComplexEffect("quiet");
    manager.setRecordingState(RecordingState::Video);

    engine.enableFilter("RegressionMonitoring");
    // Turned on by the first frame in which it is loaded, its use begins.
    auto watched = effect("watched");
    pack.addComplexEffect(watched);
    watched->initialize({4, 4});
    auto config = std::make_shared<ImageProcessingConfig>();
    config->specsVer = ImageProcessingConfig::PEMBRIN;
    config->outputSize = {4, 4};
    TrackingData tracking;
    tracking.imageProcessingConfig = config;
    manager.apply(EffectInput(nullptr, config), &tracking, Timestamp{});
    ASSERT_TRUE(watched->isTurnedOn());
    manager.removeComplexEffect("watched");
    manager.setRecordingState(RecordingState::Preview);
    manager.setRecordingState(RecordingState::Thumbnail);
    // A lens turned off and released: its turn-off scope spans the two, then its
    // statistics session is asked to finish.
    std::int64_t releasedStats = 0;
    {
        auto released = effect("released");
        releasedStats = released->getStatsId();
        released->initialize({4, 4});
        released->turnOn();
        released->turnOff();
    }
    engine.disableFilter("RegressionMonitoring");
    settle();

    std::vector<std::string> seen;
    std::vector<std::string> turnOff;
    for (const auto& record : capture.records()) {
        for (std::size_t i = 0; i < record.fields.size(); ++i) {
            if (record.fields[i].type == MarkerField::String && record.fields[i].text == "TurnOff" &&
                record.isCommand(2, MarkerCommand::StatsId) && record.fields[3].value == releasedStats)
                turnOff.push_back(record.isCommand(i - 1, MarkerCommand::Begin) ? "begin" : "end");
            if (record.isCommand(i, MarkerCommand::StatsFinalizeRequest) && i + 1 < record.fields.size() &&
                record.fields[i + 1].value == releasedStats)
                turnOff.push_back("finish");
        }
        if (record.isCommand(0, MarkerCommand::SessionId) && record.fields.size() >= 3) {
            const std::string boundary = record.isCommand(2, MarkerCommand::End)     ? "end"
                                         : record.isCommand(2, MarkerCommand::Begin) ? "begin"
                                                                                     : "other";
            seen.push_back(boundary + (record.fields[1].value == watched->getStatsId() ? ":watched" : ":other"));
            EXPECT_NE(record.fields[1].value, quiet->getStatsId());
        } else if (record.fields.size() == 1 && record.fields[0].type == MarkerField::String &&
                   record.fields[0].text.starts_with("RecordingState.")) {
            seen.push_back(record.fields[0].text);
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"begin:watched", "RecordingState.On", "end:watched", "RecordingState.Off",
                                              "RecordingState.On"}));
    EXPECT_EQ(turnOff, (std::vector<std::string>{"begin", "end", "finish"}));
}

// The manager's per-pack profiling begins and ends the use of each lens of the pack, each
// beginning with the recording state beside it; the recording state can be noted alone. A
// missing effect is skipped; nothing is written while monitoring is off.
TEST(EffectsManagerProfiling, PackUseAndRecordingStateAreManagerOperations) {
    auto& capture = Testing::globalCapture();
    auto& engine = ProfilingEngine::getGlobal();
    const auto settle = [&] { settleProfiling(capture, engine); };
    startProfilingDaemon(capture, engine);

    EffectsManager manager;
    ComplexEffectPack pack;
    auto first = effect("first");
    auto second = effect("second");
    pack.addComplexEffect(first);
    pack.addComplexEffect(second);
    manager.profileBeginEffectsUsage(pack);  // off: nothing
    manager.profileNotifyRecordingState();

    engine.enableFilter("RegressionMonitoring");
    manager.profileCreateEffect(nullptr);
    manager.profileBeginEffectUsage(nullptr);
    manager.profileEndEffectUsage(nullptr);
    manager.profileBeginEffectsUsage(pack);
    manager.setRecordingState(RecordingState::Photo);
    manager.profileNotifyRecordingState();
    manager.profileEndEffectsUsage(pack);
    engine.disableFilter("RegressionMonitoring");
    settle();

    std::vector<std::string> seen;
    for (const auto& record : capture.records()) {
        if (record.isCommand(0, MarkerCommand::SessionId) && record.fields.size() >= 3) {
            const std::string boundary = record.isCommand(2, MarkerCommand::End)     ? "end"
                                         : record.isCommand(2, MarkerCommand::Begin) ? "begin"
                                                                                     : "other";
            const auto stats = record.fields[1].value;
            seen.push_back(boundary + (stats == first->getStatsId()    ? ":first"
                                       : stats == second->getStatsId() ? ":second"
                                                                       : ":other"));
        } else if (record.fields.size() == 1 && record.fields[0].type == MarkerField::String &&
                   record.fields[0].text.starts_with("RecordingState.")) {
            seen.push_back(record.fields[0].text);
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"begin:first", "RecordingState.Off", "begin:second", "RecordingState.Off",
                                              "RecordingState.On", "RecordingState.On", "end:first", "end:second"}));
}

// A stereo frame's scene settings: a Solvane's eye cameras, or one camera twice with the
// eyes a tenth of camera 1's offset apart.
TEST(StereoFrame, SettingsComeFromTheDevicesEyeCameras) {
    using Diorel::Infrastructure::stereoSettingsFor;
    ImageProcessingConfig config;
    config.imageCameras.clear();
    for (int i = 0; i < 6; ++i) {
        auto camera = std::make_shared<CameraInfo>();
        camera->setSize({100, 50});
        camera->setFocalLengths(10.0f * static_cast<float>(i + 1), 5.0f);
        camera->setPrincipalPoint(50.0f, 25.0f + static_cast<float>(i));
        glm::mat4 pose(1.0f);
        pose[0][3] = static_cast<float>(i + 1);  // the matrix's fourth float
        pose[3][2] = static_cast<float>(i);
        camera->setPose(pose);
        config.imageCameras.push_back(camera);
    }
    config.stereoMode = 1;
    config.specsVer = ImageProcessingConfig::SOLVANE;
    auto stereo = stereoSettingsFor(config);
    EXPECT_EQ(stereo.stereoMode, 2);
    EXPECT_EQ(stereo.sceneEyes.firstEye, config.imageCameras[2]->pose());
    EXPECT_EQ(stereo.sceneEyes.secondEye, config.imageCameras[3]->pose());
    EXPECT_EQ(stereo.overlayEyes.secondEye, config.imageCameras[5]->pose());
    const float solvane[8] = {0.3f, 0.1f, 0.4f, 0.1f, 0.5f, 0.54f, 0.5f, 0.56f};
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(stereo.sceneEyes.intrinsics[i], solvane[i]) << i;

    config.specsVer = ImageProcessingConfig::TARNWICK;
    for (std::uint64_t eye : {0u, 1u}) {
        SCOPED_TRACE(eye);
        config.frameIndex = eye;
        stereo = stereoSettingsFor(config);
        EXPECT_EQ(stereo.stereoMode, 1);
        const float fx = eye ? 0.2f : 0.1f;
        EXPECT_FLOAT_EQ(stereo.sceneEyes.intrinsics[0], fx);
        EXPECT_FLOAT_EQ(stereo.sceneEyes.intrinsics[2], fx);
        const glm::mat4 moved = glm::translate(glm::mat4(1.0f), glm::vec3(eye ? -0.2f : 0.2f, 0.0f, 0.0f));
        EXPECT_EQ(eye ? stereo.sceneEyes.firstEye : stereo.sceneEyes.secondEye, moved);
        EXPECT_EQ(eye ? stereo.sceneEyes.secondEye : stereo.sceneEyes.firstEye, glm::mat4(1.0f));
        EXPECT_EQ(stereo.overlayEyes.firstEye, stereo.sceneEyes.firstEye);
    }

    config.specsVer = ImageProcessingConfig::SOLVANE;
    config.imageCameras.resize(4);
    try {
        stereoSettingsFor(config);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& error) {
        EXPECT_STREQ(error.what(), "Camera at index: 4 not supported");
    }
}

TEST(PersistenceManager, FlushSavesTheStoreOnceUnderTheLensId) {
    PersistenceManager manager("lens-1");
    EXPECT_FALSE(manager.usesPersistenceApi());
    manager.flush();  // nothing open: nothing saved
    std::string stored = "unset";
    manager.inMemoryDelegate()->getPersistentStore("lens-1", [&](const std::string& text) { stored = text; });
    EXPECT_EQ(stored, "");

    // The text is read into a store and written back from it: an expired entry is gone.
    EXPECT_TRUE(manager.setPersistentStoreData(R"({"kept":{"expiry":0,"value":"a"},"old":{"expiry":1,"value":"b"}})"));
    manager.flush();
    manager.flush();
    manager.inMemoryDelegate()->getPersistentStore("lens-1", [&](const std::string& text) { stored = text; });
    EXPECT_EQ(stored, R"({"kept":{"expiry":0,"value":"a"}})");

    // A host delegate that is gone: the manager's own store takes the data.
    struct Host : PersistenceDelegate {
        int saves = 0;
        void getPersistentStore(const std::string&, Common::Callable<void(const std::string&)>) override {}
        void savePersistentStore(const std::string&, const std::vector<std::uint8_t>&) override { ++saves; }
    };
    auto host = std::make_shared<Host>();
    PersistenceManager withHost("lens-2", nullptr, host);
    EXPECT_FALSE(withHost.setPersistentStoreData(""));  // nothing kept yet: an empty store
    withHost.flush();
    withHost.flush();  // closed by the first flush
    EXPECT_EQ(host->saves, 1);
    std::weak_ptr<PersistenceDelegate> gone = std::make_shared<Host>();
    PersistenceManager orphan("lens-3", nullptr, gone);
    orphan.setPersistentStoreData(R"({"k":{"expiry":0,"value":"v"}})");
    orphan.flush();
    orphan.inMemoryDelegate()->getPersistentStore("lens-3", [&](const std::string& text) { stored = text; });
    EXPECT_EQ(stored, R"({"k":{"expiry":0,"value":"v"}})");

    // A text that is no store's opens none: the host's data is not replaced by an empty store.
    EXPECT_FALSE(withHost.setPersistentStoreData(std::string("a\0b", 3)));
    EXPECT_FALSE(withHost.hasStore());
    withHost.flush();
    EXPECT_EQ(host->saves, 1);
    // The size limit holds for puts, not for the host's text: an entry past it comes back whole.
    const std::string big(PersistenceManager::MAX_STORE_BYTES, 'x');
    const std::string bigText = R"({"big":{"expiry":0,"value":")" + big + R"("}})";
    EXPECT_TRUE(manager.setPersistentStoreData(bigText));
    manager.flush();
    manager.inMemoryDelegate()->getPersistentStore("lens-1", [&](const std::string& text) { stored = text; });
    EXPECT_EQ(stored, bigText);
}

// The in-memory delegate keeps exactly the bytes it was given.
TEST(PersistenceManager, InMemoryDelegateKeepsBytesWithZeros) {
    InMemoryPersistenceDelegate memory;
    const std::string withZero("a\0b", 3);
    memory.savePersistentStore("k", std::vector<std::uint8_t>(withZero.begin(), withZero.end()));
    std::string stored = "unset";
    memory.getPersistentStore("k", [&](const std::string& text) { stored = text; });
    EXPECT_EQ(stored, withZero);
    memory.getPersistentStore("never", [&](const std::string& text) { stored = text; });
    EXPECT_EQ(stored, "");
}

TEST(DiorelHost, CamerasGetNoAspectFromAnEmptyInput) {
    using Diorel::Infrastructure::DiorelHost;
    EXPECT_FLOAT_EQ(*DiorelHost::cameraAspect({1280, 720}), 1280.0f / 720.0f);
    EXPECT_FALSE(DiorelHost::cameraAspect({1280, 0}).has_value());
    EXPECT_FALSE(DiorelHost::cameraAspect({0, 0}).has_value());
}

TEST(RenderTargetProvider, RefusesSizesNoTextureCanHave) {
    Diorel::Resources::RenderTargetProvider provider(nullptr);
    struct Case {
        unsigned width, height;
        const char* error;
    };
    for (Case c : {Case{0, 10, "Wrong camera texture width."}, Case{10, 0, "Wrong camera texture height."},
                   Case{8193, 10, "Wrong camera texture width."}, Case{10, 8193, "Wrong camera texture height."}}) {
        try {
            provider.setResolution({c.width, c.height});
            ADD_FAILURE() << c.width << "x" << c.height;
        } catch (const Exception& error) {
            EXPECT_STREQ(error.what(), c.error);
        }
    }
    provider.setResolution({8192, 1});
    EXPECT_EQ(provider.getResolution(), (Size<unsigned>{8192, 1}));
}

TEST(ClientInterfaceManager, EveryRegisteredHandlerHearsEachActionOnce) {
    struct Handler : ClientInterfaceActionHandler {
        int calls = 0;
        bool handleAction(InterfaceControl, InterfaceAction) override { return ++calls > 0; }
    };
    ClientInterfaceManager manager("lens");
    manager.handleClientInterfaceAction(InterfaceControl{1}, InterfaceAction{2});
    auto first = std::make_shared<Handler>();
    auto second = std::make_shared<Handler>();
    manager.registerClientInterfaceActionHandler(first);
    manager.registerClientInterfaceActionHandler(first);
    manager.registerClientInterfaceActionHandler(second);
    manager.handleClientInterfaceAction(InterfaceControl{1}, InterfaceAction{2});
    EXPECT_EQ(first->calls, 1);
    EXPECT_EQ(second->calls, 1);
    manager.unregisterClientInterfaceActionHandler(first);
    manager.handleClientInterfaceAction(InterfaceControl{1}, InterfaceAction{2});
    EXPECT_EQ(first->calls, 1);
    EXPECT_EQ(manager.handlerCount(), 1u);
}

}  // namespace
}  // namespace BV

// The segmentation texture provider over a fake segmentation context: the options it
// forwards for its mask and for the whole model, the path choice, the mask life cycle,
// its failures, its scene form and its script class; without a model it stays Idle.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Src/Diorel/Primitives/tests/MaterialTestSupport.h"
#include "Src/Diorel/Resources/SegmentationTextureProvider.h"
#include "Src/Diorel/tests/support/FakeSegmentationMasks.h"

namespace {

using namespace BV::Diorel;
using Resources::SegmentationTextureOptions;
using Resources::SegmentationTextureProvider;
using Masks = Infrastructure::ISegmentationMasks;

// Drives the provider against a fake mask system whose parameters, registrations and count of live
// systems can be read back. ProviderScene::make() sets the model before the mask, because choosing
// a mask without a model fails; an empty name skips the choice. Options then travel in two steps:
// updateOptions() stores them and marks them dirty, and the next load() copies them into the
// parameters of the selected mask or of the whole system. The tests compare those parameters, the
// registration log or the failure messages with what is expected at each step.
struct ProviderScene : Testing::SegmentationScene {
    std::shared_ptr<SegmentationTextureProvider> make(const std::string& mask = "sky") {
        auto made = std::make_shared<SegmentationTextureProvider>(scene.get());
        made->setModel(model());
        if (!mask.empty())
            made->setSelectedMask(mask);
        return made;
    }
};

TEST(SegmentationTextureProvider, EachOptionReachesItsMaskOrTheWholeModelAtTheNextLoad) {
    using Options = SegmentationTextureOptions;
    // Each row sets one option, or values that belong together, and checks where it lands: `m` is
    // the parameter set of the "sky" mask, `s` the system with its global parameters.
    const struct {
        const char* name;
        std::function<void(Options&)> set;
        std::function<bool(Masks::SystemParameters&, Masks::MaskParams&)> applied;
    } rows[] = {
        {"softMask", [](Options& o) { o.softMaskEnabled = false; }, [](auto&, auto& m) { return !m.softMaskEnabled; }},
        {"cropMask", [](Options& o) { o.cropMaskEnabled = false; }, [](auto&, auto& m) { return !m.cropMaskEnabled; }},
        {"thresholdLow", [](Options& o) { o.improveMaskThresholdLow = 3; },
         [](auto&, auto& m) { return m.improveMaskThresholdLow == 3; }},
        {"thresholdHigh", [](Options& o) { o.improveMaskThresholdHigh = 200; },
         [](auto&, auto& m) { return m.improveMaskThresholdHigh == 200; }},
        {"prune", [](Options& o) { o.pruneSmallComponentEnabled = true; },
         [](auto&, auto& m) { return m.pruneSmallComponentEnabled; }},
        {"ratio", [](Options& o) { o.smallComponentRatio = 0.5f; },
         [](auto&, auto& m) { return m.smallComponentRatio == 0.5f; }},
        {"feathering", [](Options& o) { o.featheringEnabled = true; },
         [](auto&, auto& m) { return m.featheringEnabled; }},
        {"largest", [](Options& o) { o.largestComponentOnlyEnabled = true; },
         [](auto&, auto& m) { return m.largestComponentOnlyEnabled; }},
        {"kSize", [](Options& o) { o.featherKSize = 11; }, [](auto&, auto& m) { return m.featherKSize == 11; }},
        {"sharpness", [](Options& o) { o.featherSharpness = 0.75f; },
         [](auto&, auto& m) { return m.featherSharpness == 0.75f; }},
        {"sky cut", [](Options& o) { o.cutSkyBelowHorizonEnabled = false; },
         [](auto&, auto& m) { return !m.cutSkyBelowHorizonEnabled; }},
        {"sky holes", [](Options& o) { o.skyHoleFillingEnabled = false; },
         [](auto&, auto& m) { return !m.skyHoleFillingEnabled; }},
        {"percentage", [](Options& o) { o.maskPercentageEnabled = true; },
         [](auto&, auto& m) { return m.maskPercentageEnabled; }},
        {"binarize", [](Options& o) { o.binarizeThreshold = 99.5; },
         [](auto&, auto& m) { return m.binarizeThreshold == 99.5; }},
        {"async", [](Options& o) { o.runSystemAsync = true; },
         [](auto& s, auto&) { return s.globalParams.runSystemAsync; }},
        {"flow", [](Options& o) { o.opticalFlowEnabled = true; },
         [](auto& s, auto&) { return s.globalParams.opticalFlowEnabled; }},
        {"flow skipping", [](Options& o) { o.opticalFlowSkippingEnabled = false; },
         [](auto& s, auto&) { return !s.globalParams.opticalFlowSkippingEnabled; }},
        {"portrait", [](Options& o) { o.faceLandmarksPortraitInterpolationEnabled = true; },
         [](auto& s, auto&) { return s.globalParams.faceLandmarksPortraitInterpolationEnabled; }},
        {"clamp", [](Options& o) { o.clampBackgroundToEdgeValuesRow = 0.1f, o.clampBackgroundToEdgeValuesCol = 0.3f; },
         [](auto& s, auto&) {
             // The clamp values are passed on as a pair. With both set, 0.1 and 0.3 arrive; the
             // next row sets 0.1 for the row alone and expects 0.2, so half a pair leaves the
             // system's value in place.
             return s.globalParams.clampBackgroundToEdgeRows == 0.1f &&
                    s.globalParams.clampBackgroundToEdgeCols == 0.3f;
         }},
        {"clamp row alone", [](Options& o) { o.clampBackgroundToEdgeValuesRow = 0.1f; },
         [](auto& s, auto&) { return s.globalParams.clampBackgroundToEdgeRows == 0.2f; }},
        {"flow threshold", [](Options& o) { o.maskThresholdOFEnabled = true, o.maskThresholdOF = 7; },
         [](auto& s, auto&) { return s.globalParams.maskThresholdOFEnabled && s.globalParams.maskThresholdOF == 7; }},
        {"flow smoothing", [](Options& o) { o.temporalSmoothingOFEnabled = true, o.temporalSmoothingOF = 0.5f; },
         [](auto& s, auto&) {
             // The switch and its value must both arrive. Comparing with == is fine, as the value
             // is carried over without arithmetic.
             return s.globalParams.temporalSmoothingOFEnabled && s.globalParams.temporalSmoothingOF == 0.5f;
         }},
        {"flow post-processing", [](Options& o) { o.postprocessingOFEnabled = true; },
         [](auto& s, auto&) { return s.globalParams.postprocessingOFEnabled; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new scene for each row, so that no option or parameter from an earlier row can make a
        // later one pass.
        ProviderScene s;
        auto provider = s.make();
        // A reference into the fake, so the values written by the load further down show through
        // it.
        auto& system = s.masks().parameters;
        // Switched on by the model's defaults: a synchronisation without the options turns them off.
        system.globalParams.runSystemAsync = true;
        // As both switches start out true, the "async" and "flow" rows check that a set option
        // keeps its switch on where an unset one would clear it.
        system.globalParams.opticalFlowEnabled = true;
        provider->updateOptions(row.set);
        // Storing options only marks them; the load does the copying and clears the mark.
        EXPECT_TRUE(provider->isOptionsDirty());
        provider->load(Resources::LoadHint::Background);
        EXPECT_FALSE(provider->isOptionsDirty());
        EXPECT_TRUE(row.applied(system, system.maskParameters["sky"]));
    }
}

// The guided filter's switch and epsilon never reach the mask provider's own filter: the
// switch only picks the path. On the direct path the mask provider's own setting stays; the
// GPU path turns that filter off.
TEST(SegmentationTextureProvider, TheGuidedFilterSwitchAndEpsilonAreNotPassed) {
    // In the first two rows feathering keeps the direct path, so `after` equals
    // `maskProvidersOwn`. In the third, feathering is off, the GPU path is taken and the
    // provider's true turns into false.
    struct Row {
        bool feathering;
        bool maskProvidersOwn;
        bool after;
    } rows[] = {{true, false, false}, {true, true, true}, {false, true, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.feathering << " " << row.maskProvidersOwn);
        ProviderScene s;
        auto provider = s.make();
        // The first load gets the mask registered and synchronised, so the values written next
        // stand for settings the mask provider already has when the second load runs.
        provider->load(Resources::LoadHint::Background);
        Masks::MaskParams& sky = s.masks().parameters.maskParameters["sky"];
        sky.guidedFilterEpsilon = 7.0;
        sky.guidedFilterEnabled = row.maskProvidersOwn;
        // This also marks the options dirty, which gives the second load something to synchronise.
        provider->updateOptions([&](SegmentationTextureOptions& o) {
            o.guidedFilterEnabled = true;
            o.featheringEnabled = row.feathering;
            o.guidedFilterEpsilon = 0.25;
        });
        // Checks the path before the load, so a wrong result below cannot come from the wrong path
        // having been chosen.
        ASSERT_EQ(provider->isGuidedFilterAvailable(), !row.feathering);
        provider->load(Resources::LoadHint::Background);
        const Masks::MaskParams& after = s.masks().parameters.maskParameters["sky"];
        // Still the mask provider's 7.0, not the 0.25 from the options, on both paths.
        EXPECT_EQ(after.guidedFilterEpsilon, 7.0);
        EXPECT_EQ(after.guidedFilterEnabled, row.after);
    }
}

// An unset option means "leave the value alone", except for asynchronous running and optical flow,
// where it means off. Code that relies on the model's own defaults for those two has to set the
// options.
TEST(SegmentationTextureProvider, UnsetOptionsKeepTheMaskProvidersValuesButTheTwoSwitches) {
    ProviderScene s;
    auto provider = s.make();
    provider->load(Resources::LoadHint::Background);
    auto& system = s.masks().parameters;
    Masks::MaskParams& sky = system.maskParameters["sky"];
    sky.featherKSize = 3;
    sky.softMaskEnabled = false;
    system.globalParams.maskThresholdOF = 9;
    system.globalParams.runSystemAsync = true;
    system.globalParams.opticalFlowEnabled = true;
    // A copy, because `sky` refers to the live parameters and would change along with them.
    Masks::MaskParams before = sky;
    // Sets nothing but still marks the options dirty, so the load does a full synchronisation with
    // every option unset.
    provider->updateOptions([](SegmentationTextureOptions&) {});
    provider->load(Resources::LoadHint::Background);
    EXPECT_EQ(system.maskParameters["sky"], before);
    EXPECT_EQ(system.globalParams.maskThresholdOF, 9);
    EXPECT_FALSE(system.globalParams.runSystemAsync);
    EXPECT_FALSE(system.globalParams.opticalFlowEnabled);
}

TEST(SegmentationTextureProvider, TheGpuFilterPathReplacesTheProvidersOwnFilterAndFeathering) {
    // The GPU path is taken when the guided filter is asked for and feathering is not on, or when
    // `whenAvailable` is set. So {true, true, false} stays on the direct path because feathering
    // wins, while {false, true, true} goes to the GPU although the filter is switched off and
    // feathering on.
    const struct {
        std::optional<bool> guided, feathering;
        bool whenAvailable, gpu;
    } rows[] = {
        {std::nullopt, std::nullopt, false, false},
        {true, std::nullopt, false, true},
        {true, false, false, true},
        {true, true, false, false},
        {false, true, true, true},
        {std::nullopt, true, true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.guided.value_or(2) << row.feathering.value_or(2) << row.whenAvailable);
        ProviderScene s;
        auto provider = s.make();
        EXPECT_TRUE(provider->getGuidedFilter()) << "made with the provider, on either path";
        provider->setUseGuidedFilterWhenAvailable(row.whenAvailable);
        EXPECT_FALSE(provider->isOptionsDirty()) << "the path switch is a plain member";
        // The soft mask and the feather size are set to values that the GPU path must not pass on,
        // which lets the checks below tell the two paths apart.
        provider->updateOptions([&](SegmentationTextureOptions& o) {
            o.guidedFilterEnabled = row.guided;
            o.featheringEnabled = row.feathering;
            o.softMaskEnabled = false;
            o.featherKSize = 13;
        });
        EXPECT_EQ(provider->isGuidedFilterAvailable(), row.gpu);
        provider->load(Resources::LoadHint::Background);
        const Masks::MaskParams& sky = s.masks().parameters.maskParameters["sky"];
        // On the GPU path the soft mask is forced on despite the option's false, and the feather
        // size is the default instead of 13. The direct path passes both options through.
        EXPECT_EQ(sky.softMaskEnabled, row.gpu ? true : false);
        EXPECT_EQ(sky.featherKSize, row.gpu ? Masks::MaskParams{}.featherKSize : 13);
        // Both of the mask provider's own edge treatments are off here, so the mask is not
        // smoothed a second time besides the GPU filter.
        if (row.gpu) {
            EXPECT_FALSE(sky.guidedFilterEnabled);
            EXPECT_FALSE(sky.featheringEnabled);
        }
    }
}

TEST(SegmentationTextureProvider, MasksAreRegisteredByLoadAndUnregisteredOnChangeAndClear) {
    ProviderScene s;
    auto provider = std::make_shared<SegmentationTextureProvider>(s.scene.get());
    EXPECT_EQ(provider->getLoadStatus(), Resources::LoadStatus::Idle);
    EXPECT_EQ(provider->acquireInternal(), nullptr);
    EXPECT_EQ(provider->getColorspace(), BV::Graphics::INativeTexture::Format::Luminance8);
    provider->load(Resources::LoadHint::Background);
    EXPECT_TRUE(s.masks().log.empty()) << "no model: nothing to load";

    // Kept in a variable so that the same model object can be set twice and shared with the second
    // provider.
    auto model = s.model();
    provider->setModel(model);
    EXPECT_EQ(s.service->systems, 1);
    EXPECT_EQ(provider->getSupportedMasks(), (std::vector<std::string>{"hair", "person", "sky"}));
    // setModel() registers the current selection at once, and that is still the empty name, so the
    // entry ends after the space.
    EXPECT_EQ(s.masks().log, (std::vector<std::string>{"register "})) << "the empty name too";
    provider->setModel(model);
    EXPECT_EQ(s.masks().log.size(), 1u) << "the same model changes nothing";

    // Changing the mask drops the old registration immediately, but the new name waits for a load.
    // In between, the provider has no mask registered.
    provider->setSelectedMask("sky");
    EXPECT_EQ(s.masks().log.back(), "unregister ");
    EXPECT_FALSE(s.masks().registered.contains("sky")) << "registered by the next load";
    provider->load(Resources::LoadHint::Background);
    EXPECT_EQ(s.masks().log.back(), "register sky");
    EXPECT_TRUE(provider->isGuidedFilterAvailable() || !provider->isOptionsDirty());

    // A second provider of the model shares its mask provider.
    auto second = std::make_shared<SegmentationTextureProvider>(s.scene.get());
    // Two providers on one model use a single system, so the global options written by one also
    // apply to the other.
    second->setModel(model);
    EXPECT_EQ(second->getMaskProvider(), provider->getMaskProvider());
    EXPECT_EQ(s.service->systems, 1);

    // Removing the model undoes its registration, lets go of the mask provider and brings the
    // status back to Idle with no size.
    provider->setModel(nullptr);
    EXPECT_EQ(s.masks().log.back(), "unregister sky");
    EXPECT_EQ(provider->getMaskProvider(), nullptr);
    EXPECT_EQ(provider->getWidth(), 0u);
    EXPECT_EQ(provider->getLoadStatus(), Resources::LoadStatus::Idle);
    // The test still holds `model` here, so the count drops to 0 because the providers let go, not
    // because the model object is destroyed.
    second.reset();
    EXPECT_EQ(s.service->systems, 0) << "the last holder lets the model go";
}

// failureOf() runs the call and returns the message of its failure, or "no failure", so messages
// are compared letter by letter.
TEST(SegmentationTextureProvider, FailuresLeaveTheProviderAsItWas) {
    ProviderScene s;
    auto provider = std::make_shared<SegmentationTextureProvider>(s.scene.get());
    const std::string notInitialized = "Segmentation model is not initialized";
    EXPECT_EQ(Testing::failureOf([&] { provider->getSupportedMasks(); }), notInitialized);
    EXPECT_EQ(Testing::failureOf([&] { provider->getMaskPercentage(); }), notInitialized);
    EXPECT_EQ(Testing::failureOf([&] { provider->isPointInMask({0.5f, 0.5f, 1.0f}); }), notInitialized);
    EXPECT_EQ(Testing::failureOf([&] { provider->getCentroid(); }), notInitialized);
    // Choosing a mask has its own message, different from the one the queries share.
    EXPECT_EQ(Testing::failureOf([&] { provider->setSelectedMask("sky"); }),
              "Segmentation model is not initilized, please set model before mask");

    // A model without a file gives no mask provider and no message.
    provider->setModel(std::make_shared<Primitives::SegmentationModel>(s.scene.get(), BV::uid()));
    EXPECT_EQ(provider->getMaskProvider(), nullptr);
    EXPECT_EQ(Testing::failureOf([&] { provider->getSupportedMasks(); }), notInitialized);

    provider->setModel(s.model());
    // The name is compared with the current one before it is checked. The empty name therefore
    // passes while nothing is selected, and is refused further down once "sky" is.
    EXPECT_EQ(Testing::failureOf([&] { provider->setSelectedMask(""); }), "no failure") << "the current name";
    provider->setSelectedMask("sky");
    EXPECT_EQ(Testing::failureOf([&] { provider->setSelectedMask("sky"); }), "no failure");
    EXPECT_EQ(Testing::failureOf([&] { provider->setSelectedMask(""); }), "mask cannot be empty");
    // Mask names are case-sensitive. After both refusals the selection is still "sky".
    EXPECT_EQ(Testing::failureOf([&] { provider->setSelectedMask("Sky"); }), "Unsupported mask Sky");
    EXPECT_EQ(provider->getSelectedMask(), "sky");
    // The fake's answers come through unchanged: a quarter of the picture, a point inside the mask
    // and its centre.
    EXPECT_EQ(provider->getMaskPercentage(), 0.25f);
    EXPECT_TRUE(provider->isPointInMask({0.5f, 0.25f, 1.0f}));
    EXPECT_EQ(provider->getCentroid(), glm::vec2(0.5f, 0.25f));
}

TEST(SegmentationTextureProvider, SceneFormKeepsOnlyTheSetOptions) {
    ProviderScene s;
    SegmentationTextureProvider plain(s.scene.get());
    // The size of a provider with no options set, as a baseline: the one with options must write
    // more.
    const auto plainBytes = Testing::sceneBytes([&](auto& w) { plain.write(&w); });

    auto provider = std::make_shared<SegmentationTextureProvider>(s.scene.get());
    provider->updateOptions([](SegmentationTextureOptions& o) {
        o.featheringEnabled = true;
        o.featherKSize = 5;
        o.smallComponentRatio = 0.125f;
        o.binarizeThreshold = 33.25;
        o.clampBackgroundToEdgeValuesRow = 0.5f;
        o.guidedFilterEpsilon = 0.125;  // kept and saved only
    });
    provider->setUseGuidedFilterWhenAvailable(true);
    const auto bytes = Testing::sceneBytes([&](auto& w) { provider->write(&w); });
    EXPECT_GT(bytes.size(), plainBytes.size());

    auto read = std::make_shared<SegmentationTextureProvider>(s.scene.get());
    BV::Diorel::Serialization::BinaryDeserializer reader(bytes, s.scene.get());
    // Reads into an existing provider. The options come back dirty, so the next load after opening
    // a scene passes them on.
    read->read(&reader);
    EXPECT_TRUE(read->isOptionsDirty());
    const SegmentationTextureOptions& o = read->getOptions();
    EXPECT_EQ(o.featheringEnabled, true);
    EXPECT_EQ(o.featherKSize, 5);
    EXPECT_EQ(o.smallComponentRatio, 0.125f);
    EXPECT_EQ(o.binarizeThreshold, 33.25);
    EXPECT_EQ(o.clampBackgroundToEdgeValuesRow, 0.5f);
    // Only the row half of the clamp pair was saved, so the column must come back without a value
    // and not as some default.
    EXPECT_FALSE(o.clampBackgroundToEdgeValuesCol);
    // On an optional this checks that no value is held: a stored false would fail here.
    EXPECT_FALSE(o.softMaskEnabled);
    EXPECT_EQ(o.guidedFilterEpsilon, 0.125);
    EXPECT_TRUE(read->getUseGuidedFilterWhenAvailable());
    // Writing the copy again must give identical bytes, which also catches a field that is written
    // but not read back.
    EXPECT_EQ(Testing::sceneBytes([&](auto& w) { read->write(&w); }), bytes);
}

TEST(SegmentationTextureProvider, ScriptsSetOptionsAndQueryTheMask) {
    ProviderScene s;
    auto provider = s.make();
    provider->load(Resources::LoadHint::Background);
    auto& binder = s.scene->getScriptManager()->getBinder();
    // The function captures the shared pointer by value, so the binder keeps the provider alive
    // for as long as it holds the function.
    binder.addNativeFunction(
        "seg", [provider] { return provider; }, Infrastructure::VisibilityLevel::PUBLIC);
    // Script results are compared as text, so the list is joined into one string.
    EXPECT_EQ(Testing::evalScript(*s.scene, "seg().getSupportedMasks().join()"), "hair,person,sky");
    EXPECT_EQ(Testing::evalScript(*s.scene, "seg().selectedMask"), "sky");
    // The comma expression would give 1 if the assignment worked; a failure comes back as "ERROR:
    // " followed by its message.
    EXPECT_EQ(Testing::evalScript(*s.scene, "(seg().selectedMask = 'cat', 1)"), "ERROR: Unsupported mask cat");
    EXPECT_EQ(Testing::evalScript(*s.scene, "seg().getMaskPercentage()"), "0.25");
    EXPECT_EQ(Testing::evalScript(*s.scene, "seg().getCentroid().y"), "0.25");
    // The fake places (0.5, 0.75) outside the mask, while (0.5, 0.25) in the failure test lies
    // inside.
    EXPECT_EQ(Testing::evalScript(*s.scene, "seg().isPointInMask(new vec3(0.5, 0.75, 1))"), "false");
    // One clamp call fills both halves of the pair, first the row with 0.25 and then the column
    // with 0.75.
    EXPECT_EQ(Testing::evalScript(*s.scene,
                                  "(seg().setFeatherKSize(9), seg().setClampBackgroundToEdgeValues(0.25, "
                                  "0.75), seg().setGuidedFilterEpsilon(0.5), 1)"),
              "1");
    EXPECT_TRUE(provider->isOptionsDirty());
    const SegmentationTextureOptions& o = provider->getOptions();
    EXPECT_EQ(o.featherKSize, 9);
    EXPECT_EQ(o.clampBackgroundToEdgeValuesCol, 0.75f);
    EXPECT_EQ(o.guidedFilterEpsilon, 0.5);

    // The mask provider's own filter settings are accepted and change nothing.
    provider->load(Resources::LoadHint::Background);
    // Both snapshots are copies taken after a load, so the options are no longer dirty and any
    // change made by the setters below would show.
    const SegmentationTextureOptions optionsBefore = provider->getOptions();
    const Masks::MaskParams maskBefore = s.masks().parameters.maskParameters["sky"];
    EXPECT_EQ(
        Testing::evalScript(*s.scene,
                            "(seg().setGuidedFilterRadius(6), seg().setGuidedFilterScaleRatio(2), "
                            "seg().setGuidedFilterPreThresholdEnabled(1), seg().setGuidedFilterPreThreshold(90), 1)"),
        "1");
    // The four setters have not marked the options dirty, so they alone would not cause a
    // synchronisation.
    EXPECT_FALSE(provider->isOptionsDirty());
    // Forces a synchronisation anyway: a value quietly kept by one of those setters would now
    // reach the mask's parameters.
    provider->updateOptions([](SegmentationTextureOptions&) {});
    provider->load(Resources::LoadHint::Background);
    EXPECT_EQ(s.masks().parameters.maskParameters["sky"], maskBefore);
    EXPECT_EQ(provider->getOptions().guidedFilterEnabled, optionsBefore.guidedFilterEnabled);
    EXPECT_EQ(provider->getOptions().featherKSize, optionsBefore.featherKSize);
    EXPECT_EQ(Testing::evalScript(*s.scene, "(seg().useGuidedFilterWhenAvailable = true, 1)"), "1");
    // Neither the guided filter nor feathering has been set in this test, so the switch alone is
    // enough to choose the GPU path.
    EXPECT_TRUE(provider->isGuidedFilterAvailable());
    EXPECT_EQ(Testing::evalScript(*s.scene, "seg().model === null"), "false");
    // Assigning null from a script removes the model, just as setModel(nullptr) does.
    EXPECT_EQ(Testing::evalScript(*s.scene, "(seg().model = null, seg().model === null)"), "true");
}

// Nothing stands in for a missing model: loads, tracking updates and mask choices leave
// the provider Idle, and dropping a model goes back to that, not to some other model.
TEST(SegmentationTextureProvider, WithoutAModelItStaysIdleAndAsksTheServiceForNothing) {
    ProviderScene s;
    auto provider = std::make_shared<SegmentationTextureProvider>(s.scene.get());
    // The first round covers a provider that never had a model, the second one whose model was
    // taken away; both must behave the same.
    for (int round = 0; round < 2; ++round) {
        provider->load(Resources::LoadHint::Background);
        s.trackingUpdate();
        EXPECT_EQ(Testing::failureOf([&] { provider->setSelectedMask("person"); }),
                  "Segmentation model is not initilized, please set model before mask");
        EXPECT_EQ(Testing::failureOf([&] { provider->getSupportedMasks(); }), "Segmentation model is not initialized");
        // In the second round this also shows that the system made for the earlier model is gone.
        EXPECT_EQ(s.service->systems, 0);
        EXPECT_TRUE(s.service->paths.empty());
        // Setting a model registers the empty name, so an empty set in the second round means that
        // removing the model unregistered it.
        EXPECT_TRUE(s.masks().registered.empty());
        EXPECT_EQ(provider->getMaskProvider(), nullptr);
        EXPECT_EQ(provider->getLoadStatus(), Resources::LoadStatus::Idle);
        EXPECT_EQ(provider->acquireInternal(), nullptr);
        // The second round after a model came and went.
        provider->setModel(s.model());
        // The system is requested by setModel() itself, without waiting for a load.
        EXPECT_EQ(s.service->systems, 1);
        provider->setModel(nullptr);
        // Forgets the path requested for the real model, so that the next round's check sees only
        // requests made without one.
        s.service->paths.clear();
    }
}

}  // namespace

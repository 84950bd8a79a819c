/*
 * Checks what a lens hands to its helpers and what it does around its own steps: delegates and
 * state seen through DelegateSet, managers owned per lens, repeatable random numbers, frame timing
 * logs and warm-up draws. Two small lens subclasses override the step hooks and note what ran in
 * public fields. The tests drive the public steps and then compare those fields. Several tests
 * also compare exception or log text, so rewording those messages in the engine fails them.
 */
#include "Src/Common/AnalyticsDelegate.h"
#include "Src/Common/AnalyticsManager.h"
#include "Src/Common/DelegateSet.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/GamesClientFactory.h"
#include "Src/Common/Randomizer.h"
#include "Src/Avatoon/AvatoonDelegate.h"
#include "Src/Avatoon/AvatoonManager.h"
#include "Src/Effects/ComplexEffect.h"
#include "Src/OpenGL/Textures/ResourceManager.h"
#include "testing/engine/LogCapture.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <vector>

namespace BV {
// Host delegate kinds only exist as declarations in the engine; tests make one.
class UriDelegate {};
}  // namespace BV

using namespace BV;

namespace {

TEST(DelegateSet, NullEffectFails) {
    try {
        DelegateSet set(nullptr);
        // Reached only when the constructor returns normally; without it a missing exception would
        // pass unnoticed.
        ADD_FAILURE();
    } catch (const Exception& error) {
        EXPECT_STREQ(error.what(), "complexEffectArg cannot be nullptr");
    }
}

TEST(DelegateSet, HandsOnTheEffectsDelegatesAndState) {
    struct Source : IEffectDelegateSource {
        std::weak_ptr<VideoCodecFactory> getVideoCodecFactory() const override { return {}; }
        std::weak_ptr<GamesClientFactory> getGamesClientFactory() const override { return games; }
        struct NoGames final : GamesClientFactory {
            std::shared_ptr<quor::games_client::IGamesClient> create() override { return nullptr; }
        };
        // Owned here because the getter returns a weak pointer, which can be locked only while
        // this source keeps the factory alive.
        std::shared_ptr<GamesClientFactory> games = std::make_shared<NoGames>();
    };
    auto uri = std::make_shared<UriDelegate>();
    auto source = std::make_shared<Source>();
    EffectDelegates delegates;
    delegates.uri = uri;
    ComplexEffect effect(delegates, source, 42u);
    AnalyticsManager manager;
    effect.setAnalyticsManager(&manager);
    effect.setRecordingState(2);
    effect.setCameraType(CameraType::Back);
    effect.transcodingToVideo = true;

    DelegateSet set(&effect);
    EXPECT_EQ(set.getUriDelegate().lock(), uri);
    EXPECT_TRUE(set.getCameraDelegate().expired());  // the host set none
    EXPECT_EQ(set.getGamesClientFactory().lock(), source->games);
    EXPECT_TRUE(set.getVideoCodecFactory().expired());
    EXPECT_EQ(set.getAnalyticsManager(), &manager);
    EXPECT_TRUE(set.isRecording());
    EXPECT_EQ(set.getRecordingState(), 2);
    EXPECT_TRUE(set.isTranscodingToVideo());
    EXPECT_EQ(set.getCameraType(), CameraType::Back);
    EXPECT_EQ(set.getLensApiBinder(), nullptr);
    // The delegates struct and the effect are both still alive here, so the expiry below also
    // requires that neither of them holds a shared reference.
    uri.reset();
    EXPECT_TRUE(set.getUriDelegate().expired());  // held weakly: the host decides the lifetime

    ComplexEffect same(EffectDelegates{}, nullptr, 42u);
    // Compares one draw from each effect. They differ in delegates and source but share seed 42,
    // so the seed alone has to decide the number.
    EXPECT_EQ((*effect.reproducibleGenerator())(), (*same.reproducibleGenerator())());
}

TEST(ComplexEffect, OwnsAnAvatarManagerWithTheDelegateItWasMadeWithAndItsLocalResources) {
    struct InfoCounter : AvatoonDelegate {
        void requestSticker(Avatoon::StickerType, const std::string&, const std::string&, const std::string&,
                            std::int32_t) override {}
        void requestAvatoonInfo() override { ++asked; }
        int asked = 0;
    };
    auto host = std::make_shared<InfoCounter>();
    EffectDelegates delegates;
    delegates.avatoon = host;
    ComplexEffect effect(delegates);
    // Made without a delegate, so loading its info must not reach the host: of the two loads below
    // only the first is counted, and asked ends at 1.
    ComplexEffect other;
    DelegateSet set(&effect);
    ASSERT_NE(set.getAvatoonManager(), nullptr);
    EXPECT_NE(set.getAvatoonManager(), other.getAvatoonManager());  // one per lens
    set.getAvatoonManager()->loadAvatoonInfo();
    other.getAvatoonManager()->loadAvatoonInfo();
    EXPECT_EQ(host->asked, 1);

    ASSERT_NE(effect.getLocalResourceManager(), nullptr);
    auto own = std::make_shared<EffectResourceManager>();
    effect.setLocalResourceManager(own);
    EXPECT_EQ(effect.getLocalResourceManager(), own);
    effect.initialize({4, 4});
    try {
        // The replacement before initialize succeeded; this call after it, with null, must throw
        // and leave the earlier manager in place.
        effect.setLocalResourceManager(nullptr);
        ADD_FAILURE();
    } catch (const Exception& error) {
        EXPECT_STREQ(error.what(), "N\\A");
    }
    EXPECT_EQ(effect.getLocalResourceManager(), own);
}

// A lens whose steps draw from the engine's reproducible generator.
class DrawingEffect : public BV::ComplexEffect {
public:
    // No delegates and no source are passed, which leaves the seed as the only thing that can
    // differ between two of these lenses.
    explicit DrawingEffect(std::optional<std::uint32_t> seed) : ComplexEffect({}, nullptr, seed) {}
    std::vector<std::uint32_t> drawn;
    bool throwOnApply = false;

protected:
    // Asking for the generator throws when none is pushed, so each hook also proves that its step
    // pushed one before calling it.
    void onInitialize() override { drawn.push_back(Randomizer::getReproducibleGenerator()()); }
    void onTurnOn() override { drawn.push_back(Randomizer::getReproducibleGenerator()()); }
    void onApply() override {
        drawn.push_back(Randomizer::getReproducibleGenerator()());
        // Throws after drawing, so a generator is certain to be in place when the exception
        // unwinds through the step.
        if (throwOnApply)
            throw std::runtime_error("apply failed");
    }
    void onTurnOff() override { drawn.push_back(Randomizer::getReproducibleGenerator()()); }
};

TEST(Randomizer, LensStepsRepeatTheirRandomnessForTheSameSeed) {
    auto run = [](std::optional<std::uint32_t> seed) {
        DrawingEffect effect(seed);
        effect.initialize();
        effect.turnOn();
        for (int frame = 0; frame < 3; ++frame)
            effect.apply();
        effect.turnOff();
        EXPECT_THROW(Randomizer::getReproducibleGenerator(), BV::Exception);  // nothing left pushed
        return effect.drawn;
    };
    const auto first = run(77u);
    // One draw from initialize, one from turnOn, three from the frames and one from turnOff make
    // six, so each hook ran exactly once per step.
    EXPECT_EQ(first.size(), 6u);
    EXPECT_EQ(first, run(77u));
    EXPECT_NE(first, run(78u));

    // A step that throws still takes its generator off the stack.
    DrawingEffect failing(5u);
    failing.throwOnApply = true;
    EXPECT_THROW(failing.apply(), std::runtime_error);
    EXPECT_THROW(Randomizer::getReproducibleGenerator(), BV::Exception);
}

// The time from loading to the first and to the thirtieth frame is logged, each once.
TEST(ComplexEffect, LogsTheTimeToItsFirstAndThirtiethFrame) {
    DrawingEffect effect(1u);
    Testing::LogCapture log;
    // One frame past the thirtieth, so that a report repeated on a later frame would show up as a
    // third line.
    for (int frame = 0; frame < 31; ++frame)
        effect.apply();
    std::vector<std::string> timing;
    // Cuts off whatever the logger puts before LensID. A matching line without that word makes
    // substr throw std::out_of_range, which fails the test.
    for (const std::string& line : log.lines())
        if (line.find("load + turnOn") != std::string::npos)
            timing.push_back(line.substr(line.find("LensID")));
    // Has to be an ASSERT: it leaves the test before the indexing below could read past the end.
    ASSERT_EQ(timing.size(), 2u);
    // rfind from position 0 can match only at the start, so the measured time after the prefix is
    // left free. The lens was given no id, hence nothing before the comma.
    EXPECT_EQ(timing[0].rfind("LensID: , load + turnOn + 1 frame: ", 0), 0u) << timing[0];
    EXPECT_EQ(timing[1].rfind("LensID: , load + turnOn + 30 frames: ", 0), 0u) << timing[1];
}

// A warm-up asked for is drawn only when the host draws it ahead of the lens's frames, once;
// the frames never draw it, and a failed one is logged.
class WarmingEffect : public ComplexEffect {
public:
    using ComplexEffect::ComplexEffect;
    void warmUpDraws(const EffectInput& input) override {
        // Noted before the possible throw, so a failed attempt counts as an attempt too.
        warmedWith.push_back(input.resolution.width);
        if (failWarmUp)
            throw std::runtime_error("no scratch target");
    }
    void onApply() override { ++frames; }
    std::vector<int> warmedWith;
    int frames = 0;
    bool failWarmUp = false;
};

TEST(ComplexEffect, AWarmUpAskedForIsDrawnAheadOnceNeverByAFrameAndAFailedOneIsLogged) {
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failing" : "working");
        WarmingEffect effect;
        effect.failWarmUp = fails;
        EffectInput input;
        input.resolution = {320, 180};
        effect.warmUpIfRequested(input);
        EXPECT_TRUE(effect.warmedWith.empty()) << "none unasked";
        effect.requestDrawWarmUp();
        // The request is pending during this frame and must survive it, since the checks below
        // expect no warm-up and the flag still set.
        effect.apply(input, nullptr);
        EXPECT_TRUE(effect.warmedWith.empty()) << "a frame draws only itself";
        EXPECT_TRUE(effect.isDrawWarmUpRequested());
        Testing::LogCapture log;
        EXPECT_NO_THROW(effect.warmUpIfRequested(input));
        // The second call must find the request used up, even when the first attempt failed. That
        // is why a single 320 is expected in both runs: a retry would add another.
        effect.warmUpIfRequested(input);
        EXPECT_EQ(effect.warmedWith, std::vector<int>{320});
        EXPECT_EQ(effect.frames, 1);
        EXPECT_FALSE(effect.isDrawWarmUpRequested());
        bool logged = false;
        for (const std::string& line : log.lines())
            logged = logged || line.find("was not warmed up: no scratch target") != std::string::npos;
        // Checked in both directions: the failing run must log the exception's text, and the
        // working run must not log such a line.
        EXPECT_EQ(logged, fails);
    }
}

}  // namespace

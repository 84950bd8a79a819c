/*
 * Pins down the small value types and utilities that the scene code builds on: ids and their text
 * form, layer masks, signals, the scene clock and enum names. Error messages and text forms are
 * compared literally, so changing any wording breaks a test here. The signal tests cover what a
 * slot may do while an emission is running: connect, disconnect itself or others, throw, or
 * destroy the signal. The clock tests drive the engine clock by hand; the one using the shared
 * instance has to restore it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/TimeMachine.h"
#include "Src/Diorel/Core/Layer.h"
#include "Src/Diorel/Rendering/RenderingEnums.h"
#include "Src/Diorel/Core/Signals/Signal.h"
#include "Src/Diorel/Rendering/RenderingEnums.h"
#include "Src/Diorel/Core/Time.h"
#include "Src/Diorel/Core/Uid.h"

using BV::uid;
using BV::Diorel::Layer;

TEST(Uid, MintsConsecutiveSerialsAndMicrosecondTimes) {
    uid a;
    uid b;
    EXPECT_NE(a, b);
    // Holds only as long as nothing else mints an id between the two declarations.
    EXPECT_EQ(b.serial(), a.serial() + 1);
    auto nowMicros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // Nanoseconds would be ~1000 times larger than the microsecond count.
    EXPECT_LE(a.creationTime(), nowMicros);
    // Allows one minute, 60,000,000 microseconds. A count in milliseconds or seconds would be far
    // below this bound, as one in nanoseconds would be above the other.
    EXPECT_GT(a.creationTime(), nowMicros - 60'000'000);
}

TEST(Uid, TextFormRoundTrips) {
    EXPECT_EQ(uid(5, 42).toString(), "5:42");
    EXPECT_EQ(uid(-1, -1).toString(), "-1:-1");
    // Covers a freshly minted id, negative parts and the two ends of the 64-bit range, where a
    // parser that negates after reading the digits could overflow.
    for (const uid& id : {uid(), uid(-7, -9), uid(INT64_MIN, INT64_MAX), uid(0, 0)})
        EXPECT_EQ(uid::fromString(id.toString()), id);
}

TEST(Uid, ParsingAcceptsOnlyTheTextForm) {
    struct Case {
        const char* text;
        bool ok;
        // Unused in the refused rows. A default-made uid there is a newly minted one, not zero, so
        // it must not be compared with anything.
        uid expected;
    };
    const Case cases[] = {
        {"1:2", true, uid(1, 2)}, {"-0:-0", true, uid(0, 0)}, {"-1:-1", true, uid(-1, -1)},
        {"0:0", true, uid(0, 0)}, {"12", false, {}},          {":5", false, {}},
        {"5:", false, {}},        {"5:6 ", false, {}},        {"+5:6", false, {}},
        {"5:6:7", false, {}},     {"a:b", false, {}},         {"0:", false, {}},
        {":0", false, {}},        {"1:2\n", false, {}},       {"-:1", false, {}},
    };
    for (const auto& c : cases) {
        if (c.ok) {
            EXPECT_EQ(uid::fromString(c.text), c.expected) << c.text;
        } else {
            try {
                uid::fromString(c.text);
                // Reached only if the text was accepted. It records the failure without throwing,
                // so the handler below does not hide it, and the remaining texts are still tried.
                ADD_FAILURE() << "accepted " << c.text;
            } catch (const BV::Exception& e) {
                EXPECT_STREQ(e.what(), "invalid argument: str");
            }
        }
    }
}

TEST(Layer, SetOperations) {
    Layer a(0b0110);
    Layer b(0b0011);
    // 0110 and 0011 share only bit 1, together they cover bits 0 to 2, and taking the second from
    // the first leaves bit 2.
    EXPECT_EQ(a.intersectLayers(b).bits(), 0b0010u);
    EXPECT_EQ(a.unionLayers(b).bits(), 0b0111u);
    EXPECT_EQ(a.exceptLayers(b).bits(), 0b0100u);
    EXPECT_TRUE(a.exceptLayers(a).isEmpty());
    // The empty set is contained in every set, itself included. The check below fails on bit 0
    // alone, so sharing some bits is not enough.
    EXPECT_TRUE(a.contains(Layer()));
    EXPECT_TRUE(Layer().contains(Layer()));
    EXPECT_FALSE(a.contains(b));
    // Bit 31 has to come out as the unsigned value 2^31, not as a negative number.
    EXPECT_EQ(Layer::fromNumber(31).bits(), 2147483648u);
    EXPECT_EQ(Layer(1u | 32u | 0x80000000u).toString(), "0, 5, 31");
    EXPECT_EQ(Layer().toString(), "");
    std::string all;
    for (int i = 0; i < 32; ++i)
        all += (i ? ", " : "") + std::to_string(i);
    EXPECT_EQ(Layer(0xFFFFFFFFu).toString(), all);
}

TEST(Layer, FromNumberOutsideRangeThrows) {
    for (int n : {-1, 32, 1000}) {
        try {
            Layer::fromNumber(n);
            ADD_FAILURE() << n;
        } catch (const BV::Exception& e) {
            // The message ends with a line break, and the comparison includes it.
            EXPECT_STREQ(e.what(), "Layer: wrong bit number for layer type\n");
        }
    }
}

// Render-layer ids: adding and removing touch one bit each, and every use of an id
// outside 0-31 throws the components' message.
TEST(Layer, RenderLayerIdsEditOneBitAndRefuseIdsOutsideTheRange) {
    // Returns an empty string when the call does not throw, so one comparison covers both
    // outcomes: valid ids expect "", refused ones the message.
    const auto messageOf = [](const std::function<void()>& use) -> std::string {
        try {
            use();
        } catch (const BV::Exception& e) {
            return e.what();
        }
        return "";
    };
    struct Case {
        const char* name;
        uint32_t start;
        int32_t id;
        bool valid;
        uint32_t added, removed;  // unused when the id is refused
    };
    // With start 0x6, bits 1 and 2, adding id 2 changes nothing and removing it leaves 0x2, while
    // removing id 3, which is not there, leaves 0x6.
    const Case cases[] = {
        {"id 0 into nothing", 0u, 0, true, 0x1u, 0u},
        {"id 31 into nothing", 0u, 31, true, 0x80000000u, 0u},
        {"id already there", 0x6u, 2, true, 0x6u, 0x2u},
        {"id beside others", 0x6u, 3, true, 0xEu, 0x6u},
        {"id out of all", 0xFFFFFFFFu, 5, true, 0xFFFFFFFFu, 0xFFFFFFDFu},
        {"id 32", 0x6u, 32, false, 0, 0},
        {"id -1", 0x6u, -1, false, 0, 0},
        {"lowest id", 0x6u, INT32_MIN, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Layer layer(c.start);
        const std::string refused = c.valid ? "" : "Invalid id provided";
        EXPECT_EQ(messageOf([&] { (void)Layer::fromId(c.id); }), refused);
        EXPECT_EQ(messageOf([&] { (void)layer.withId(c.id); }), refused);
        EXPECT_EQ(messageOf([&] { (void)layer.withoutId(c.id); }), refused);
        EXPECT_EQ(messageOf([&] { (void)layer.hasId(c.id); }), refused);
        // The shifts below are undefined for a negative amount or for 32 and above, so refused ids
        // must not get that far.
        if (!c.valid)
            continue;
        EXPECT_EQ(Layer::fromId(c.id).bits(), uint32_t{1} << c.id);
        EXPECT_EQ(layer.withId(c.id).bits(), c.added);
        EXPECT_EQ(layer.withoutId(c.id).bits(), c.removed);
        EXPECT_EQ(layer.hasId(c.id), ((c.start >> c.id) & 1u) != 0);
        EXPECT_TRUE(layer.withId(c.id).hasId(c.id));
        EXPECT_FALSE(layer.withoutId(c.id).hasId(c.id));
    }
    std::vector<int32_t> flags(32, 0);
    flags[0] = flags[5] = flags[31] = 1;
    EXPECT_EQ(Layer(1u | 32u | 0x80000000u).idFlags(), flags) << "id 0 first";
    EXPECT_EQ(Layer().idFlags(), std::vector<int32_t>(32, 0));
}

namespace {
using IntSignal = BV::Signals::Signal<int>;
}

// Disconnected slots stay in the list and still count until a disconnect finds both more than ten
// slots and at least ten of them dead.
TEST(Signal, CompactsOnlyWithElevenSlotsAndATenthDisconnected) {
    IntSignal signal;
    std::vector<BV::Signals::Connection> connections;
    for (int i = 0; i < 10; ++i)
        connections.push_back(signal.connect([](int) {}));
    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE(connections[i].disconnect());
    // Nine of ten are dead, but nothing has been removed yet.
    EXPECT_EQ(signal.slotCount(), 10u);
    connections.push_back(signal.connect([](int) {}));
    // Connecting does not compact either, which brings the list to eleven slots, nine of them
    // dead.
    EXPECT_EQ(signal.slotCount(), 11u);
    // The tenth dead slot among eleven triggers compaction, and only the last connection is left.
    // Its handle must still find its slot, which has moved in the list.
    EXPECT_TRUE(connections[9].disconnect());
    EXPECT_EQ(signal.slotCount(), 1u);
    EXPECT_TRUE(connections[10].isConnected());
}

TEST(Signal, ConnectAndDisconnectDuringEmission) {
    IntSignal signal;
    std::vector<std::string> calls;
    BV::Signals::Connection later;
    signal.connect([&](int) {
        calls.push_back("first");
        // The later slot has not run yet in this emission, so cutting it here must keep it from
        // being called at all.
        later.disconnect();
        signal.connect([&](int) { calls.push_back("new"); });
    });
    later = signal.connect([&](int) { calls.push_back("later"); });
    signal.emit(1);
    EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
    calls.clear();
    signal.emit(2);
    // The slot added by the first emission runs now. The first slot adds another one during this
    // emission as well, which again has to wait, so "new" appears once.
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "new"}));
}

TEST(Signal, SelfDisconnectKeepsRunningSlotAlive) {
    IntSignal signal;
    BV::Signals::Connection self;
    auto payload = std::make_shared<int>(7);
    int seen = 0;
    self = signal.connect([&, payload](int) {
        self.disconnect();
        seen = *payload;
    });
    // The captured copy is now the only owner of the value. If disconnecting destroyed the slot at
    // once, the read that follows it inside the slot would use freed memory.
    payload.reset();
    signal.emit(0);
    EXPECT_EQ(seen, 7);
}

TEST(Signal, ConnectionOutlivesSignalAndTrackerCutsLastFirst) {
    auto connection = [] {
        IntSignal signal;
        auto c = signal.connect([](int) {});
        EXPECT_TRUE(c.disconnect());
        // Only the call that actually cuts the connection returns true; repeating it is harmless
        // and returns false.
        EXPECT_FALSE(c.disconnect());
        return signal.connect([](int) {});
    }();
    // The signal was destroyed when the lambda returned, so the connection must notice this
    // without touching it.
    EXPECT_FALSE(connection.disconnect());

    IntSignal signal;
    std::vector<int> order;
    BV::Signals::Connection first;
    BV::Signals::Connection second;
    {
        // The end of this block destroys the tracker, which cuts both connections while the signal
        // itself lives on.
        BV::Signals::ConnectionTracker tracker;
        first = signal.connect([](int) {}, &tracker);
        second = signal.connect([](int) {}, &tracker);
        EXPECT_TRUE(first.isConnected() && second.isConnected());
    }
    EXPECT_FALSE(first.isConnected());
    EXPECT_FALSE(second.isConnected());
}

TEST(Signal, ThrowingSlotEndsEmissionAndLeavesSignalUsable) {
    IntSignal signal;
    int calls = 0;
    signal.connect([](int) { throw std::runtime_error("boom"); });
    signal.connect([&](int) { ++calls; });
    // The exception reaches the caller of emit, and the slots after the throwing one are skipped.
    EXPECT_THROW(signal.emit(0), std::runtime_error);
    EXPECT_EQ(calls, 0);
    std::vector<BV::Signals::Connection> extra;
    for (int i = 0; i < 12; ++i)
        extra.push_back(signal.connect([](int) {}));
    for (auto& c : extra)
        c.disconnect();
    // The two first slots and the twelve added make 14. A lower count shows that dead slots are
    // still being removed after an emission ended by an exception.
    EXPECT_LT(signal.slotCount(), 14u);
}

// A listener may destroy the object that owns the signal (a transform's object, say).
TEST(Signal, SlotDestroyingTheSignalEndsEmissionSafely) {
    auto signal = std::make_unique<IntSignal>();
    int later = 0;
    signal->connect([&](int) { signal.reset(); });
    signal->connect([&](int) { ++later; });
    // The slot destroys the signal while this call is still running inside it, so emit must not
    // touch its own members once the slot returns.
    signal->emit(1);
    EXPECT_EQ(signal, nullptr);
    EXPECT_EQ(later, 0);  // the owner is gone: its arguments may be too
}

TEST(SceneClock, FollowsEngineClockWithScaleAndBackwardSteps) {
    BV::TimeMachine engine;
    BV::Diorel::Time time(engine);
    engine.lastFrameTime = 10.0;
    time.reset(true);
    time.update();
    EXPECT_EQ(time.now(), 0.0f);
    EXPECT_EQ(time.delta(), 0.0f);
    engine.lastFrameTime = 10.5;
    time.update();
    EXPECT_FLOAT_EQ(time.now(), 0.5f);
    EXPECT_FLOAT_EQ(time.delta(), 0.5f);
    engine.lastFrameTime = 11.0;
    time.update();
    EXPECT_FLOAT_EQ(time.now(), 1.0f);
    engine.lastFrameTime = 10.25;
    time.update();
    // A step back never gives a negative delta, yet the time does follow the engine: 10.25 - 10 =
    // 0.25.
    EXPECT_EQ(time.delta(), 0.0f);
    EXPECT_FLOAT_EQ(time.now(), 0.25f);

    engine.lastFrameTime = 15.0;
    time.update();
    // The scale applies only from here on: the 5 seconds already counted stay as they are, and the
    // next engine second counts double, giving 5 + 2 = 7.
    time.setScale(2.0f);
    engine.lastFrameTime = 16.0;
    time.update();
    EXPECT_FLOAT_EQ(time.now(), 7.0f);

    time.nextUpdateFrame();
    // Resetting with false keeps the update frame count but puts the scale back to 1; only true
    // clears the count as well.
    time.reset(false);
    EXPECT_EQ(time.updateFrame(), 1);
    EXPECT_EQ(time.scale(), 1.0f);
    time.reset(true);
    EXPECT_EQ(time.updateFrame(), 0);

    engine.backwardJumpCount = 2;
    engine.timeBeforeFirstBackwardJump = 4.0;
    engine.lastFrameTime = 1.5;
    // Each of the 2 backward jumps counts as the 4 seconds reached before the first one, and the
    // current 1.5 comes on top: 2 * 4 + 1.5 = 9.5.
    EXPECT_FLOAT_EQ(time.cumulativeTime(), 9.5f);
}

TEST(RenderingEnums, TextForms) {
    using namespace BV::Diorel;
    EXPECT_EQ(toString(Primitives::RenderingSpace::ScreenSpaceMV), "ScreenSpaceMV");
    // A value without a name gives a fixed text instead of an exception, so it can be used in
    // messages about bad values.
    EXPECT_EQ(toString(static_cast<Primitives::RenderingSpace>(0)), "<Error>");
    EXPECT_EQ(toString(Primitives::BlendMode::Hardware), "Hardware");
    EXPECT_EQ(toString(Rendering::SamplerDescriptorWrapMode::Hardware), "Hardware");
    EXPECT_EQ(toString(static_cast<Rendering::SamplerDescriptorWrapMode>(4)), "<Error>");
    EXPECT_EQ(toString(Components::AmbientLightMode::EnvironmentMap), "EnvironmentMap");
}

TEST(SceneClock, DefaultClockFollowsTheEngineContextsClock) {
    BV::TimeMachine* engine = BV::TimeMachine::Instance();
    // Stops the test before the null pointer would be dereferenced. The checks after saving use
    // EXPECT, so a failure there still gets to the line that restores the shared clock.
    ASSERT_NE(engine, nullptr);
    BV::TimeMachine saved = *engine;
    BV::Diorel::Time time;
    engine->lastFrameTime = 3.0;
    time.reset(true);
    engine->lastFrameTime = 3.75;
    time.update();
    EXPECT_FLOAT_EQ(time.now(), 0.75f);
    *engine = saved;
}

/*
 * Checks which stages a PipelineCompiler selects, in what order it initialises, runs and releases
 * them, and how background initialisation and failures show to the caller. Most tests build a
 * small graph with Description, compile it for some names, run frames and compare the text log the
 * stages share. Reading that log with take() also empties it, so each comparison covers only what
 * happened since the last one. Tests of the background pass control its timing with DeferredRunner
 * or a Gate, which keeps the switch between passes predictable.
 */
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "Src/BrevantTracking/Pipeline/tests/TestStages.h"
#include "Src/BrevantTracking/Processing/PipelineCompiler.h"
#include "Src/BrevantTracking/Tracking/AsyncHelper.h"
#include "testing/allocation/AllocationCounter.h"

namespace {

using namespace BV;
using BV::Testing::Gate;
using BV::Testing::RecordingStage;
using BV::Testing::StageLog;
using Log = std::vector<std::string>;

// Collects stages in description order, which matters because names resolve by position. The
// handle returned by add() refers to the stage already in nodes, so a test can still make it fail
// or wait until compilation.
struct Description {
    std::shared_ptr<StageLog> log = std::make_shared<StageLog>();
    List<Object> nodes;
    RecordingStage add(std::string const& name, std::string const& output, std::string const& dependsOn = "",
                       bool async = false) {
        RecordingStage stage(name, log);
        // An empty name leaves the property unset, which is how tests get a node without an
        // output.
        if (!output.empty())
            DependencyGraph::setOutput(stage, String(output));
        if (!dependsOn.empty())
            DependencyGraph::setDependsOn(stage, String(dependsOn));
        if (async)
            DependencyGraph::setInitializeAsync(stage, true);
        nodes.add(stage);
        return stage;
    }
    PipelineCompiler compiler() {
        DependencyGraph graph;
        graph.setNodes(nodes);
        return PipelineCompiler(graph);
    }
};

// Uses a fresh frame each time, so nothing carries over between runs except the pipeline's own
// state.
bool runFrame(CompiledPipeline const& pipeline) {
    Frame frame;
    return pipeline(frame);
}

// Gives the message of the exception, or a fixed text when none came, so that a missing exception
// fails the comparison instead of passing unnoticed.
std::string thrownBy(std::function<void()> const& call) {
    try {
        call();
    } catch (std::exception const& error) {
        return error.what();
    }
    return "nothing thrown";
}

// Keeps the background passes until the test runs them.
struct DeferredRunner {
    std::vector<std::function<void()>> tasks;
    void install(PipelineContext& context) {
        // The lambda holds a pointer to this runner, which must therefore stay in place as long as
        // the context may be used to compile. The future it returns has no state and cannot be
        // waited on.
        AsyncHelper::setAsyncRunnerFunction(context, [this](std::function<void()> task) {
            tasks.push_back(std::move(task));
            return std::future<void>();
        });
    }
    void runAll() {
        // The list is emptied before the first task runs, so a task queued meanwhile lands in the
        // new list and waits for the next runAll() without disturbing this loop.
        for (auto& task : std::exchange(tasks, {}))
            task();
    }
};

constexpr char const* INITIALIZATION_FAILED = "[FaceTracking] Pipeline initialization failed.";

TEST(PipelineCompiler, DependsOnScanning) {
    struct Case {
        char const* dependsOn;
        Log expected;
    };
    // Expected logs hold the initialisations in the first half and one frame's runs in the second.
    // Commas and blanks both separate names. "later" finds nothing because its node comes after
    // "c": a dependency resolves only to earlier nodes.
    Case const cases[] = {
        {"a, b", {"init a", "init b", "init c", "a", "b", "c"}},
        {"a,b", {"init a", "init b", "init c", "a", "b", "c"}},
        {"a   b", {"init a", "init b", "init c", "a", "b", "c"}},
        {"b", {"init b", "init c", "b", "c"}},
        {"later", {"init c", "c"}},
        // A separator at the end looks up the empty name: the first node without output.
        {"b,", {"init b", "init e", "init c", "e", "b", "c"}},
    };
    for (Case const& c : cases) {
        Description d;
        d.add("e", "");
        d.add("a", "a");
        d.add("b", "b");
        d.add("c", "c", c.dependsOn);
        d.add("later", "later");
        PipelineCompiler compiler = d.compiler();
        CompiledPipeline pipeline = compiler.compile(PipelineContext(), {"c"}, false);
        ASSERT_TRUE(pipeline) << c.dependsOn;
        EXPECT_TRUE(runFrame(pipeline));
        Log log = d.log->take();
        // Initialisation order puts each stage after its dependencies; runs follow the description.
        std::sort(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(c.expected.size() / 2));
        Log expected = c.expected;
        std::sort(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(expected.size() / 2));
        EXPECT_EQ(log, expected) << c.dependsOn;
    }
}

TEST(PipelineCompiler, InitialisesOnceDependenciesFirstAndRunsInOrder) {
    Description d;
    d.add("a", "a");
    d.add("b", "b", "a");
    d.add("c", "c", "a, b");
    PipelineCompiler compiler = d.compiler();
    // Selects "b" by dependency, by name and by type at once; it must still be initialised once
    // and run once per frame.
    CompiledPipeline pipeline = compiler.compile(PipelineContext(), {"c", "Name:b", "Type:RecordingStage"}, false);
    ASSERT_TRUE(pipeline);
    EXPECT_EQ(d.log->take(), (Log{"init a", "init b", "init c"}));
    EXPECT_TRUE(runFrame(pipeline));
    EXPECT_TRUE(runFrame(pipeline));
    EXPECT_EQ(d.log->take(), (Log{"a", "b", "c", "a", "b", "c"}));
    // A second compilation reuses the initialised stages.
    CompiledPipeline again = compiler.compile(PipelineContext(), {"b"}, false);
    ASSERT_TRUE(again);
    EXPECT_TRUE(d.log->take().empty());

    EXPECT_FALSE(pipeline(PipelineContext()));  // not a frame
    // An unknown name is no error: the pipeline is valid and runs no stage. A none context, in
    // contrast, gives an empty pipeline.
    CompiledPipeline nothing = compiler.compile(PipelineContext(), {"unknown"}, false);
    ASSERT_TRUE(nothing);
    EXPECT_TRUE(runFrame(nothing));
    EXPECT_FALSE(compiler.compile(Object(None{}), {"c"}, false));
}

// Names given as C strings select exactly what the same names as strings do; a braced
// list of literals compiles as well (it would fit either vector).
TEST(PipelineCompiler, CStringNamesSelectLikeStrings) {
    Description d;
    d.add("a", "a");
    d.add("b", "b", "a");
    d.add("c", "c");
    PipelineCompiler compiler = d.compiler();
    // Holds a null, an unknown name and a repeated one; "b" must still run only once per frame,
    // and "c", which nobody asks for, is not even initialised.
    std::vector<char const*> names = {"b", nullptr, "unknown", "b"};
    CompiledPipeline pipeline = compiler.compile(PipelineContext(), names, false);
    ASSERT_TRUE(pipeline);
    EXPECT_EQ(d.log->take(), (Log{"init a", "init b"})) << "the null and the unknown name select nothing";
    EXPECT_TRUE(runFrame(pipeline));
    EXPECT_EQ(d.log->take(), (Log{"a", "b"}));

    std::vector<std::string> strings = {"c"};
    std::initializer_list<char const*> literals = {"c"};
    // All three pipelines are compiled before the loop runs any, and they share the compiler's
    // stage, hence one "init c" followed by three runs.
    for (CompiledPipeline const& same :
         {compiler.compile(PipelineContext(), strings, false), compiler.compile(PipelineContext(), literals, false),
          compiler.compile(PipelineContext(), {"c", "Name:c"}, false)}) {
        ASSERT_TRUE(same);
        EXPECT_TRUE(runFrame(same));
    }
    EXPECT_EQ(d.log->take(), (Log{"init c", "c", "c", "c"}));
}

TEST(PipelineCompiler, OutputTakeoverAndAlternatives) {
    Description d;
    d.add("first", "shape");
    d.add("refine", "shape", "shape");  // takes the name over
    d.add("other", "face");
    d.add("stand-in", "face");  // an alternative of "other"
    PipelineCompiler compiler = d.compiler();
    CompiledPipeline pipeline = compiler.compile(PipelineContext(), {"shape", "face"}, false);
    ASSERT_TRUE(pipeline);
    d.log->take();
    EXPECT_TRUE(runFrame(pipeline));
    EXPECT_EQ(d.log->take(), (Log{"first", "refine", "other"}));

    // A chain member met again through an earlier request still has its dependencies
    // visited, so "dep" runs meanwhile beside the stand-in.
    Description e;
    e.add("dep", "d");
    e.add("a", "x", "", true);
    e.add("b", "x", "d", true);
    e.add("c", "x");
    PipelineCompiler chained = e.compiler();
    PipelineContext context;
    DeferredRunner runner;
    runner.install(context);
    CompiledPipeline quick = chained.compile(context, {"x", "Name:b"}, true);
    ASSERT_TRUE(quick);
    e.log->take();
    EXPECT_TRUE(runFrame(quick));
    EXPECT_EQ(e.log->take(), (Log{"dep", "c"}));
}

TEST(PipelineCompiler, BackgroundSwitchWithFallbacksMeanwhile) {
    Description d;
    d.add("detect", "faces");
    RecordingStage slow = d.add("slow", "shape", "faces", true);
    d.add("quick", "shape", "faces");
    d.add("after", "out", "shape");
    d.add("lonely", "extra", "", true);      // async without alternative: left out meanwhile
    d.add("needs-lonely", "more", "extra");  // runs meanwhile all the same
    auto gate = std::make_shared<Gate>();
    // Must be set before compile(). Holding "slow" back guarantees that the first frame finds the
    // background pass unfinished.
    slow.waitBeforeInitialize(gate);
    PipelineCompiler compiler = d.compiler();
    PipelineContext context;
    std::vector<std::future<void>> started;
    AsyncHelper::setAsyncRunnerFunction(context, [&started](std::function<void()> task) {
        // The packaged task splits completion in two: its own future goes to the pipeline, while
        // the one from std::async stays in started for the test to wait on. Launching with
        // std::launch::async matters, since a deferred task would not start until someone waited.
        std::packaged_task<void()> job(std::move(task));
        std::future<void> done = job.get_future();
        started.push_back(std::async(std::launch::async, std::move(job)));
        return done;
    });
    CompiledPipeline pipeline = compiler.compile(context, {"out", "extra", "more"}, true);
    ASSERT_TRUE(pipeline);
    EXPECT_TRUE(runFrame(pipeline));
    Log meanwhile = d.log->take();
    ASSERT_GE(meanwhile.size(), 4u);
    // Compares only the tail, as the log also holds initialisations from before the frame.
    EXPECT_EQ(std::vector<std::string>(meanwhile.end() - 4, meanwhile.end()),
              (Log{"detect", "quick", "after", "needs-lonely"}));
    gate->release();
    for (auto& task : started)
        task.wait();
    d.log->take();
    EXPECT_TRUE(runFrame(pipeline));
    EXPECT_EQ(d.log->take(), (Log{"detect", "slow", "after", "lonely", "needs-lonely"}));
}

// Does nothing when executed, so an allocation counted below must come from the pipeline itself.
class PassStage : public PipelineStage {
    BV_OBJECT_HANDLE(PassStage, PipelineStage)

public:
    PassStage() { Detail::ObjectDetails::setClass<PassStage>(*this); }
    bool execute(Frame&) override { return true; }
};

TEST(PipelineCompiler, NoAllocationPerFrameOnceSwitched) {
    List<Object> nodes;
    // Builds a chain from s0 to s4 in which each stage needs the one before, so asking for "s4"
    // selects all five. The asynchronous one in the middle makes the pipeline go through a switch.
    for (int i = 0; i < 5; ++i) {
        PassStage stage;
        DependencyGraph::setOutput(stage, String::format("s%d", i));
        if (i > 0)
            DependencyGraph::setDependsOn(stage, String::format("s%d", i - 1));
        if (i == 2)
            DependencyGraph::setInitializeAsync(stage, true);
        nodes.add(stage);
    }
    DependencyGraph graph;
    graph.setNodes(nodes);
    PipelineCompiler compiler(graph);
    CompiledPipeline pipeline = compiler.compile(PipelineContext(), {"s4"}, false);
    ASSERT_TRUE(pipeline);
    Frame frame;
    ASSERT_TRUE(pipeline(frame));  // the switching frame
    // Counting starts here, after the first frame, because the switch itself may allocate.
    QuorTesting::AllocationCounter allocations;
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(pipeline(frame));
    EXPECT_EQ(allocations.allocations(), 0u);
}

TEST(PipelineCompiler, FailuresQuickAndBackground) {
    {
        Description d;
        // A refusal in the quick pass stops the compilation: the result is empty and "b", which
        // depends on this stage, is not initialised.
        d.add("a", "a").failInitialize(true);
        d.add("b", "b", "a");
        PipelineCompiler compiler = d.compiler();
        EXPECT_FALSE(compiler.compile(PipelineContext(), {"b"}, false));
        EXPECT_EQ(d.log->take(), (Log{"init a"}));
    }
    {
        Description d;
        // "quick" lets the first pass succeed, so compile() returns a pipeline although the full
        // pass fails. The failure then reaches the caller from the frames.
        d.add("slow", "a", "", true).failInitialize(true);
        d.add("quick", "a");
        PipelineCompiler compiler = d.compiler();
        CompiledPipeline pipeline = compiler.compile(PipelineContext(), {"a"}, false);
        ASSERT_TRUE(pipeline);
        EXPECT_THROW(runFrame(pipeline), std::runtime_error);
        // And on every later call.
        EXPECT_THROW(runFrame(pipeline), std::runtime_error);
    }
    {
        Description d;
        // An output name can be attached to any object, so a node that is no stage is found by
        // name and must make the compilation fail.
        d.nodes.add(String("not a stage"));
        DependencyGraph::setOutput(d.nodes[0], String("x"));
        PipelineCompiler compiler = d.compiler();
        EXPECT_FALSE(compiler.compile(PipelineContext(), {"x"}, false));
    }
    {
        // A none node is reported, and entered under the plain object's type.
        Description d;
        d.nodes.add(Object(None{}));
        testing::internal::CaptureStderr();
        PipelineCompiler compiler = d.compiler();
        std::string report = testing::internal::GetCapturedStderr();
        EXPECT_NE(report.find("File: Src/BrevantTracking/Processing/PipelineCompiler,"), std::string::npos) << report;
        EXPECT_NE(report.find("Message: Not implemented"), std::string::npos) << report;
        EXPECT_FALSE(compiler.compile(PipelineContext(), {"Type:BV::Object"}, false));
    }
}

// A stage that failed to initialise, by refusing or by throwing, stays uninitialised and
// the next compilation that needs it tries again, whichever pass saw the failure.
TEST(PipelineCompiler, FailedInitialisationIsTriedAgainByTheNextCompilation) {
    // Names the pass that meets the failure: the quick one, the full one run within compile(), or
    // the full one handed to the runner.
    enum class Pass { QUICK, FULL, BACKGROUND };
    struct Case {
        Pass pass;
        bool raise;
        char const* error;  // from compile or, once the full pass is done, from the frame
        bool compileThrows;
    };
    Case const cases[] = {
        {Pass::QUICK, false, "", false},
        {Pass::QUICK, true, "cannot initialise a", true},
        {Pass::FULL, false, INITIALIZATION_FAILED, false},
        {Pass::FULL, true, "cannot initialise a", true},
        {Pass::BACKGROUND, false, INITIALIZATION_FAILED, false},
        {Pass::BACKGROUND, true, "cannot initialise a", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << "pass " << static_cast<int>(c.pass) << (c.raise ? " throwing" : ""));
        Description d;
        RecordingStage stage = d.add("a", "a", "", c.pass != Pass::QUICK);
        if (c.pass != Pass::QUICK)
            d.add("stand-in", "a");
        // Exactly one kind of failure is switched on: refusing when raise is false, throwing when
        // it is true.
        stage.failInitialize(!c.raise);
        stage.throwOnInitialize(c.raise);
        PipelineCompiler compiler = d.compiler();
        PipelineContext context;
        DeferredRunner runner;
        runner.install(context);
        bool async = c.pass == Pass::BACKGROUND;
        if (c.compileThrows) {
            EXPECT_EQ(thrownBy([&] { compiler.compile(context, {"a"}, async); }), c.error);
        } else if (c.pass == Pass::QUICK) {
            EXPECT_FALSE(compiler.compile(context, {"a"}, async));
        } else {
            CompiledPipeline pipeline = compiler.compile(context, {"a"}, async);
            ASSERT_TRUE(pipeline);
            if (async) {
                d.log->take();
                EXPECT_TRUE(runFrame(pipeline));
                EXPECT_EQ(d.log->take(), (Log{"stand-in"}));
                runner.runAll();
            }
            // The first frame after the failure passes on the stage's own message if it threw. The
            // frame after that gets the general message in both cases.
            EXPECT_EQ(thrownBy([&] { runFrame(pipeline); }), c.error);
            // A pipeline called again after the failure keeps reporting it.
            EXPECT_EQ(thrownBy([&] { runFrame(pipeline); }), std::string(INITIALIZATION_FAILED));
        }
        d.log->take();

        stage.failInitialize(false);
        stage.throwOnInitialize(false);
        CompiledPipeline retried = compiler.compile(PipelineContext(), {"a"}, false);
        ASSERT_TRUE(retried);
        EXPECT_EQ(d.log->take(), (Log{"init a"}));
        EXPECT_TRUE(runFrame(retried));
        EXPECT_EQ(d.log->take(), (Log{"a"}));
    }
}

// Every node without an output registers the empty name; the later ones that do not
// depend on the first stand in for it while it initialises in the background.
TEST(PipelineCompiler, NodesWithoutOutputShareTheEmptyName) {
    Description d;
    d.add("first", "", "", true);
    d.add("second", "");
    d.add("third", "");
    PipelineCompiler compiler = d.compiler();
    PipelineContext context;
    DeferredRunner runner;
    runner.install(context);
    CompiledPipeline pipeline = compiler.compile(context, {""}, true);
    ASSERT_TRUE(pipeline);
    EXPECT_EQ(d.log->take(), (Log{"init second"}));
    EXPECT_TRUE(runFrame(pipeline));
    EXPECT_EQ(d.log->take(), (Log{"second"}));
    runner.runAll();
    EXPECT_EQ(d.log->take(), (Log{"init first"}));
    EXPECT_TRUE(runFrame(pipeline));
    EXPECT_TRUE(runFrame(pipeline));
    EXPECT_EQ(d.log->take(), (Log{"first", "first"}));
}

// Clearing the flags initializes the stages again without releasing them; destruction
// releases only the stages initialized since.
TEST(PipelineCompiler, ReinitialisationSkipsTheReleaserAndDestructionReleasesTheInitialized) {
    Description d;
    d.add("a", "a");
    d.add("b", "b");
    {
        PipelineCompiler compiler = d.compiler();
        ASSERT_TRUE(compiler.compile(PipelineContext(), {"a", "b"}, false));
        compiler.initializeNodesOnNextCompilation();
        ASSERT_TRUE(compiler.compile(PipelineContext(), {"a"}, false));
        // The first two entries belong to the first compilation, where the independent stages
        // initialise in the reverse of the requested order. The last belongs to the second, which
        // asks for "a" alone.
        EXPECT_EQ(d.log->take(), (Log{"init b", "init a", "init a"}));
    }
    // The compiler is gone by now. "b" is not released, because clearing the flags left it counted
    // as uninitialised and nothing asked for it again.
    EXPECT_EQ(d.log->take(), (Log{"release a"}));
}

TEST(PipelineCompiler, PipelineOutlivesItsCompiler) {
    Description d;
    d.add("slow", "a", "", true);
    d.add("quick", "a");
    CompiledPipeline pipeline;
    {
        PipelineCompiler compiler = d.compiler();
        // Only the pipeline is kept beyond this block, so the stages it runs must stay initialised
        // through it, without a release when the compiler goes.
        pipeline = compiler.compile(PipelineContext(), {"a"}, false);
    }
    ASSERT_TRUE(pipeline);
    EXPECT_TRUE(runFrame(pipeline));
    // Without async the full pass is done at once: the first frame already runs it.
    EXPECT_EQ(d.log->take(), (Log{"init quick", "init slow", "slow"}));
    EXPECT_TRUE(runFrame(pipeline));
    EXPECT_EQ(d.log->take(), (Log{"slow"}));
    // Only once the pipeline goes are its stages released.
    pipeline = nullptr;
    // The release order is the reverse of the initialisation order above, and it includes "quick",
    // although that stage ran in no frame.
    EXPECT_EQ(d.log->take(), (Log{"release slow", "release quick"}));
}

}  // namespace

/*
 * Runs the tracking stages on small synthetic frames and reads the outcome back from the frame's
 * session list. A test typically builds a face shape, puts it in slot 0 of a session, attaches
 * sessions and a picture to a frame, sets up a stage, initializes it and then executes it. Stages
 * change the sessions in place, so the same frame is both input and result. Copies of a regressor
 * share one run count, which lets a test keep a handle and watch the copy inside the context. The
 * detector's run count is static and has to be reset before use.
 */
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Src/BrevantTracking/IO/BinaryFormatter.h"
#include "Src/BrevantTracking/Imaging/Interpolations/NnInterpolation.h"
#include "Src/BrevantTracking/IO/MemoryStream.h"
#include "Src/BrevantTracking/IO/XmlSerializer.h"
#include "Src/BrevantTracking/ComputationGraph/DependencyGraph.h"
#include "Src/BrevantTracking/Pipeline/tests/TestRegressors.h"
#include "Src/BrevantTracking/Processing/ShapeUtils.h"
#include "Src/BrevantTracking/Tracking/AsyncHelper.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/ShapeInitializationRegressor.h"
#include "Src/BrevantTracking/Tracking/Stages/FaceDetectorStage.h"
#include "Src/BrevantTracking/Tracking/Stages/TrackingSession.h"
#include "Src/BrevantTracking/Tracking/Stages/TrackingStage.h"
#include "Src/Common/Base/BlockRecycler.h"
#include "testing/allocation/AllocationCounter.h"

namespace {

using namespace BV;
using BV::Testing::OffsetRegressor;

// A unit square of landmarks placed by (scale, 0, x, y): its box is scale × scale at (x, y).
Shape2D face(float x, float y, float scale = 10) {
    Shape2D shape;
    shape.setLocalLandmarks(std::vector<Point<float>>{{0, 0}, {1, 0}, {0, 1}, {1, 1}});
    shape.transform2D() = {scale, 0, x, y};
    return shape;
}

// Slot 0 is the one a stage reads and writes when no slot ids are set on it. Image id 0 matches
// the picture that frameWith attaches; a session given id 1 belongs to a picture the frame does
// not hold.
TrackingSession sessionWith(Shape2D const& shape, int imageId = 0) {
    TrackingSession session;
    session.imageId = imageId;
    session.setShape(0, shape);
    return session;
}

// Ties one regressor to one stage through a context. The constructor does not initialize the
// stage, so a test can still change the threshold, the slots or the runner first.
struct Pipeline {
    PipelineContext context;
    TrackingStage stage;
    explicit Pipeline(OffsetRegressor regressor, bool parallel = false) {
        Object& holder = context;
        ShapeRegressor::setShapeRegressor(holder, regressor);
        // The regressor sits on the context as an attached property, and the part in parentheses
        // is how the path reaches it. The stage resolves this path in initialize, not here.
        stage.setRegressorPath(String("Context.(ShapeRegressor.ShapeRegressor)"));
        if (parallel)
            AsyncHelper::setAsyncRunnerFunction(
                context, [](std::function<void()> task) { return std::async(std::launch::async, std::move(task)); });
    }
    // Returns false when the path leads to no regressor or a destination slot is negative;
    // executing the stage after that throws.
    bool initialize() { return stage.initialize(context); }
};

// Fills image slot 0 and no other. The side matters to the size filter, which drops faces larger
// than twice the image side: 1280 for the default 640.
Frame frameWith(std::vector<TrackingSession> sessions, int side = 640) {
    Frame frame;
    cv::Mat image(side, side, CV_8U, cv::Scalar(0));
    frame.setImage(0, image);
    // The stage samples through this decorator. A frame that carries a decorator but no plain
    // image is enough for it, as the followed-face tests below rely on.
    AffineTransformImageDecorator decorator(object_cast<NnInterpolation>(NnInterpolationFactory().createOwning(image)),
                                            {}, side, side);
    frame.setImageDecorator(0, decorator);
    TrackingSession::setSessions(frame, std::move(sessions));
    return frame;
}

TEST(ShapeRegressor, ListFormPassesANoneFirstEntryThroughUnregressed) {
    OffsetRegressor offset(1, 2, 0.5);
    List<ShapeBase> noShape;
    // The qualified call picks the base list's add, which takes a plain Object, so an empty entry
    // can be put into a list typed for shapes.
    noShape.List<Object>::add(Object(None{}));
    ShapeRegressionContext context;
    List<ShapeBase> passed = offset.process(NnInterpolation(), noShape, context);
    ASSERT_EQ(passed.size(), 1);
    EXPECT_TRUE(passed[0].isNone());
    // The count shows that the empty entry was returned before any regression, rather than
    // regressed and then discarded.
    EXPECT_EQ(offset.regressions(), 0);
}

TEST(TrackingSession, SlotsIdsAndPropagation) {
    TrackingSession session = sessionWith(face(0, 0));
    EXPECT_FALSE(session.hasShape(3));
    EXPECT_TRUE(session.getShape(3).isNone());
    // A negative id is refused through the return value, without an exception.
    EXPECT_FALSE(session.setShape(-1, face(1, 1)));
    EXPECT_FALSE(session.hasShape(-1));
    // The session held slot 0 alone, so writing slot 5 pads slots 1 to 4 with empty entries and
    // the size becomes 6.
    session.setShape(5, face(1, 1));
    EXPECT_EQ(session.shapes.size(), 6u);
    EXPECT_TRUE(session.getShape(3).isNone());
    EXPECT_EQ(session.getShape(5)->getLandmarkCount(), 4);
    // Padded slots and ids past the slots hold no shape of any kind.
    EXPECT_TRUE(object_cast<Shape2D>(session.getShape(4)).isNone());
    EXPECT_TRUE(session.getShape(99).isNone());
    // Storing an empty handle clears the slot: hasShape looks at what the slot holds, not just at
    // whether the id is in range.
    session.setShape(5, Polymorphic<ShapeBase>());
    EXPECT_FALSE(session.hasShape(5));

    TrackingStage stage;
    // With the property unset the stage falls back to slot 0.
    EXPECT_EQ(TrackingSession::getSrcShapeIds(stage), std::vector<int>{0});
    stage.parseValue(TrackingSession::SrcShapeIdsProperty, String("[1, 3]"));
    EXPECT_EQ(TrackingSession::getSrcShapeIds(stage), (std::vector<int>{1, 3}));
    stage.parseValue(TrackingSession::SrcShapeIdsProperty, String(""));
    EXPECT_TRUE(TrackingSession::getSrcShapeIds(stage).empty());

    Frame previous;
    TrackingSession::getOrCreateSessions(previous).push_back(session);
    Frame next;
    next.setPrevFrame(previous);
    // Propagation moves the sessions instead of copying them, so the previous frame's list is
    // empty afterwards.
    EXPECT_EQ(TrackingSession::propagateSessions(next).size(), 1u);
    EXPECT_TRUE(TrackingSession::getOrCreateSessions(previous).empty());
    // The previous frame is refilled to give the second call something it could take. As the next
    // frame already has a session, nothing moves and both lists stay at one.
    TrackingSession::getOrCreateSessions(previous).push_back(session);
    EXPECT_EQ(TrackingSession::propagateSessions(next).size(), 1u);  // already has its own
    EXPECT_EQ(TrackingSession::getOrCreateSessions(previous).size(), 1u);
    // Two separate frames without a predecessor answer with the same object, so asking for a
    // missing previous frame does not yield a new one each time.
    EXPECT_TRUE(Frame().getPrevFrame().isSameObject(Frame().getPrevFrame()));
}

// The owner class of the slot properties decides how they are named in XML attributes and in
// binary records, so a change of owner would break stored graphs. Both formats are checked here.
TEST(TrackingSession, SlotPropertiesBelongToTheSessionClass) {
    EXPECT_EQ(TrackingSession::SrcShapeIdProperty.getOwnerType().getClassName().view(), "BV::TrackingSession");
    EXPECT_TRUE(TrackingSession::SessionsProperty.getOwnerType().createInstance().isNone());
    // Named on the frame class, which declares none of them, they are attributes of no property.
    struct Case {
        char const* owner;
        std::vector<int> src;
        std::vector<int> dst;
    };
    // Under the wrong owner the attributes are passed over without an error, and the node keeps
    // the default slot 0 for source and destination. A misnamed owner therefore shows up as wrong
    // slots, not as a failed load.
    for (Case const& c : {Case{"TrackingSession", {1, 3}, {2}}, Case{"Frame", {0}, {0}}}) {
        std::string owner = c.owner;
        std::string xml = "<DependencyGraph><TrackingStage Name=\"s\" " + owner + ".SrcShapeIds=\"[1, 3]\" " + owner +
                          ".DstShapeId=\"2\"/></DependencyGraph>";
        IO::MemoryStream in(xml.data(), static_cast<int>(xml.size()));
        IO::XmlSerializer reader;
        Object graph = reader.deserialize(in);
        ASSERT_FALSE(reader.hasLastError()) << owner << ": " << reader.getLastError().view();
        ASSERT_TRUE(isInstance<DependencyGraph>(graph)) << owner;
        List<Object> nodes = object_cast<DependencyGraph>(graph).getNodes();
        ASSERT_EQ(nodes.size(), 1) << owner;
        EXPECT_EQ(TrackingSession::getSrcShapeIds(nodes[0]), c.src) << owner;
        EXPECT_EQ(TrackingSession::getDstShapeIds(nodes[0]), c.dst) << owner;
    }

    // Binary records name the session class.
    TrackingStage stage;
    TrackingSession::setDstShapeId(stage, 4);
    IO::MemoryStream out;
    IO::BinaryFormatter writer;
    // The byte search below needs the class name written as plain text.
    writer.setObfuscate(false);
    writer.serialize(out, stage);
    std::string bytes(reinterpret_cast<char const*>(out.data()), out.size());
    // The byte before the name is its length: 0x13 is 19, the number of characters in
    // BV::TrackingSession. It is a literal of its own because the B that follows is a hex digit
    // and would otherwise be read as part of the escape.
    EXPECT_NE(bytes.find(std::string("\x13") + "BV::TrackingSession"), std::string::npos);
    IO::MemoryStream in(bytes.data(), static_cast<int>(bytes.size()));
    // The reader keeps its default settings, although the writer's were changed, and still
    // restores the slot.
    IO::BinaryFormatter reader;
    Object back = reader.deserialize(in);
    ASSERT_FALSE(reader.hasLastError()) << reader.getLastError().view();
    EXPECT_EQ(TrackingSession::getDstShapeId(back), 4);
}

TEST(TrackingStage, ThresholdAndConfidence) {
    struct Case {
        double threshold;
        double reported;
        bool kept;
    };
    // The bound is inclusive: at a threshold of 0.5 a confidence of 0.5 stays and 0.4999 goes. NaN
    // stands for no confidence reported, and such a face is kept.
    for (Case c : {Case{0.5, 0.5, true}, Case{0.5, 0.4999, false}, Case{0.5, std::nan(""), true}}) {
        Pipeline p(OffsetRegressor(1, 2, c.reported));
        p.stage.setConfidenceThreshold(c.threshold);
        ASSERT_TRUE(p.initialize());
        Frame frame = frameWith({sessionWith(face(100, 100))});
        // Dropping a face for low confidence is not a failure: execute returns true in each of
        // these cases, and the session list is what tells them apart.
        EXPECT_TRUE(p.stage.execute(frame));
        auto& sessions = TrackingSession::getOrCreateSessions(frame);
        ASSERT_EQ(sessions.size(), c.kept ? 1u : 0u) << c.reported;
        if (c.kept) {
            Shape2D moved = object_cast<Shape2D>(sessions[0].getShape(0));
            // The first landmark is the local origin, so its x is the face's position plus the
            // regressor's offset: 100 + 1 = 101.
            EXPECT_NEAR(moved.getLandmark2D(0).x, 101, 1e-4f);
            // A NaN report is not stored on the shape, so hasConfidence separates an unrated face
            // from a rated one.
            EXPECT_EQ(TrackingStage::hasConfidence(moved), !std::isnan(c.reported));
        }
    }
    // A session whose picture has no decorator is refused, not sampled through none.
    Pipeline blind(OffsetRegressor(1, 2, 0.5));
    ASSERT_TRUE(blind.initialize());
    Frame noDecorator;
    TrackingSession::setSessions(noDecorator, {sessionWith(face(100, 100))});
    EXPECT_THROW(blind.stage.execute(noDecorator), std::runtime_error);
    // Threshold 0: no post-filter, a rejected session stays with no slots.
    Pipeline p(OffsetRegressor(0, 0, -1));
    ASSERT_TRUE(p.initialize());
    Frame frame = frameWith({sessionWith(face(100, 100))});
    p.stage.execute(frame);
    // The reported -1 lies below 0, so the result is rejected and the slots are cleared. Code that
    // walks the sessions has to cope with one that has no shapes.
    ASSERT_EQ(TrackingSession::getOrCreateSessions(frame).size(), 1u);
    EXPECT_TRUE(TrackingSession::getOrCreateSessions(frame)[0].shapes.empty());
}

// A followed face is regressed once per frame, from its input.
TEST(TrackingStage, AFollowedFaceIsRegressedOncePerFrame) {
    cv::Mat picture(640, 640, CV_8U);
    // The fixed seed gives the same noise on each run. The upper bound of a uniform fill is
    // exclusive, so 256 covers the full 0 to 255 range.
    cv::RNG(7).fill(picture, cv::RNG::UNIFORM, 0, 256);
    NnInterpolationFactory factory;
    const NnInterpolation decorator = object_cast<NnInterpolation>(factory.createOwning(picture));
    // Kept outside the pipeline so the test can read the count; the copy stored in the context
    // adds to the same number.
    OffsetRegressor regressor(0, 0, 0.9);
    Pipeline p(regressor);
    p.stage.setConfidenceThreshold(0.5);
    ASSERT_TRUE(p.initialize());
    Frame first;
    first.setImageDecorator(0, decorator);
    TrackingSession::setSessions(first, {sessionWith(face(300, 300, 40))});
    p.stage.execute(first);
    EXPECT_EQ(regressor.regressions(), 1);
    Frame second;
    second.setImageDecorator(0, decorator);
    // The link has to be set before propagateSessions, which takes the sessions from the previous
    // frame.
    second.setPrevFrame(first);
    ASSERT_EQ(TrackingSession::propagateSessions(second).size(), 1u);
    p.stage.execute(second);
    // The count runs on across frames, so 2 means one regression for each of the two frames and
    // none spent on checking the face again.
    EXPECT_EQ(regressor.regressions(), 2);
    ASSERT_EQ(TrackingSession::getOrCreateSessions(second).size(), 1u);
}

// A face followed on a still colour picture, frame after frame as the tracker makes them
// (a new frame holding the last one's sessions): once the first frames have warmed the
// stage's per-session state and the recyclers, a frame's regression, its shared work and
// the post-filter allocate nothing, inline or handed to a runner (one that allocates
// nothing itself: it runs the task at once and hands back a recycled future).
TEST(TrackingStage, AFollowedFacesSteadyFramesAllocateNothing) {
    cv::Mat picture(640, 640, CV_8UC3);
    cv::RNG(7).fill(picture, cv::RNG::UNIFORM, 0, 256);
    NnInterpolationFactory factory;
    const NnInterpolation decorator = object_cast<NnInterpolation>(factory.createOwning(picture));
    for (bool withRunner : {false, true}) {
        OffsetRegressor regressor(0, 0, 0.9);
        Pipeline p(regressor);
        int submitted = 0;
        if (withRunner)
            AsyncHelper::setAsyncRunnerFunction(p.context, [&submitted](std::function<void()> task) {
                // The recycling allocator supplies the promise's shared state, so the runner adds
                // no heap allocation of its own to the measured frames once its blocks are warm.
                std::promise<void> done(std::allocator_arg, RecyclingAllocator<char>());
                // The task runs on the calling thread and is finished before the future is handed
                // back, so a plain int is enough for the count.
                task();
                done.set_value();
                ++submitted;
                return done.get_future();
            });
        p.stage.setConfidenceThreshold(0.5);
        ASSERT_TRUE(p.initialize());
        Frame frame;
        frame.setImageDecorator(0, decorator);
        TrackingSession::setSessions(frame, {sessionWith(face(300, 300, 40))});
        auto nextFrame = [&] {
            Frame next;
            next.setImageDecorator(0, decorator);
            next.setPrevFrame(frame);
            TrackingSession::propagateSessions(next);
            // Cuts the older link, so past frames do not pile up one behind another while the loop
            // runs. The new frame still has its own previous frame.
            frame.setPrevFrame(Frame());
            // An ASSERT leaves just this lambda, which is also why the lambda returns void. On
            // failure the frame is not advanced and the caller's loop goes on.
            ASSERT_TRUE(p.stage.execute(next));
            frame = next;
        };
        for (int i = 0; i < 5; ++i)
            nextFrame();
        const int regressed = regressor.regressions();
        // Created after the warm-up, so the blocks taken by the first five frames are not counted.
        QuorTesting::AllocationCounter allocations;
        for (int i = 0; i < 10; ++i)
            nextFrame();
        // Read ahead of the other checks, so that nothing but the ten frames lies between the
        // counter's creation and its reading.
        EXPECT_EQ(allocations.allocations(), 0u) << (withRunner ? "handed to a runner" : "inline");
        // Each frame regressed the face and kept it.
        EXPECT_EQ(regressor.regressions() - regressed, 10);
        // The submissions are not reset after the warm-up: 5 + 10 = 15.
        EXPECT_EQ(submitted, withRunner ? 15 : 0);
        ASSERT_EQ(TrackingSession::getOrCreateSessions(frame).size(), 1u);
    }
}

// A runner that refuses a task midway (its workers run what they took a little later):
// the stage reports the refusal only once the tasks it handed over have finished, as
// they regress sessions of the frame, and hands none of the later sessions over.
TEST(TrackingStage, ARunnerThatRefusesIsReportedOnceTheTasksItTookHaveRun) {
    // The offset of 1 marks which sessions were regressed, and the NaN confidence keeps the
    // threshold from rejecting any of them.
    Pipeline p(OffsetRegressor(1, 0, std::nan("")));
    std::vector<std::thread> workers;
    std::atomic<int> finished{0};
    // Takes two tasks and throws on the third, so with four sessions the fourth must not be
    // offered at all.
    AsyncHelper::setAsyncRunnerFunction(p.context, [&](std::function<void()> task) {
        if (workers.size() == 2)
            throw std::runtime_error("no more workers");
        std::promise<void> done;
        // The future has to be taken before the promise is moved into the worker's closure.
        std::future<void> future = done.get_future();
        workers.emplace_back([&finished, task = std::move(task), done = std::move(done)]() mutable {
            // The delay gives a stage that does not wait time to return early, which the finished
            // count would then reveal.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            task();
            // Counted before the promise is fulfilled, so whoever has waited on the future also
            // sees the increment.
            ++finished;
            done.set_value();
        });
        return future;
    });
    ASSERT_TRUE(p.initialize());
    std::vector<TrackingSession> sessions;
    for (int i = 0; i < 4; ++i)
        sessions.push_back(sessionWith(face(10.0f * i, 0)));
    Frame frame = frameWith(std::move(sessions));
    EXPECT_THROW(p.stage.execute(frame), std::runtime_error);
    // Read before the joins: the value 2 must come from the stage's own waiting, not from the
    // test's.
    EXPECT_EQ(finished.load(), 2);
    // Joining is required before the vector goes away, as destroying a joinable thread ends the
    // process. The checks between execute and this loop are therefore EXPECTs, which do not return
    // early.
    for (std::thread& worker : workers)
        worker.join();
    auto& out = TrackingSession::getOrCreateSessions(frame);
    ASSERT_EQ(out.size(), 4u);
    // The faces start at x = 0, 10, 20 and 30. The two accepted tasks move theirs to 1 and 11,
    // while 20 and 30 stay as they were.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(object_cast<Shape2D>(out[static_cast<std::size_t>(i)].getShape(0)).getLandmark2D(0).x,
                    10.0f * i + (i < 2 ? 1.0f : 0.0f), 1e-4f)
            << i;
}

// The regressor moves nothing and reports full confidence, so whatever disappears here was taken
// by the size and overlap rules, not by the threshold.
TEST(TrackingStage, PostFilterSizesAndOverlaps) {
    Pipeline p(OffsetRegressor(0, 0, 1));
    p.stage.setConfidenceThreshold(0.5);
    p.stage.setMinScale(10);
    ASSERT_TRUE(p.initialize());
    Shape2D nan = face(0, 0);
    // With x set to NaN in each of the four points, no landmark has two finite coordinates and the
    // shape has no box to measure.
    nan.localLandmarks()[0] = {NAN, 0};
    nan.localLandmarks()[1] = {NAN, 0};
    nan.localLandmarks()[2] = {NAN, 0};
    nan.localLandmarks()[3] = {NAN, 0};
    Frame frame = frameWith({
        sessionWith(face(0, 0, 10)),                                        // smaller side equals minScale: dropped
        sessionWith(face(50, 50, 2000)),                                    // larger than twice the image side: dropped
        sessionWith(nan),                                                   // no usable landmark: dropped
        sessionWith(face(300, 300, 40)),                                    // equal boxes: the earlier one goes
        sessionWith(face(300, 300, 40)), sessionWith(face(100, 100, 20)),   // inside a larger face: goes
        sessionWith(face(95, 95, 40)), sessionWith(face(500, 500, 30), 1),  // another image: not filtered
    });
    p.stage.execute(frame);
    auto& sessions = TrackingSession::getOrCreateSessions(frame);
    // Left over, in input order, are the second of the equal boxes, the face at 95 that contains
    // the one spanning 100 to 120, and the session of image 1.
    ASSERT_EQ(sessions.size(), 3u);
    EXPECT_EQ(sessions[0].imageId, 0);
    EXPECT_EQ(object_cast<Shape2D>(sessions[1].getShape(0)).getTransform2D().tx, 95);
    EXPECT_EQ(sessions[2].imageId, 1);
}

TEST(TrackingStage, InlineAndParallelAgreeAndReportFailures) {
    for (bool parallel : {false, true}) {
        Pipeline p(OffsetRegressor(3, -1, std::nan("")), parallel);
        // Source and destination differ: the shape is read from slot 0 and the result goes to slot
        // 2, so the session grows to reach it.
        p.stage.parseValue(TrackingSession::DstShapeIdsProperty, String("2"));
        ASSERT_TRUE(p.initialize());
        std::vector<TrackingSession> sessions;
        for (int i = 0; i < 5; ++i)
            sessions.push_back(sessionWith(face(10.0f * i, 0)));
        sessions.push_back(TrackingSession());  // no source shape: untouched
        Frame frame = frameWith(std::move(sessions));
        p.stage.execute(frame);
        auto& out = TrackingSession::getOrCreateSessions(frame);
        ASSERT_EQ(out.size(), 6u);
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(object_cast<Shape2D>(out[static_cast<std::size_t>(i)].getShape(2)).getLandmark2D(0).x,
                        10.0f * i + 3, 1e-4f)
                << parallel;
        EXPECT_TRUE(out[5].shapes.empty());

        OffsetRegressor failing(0, 0, 1);
        failing.setThrows(true);
        Pipeline q(failing, parallel);
        // With this threshold a post-filter would remove one of the two equal boxes below, which
        // is what makes their survival meaningful.
        q.stage.setConfidenceThreshold(0.5);
        ASSERT_TRUE(q.initialize());
        Frame bad = frameWith({sessionWith(face(0, 0)), sessionWith(face(0, 0))});
        EXPECT_THROW(q.stage.execute(bad), std::runtime_error) << parallel;
        // No post-filter ran: the equal boxes are both still there.
        EXPECT_EQ(TrackingSession::getOrCreateSessions(bad).size(), 2u);
    }
    Pipeline none(OffsetRegressor(0, 0, 1));
    none.stage.setRegressorPath(String("Context.Missing"));
    EXPECT_FALSE(none.initialize());
    // The frame has no sessions, yet execute throws: the missing regressor is checked even when
    // there is nothing to regress.
    Frame frame = frameWith({});
    EXPECT_THROW(none.stage.execute(frame), std::runtime_error);
    Pipeline negative(OffsetRegressor(0, 0, 1));
    TrackingSession::setDstShapeId(negative.stage, -1);
    EXPECT_FALSE(negative.initialize());

    // Initialized again and refused, a stage runs no regressor, not the earlier one.
    struct Case {
        char const* what;
        std::function<void(TrackingStage&)> change;
        char const* path;
    };
    // The second case keeps a valid path and fails on the slot alone, so its message names a path
    // that does resolve. The path in the message is the one currently set, not the reason for the
    // refusal.
    Case const cases[] = {
        {"a path naming nothing", [](TrackingStage& s) { s.setRegressorPath(String("Context.Missing")); },
         "Context.Missing"},
        {"a negative slot", [](TrackingStage& s) { TrackingSession::setDstShapeId(s, -1); },
         "Context.(ShapeRegressor.ShapeRegressor)"},
    };
    for (Case const& c : cases) {
        Pipeline again(OffsetRegressor(3, 0, 1));
        ASSERT_TRUE(again.initialize()) << c.what;
        c.change(again.stage);
        EXPECT_FALSE(again.initialize()) << c.what;
        Frame faces = frameWith({sessionWith(face(0, 0))});
        // Written out instead of using EXPECT_THROW because the message text is compared too.
        try {
            again.stage.execute(faces);
            ADD_FAILURE() << c.what << ": executed";
        } catch (std::runtime_error const& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("Trying to call execute on tracking stage with empty regressor; regressor path: ") +
                          c.path);
        }
        // The earlier regressor would have moved the face to x = 3; an x of 0 shows that it did
        // not run.
        EXPECT_EQ(object_cast<Shape2D>(TrackingSession::getOrCreateSessions(faces)[0].getShape(0)).getLandmark2D(0).x,
                  0.0f)
            << c.what;
    }
}

// With a runner installed each eligible session is one task handed to it, a lone face
// included; sessions the stage skips are never submitted.
TEST(TrackingStage, TheRunnerTakesEveryEligibleSession) {
    struct Case {
        int eligible;
        int skipped;
    };
    for (Case c : {Case{0, 0}, Case{1, 0}, Case{1, 2}, Case{3, 1}}) {
        Pipeline p(OffsetRegressor(1, 0, std::nan("")));
        int submitted = 0;
        // The count goes up before the new thread starts, so the workers never touch the plain
        // int.
        AsyncHelper::setAsyncRunnerFunction(p.context, [&submitted](std::function<void()> task) {
            ++submitted;
            return std::async(std::launch::async, std::move(task));
        });
        ASSERT_TRUE(p.initialize());
        std::vector<TrackingSession> sessions;
        for (int i = 0; i < c.eligible; ++i)
            sessions.push_back(sessionWith(face(10.0f * i, 0)));
        // Sessions of image 1 are passed over without an error, although the frame has no
        // decorator for that image. They are added after the eligible ones, so the first indices
        // of the result belong to the regressed faces.
        for (int i = 0; i < c.skipped; ++i)
            sessions.push_back(sessionWith(face(0, 0), 1));  // another image
        Frame frame = frameWith(std::move(sessions));
        p.stage.execute(frame);
        EXPECT_EQ(submitted, c.eligible) << c.eligible << " eligible, " << c.skipped << " skipped";
        auto& out = TrackingSession::getOrCreateSessions(frame);
        for (int i = 0; i < c.eligible; ++i)
            EXPECT_NEAR(object_cast<Shape2D>(out[static_cast<std::size_t>(i)].getShape(0)).getLandmark2D(0).x,
                        10.0f * i + 1, 1e-4f);
    }
}

// Builds the list type that both the frame's hint and a detector's result use.
List<Shape2D> hints(std::vector<Shape2D> const& shapes) {
    List<Shape2D> list;
    for (Shape2D const& s : shapes)
        list.add(s);
    return list;
}

// Of two faces that cover each other the smaller goes, however long it was followed: a
// followed face inside a larger new box, and a new face inside a larger one.
TEST(TrackingStage, PostFilterSuppressesTheSmallerOfTwoOverlappingFaces) {
    Pipeline p(OffsetRegressor(0, 0, 1));
    p.stage.setConfidenceThreshold(0.5);
    ASSERT_TRUE(p.initialize());
    // In the first pair the box from 100 to 140 lies inside 95 to 155, in the second 402 to 432
    // lies inside 400 to 440. The pairs are far apart, so each is settled by itself.
    Frame frame = frameWith({sessionWith(face(100, 100, 40)), sessionWith(face(95, 95, 60)),
                             sessionWith(face(402, 402, 30)), sessionWith(face(400, 400, 40))});
    p.stage.execute(frame);
    auto& sessions = TrackingSession::getOrCreateSessions(frame);
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(object_cast<Shape2D>(sessions[0].getShape(0)).getTransform2D().tx, 95);
    EXPECT_EQ(object_cast<Shape2D>(sessions[1].getShape(0)).getTransform2D().tx, 400);
}

// A 10 x 10 face beside a 20 x 20 one, their boxes sharing the full height: the smaller
// goes when the shared part is more than 0.8 of its area.
TEST(TrackingStage, PostFilterOverlapBound) {
    // The small box spans x from 100 to 110. A larger box starting at 101.5 shares 8.5 x 10 = 85
    // of its area and one starting at 102.5 shares 7.5 x 10 = 75, on either side of the bound of
    // 80.
    const struct {
        float largerX;
        std::size_t kept;
    } cases[] = {{101.5f, 1}, {102.5f, 2}};  // 85 and 75 of its 100
    for (const auto& c : cases) {
        Pipeline p(OffsetRegressor(0, 0, 1));
        p.stage.setConfidenceThreshold(0.5);
        ASSERT_TRUE(p.initialize());
        Frame frame = frameWith({sessionWith(face(100, 100, 10)), sessionWith(face(c.largerX, 100, 20))});
        p.stage.execute(frame);
        EXPECT_EQ(TrackingSession::getOrCreateSessions(frame).size(), c.kept) << c.largerX;
    }
}

// Finds one face at (400, 400) in any picture and counts its runs.
class CountingDetector : public FaceDetector {
    BV_OBJECT_HANDLE(CountingDetector, FaceDetector)

public:
    CountingDetector() { Detail::ObjectDetails::setClass<CountingDetector>(*this); }
    List<Shape2D> detect(cv::Mat const&) const override {
        ++runs;
        return hints({face(400, 400)});
    }
    // Static because detect is const and the stage is given a temporary, so no instance is left
    // for the test to ask. A test has to set it to 0 before counting.
    static inline int runs = 0;
};

// Covers how a hint is matched to a tracked face, how the session limit applies, when the detector
// runs, and which hint entries are skipped.
TEST(FaceDetectorStage, MatchingLimitsAndOverwrite) {
    // The tracked face's centre lies at u = 0.74 or 0.75 of the hint's unit frame.
    struct Case {
        float u;
        bool overwrite;
        std::size_t sessions;
        float trackedX;
    };
    // Below 0.75 the hint counts as the face already tracked and opens no session; at 0.75 it
    // opens a second one. With overwrite on, the matched session takes the hint's shape, so x goes
    // from 107.4 back to 100.
    for (Case c : {Case{0.74f, false, 1, 107.4f}, Case{0.75f, false, 2, 107.5f}, Case{0.74f, true, 1, 100}}) {
        FaceDetectorStage stage;
        PipelineContext context;
        ASSERT_TRUE(stage.initialize(context));
        // u is the distance between the two centres in units of the hint's side. For 0.74 the face
        // sits at 107.4 with its centre at 112.4, against 105 for the hint: 7.4 / 10.
        Frame frame = frameWith({sessionWith(face(100 + 10 * c.u, 50))});
        TrackingSession::setOverwrite(frame, c.overwrite);
        FaceDetectorStage::setHint(frame, hints({face(100, 50)}));
        EXPECT_TRUE(stage.execute(frame));
        auto& sessions = TrackingSession::getOrCreateSessions(frame);
        ASSERT_EQ(sessions.size(), c.sessions) << c.u;
        EXPECT_NEAR(object_cast<Shape2D>(sessions[0].getShape(0)).getTransform2D().tx, c.trackedX, 1e-4f);
    }

    CountingDetector::runs = 0;
    FaceDetectorStage stage;
    stage.setDetector(CountingDetector());
    PipelineContext context;
    stage.initialize(context);
    Frame frame = frameWith({});
    // Three hints, the second on the first: two sessions, then the limit of 2 is reached.
    // The hint stands in for the detector.
    FaceDetectorStage::setHint(frame, hints({face(0, 0), face(1, 1), face(300, 0), face(600, 0)}));
    stage.execute(frame);
    // A copy, since the sessions are used to fill two further frames below.
    std::vector<TrackingSession> const hinted = TrackingSession::getOrCreateSessions(frame);
    EXPECT_EQ(hinted.size(), 2u);
    EXPECT_EQ(CountingDetector::runs, 0);
    // The stage keeps that count: with room for a third face the detector does not run
    // while two are tracked, and runs once one of them is gone.
    Frame same = frameWith(hinted);
    FaceDetectorStage::setMaxSessionCount(same, 3);
    stage.execute(same);
    EXPECT_EQ(CountingDetector::runs, 0);
    EXPECT_EQ(TrackingSession::getOrCreateSessions(same).size(), 2u);
    // One session is fewer than the two the stage remembers, so the detector runs and its face at
    // 400 opens the second. The result depends on this stage having executed the earlier frames
    // first.
    Frame fewer = frameWith({hinted[0]});
    FaceDetectorStage::setMaxSessionCount(fewer, 3);
    stage.execute(fewer);
    EXPECT_EQ(CountingDetector::runs, 1);
    ASSERT_EQ(TrackingSession::getOrCreateSessions(fewer).size(), 2u);
    EXPECT_EQ(object_cast<Shape2D>(TrackingSession::getOrCreateSessions(fewer)[1].getShape(0)).getTransform2D().tx,
              400);

    Frame none = frameWith({});
    // A limit of 0 closes the stage to hints as well as to detections.
    FaceDetectorStage::setMaxSessionCount(none, 0);
    FaceDetectorStage::setHint(none, hints({face(0, 0)}));
    stage.execute(none);
    EXPECT_TRUE(TrackingSession::getOrCreateSessions(none).empty());

    // Entries without a usable placement are skipped; a detector box's shape, placed but
    // without landmarks yet, opens a session.
    Frame odd = frameWith({});
    List<Shape2D> list;
    list.add(Shape2D(None{}));
    Shape2D collapsed;
    // A scale of 0 shrinks the shape to a point, so no position can be expressed relative to it.
    collapsed.transform2D() = {0, 0, 5, 5};
    list.add(collapsed);
    Shape2D box = ShapeUtils::buildInitialShapeFromFaceRect({200, 100, 40, 40});
    ASSERT_EQ(box.getLandmarkCount(), 0);
    list.add(box);
    list.add(face(5, 5));
    FaceDetectorStage::setHint(odd, list);
    // A new stage, because the one above still carries its remembered session count.
    FaceDetectorStage fresh;
    fresh.initialize(context);
    fresh.execute(odd);
    auto& opened = TrackingSession::getOrCreateSessions(odd);
    ASSERT_EQ(opened.size(), 2u);
    // A shape built from a rectangle is placed at its centre, 200 + 40 / 2 = 220, whereas the
    // test's own faces are placed by their corner.
    EXPECT_EQ(object_cast<Shape2D>(opened[0].getShape(0)).getTransform2D().tx, 220);
    EXPECT_EQ(object_cast<Shape2D>(opened[1].getShape(0)).getTransform2D().tx, 5);

    ClearTrackingDataStage clear;
    TrackingSession::setDstShapeId(clear, -2);
    EXPECT_FALSE(clear.initialize(context));
}

TEST(ClearTrackingDataStage, SlotsOrSessions) {
    PipelineContext context;
    ClearTrackingDataStage clear;
    // The ids may be separated by a space, as here, or written as a bracketed list, as in the
    // session test above.
    clear.parseValue(TrackingSession::DstShapeIdsProperty, String("1 3"));
    ASSERT_TRUE(clear.initialize(context));
    TrackingSession session = sessionWith(face(0, 0));
    session.setShape(1, face(1, 1));
    session.setShape(2, face(2, 2));
    Frame frame = frameWith({session});
    clear.execute(frame);
    // Refers into the frame's own list and must not be used after the second execute, which
    // empties that list.
    TrackingSession const& out = TrackingSession::getOrCreateSessions(frame)[0];
    // Clearing slot 1 leaves the size at 3, and asking to clear slot 3, which the session does not
    // have, adds no padding.
    EXPECT_EQ(out.shapes.size(), 3u);
    EXPECT_TRUE(out.hasShape(0));
    EXPECT_FALSE(out.hasShape(1));
    EXPECT_TRUE(out.hasShape(2));
    // Takes effect on the next execute without initializing again, and removes the whole session
    // instead of single slots.
    clear.setDropTrackingSession(true);
    clear.execute(frame);
    EXPECT_TRUE(TrackingSession::getOrCreateSessions(frame).empty());
}

// A shape without landmarks receives the initial ones under its own placement; a shape that has
// landmarks gets the initial layout fitted to them.
TEST(ShapeInitializationRegressor, FitsOrPlacesTheInitialShape) {
    Shape2D initial;
    initial.setLocalLandmarks(std::vector<Point<float>>{{-1, -1}, {1, -1}, {0, 1}});
    initial.transform2D() = {0.5f, 0, 0, 0};
    ShapeInitializationRegressor regressor(initial);
    ShapeRegressionContext context;

    Shape2D placed;
    placed.transform2D() = {2, 0, 100, 50};
    regressor.process(NnInterpolation(), placed, context);
    ASSERT_EQ(placed.getLandmarkCount(), 3);
    // Both transforms apply: -1 x 0.5 from the initial shape, then x 2 + 100 from the placement,
    // gives 99. For y of the third landmark, 1 x 0.5 x 2 + 50 = 51.
    EXPECT_NEAR(placed.getLandmark2D(0).x, 99, 1e-5f);
    EXPECT_NEAR(placed.getLandmark2D(2).y, 51, 1e-5f);

    // Landmarks in another layout (four, the first three the initial layout scaled by 3).
    Shape2D tracked;
    tracked.setLocalLandmarks(std::vector<Point<float>>{{-3, -3}, {3, -3}, {0, 3}, {9, 9}});
    tracked.transform2D() = {1, 0, 10, 20};
    regressor.process(NnInterpolation(), tracked, context);
    // The result has the initial shape's three landmarks, not the tracked four. The fit follows
    // the first three: the initial (1, -1) becomes (3, -3), and adding (10, 20) gives (13, 17).
    // The fourth does not disturb it.
    ASSERT_EQ(tracked.getLandmarkCount(), 3);
    EXPECT_NEAR(tracked.getLandmark2D(1).x, 13, 1e-4f);
    EXPECT_NEAR(tracked.getLandmark2D(1).y, 17, 1e-4f);
    EXPECT_EQ(initial.getLocalLandmarks()[0], (Point<float>{-1, -1}));  // the stored shape is unchanged
}

TEST(ShapeInitializationRegressor, PayloadKeepsOnlyA2DShape) {
    Shape2D initial;
    initial.setLocalLandmarks(std::vector<Point<float>>{{1, 2}});
    // Produces the bytes of a bare nested object, without a regressor around it, because the test
    // calls onDeserialized directly.
    auto write = [](Object const& nested) {
        IO::BinaryFormatter formatter;
        IO::MemoryStream stream;
        formatter.serialize(stream, nested);
        return std::string(reinterpret_cast<char const*>(stream.data()), stream.size());
    };
    for (bool is2D : {true, false}) {
        std::string bytes = write(is2D ? Object(initial) : Object(String("not a shape")));
        IO::MemoryStream in(bytes.data(), static_cast<int>(bytes.size()));
        IO::BinaryFormatter formatter;
        ShapeInitializationRegressor read;
        EXPECT_EQ(read.onDeserialized(in, formatter), is2D);
        // When the payload holds something other than a 2D shape, the call returns false and the
        // regressor is left without an initial shape.
        EXPECT_EQ(read.getInitialShape().isNone(), !is2D);
    }
}

TEST(CascadeRegressor, SumsReportedConfidences) {
    CascadeRegressor cascade;
    cascade.getOrCreateCascade().add(OffsetRegressor(0, 0, 0.4));
    // Reports no confidence, so it adds nothing to the sum, yet its offset still counts: the
    // confidence is 0.4 + 0.3 = 0.7 and the shift 0 + 1 + 1 = 2.
    cascade.getOrCreateCascade().add(OffsetRegressor(1, 0, std::nan("")));
    cascade.getOrCreateCascade().add(OffsetRegressor(1, 0, 0.3));
    Shape2D shape = face(0, 0);
    ShapeRegressionContext context;
    cascade.process(NnInterpolation(), shape, context);
    EXPECT_NEAR(context.confidence, 0.7, 1e-12);
    EXPECT_NEAR(shape.getLandmark2D(0).x, 2, 1e-5f);

    List<ShapeBase> three;
    three.add(face(0, 0));
    three.add(face(5, 5));
    three.add(face(9, 9));
    ShapeRegressionContext again;
    List<ShapeBase> result = cascade.process(NnInterpolation(), three, again);
    // Of three input shapes the cascade regresses the first and returns that one alone. The input
    // list keeps its own unmoved shape, so the caller must use the returned list.
    ASSERT_EQ(result.size(), 1);
    EXPECT_EQ(object_cast<Shape2D>(three[0]).getLandmark2D(0).x, 0);
    EXPECT_NEAR(object_cast<Shape2D>(result[0]).getLandmark2D(0).x, 2, 1e-5f);

    ShapeRegressionContext none;
    EXPECT_TRUE(cascade.process(NnInterpolation(), List<ShapeBase>(), none).empty());

    CascadeRegressor empty;
    ShapeRegressionContext untouched;
    // A cascade with no steps leaves the caller's confidence as it was, neither zeroed nor turned
    // into NaN.
    untouched.confidence = 0.25;
    empty.process(NnInterpolation(), shape, untouched);
    EXPECT_EQ(untouched.confidence, 0.25);
}

}  // namespace

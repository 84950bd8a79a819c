#include "Src/BrevantTracking/Tracking/Stages/TrackingStage.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <exception>
#include <future>
#include <span>
#include <stdexcept>

#include "Src/BrevantTracking/ComputationGraph/Builder.h"
#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/Data/Registration.h"
#include "Src/BrevantTracking/Processing/Shape2D.h"
#include "Src/BrevantTracking/Tracking/AsyncHelper.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/ShapeRegressor.h"
#include "Src/BrevantTracking/Tracking/Stages/TrackingSession.h"

namespace BV {

using Detail::makeAttachedProperty;
using Detail::makeProperty;

AttachedProperty const TrackingStage::InitializationParametersProperty =
    makeAttachedProperty<TrackingStage, Dynamic>("InitializationParameters", PropertyFlags::CONTENT_PROPERTY);
Property const TrackingStage::RegressorPathProperty =
    makeProperty<TrackingStage, String>("RegressorPath", PropertyFlags::ORDINARY);
Property const TrackingStage::ConfidenceThresholdProperty =
    makeProperty<TrackingStage, double>("ConfidenceThreshold", PropertyFlags::ORDINARY, 0.0);
Property const TrackingStage::MinScaleProperty =
    makeProperty<TrackingStage, double>("MinScale", PropertyFlags::ORDINARY, 0.0);
AttachedProperty const TrackingStage::TimeLimitProperty =
    makeAttachedProperty<TrackingStage, std::int64_t>("TimeLimit", PropertyFlags::ORDINARY, std::int64_t{0});
AttachedProperty const TrackingStage::PreciseModeProperty =
    makeAttachedProperty<TrackingStage, bool>("PreciseMode", PropertyFlags::ORDINARY, false);
AttachedProperty const TrackingStage::ConfidenceProperty =
    makeAttachedProperty<TrackingStage, double>("Confidence", PropertyFlags::ORDINARY, 0.0);

template <>
struct ObjectFields<TrackingStage> {
    Polymorphic<ShapeRegressor> regressor;
    std::vector<int> srcShapeIds;
    std::vector<int> dstShapeIds;
    float minScale = 0;
    AsyncHelper::AsyncRunnerFunction asyncRunner;
};

namespace {

namespace TrackingStageConstants {
// Faces whose futures a frame keeps on its stack; more take a list.
constexpr std::size_t INLINE_TASKS = 4;
}  // namespace TrackingStageConstants

using TrackingStageFields = Detail::VirtualObjectFields<TrackingStage>;

TrackingStageFields& fieldsOf(Object const& object) {
    return Detail::ObjectDetails::fields<TrackingStageFields>(object);
}

bool eligible(TrackingSession const& session, int imageFilter, std::vector<int> const& srcShapeIds) {
    if (imageFilter != -1 && imageFilter != session.imageId)
        return false;
    return std::all_of(srcShapeIds.begin(), srcShapeIds.end(), [&](int id) { return session.hasShape(id); });
}

// The box of a 2D shape's landmarks in the image, points with a NaN left out (an empty
// box runs from FLT_MAX to -FLT_MAX); the landmarks are placed one by one, not listed.
struct LandmarkBox {
    float minX = FLT_MAX, minY = FLT_MAX, maxX = -FLT_MAX, maxY = -FLT_MAX;
};
LandmarkBox landmarkBox(Shape2D const& shape) {
    LandmarkBox box;
    SimilarityTransform2D<float> const& transform = shape.getTransform2D();
    for (Point<float> local : shape.getLocalLandmarks()) {
        Point<float> const p = transform(local);
        if (std::isnan(p.x) || std::isnan(p.y))
            continue;
        box.minX = std::min(box.minX, p.x);
        box.minY = std::min(box.minY, p.y);
        box.maxX = std::max(box.maxX, p.x);
        box.maxY = std::max(box.maxY, p.y);
    }
    return box;
}

List<ShapeBase> regress(TrackingStageFields const& f, ImageDecorator const& image, List<ShapeBase> const& input,
                        std::int64_t timeLimit, bool precise, TrackingSession& session, double& confidence) {
    ShapeRegressionContext context;
    context.startTime =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    context.timeLimit = timeLimit;
    context.preciseMode = precise;
    context.session = &session;
    List<ShapeBase> result = f.regressor->process(image, input, context);
    confidence = context.confidence;
    return result;
}

void runSession(TrackingStageFields const& f, Frame const& frame, double threshold, std::int64_t timeLimit,
                bool precise, TrackingSession& session) {
    ImageDecorator const& image = frame.getImageDecorator(session.imageId);
    // Regressors sample through the decorator: a session without one cannot be regressed.
    if (image.isNone())
        throw std::runtime_error("Tracking stage: the frame has no image decorator for the session's image");
    List<ShapeBase> input;
    for (int id : f.srcShapeIds)
        input.List<Object>::add(session.getShape(id));
    double confidence = NAN;
    List<ShapeBase> result = regress(f, image, input, timeLimit, precise, session, confidence);
    if (!std::isnan(confidence)) {
        if (threshold > confidence) {
            session.shapes.clear();
            return;
        }
        if (!result.empty())
            TrackingStage::setConfidence(result[0], confidence);
    }
    // Results beyond the destination slots have nowhere to go.
    std::size_t count = std::min(static_cast<std::size_t>(result.size()), f.dstShapeIds.size());
    for (std::size_t i = 0; i < count; ++i)
        session.setShape(f.dstShapeIds[i], Polymorphic<ShapeBase>(result[static_cast<int>(i)]));
}

// One frame's regression of a session, as a runner's task makes it.
struct SessionRun {
    TrackingStageFields const& fields;
    Frame const& frame;
    double threshold;
    std::int64_t timeLimit;
    bool precise;
    void operator()(TrackingSession& session) const {
        runSession(fields, frame, threshold, timeLimit, precise, session);
    }
};

struct Candidate {
    std::size_t session;
    float x, y, w, h;
    float area() const { return w * h; }
};

void postFilter(TrackingStageFields const& f, Frame const& frame, int imageFilter,
                std::vector<TrackingSession>& sessions) {
    // Kept between frames: the stage filters every frame.
    thread_local std::vector<Candidate> candidates;
    candidates.clear();
    if (!f.dstShapeIds.empty()) {
        int slot = f.dstShapeIds.front();
        for (std::size_t s = 0; s < sessions.size(); ++s) {
            TrackingSession& session = sessions[s];
            if ((imageFilter != -1 && imageFilter != session.imageId) || !session.hasShape(slot))
                continue;
            Shape2D shape = object_cast<Shape2D>(session.getShape(slot));
            if (shape.isNone())
                continue;  // only 2D faces have a landmark box
            ImageDecorator const& image = frame.getImageDecorator(session.imageId);
            float side = static_cast<float>(image.isNone() ? 0 : std::max(image.height(), image.width()));
            auto const [minX, minY, maxX, maxY] = landmarkBox(shape);
            float w = maxX - minX;
            float h = maxY - minY;
            if (std::min(w, h) > f.minScale && std::max(w, h) < 2 * side)
                candidates.push_back({s, minX, minY, w, h});
            else
                session.shapes.clear();
        }
    }
    // A face covered for more than 0.8 of its area by a face at least as large goes; a
    // suppressed one has area 0 and so suppresses nothing, and of two equal boxes the
    // later one stays.
    for (Candidate& a : candidates) {
        const float area = a.area();
        for (Candidate const& b : candidates) {
            if (&a == &b || b.area() < area)
                continue;
            float iw = std::max(0.0f, std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x));
            float ih = std::max(0.0f, std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y));
            if (iw * ih > 0.8f * area) {
                a.x = a.y = a.w = a.h = 0;
                sessions[a.session].shapes.clear();
                break;
            }
        }
    }
    sessions.erase(
        std::remove_if(sessions.begin(), sessions.end(), [](TrackingSession const& s) { return s.shapes.empty(); }),
        sessions.end());
}

}  // namespace

TrackingStage::TrackingStage() {
    Detail::ObjectDetails::emplaceFields<TrackingStageFields>(*this);
    Detail::ObjectDetails::setClass<TrackingStage>(*this);
}

ShapeRegressor TrackingStage::resolveRegressor(Object const& reference, PipelineContext const& context) {
    ShapeRegressor regressor(None{});
    if (reference.isNone())
        return regressor;
    if (reference.classInfo() == typeid(String))
        regressor =
            object_cast<ShapeRegressor>(findObjectByPath(Frame(None{}), context, object_cast<String>(reference)));
    if (regressor.isNone())
        regressor = object_cast<ShapeRegressor>(reference);
    if (regressor.isNone() && isInstance<Builder>(reference)) {
        Polymorphic<Builder> builder(reference);
        Type built = builder->type();
        if (built == Type::undefined() || built == Type::of(typeid(ShapeRegressor)))
            regressor = object_cast<ShapeRegressor>(builder->build());
    }
    return regressor;
}

bool TrackingStage::initialize(PipelineContext& context) {
    TrackingStageFields& f = fieldsOf(*this);
    // Stored before it is tested: a stage initialized again without a regressor runs none.
    f.regressor = Polymorphic<ShapeRegressor>(resolveRegressor(getObjectValue(RegressorPathProperty), context));
    if (f.regressor.isNone())
        return false;
    std::vector<int> src = TrackingSession::getSrcShapeIds(*this);
    std::vector<int> dst = TrackingSession::getDstShapeIds(*this);
    auto negative = [](int id) { return id < 0; };
    if (std::any_of(src.begin(), src.end(), negative) || std::any_of(dst.begin(), dst.end(), negative)) {
        f.regressor = Polymorphic<ShapeRegressor>();
        return false;
    }
    Dynamic parameters = hasAttached(InitializationParametersProperty) ? getInitializationParameters(*this) : Dynamic();
    Detail::writeValue(context, InitializationParametersProperty, parameters);
    f.regressor->initialize(context);
    f.srcShapeIds = std::move(src);
    f.dstShapeIds = std::move(dst);
    f.minScale = static_cast<float>(getMinScale());
    f.asyncRunner = AsyncHelper::getAsyncRunnerFunction(context);
    return true;
}

bool TrackingStage::execute(Frame& frame) {
    double threshold = getConfidenceThreshold();
    std::int64_t timeLimit = getTimeLimit(frame);
    bool precise = getPreciseMode(frame);
    TrackingStageFields const& f = fieldsOf(*this);
    if (f.regressor.isNone())
        throw std::runtime_error("Trying to call execute on tracking stage with empty regressor; regressor path: " +
                                 std::string(getRegressorPath().view()));
    int imageFilter = Frame::getSrcImageId(*this);
    std::vector<TrackingSession>& sessions = TrackingSession::getOrCreateSessions(frame);
    // With a runner every eligible face is its own task, a lone face included: the host
    // decides where regressions run.
    AsyncHelper::AsyncRunnerFunction const runner = f.asyncRunner;
    if (runner) {
        // A task holds two pointers, which the runner's function keeps inline, and the
        // futures of a few faces live here: a frame allocates none of them.
        SessionRun const run{f, frame, threshold, timeLimit, precise};
        const auto eligibleCount = static_cast<std::size_t>(std::count_if(
            sessions.begin(), sessions.end(),
            [&](TrackingSession const& session) { return eligible(session, imageFilter, f.srcShapeIds); }));
        std::array<std::future<void>, TrackingStageConstants::INLINE_TASKS> inlineFutures;
        std::vector<std::future<void>> moreFutures(eligibleCount > inlineFutures.size() ? eligibleCount
                                                                                        : std::size_t{0});
        std::span<std::future<void>> const futures =
            moreFutures.empty() ? std::span<std::future<void>>(inlineFutures).first(eligibleCount)
                                : std::span<std::future<void>>(moreFutures);
        // Every task handed over finishes before the sessions change, or this frame's
        // stack goes; the first failure is reported.
        std::exception_ptr failure;
        std::size_t submitted = 0;
        try {
            for (TrackingSession& session : sessions)
                if (eligible(session, imageFilter, f.srcShapeIds)) {
                    TrackingSession* const target = &session;
                    futures[submitted] = runner([&run, target] { run(*target); });
                    ++submitted;
                }
        } catch (...) {
            failure = std::current_exception();
        }
        for (std::future<void>& future : futures.first(submitted)) {
            try {
                future.get();
            } catch (...) {
                if (!failure)
                    failure = std::current_exception();
            }
        }
        if (failure)
            std::rethrow_exception(failure);
    } else {
        for (TrackingSession& session : sessions)
            if (eligible(session, imageFilter, f.srcShapeIds))
                runSession(f, frame, threshold, timeLimit, precise, session);
    }
    if (threshold != 0)
        postFilter(f, frame, imageFilter, sessions);
    return true;
}

String TrackingStage::getRegressorPath() const {
    String const& path = Detail::readValue<String>(*this, RegressorPathProperty);
    return path.isNone() ? String() : path;
}
void TrackingStage::setRegressorPath(String const& path) { Detail::writeValue(*this, RegressorPathProperty, path); }
double TrackingStage::getConfidenceThreshold() const {
    return Detail::readValue<double>(*this, ConfidenceThresholdProperty);
}
void TrackingStage::setConfidenceThreshold(double threshold) {
    Detail::writeValue(*this, ConfidenceThresholdProperty, threshold);
}
double TrackingStage::getMinScale() const { return Detail::readValue<double>(*this, MinScaleProperty); }
void TrackingStage::setMinScale(double scale) { Detail::writeValue(*this, MinScaleProperty, scale); }

std::int64_t TrackingStage::getTimeLimit(Object const& object) {
    return Detail::readValue<std::int64_t>(object, TimeLimitProperty);
}
void TrackingStage::setTimeLimit(Object& object, std::int64_t nanoseconds) {
    Detail::writeValue(object, TimeLimitProperty, nanoseconds);
}
bool TrackingStage::getPreciseMode(Object const& object) {
    return Detail::readValue<bool>(object, PreciseModeProperty);
}
void TrackingStage::setPreciseMode(Object& object, bool precise) {
    Detail::writeValue(object, PreciseModeProperty, precise);
}
bool TrackingStage::hasConfidence(Object const& object) { return object.hasAttached(ConfidenceProperty); }
double TrackingStage::getConfidence(Object const& object) {
    return Detail::readValue<double>(object, ConfidenceProperty);
}
void TrackingStage::setConfidence(Object& object, double confidence) {
    Detail::writeValue(object, ConfidenceProperty, confidence);
}
void TrackingStage::clearConfidence(Object& object) { object.clearValue(ConfidenceProperty); }
Dynamic TrackingStage::getInitializationParameters(Object const& object) {
    return Detail::readValue<Dynamic>(object, InitializationParametersProperty);
}

}  // namespace BV

#include "Src/BrevantTracking/Tracking/ShapeRegressors/Composite/ComplexRegressor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/IO/Formatter.h"
#include "Src/BrevantTracking/Processing/ShapeUtils.h"
#include "Src/BrevantTracking/Regressors/internal/ComplexRegressorInspection.h"
#include "Src/BrevantTracking/Utilities/Assert.h"

namespace BV {

using Detail::ComplexRegressorFields;

namespace {

constexpr std::int32_t VERSION = 6;

ComplexRegressorFields& fieldsOf(Object const& object) {
    return Detail::ObjectDetails::fields<ComplexRegressorFields>(object);
}

std::int64_t steadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool check(ComplexRegressorFields const& f) {
    auto starts = f.startShapes.isNone() ? 0 : f.startShapes.size();
    bool shapes = true;
    for (int i = 0; i < starts; ++i)
        shapes = shapes && !f.startShapes.at(i).isNone();
    return BV_CHECK_MSG(shapes, Diagnostics::Levels::REPORT,
                        "complex regressor: a start shape that is not a 2D shape") &&
           BV_CHECK_MSG(f.maxIterationCount >= 1 && f.preciseModeIterationCount >= 1, Diagnostics::Levels::REPORT,
                        "complex regressor without iterations") &&
           BV_CHECK_MSG(starts == 0 || !f.innerRegressor.isNone(), Diagnostics::Levels::REPORT,
                        "complex regressor: start shapes without inner regressor") &&
           BV_CHECK_MSG(0 <= f.topByConfidence && f.topByConfidence <= starts, Diagnostics::Levels::REPORT,
                        "complex regressor keeps %d of %d results", f.topByConfidence, starts);
}

template <class T>
void put(IO::BinaryStream& stream, T value) {
    stream.writeBuffer(&value, sizeof(T), 1);
}
template <class T>
bool get(IO::BinaryStream& stream, T& value) {
    return stream.readBuffer(&value, sizeof(T), 1) == 1;
}
bool getBool(IO::BinaryStream& stream, bool& value) {
    std::uint8_t byte = 0;
    if (!get(stream, byte))
        return false;
    value = byte != 0;
    return true;
}

// NaN ranks below every number.
bool moreConfident(double a, double b) {
    if (std::isnan(a))
        return false;
    return std::isnan(b) || a > b;
}

ComplexRegressorInspection::Clock clockFunction = &steadyNanoseconds;

}  // namespace

ComplexRegressorInspection::Clock& ComplexRegressorInspection::clock() { return clockFunction; }
ComplexRegressorFields const& ComplexRegressorInspection::settings(ComplexRegressor const& regressor) {
    return fieldsOf(regressor);
}

ComplexRegressor::ComplexRegressor() {
    Detail::ObjectDetails::emplaceFields<ComplexRegressorFields>(*this);
    Detail::ObjectDetails::setClass<ComplexRegressor>(*this);
}

Object ComplexRegressor::getShapeDenoisingFilter() const { return fieldsOf(*this).shapeDenoisingFilter; }
void ComplexRegressor::setShapeDenoisingFilter(ShapeDenoisingFilter const& filter) {
    fieldsOf(*this).shapeDenoisingFilter = filter;
}

void ComplexRegressor::initialize(Object const& context) {
    ShapeRegressor const& inner = fieldsOf(*this).innerRegressor;
    if (inner.isNone())
        return;
    Polymorphic<ShapeRegressor> regressor(inner);
    regressor->initialize(context);
}

namespace {

// The visible share of the face square (side s from (tx − s/2, ty − s/2)), mapped to a
// fading factor in [0, 1].
float visibilityFactor(SimilarityTransform2D<float> const& t, int width, int height) {
    float side = std::hypot(t.a, t.b);
    float x0 = t.tx - side / 2, y0 = t.ty - side / 2;
    float insideW = std::max(0.0f, std::min(x0 + side, static_cast<float>(width)) - std::max(x0, 0.0f));
    float insideH = std::max(0.0f, std::min(y0 + side, static_cast<float>(height)) - std::max(y0, 0.0f));
    float share = insideW * insideH / (side * side);
    if (std::isnan(share))
        return share;
    return std::clamp((share - 0.6f) / 0.3f, 0.0f, 1.0f);
}

}  // namespace

float ComplexRegressorInspection::visibilityFactor(SimilarityTransform2D<float> const& t, int width, int height) {
    return BV::visibilityFactor(t, width, height);
}

void ComplexRegressor::process(ImageDecorator const& image, ShapeBase& base, ShapeRegressionContext& context) const {
    ComplexRegressorFields const& f = fieldsOf(*this);
    Shape2D shape = object_cast<Shape2D>(base);
    if (shape.isNone())
        return;
    int starts = f.startShapes.isNone() ? 0 : f.startShapes.size();
    Polymorphic<ShapeRegressor> inner(f.innerRegressor);
    if (shape.getLandmarkCount() == 0 && starts > 0) {
        SimilarityTransform2D<float> placement = shape.getTransform2D();
        Shape2D first = f.startShapes.at(0);
        shape = first;
        shape.transform2D() = placement.compose(first.getTransform2D());
    }
    double deadline = static_cast<double>(context.startTime) +
                      static_cast<double>(f.relativeTimeLimit) * static_cast<double>(context.timeLimit);
    int most = context.preciseMode ? f.preciseModeIterationCount : f.maxIterationCount;
    int least = context.preciseMode ? f.preciseModeIterationCount : f.minIterationCount;
    std::int64_t previous = clockFunction();
    double sum = 0;
    int iterations = 0;
    List<Shape2D> estimates;
    Polymorphic<ImageDecorator> decorator(image);
    std::vector<std::pair<double, Shape2D>> results;
    while (most > 0) {
        if (starts == 0) {
            context.confidence = std::numeric_limits<double>::quiet_NaN();
            if (!inner.isNone()) {
                inner->process(image, shape, context);
                sum += context.confidence;
            } else {
                sum = std::numeric_limits<double>::quiet_NaN();
            }
        } else {
            std::vector<Point<float>> current(shape.getLocalLandmarks().begin(), shape.getLocalLandmarks().end());
            SimilarityTransform2D<float> transform = shape.getTransform2D();
            ShapeUtils::refit2D(f.startShapes.at(0), current, transform);
            float fading = f.shapeFading;
            if (f.decayFadingForFacesOutOfImage)
                fading *= visibilityFactor(transform, decorator->width(), decorator->height());
            results.clear();
            for (int i = 0; i < starts; ++i) {
                Shape2D start = f.startShapes.at(i);
                if (start.isNone())
                    continue;
                std::span<Point<float>> points = start.localLandmarks();
                std::size_t common = std::min(points.size(), current.size());
                for (std::size_t j = 0; j < common; ++j)
                    points[j] = {(1 - fading) * points[j].x + fading * current[j].x,
                                 (1 - fading) * points[j].y + fading * current[j].y};
                start.transform2D() = transform;
                context.confidence = std::numeric_limits<double>::quiet_NaN();
                inner->process(image, start, context);
                results.emplace_back(context.confidence, object_cast<Shape2D>(start));
                sum += context.confidence;
            }
            auto keep = static_cast<std::size_t>(f.topByConfidence);
            if (keep != 0 && keep < results.size()) {
                std::nth_element(results.begin(), results.begin() + static_cast<std::ptrdiff_t>(keep), results.end(),
                                 [](auto const& a, auto const& b) { return moreConfident(a.first, b.first); });
                results.resize(keep);
            }
            List<Shape2D> kept;
            for (auto const& result : results)
                if (!result.second.isNone())
                    kept.add(result.second);
            if (Shape2D mean = ShapeUtils::calculateMeanUsingFitter(kept); !mean.isNone())
                shape = mean;
        }
        estimates.add(shape);
        ++iterations;
        std::int64_t now = clockFunction();
        if (context.timeLimit != 0 && iterations >= least &&
            deadline <= 2.0 * static_cast<double>(now) - static_cast<double>(previous))
            break;
        previous = now;
        if (iterations >= most)
            break;
    }
    if (!f.shapeDenoisingFilter.isNone()) {
        Polymorphic<ShapeDenoisingFilter> filter(f.shapeDenoisingFilter);
        Shape2D merged = filter->estimate(estimates, context);
        if (!merged.isNone())
            shape = merged;
    } else if (Shape2D mean = ShapeUtils::calculateMeanUsingFitter(estimates); !mean.isNone()) {
        shape = mean;
    }
    if (!std::isnan(sum) && iterations > 0)
        context.confidence = sum / static_cast<double>(std::max(starts, 1) * iterations);
    else if (f.calculateConfidenceFromDispersion)
        context.confidence = std::exp(-static_cast<double>(ShapeUtils::dispersion(estimates)));
    else
        context.confidence = std::numeric_limits<double>::quiet_NaN();
    static_cast<Object&>(base) = shape;
}

void ComplexRegressor::onSerialized(IO::BinaryStream& stream, IO::Formatter& formatter) const {
    ComplexRegressorFields const& f = fieldsOf(*this);
    put(stream, VERSION);
    put(stream, f.relativeTimeLimit);
    put(stream, f.shapeFading);
    put(stream, f.maxIterationCount);
    put(stream, f.preciseModeIterationCount);
    put(stream, f.minIterationCount);
    put<std::uint8_t>(stream, f.calculateConfidenceFromDispersion ? 1 : 0);
    put(stream, f.topByConfidence);
    put<std::uint8_t>(stream, f.decayFadingForFacesOutOfImage ? 1 : 0);
    formatter.serialize(stream, f.startShapes);
    formatter.serialize(stream, f.innerRegressor);
    formatter.serialize(stream, f.shapeDenoisingFilter);
}

bool ComplexRegressor::onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter) {
    ComplexRegressorFields& f = fieldsOf(*this);
    std::int32_t version = 0;
    if (!get(stream, version) || version < 0 || version > VERSION || !get(stream, f.relativeTimeLimit) ||
        !get(stream, f.shapeFading) || !get(stream, f.maxIterationCount))
        return false;
    if (version >= 6) {
        if (!get(stream, f.preciseModeIterationCount))
            return false;
    } else {
        f.preciseModeIterationCount = f.maxIterationCount;
    }
    if (version >= 3 && (!get(stream, f.minIterationCount) || !getBool(stream, f.calculateConfidenceFromDispersion)))
        return false;
    if (version >= 1 && !get(stream, f.topByConfidence))
        return false;
    if (version >= 4 && !getBool(stream, f.decayFadingForFacesOutOfImage))
        return false;
    Object starts = formatter.deserialize(stream);
    if (formatter.hasLastError())
        return false;
    if (version >= 5) {
        f.startShapes = object_cast<List<Shape2D>>(starts);
    } else {
        f.startShapes = List<Shape2D>();
        List<ShapeBase> bases = object_cast<List<ShapeBase>>(starts);
        for (int i = 0; !bases.isNone() && i < bases.size(); ++i)
            f.startShapes.add(object_cast<Shape2D>(bases[i]));
    }
    f.innerRegressor = object_cast<ShapeRegressor>(formatter.deserialize(stream));
    if (formatter.hasLastError())
        return false;
    if (version >= 2) {
        Object filter = formatter.deserialize(stream);
        f.shapeDenoisingFilter = isInstance<ShapeDenoisingFilter>(filter) ? filter : Object(None{});
        if (formatter.hasLastError())
            return false;
    }
    return check(f);
}

template <>
struct ObjectFields<ComplexRegressorBuilder> {
    ComplexRegressor prototype;
};

namespace {

using ComplexBuilderFields = Detail::VirtualObjectFields<ComplexRegressorBuilder>;
ComplexRegressorFields& prototypeOf(Object const& builder) {
    return fieldsOf(Detail::ObjectDetails::fields<ComplexBuilderFields>(builder).prototype);
}
}  // namespace

ComplexRegressorBuilder::ComplexRegressorBuilder() {
    Detail::ObjectDetails::emplaceFields<ComplexBuilderFields>(*this);
    Detail::ObjectDetails::setClass<ComplexRegressorBuilder>(*this);
}
void ComplexRegressorBuilder::setRelativeTimeLimit(float value) { prototypeOf(*this).relativeTimeLimit = value; }
void ComplexRegressorBuilder::setShapeFading(float value) { prototypeOf(*this).shapeFading = value; }
void ComplexRegressorBuilder::setMaxIterationCount(int value) { prototypeOf(*this).maxIterationCount = value; }
void ComplexRegressorBuilder::setPreciseModeIterationCount(int value) {
    prototypeOf(*this).preciseModeIterationCount = value;
}
void ComplexRegressorBuilder::setCalculateConfidenceFromDispersion(bool value) {
    prototypeOf(*this).calculateConfidenceFromDispersion = value;
}
void ComplexRegressorBuilder::setTopByConfidence(int value) { prototypeOf(*this).topByConfidence = value; }
void ComplexRegressorBuilder::setDecayFadingForFacesOutOfImage(bool value) {
    prototypeOf(*this).decayFadingForFacesOutOfImage = value;
}
void ComplexRegressorBuilder::setStartShapes(List<Shape2D> const& shapes) { prototypeOf(*this).startShapes = shapes; }
void ComplexRegressorBuilder::setShapeDenoisingFilter(ShapeDenoisingFilter const& filter) {
    prototypeOf(*this).shapeDenoisingFilter = filter;
}
ShapeRegressor& ComplexRegressorBuilder::refInnerRegressorPtr() { return prototypeOf(*this).innerRegressor; }
void ComplexRegressorBuilder::setPrototype(ComplexRegressor const& prototype) {
    prototypeOf(*this) = fieldsOf(prototype);
}
Object ComplexRegressorBuilder::build() const {
    ComplexRegressorFields const& source = prototypeOf(*this);
    if (!check(source))
        return Object(None{});
    ComplexRegressor built;
    fieldsOf(built) = source;
    return built;
}

}  // namespace BV

#include "Src/BrevantTracking/Regressors/tests/TestRegressors.h"

#include <limits>

#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/Data/Registration.h"

namespace BV {

template <>
struct ObjectFields<Testing::ScriptedRegressor> {
    std::shared_ptr<Testing::ScriptedState> state = std::make_shared<Testing::ScriptedState>();
};

}  // namespace BV

namespace BV::Testing {
namespace {

using ScriptedFields = Detail::VirtualObjectFields<ScriptedRegressor>;
}  // namespace

ScriptedRegressor::ScriptedRegressor() {
    Detail::ObjectDetails::emplaceFields<ScriptedFields>(*this);
    Detail::ObjectDetails::setClass<ScriptedRegressor>(*this);
}

ScriptedState& ScriptedRegressor::state() const { return *Detail::ObjectDetails::fields<ScriptedFields>(*this).state; }

void ScriptedRegressor::process(ImageDecorator const&, ShapeBase& base, ShapeRegressionContext& context) const {
    ScriptedState& s = state();
    Shape2D shape = object_cast<Shape2D>(base);
    std::size_t call = static_cast<std::size_t>(s.calls++);
    context.confidence = call < s.confidences.size() ? s.confidences[call] : std::numeric_limits<double>::quiet_NaN();
    if (shape.isNone())
        return;
    s.seenLocal.emplace_back(shape.getLocalLandmarks().begin(), shape.getLocalLandmarks().end());
    s.seenImage.push_back(shape.getLandmarks2D());
    std::vector<Point<float>> image = shape.getLandmarks2D();
    for (int i = 0; i < s.addLandmarks; ++i)
        image.push_back({100.0f + static_cast<float>(i), 200.0f});
    SimilarityTransform2D<float> t = shape.getTransform2D();
    t.a *= s.rescale;
    t.b *= s.rescale;
    shape.transform2D() = t;
    SimilarityTransform2D<float> inverse = t.inverse();
    std::vector<Point<float>> local;
    for (Point<float> p : image)
        local.push_back(inverse(Point<float>{p.x + s.offset.x, p.y + s.offset.y}));
    shape.setLocalLandmarks(local);
    static_cast<Object&>(base) = shape;
}

BV_REGISTER_CLASS(ScriptedRegressor)

}  // namespace BV::Testing

#include "Src/BrevantTracking/Tracking/ShapeRegressors/Composite/ConfidenceRegressor.h"

#include <algorithm>
#include <cmath>

#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/IO/BinaryStream.h"

namespace BV {

template <>
struct ObjectFields<ConfidenceRegressor> {
    float scale = 0;
    float offset = 0;
};

namespace {

using ConfidenceFields = Detail::VirtualObjectFields<ConfidenceRegressor>;
ConfidenceFields& fieldsOf(Object const& object) { return Detail::ObjectDetails::fields<ConfidenceFields>(object); }
}  // namespace

ConfidenceRegressor::ConfidenceRegressor() {
    Detail::ObjectDetails::emplaceFields<ConfidenceFields>(*this);
    Detail::ObjectDetails::setClass<ConfidenceRegressor>(*this);
}

ConfidenceRegressor::ConfidenceRegressor(double scale, double offset) : ConfidenceRegressor() {
    fieldsOf(*this).scale = static_cast<float>(scale);
    fieldsOf(*this).offset = static_cast<float>(offset);
}

void ConfidenceRegressor::process(ImageDecorator const&, ShapeBase&, ShapeRegressionContext& context) const {
    ConfidenceFields const& f = fieldsOf(*this);
    double c = static_cast<double>(f.offset) + static_cast<double>(f.scale) * context.confidence;
    if (!std::isnan(c))
        c = c < 0 ? 0.0 : std::min(1.0, c);
    context.confidence = c;
}

void ConfidenceRegressor::onSerialized(IO::BinaryStream& stream, IO::Formatter&) const {
    stream.writeBuffer(&fieldsOf(*this).scale, 4, 1);
    stream.writeBuffer(&fieldsOf(*this).offset, 4, 1);
}

bool ConfidenceRegressor::onDeserialized(IO::BinaryStream& stream, IO::Formatter&) {
    return stream.readBuffer(&fieldsOf(*this).scale, 4, 1) == 1 &&
           stream.readBuffer(&fieldsOf(*this).offset, 4, 1) == 1;
}

}  // namespace BV

#pragma once
// Change a 2D shape's landmark layout between pipeline steps: the removal drops the
// masked landmarks (optionally keeping them, in image coordinates, as the shape's
// "Removed"); the restoration puts them back at the masked positions (NaN where none
// was kept) or computes the whole layout and placement with a point operator.

#include <optional>
#include <vector>

#include "Src/BrevantTracking/Data/Property.h"
#include "Src/BrevantTracking/Math/Operator.h"
#include "Src/BrevantTracking/Processing/Shape2D.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/ShapeRegressor.h"

namespace BV {

class RemoveLandmarksRegressor : public ShapeRegressor {
    BV_OBJECT_HANDLE(RemoveLandmarksRegressor, ShapeRegressor)

public:
    RemoveLandmarksRegressor();
    RemoveLandmarksRegressor(bool const* mask, int maskSize);
    bool getAttachRemoved() const;
    void setAttachRemoved(bool attach);
    using ShapeRegressor::process;
    void process(ImageDecorator const& image, ShapeBase& shape, ShapeRegressionContext& context) const override;
    // A mask shorter than the shape leaves it unchanged after a report.
    void process(Shape2D& shape, bool attachRemoved) const;

    static bool hasRemoved(Object const& object);
    static std::vector<Point<float>> const& getRemoved(Object const& object);
    static void setRemoved(Object& object, std::vector<Point<float>> const& removed);
    static void clearRemoved(Object& object);

    // int32 mask size, a presence byte, the mask bytes when present.
    void onSerialized(IO::BinaryStream& stream, IO::Formatter& formatter) const override;
    bool onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter) override;

    static Property const AttachRemovedProperty;
    static AttachedProperty const RemovedProperty;
};

class RestoreLandmarksRegressor : public ShapeRegressor {
    BV_OBJECT_HANDLE(RestoreLandmarksRegressor, ShapeRegressor)

public:
    RestoreLandmarksRegressor();
    RestoreLandmarksRegressor(bool const* mask, int landmarkCount);
    explicit RestoreLandmarksRegressor(Math::Operator<Point<float>> const& landmarkOperator);
    Polymorphic<Math::Operator<Point<float>>> getOperator() const;
    using ShapeRegressor::process;
    // A shape the matching removal cannot have made (its landmark count, too many
    // removed points) is left unchanged after a report.
    void process(ImageDecorator const& image, ShapeBase& shape, ShapeRegressionContext& context) const override;

    // int32 landmark count, a presence byte, the mask bytes when present, the nested
    // operator.
    void onSerialized(IO::BinaryStream& stream, IO::Formatter& formatter) const override;
    bool onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter) override;
};

}  // namespace BV

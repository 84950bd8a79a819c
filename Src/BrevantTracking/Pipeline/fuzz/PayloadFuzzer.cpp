// The pipeline's payload readers over any bytes: the first byte picks a class, the rest
// is its payload. A read that succeeds must leave an object that evaluates within its
// own sizes: operators, meshes and shapes accepted from a model file are used as read.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Src/BrevantTracking/IO/BinaryFormatter.h"
#include "Src/BrevantTracking/IO/MemoryStream.h"
#include "Src/BrevantTracking/Math/AffineTransform.h"
#include "Src/BrevantTracking/Math/LinearOperator.h"
#include "Src/BrevantTracking/Math/SparseAffineTransform.h"
#include "Src/BrevantTracking/Processing/MeshModel.h"
#include "Src/BrevantTracking/Processing/Shape2D.h"
#include "Src/BrevantTracking/Processing/Shape3D.h"

namespace {

using namespace BV;

// Evaluation of a read operator, bounded so that huge but valid ones stay cheap.
template <class T>
void evaluate(Math::Operator<T> const& op) {
    auto in = static_cast<std::size_t>(op.inputDimension());
    auto out = static_cast<std::size_t>(op.outputDimension());
    // The separate limits are needed beside the product: with no inputs and a million outputs the
    // product is 0, yet the output vector would be huge.
    if (in * out > (1u << 16) || in > (1u << 16) || out > (1u << 16))
        return;
    std::vector<T> input(in), output(out);
    op.evaluate(input, output);
    // Asks for the last row alone, where a wrong subrange bound would run past the end. An
    // operator without outputs has no such row.
    if (out > 0) {
        std::vector<T> one(1);
        op.evaluateSubrange(input, one, static_cast<int>(out - 1));
    }
}

void useModel(MeshModel const& model) {
    // Goes one step beyond the named parts on both sides: with two names it tries -1, 0, 1 and 2.
    for (int part = -1; part < static_cast<int>(model.getTopology().getPartNames().size()) + 1; ++part)
        for (int index : model.getTopology().getMeshFaces(part))
            if (index < 0 || index >= model.getLandmarkCount())
                __builtin_trap();  // an accepted model keeps its faces within its vertices
    Polymorphic<Math::Operator<float>> const& op = model.getOperator();
    std::size_t coordinates = static_cast<std::size_t>(model.getCoordinateCount());
    // Evaluation needs an operator whose outputs match the vertices that are not duplicates:
    // dimension 3 with 100 landmarks and 4 duplicated vertices requires 288. Models that do not
    // match are skipped, not trapped. The none test must stay first, as the later ones go through
    // op.
    if (op.isNone() || coordinates > (1u << 16) || model.getDimension() <= 0 ||
        op->outputDimension() !=
            model.getDimension() *
                (model.getLandmarkCount() - static_cast<int>(model.getTopology().getDuplicatedVertices().size())) ||
        op->inputDimension() > (1 << 12))
        return;
    std::vector<float> weights(static_cast<std::size_t>(op->inputDimension())), xyz(coordinates);
    model.evaluate(weights, xyz);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    // An empty input has no byte to pick the class with.
    if (size < 1 || size > (1u << 16))
        return 0;
    IO::MemoryStream stream(data + 1, static_cast<int>(size - 1));
    IO::BinaryFormatter formatter;
    // Remainders 0 to 6 call one class's payload reader directly; 7 goes through the formatter,
    // which finds the class itself. A first byte of 10 picks case 2, so changing the divisor or
    // the case order gives saved inputs another meaning.
    switch (data[0] % 8) {
        case 0: {
            Math::AffineTransform t;
            // Refusing the payload is a normal outcome; only an accepted one has to stand up to
            // use.
            if (t.onDeserialized(stream, formatter))
                evaluate(t);
            break;
        }
        case 1: {
            Math::LinearOperator<float> t;
            if (t.onDeserialized(stream, formatter))
                evaluate(t);
            break;
        }
        case 2: {
            Math::LinearOperator<Point<float>> t;
            if (t.onDeserialized(stream, formatter))
                evaluate(t);
            break;
        }
        case 3: {
            Math::SparseAffineTransform t;
            if (t.onDeserialized(stream, formatter))
                evaluate(t);
            break;
        }
        case 4: {
            MeshModel model;
            if (model.onDeserialized(stream, formatter))
                useModel(model);
            break;
        }
        case 5: {
            MeshTopology topology;
            if (topology.onDeserialized(stream, formatter))
                for (int part = -1; part < static_cast<int>(topology.getPartNames().size()); ++part)
                    (void)topology.getMeshFaces(part);
            break;
        }
        case 6: {
            Shape2D shape;
            if (shape.onDeserialized(stream, formatter))
                (void)shape.getLandmarks2D();
            break;
        }
        default: {
            Object read = formatter.deserialize(stream);
            // A returned object and a recorded error exclude each other, so having both counts as
            // a failure.
            if (!read.isNone() && formatter.hasLastError())
                __builtin_trap();
            if (isInstance<MeshModel>(read))
                useModel(object_cast<MeshModel>(read));
            break;
        }
    }
    return 0;
}

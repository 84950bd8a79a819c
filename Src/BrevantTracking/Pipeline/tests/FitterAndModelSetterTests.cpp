/*
 * Tests the scale-correcting shape fitter and the pipeline stage that puts a mesh model into
 * session shapes. The fitter tests place known local landmarks with a known similarity, fit them
 * back, and compare the result with a plain Shape2DFitter run on the same input. The stage tests
 * hand over a model in several forms, then execute on a frame of sessions and inspect the shape
 * left in the destination slot. In both stage tests initialize comes before anything reads the
 * resolved model, and a resource loader has to be in the context before that call if the model is
 * named by a path.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Src/BrevantTracking/IO/BinaryFormatter.h"
#include "Src/BrevantTracking/Imaging/Interpolations/NnInterpolation.h"
#include "Src/BrevantTracking/IO/MemoryStream.h"
#include "Src/BrevantTracking/Math/AffineTransform.h"
#include "Src/BrevantTracking/Processing/Shape2D.h"
#include "Src/BrevantTracking/Processing/Shape2DScaleCorrectionFitter.h"
#include "Src/BrevantTracking/Processing/ShapeModelSetterStage.h"
#include "Src/BrevantTracking/Processing/Shape3D.h"
#include "Src/BrevantTracking/Tracking/Stages/TrackingSession.h"

namespace {

using namespace BV;

std::vector<Point<float>> const LOCAL{{1, 0}, {-1, 0.5f}, {0, -1}, {0.5f, 1}};
// a and b hold rotation and scale together, so multiplying both by k resizes the shape without
// turning it. The scale here is the square root of 3 * 3 + 1 * 1, about 3.16.
SimilarityTransform2D<float> const PLACED{3, 1, 40, 20};

Shape2D shapeWith(std::vector<Point<float>> const& local) {
    Shape2D shape;
    shape.setLocalLandmarks(local);
    return shape;
}

std::vector<Point<float>> targets() {
    std::vector<Point<float>> out;
    for (Point<float> p : LOCAL)
        out.push_back(PLACED(p));
    return out;
}

// c = weight × x of local landmark 0 (1 after the plain fit).
Shape2DScaleCorrectionFitter fitterWith(float weight, int inputs = 8) {
    // Eight inputs are the x and y of the four landmarks in LOCAL. Another count makes an operator
    // that does not match the shape, which the tests use on purpose.
    std::vector<float> row(static_cast<std::size_t>(inputs), 0.0f);
    row[0] = weight;
    return Shape2DScaleCorrectionFitter(Math::LinearOperator<float>(row.data(), 1, inputs));
}

// Writes and reads through the same stream, hence the rewind between the two. A reader error is
// turned into None, so callers can test a refused object with isNone alone.
Object roundTrip(Object const& object) {
    IO::MemoryStream stream;
    IO::BinaryFormatter writer;
    writer.serialize(stream, object);
    stream.rewind();
    IO::BinaryFormatter reader;
    Object read = reader.deserialize(stream);
    return reader.hasLastError() ? Object(None{}) : read;
}

// The expected factor k is 1 + c held within 0.5 to 2. Weight -0.7 gives 0.3 and is raised to 0.5,
// weight 1.5 gives 2.5 and is lowered to 2, and weight 0.25 gives 1.25 unchanged. A missing
// operator, or one with ten inputs for eight coordinates, leaves k at 1 and the fit still
// succeeds.
TEST(Shape2DScaleCorrectionFitter, MovesScaleBetweenSimilarityAndLandmarks) {
    struct Case {
        char const* what;
        Shape2DScaleCorrectionFitter fitter;
        float k;
    };
    Case const cases[] = {
        {"clamped below", fitterWith(-0.7f), 0.5f},
        {"clamped above", fitterWith(1.5f), 2.0f},
        {"no correction", fitterWith(0), 1.0f},
        {"inside", fitterWith(0.25f), 1.25f},
        {"empty operator", Shape2DScaleCorrectionFitter(), 1.0f},
        {"operator of other inputs", fitterWith(0.25f, 10), 1.0f},
    };
    for (Case const& c : cases) {
        Shape2D shape = shapeWith(LOCAL);
        // fit takes a ShapeBase reference, so the fitted shape is fetched back through a cast
        // before its 2D members are read.
        ShapeBase& base = shape;
        ASSERT_TRUE(c.fitter.fit(base, targets(), NnInterpolation())) << c.what;
        shape = object_cast<Shape2D>(base);
        // The similarity takes the factor k and the landmarks take 1 / k, which cancel in the
        // image: with k = 2, a becomes 6 while a local x of 1 becomes 0.5. The translation takes
        // no part in the exchange.
        EXPECT_NEAR(shape.getTransform2D().a, PLACED.a * c.k, 1e-4f) << c.what;
        EXPECT_NEAR(shape.getTransform2D().b, PLACED.b * c.k, 1e-4f) << c.what;
        EXPECT_NEAR(shape.getTransform2D().tx, PLACED.tx, 1e-3f) << c.what;
        // Local landmarks are the plain fit's scaled by the reciprocal, to the bit.
        Shape2D plain = shapeWith(LOCAL);
        ShapeBase& plainBase = plain;
        ASSERT_TRUE(Shape2DFitter().fit(plainBase, targets(), NnInterpolation())) << c.what;
        plain = object_cast<Shape2D>(plainBase);
        // The landmarks are compared exactly, so this has to be a multiplication by the rounded
        // reciprocal; dividing by k could differ in the last bit.
        float const inverse = 1.0f / c.k;
        for (std::size_t i = 0; i < LOCAL.size(); ++i) {
            EXPECT_EQ(shape.getLocalLandmarks()[i].x, plain.getLocalLandmarks()[i].x * inverse) << c.what;
            EXPECT_EQ(shape.getLocalLandmarks()[i].y, plain.getLocalLandmarks()[i].y * inverse) << c.what;
        }
        // The split changes; the image landmarks stay on the targets.
        std::vector<Point<float>> image = shape.getLandmarks2D();
        for (std::size_t i = 0; i < LOCAL.size(); ++i) {
            EXPECT_NEAR(image[i].x, targets()[i].x, 1e-3f) << c.what;
            EXPECT_NEAR(image[i].y, targets()[i].y, 1e-3f) << c.what;
        }
    }
    // Two targets for four landmarks cannot be paired, and the fit reports that by returning
    // false.
    Shape2D shape = shapeWith(LOCAL);
    ShapeBase& base = shape;
    EXPECT_FALSE(fitterWith(0.25f).fit(base, std::vector<Point<float>>(2), NnInterpolation()));
}

TEST(Shape2DScaleCorrectionFitter, StoredOperatorHasOneOutput) {
    Shape2DScaleCorrectionFitter back = object_cast<Shape2DScaleCorrectionFitter>(roundTrip(fitterWith(0.25f)));
    ASSERT_FALSE(back.isNone());
    EXPECT_EQ(back.getOperator().outputDimension(), 1);
    // Landmark 0 has x = 1 in LOCAL, so the stored weight has to give 1 + 0.25 * 1 = 1.25.
    EXPECT_FLOAT_EQ(back.correctionFactor(shapeWith(LOCAL).getLocalCoordinates()), 1.25f);
    EXPECT_FALSE(roundTrip(Shape2DScaleCorrectionFitter()).isNone());
    // Sixteen zeros make an operator of two outputs by eight inputs. The fitter can be constructed
    // with it, but reading it back is refused; a fitter with no operator at all does survive the
    // trip.
    std::vector<float> two(16, 0.0f);
    Shape2DScaleCorrectionFitter wide{Math::LinearOperator<float>(two.data(), 2, 8)};
    EXPECT_TRUE(roundTrip(wide).isNone());
}

MeshModel model(int expressions = 2, int identities = 1) {
    return object_cast<MeshModel>(MeshModelBuilder(3, 1, expressions, identities).build());
}

// Hands out one mesh model under "face-model".
class OneModelLoader : public ResourceLoader {
    BV_OBJECT_HANDLE(OneModelLoader, ResourceLoader)

public:
    OneModelLoader() { Detail::ObjectDetails::setClass<OneModelLoader>(*this); }
    Object loadResourceFromFile(String const& path) const override {
        // A new model is built on each matching load, so two loads give equal but distinct
        // objects.
        return path == String("face-model") ? Object(model()) : Object(None{});
    }
};

TEST(ShapeModelSetterStage, ResolvesItsModel) {
    struct Case {
        char const* what;
        Object reference;
        bool found;
    };
    // A model, a builder that yields one and a path the loader resolves are accepted. An object of
    // another kind, or a path without a resource, makes initialize return false and leaves the
    // stage's model None.
    Case const cases[] = {
        {"unset", Object(None{}), false},
        {"a mesh model", model(), true},
        {"a mesh model builder", MeshModelBuilder(3, 1, 2, 1), true},
        {"a builder of something else", Math::AffineTransformBuilder(2, 2), false},
        {"a path naming nothing", String("Context.Nothing"), false},
        {"a path the loader knows", String("face-model"), true},
        {"another object", Shape3D(), false},
    };
    for (Case const& c : cases) {
        ShapeModelSetterStage stage;
        stage.setShapeModel(c.reference);
        PipelineContext context;
        PipelineStage::setResourceLoader(context, OneModelLoader());
        EXPECT_EQ(stage.initialize(context), c.found) << c.what;
        EXPECT_EQ(stage.getModel().isNone(), !c.found) << c.what;
    }
}

TEST(ShapeModelSetterStage, GivesEverySessionAShapeWithTheModel) {
    ShapeModelSetterStage stage;
    MeshModel m = model();
    stage.setShapeModel(m);
    PipelineContext context;
    ASSERT_TRUE(stage.initialize(context));
    TrackingSession::setDstShapeId(stage, 2);

    // A frame without sessions is a success, and the stage adds none of its own.
    Frame empty;
    EXPECT_TRUE(stage.execute(empty));
    EXPECT_TRUE(TrackingSession::getOrCreateSessions(empty).empty());

    Shape3D source;
    // The source model has one unit while the stage's model has three, so carrying a shape over
    // must also bring its weights to the new length.
    source.setModel(model(1, 0));
    source.modelUnitWeights()[0] = 0.75f;
    source.transform3D().at(0, 3) = 9;
    std::vector<TrackingSession> sessions(4);
    sessions[0].setShape(0, source);
    sessions[1].setShape(0, Shape2D());  // not 3D: starts afresh
    // sessions[2] has no shape in the slot.
    sessions[3].setShape(0, source);
    Frame frame;
    TrackingSession::setSessions(frame, std::move(sessions));
    // Source 0 copies from the filled slot, source -1 copies from nowhere. Slot 2 still holds the
    // first pass's shapes during the second pass, so the zeros expected then show that the old
    // destination is not reused.
    for (int src : {0, -1}) {
        TrackingSession::setSrcShapeId(stage, src);
        EXPECT_TRUE(stage.execute(frame));
        std::vector<TrackingSession>& out = TrackingSession::getOrCreateSessions(frame);
        for (std::size_t i = 0; i < out.size(); ++i) {
            ASSERT_TRUE(out[i].hasShape(2)) << i;
            Shape3D result = object_cast<Shape3D>(out[i].getShape(2));
            ASSERT_FALSE(result.isNone()) << i;
            EXPECT_TRUE(result.getModel().isSameObject(m)) << i;
            ASSERT_EQ(result.getModelUnitWeights().size(), 3u);
            // Sessions 0 and 3 hold a 3D source. Session 1 holds a 2D shape and session 2 nothing,
            // so both get default weights and transform even when the source is 0.
            bool copied = src == 0 && (i == 0 || i == 3);
            EXPECT_EQ(result.getModelUnitWeights()[0], copied ? 0.75f : 0.0f) << src << ' ' << i;
            EXPECT_EQ(result.getTransform3D().at(0, 3), copied ? 9.0f : 0.0f) << src << ' ' << i;
        }
        // The source shape keeps its own model.
        EXPECT_EQ(object_cast<Shape3D>(out[0].getShape(0)).getModel().getUnitCount(), 1);
    }
}

}  // namespace

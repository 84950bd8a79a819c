/*
 * Implements two kinds of 3D shape that share one path: local vertices, then the 3D similarity,
 * then projection into the image. Shape3D computes its vertices from a mesh model and a weight per
 * model unit, whereas RawShape3D stores them directly. A Shape3D whose camera has fx equal to 0 is
 * projected orthographically; RawShape3D uses the perspective camera throughout. A 2D change of
 * basis is folded into the transform and, for perspective, the camera, so the local vertices and
 * weights stay as they are. Set the model before asking a Shape3D for landmarks, because
 * evaluation throws without one.
 */
#include "Src/BrevantTracking/Processing/Shape3D.h"

#include <algorithm>
#include <stdexcept>

#include "Src/BrevantTracking/IO/BinaryStream.h"
#include "Src/BrevantTracking/IO/Formatter.h"

namespace BV {

namespace {

Detail::Shape3DFields& fieldsOf(Shape3D const& shape) {
    return Detail::ObjectDetails::fields<Detail::Shape3DFields>(shape);
}
Detail::RawShape3DFields& fieldsOf(RawShape3D const& shape) {
    return Detail::ObjectDetails::fields<Detail::RawShape3DFields>(shape);
}

// Image y runs opposite to the shape's y. The perspective signs give the same directions as the
// orthographic case when z is negative: with fx = fy = 500 and centre (320, 240), the point (1, 2,
// -10) lands at (370, 140). z must not be 0 in the perspective case.
Point<float> project(glm::vec3 q, ShapeCamera const& camera, bool orthographic) {
    if (orthographic)
        return {q.x, -q.y};
    return {camera.cx - camera.fx * q.x / q.z, camera.cy + camera.fy * q.y / q.z};
}

// Rotation about the view axis; the camera zooms by the scale and its centre moves by t.
void perspectiveBasis(SimilarityTransform2D<float> const& t, SimilarityTransform3D<float>& transform,
                      ShapeCamera& camera) {
    float s = t.scale();
    // Dividing by s leaves a pure rotation, so t needs a nonzero scale. The translation is left
    // out here because a shift in 3D would move image points by amounts that depend on their
    // depth; moving the camera centre shifts them all equally.
    transform = expandSimilarity({t.a / s, t.b / s, 0, 0}).compose(transform);
    camera.fx *= s;
    camera.fy *= s;
    // The centre takes the whole of t, including its scale and translation.
    Point<float> centre = t({camera.cx, camera.cy});
    camera.cx = centre.x;
    camera.cy = centre.y;
}

// computeLocalLandmarks3D views an array of vertices as one run of floats, which padding would
// break.
static_assert(sizeof(glm::vec3) == 3 * sizeof(float), "vertices are packed coordinate triples");

void requireModel(Detail::Shape3DFields const& f) {
    if (f.model.isNone() || f.model.getDimension() != 3)
        throw std::logic_error("BV::Shape3D: needs a model of dimension 3");
}

}  // namespace

// Treats p as a position: column 3 holds the translation and is added in full.
glm::vec3 applySimilarity(SimilarityTransform3D<float> const& t, glm::vec3 p) {
    return {t.at(0, 0) * p.x + t.at(0, 1) * p.y + t.at(0, 2) * p.z + t.at(0, 3),
            t.at(1, 0) * p.x + t.at(1, 1) * p.y + t.at(1, 2) * p.z + t.at(1, 3),
            t.at(2, 0) * p.x + t.at(2, 1) * p.y + t.at(2, 2) * p.z + t.at(2, 3)};
}

Shape3D::Shape3D() {
    Detail::ObjectDetails::emplaceFields<Detail::Shape3DFields>(*this);
    Detail::ObjectDetails::setClass<Shape3D>(*this);
}

// A shape without a model counts 0 landmarks, but the calls that evaluate vertices throw
// std::logic_error for it.
int Shape3D::getLandmarkCount() const {
    auto const& f = fieldsOf(*this);
    return f.model.isNone() ? 0 : f.model.getLandmarkCount();
}

MeshModel const& Shape3D::getModel() const { return fieldsOf(*this).model; }
void Shape3D::setModel(MeshModel const& model) {
    detach();
    auto& f = fieldsOf(*this);
    f.model = model;
    // Keeps one weight per unit. Existing weights stay by position and new ones start at 0: three
    // weights 0.1, 0.2, 0.3 become 0.1, 0.2, 0.3, 0, 0 for a model of five units and 0.1, 0.2 for
    // one of two.
    f.weights.resize(static_cast<std::size_t>(model.isNone() ? 0 : model.getUnitCount()), 0.0f);
}
std::span<float const> Shape3D::getModelUnitWeights() const { return fieldsOf(*this).weights; }
std::span<float> Shape3D::modelUnitWeights() {
    detach();
    return fieldsOf(*this).weights;
}
// Expression units come first in the weight array and identity units last. With three expression
// and two identity units, the first span covers weights 0 to 2 and the second 3 and 4. Both counts
// must fit in the array, whose size setModel takes from the model.
std::span<float const> Shape3D::getExpressionWeights() const {
    auto const& f = fieldsOf(*this);
    return getModelUnitWeights().first(f.model.isNone() ? 0
                                                        : static_cast<std::size_t>(f.model.getExpressionUnitCount()));
}
std::span<float> Shape3D::expressionWeights() {
    auto const& f = fieldsOf(*this);
    // The count is read before modelUnitWeights detaches, since f may refer to fields this handle
    // then leaves.
    auto count = f.model.isNone() ? 0 : static_cast<std::size_t>(f.model.getExpressionUnitCount());
    return modelUnitWeights().first(count);
}
std::span<float const> Shape3D::getIdentityWeights() const {
    auto const& f = fieldsOf(*this);
    return getModelUnitWeights().last(f.model.isNone() ? 0 : static_cast<std::size_t>(f.model.getIdentityUnitCount()));
}
std::span<float> Shape3D::identityWeights() {
    auto const& f = fieldsOf(*this);
    auto count = f.model.isNone() ? 0 : static_cast<std::size_t>(f.model.getIdentityUnitCount());
    return modelUnitWeights().last(count);
}

glm::vec3 Shape3D::getLandmark3D(int index) const {
    auto const& f = fieldsOf(*this);
    requireModel(f);
    float xyz[3];
    // Evaluates the three coordinates of this landmark alone; for the whole shape, getLandmarks3D
    // does it in a single model evaluation.
    f.model.evaluateAt(index, f.weights, xyz);
    return applySimilarity(f.transform, {xyz[0], xyz[1], xyz[2]});
}

void Shape3D::computeLocalLandmarks3D(std::span<glm::vec3> out) const {
    auto const& f = fieldsOf(*this);
    requireModel(f);
    // Straight into the caller's vertices; what the model does not cover reads zero.
    std::span<float> xyz(reinterpret_cast<float*>(out.data()), 3 * out.size());
    std::fill(xyz.begin(), xyz.end(), 0.0f);
    f.model.evaluate(f.weights, xyz);
}

std::vector<glm::vec3> Shape3D::getLocalLandmarks3D() const {
    std::vector<glm::vec3> out(static_cast<std::size_t>(getLandmarkCount()));
    computeLocalLandmarks3D(out);
    return out;
}

std::vector<glm::vec3> Shape3D::getLandmarks3D() const {
    std::vector<glm::vec3> out = getLocalLandmarks3D();
    for (glm::vec3& p : out)
        p = applySimilarity(fieldsOf(*this).transform, p);
    return out;
}

Point<float> Shape3D::getLandmarkProjection(int index) const {
    auto const& f = fieldsOf(*this);
    return project(getLandmark3D(index), f.camera, f.camera.fx == 0);
}

std::vector<Point<float>> Shape3D::getAllLandmarkProjections() const {
    auto const& f = fieldsOf(*this);
    std::vector<Point<float>> out;
    // The vertices are computed once for the loop, where calling getLandmarkProjection for each
    // index would go back to the model every time.
    for (glm::vec3 const& q : getLandmarks3D())
        out.push_back(project(q, f.camera, f.camera.fx == 0));
    return out;
}

void Shape3D::transformBasis2D(SimilarityTransform2D<float> const& t) {
    detach();
    auto& f = fieldsOf(*this);
    // The orthographic projection has no zoom or centre to adjust, so scale, rotation and
    // translation all go into the 3D transform.
    if (f.camera.fx == 0)
        f.transform = expandSimilarity(t).compose(f.transform);
    else
        perspectiveBasis(t, f.transform, f.camera);
}

SimilarityTransform3D<float> const& Shape3D::getTransform3D() const { return fieldsOf(*this).transform; }
SimilarityTransform3D<float>& Shape3D::transform3D() {
    detach();
    return fieldsOf(*this).transform;
}
ShapeCamera const& Shape3D::getCamera() const { return fieldsOf(*this).camera; }
ShapeCamera& Shape3D::camera() {
    detach();
    return fieldsOf(*this).camera;
}

void Shape3D::onSerialized(IO::BinaryStream& stream, IO::Formatter& formatter) const {
    auto const& f = fieldsOf(*this);
    // The model goes first because the weights are written without a count: the reader takes their
    // number from the model's units. The camera is not part of the record, and reading leaves it
    // unchanged.
    formatter.serialize(stream, f.model);
    std::array<float, 4> q = matrixToQuaternion(f.transform);
    stream.writeBuffer(q.data(), sizeof(float), 4);
    float translation[3] = {f.transform.at(0, 3), f.transform.at(1, 3), f.transform.at(2, 3)};
    stream.writeBuffer(translation, sizeof(float), 3);
    if (!f.weights.empty())
        stream.writeBuffer(f.weights.data(), sizeof(float), f.weights.size());
}

bool Shape3D::onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter) {
    auto& f = fieldsOf(*this);
    f.model = object_cast<MeshModel>(formatter.deserialize(stream));
    if (formatter.hasLastError())
        return false;
    std::array<float, 4> q{};
    if (stream.readBuffer(q.data(), sizeof(float), 4) != 4) {
        // A short rotation resets the transform, so none of the previous pose is left beside the
        // new model.
        f.transform = {};
        return false;
    }
    f.transform = quaternionToMatrix(q);
    float translation[3];
    if (stream.readBuffer(translation, sizeof(float), 3) != 3)
        return false;
    // Has to follow the quaternion step, which assigns the whole matrix and would overwrite column
    // 3.
    for (int r = 0; r < 3; ++r)
        f.transform.at(r, 3) = translation[r];
    // Sized from the model just read, to match what the writer stored. A model without units has
    // no weights to read, and that counts as success.
    f.weights.assign(static_cast<std::size_t>(f.model.isNone() ? 0 : f.model.getUnitCount()), 0.0f);
    return f.weights.empty() ||
           stream.readBuffer(f.weights.data(), sizeof(float), f.weights.size()) == f.weights.size();
}

RawShape3D::RawShape3D() {
    Detail::ObjectDetails::emplaceFields<Detail::RawShape3DFields>(*this);
    Detail::ObjectDetails::setClass<RawShape3D>(*this);
}

int RawShape3D::getLandmarkCount() const { return static_cast<int>(fieldsOf(*this).localLandmarks.size()); }
void RawShape3D::setLandmarkCount(int count) {
    detach();
    // A negative count gives an empty shape, and added vertices start at the origin.
    fieldsOf(*this).localLandmarks.resize(static_cast<std::size_t>(std::max(count, 0)), glm::vec3(0.0f));
}
MeshTopology const& RawShape3D::getTopology() const { return fieldsOf(*this).topology; }
MeshTopology& RawShape3D::topology() { return fieldsOf(*this).topology; }
std::span<glm::vec3 const> RawShape3D::getLocalLandmarks3D() const { return fieldsOf(*this).localLandmarks; }
std::span<glm::vec3> RawShape3D::localLandmarks3D() {
    detach();
    return fieldsOf(*this).localLandmarks;
}
void RawShape3D::setLocalLandmarks3D(std::span<glm::vec3 const> landmarks) {
    detach();
    fieldsOf(*this).localLandmarks.assign(landmarks.begin(), landmarks.end());
}
glm::vec3 RawShape3D::getLandmark3D(int index) const {
    auto const& f = fieldsOf(*this);
    // The index must be below the landmark count; it is not checked.
    return applySimilarity(f.transform, f.localLandmarks[static_cast<std::size_t>(index)]);
}
std::vector<glm::vec3> RawShape3D::getLandmarks3D() const {
    std::vector<glm::vec3> out(static_cast<std::size_t>(getLandmarkCount()));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = getLandmark3D(static_cast<int>(i));
    return out;
}
Point<float> RawShape3D::getLandmarkProjection(int index) const {
    // Here fx = 0 does not select the orthographic case as it does in Shape3D; it would put each
    // landmark at x = cx.
    return project(getLandmark3D(index), fieldsOf(*this).camera, false);
}
void RawShape3D::transformBasis2D(SimilarityTransform2D<float> const& t) {
    detach();
    auto& f = fieldsOf(*this);
    // The zoom goes to the camera and the rotation to the transform, so the stored vertices keep
    // their values.
    perspectiveBasis(t, f.transform, f.camera);
}
SimilarityTransform3D<float> const& RawShape3D::getTransform3D() const { return fieldsOf(*this).transform; }
SimilarityTransform3D<float>& RawShape3D::transform3D() {
    detach();
    // Looked up after detach, so the reference belongs to the fields this handle now holds.
    return fieldsOf(*this).transform;
}
ShapeCamera const& RawShape3D::getCamera() const { return fieldsOf(*this).camera; }
ShapeCamera& RawShape3D::camera() {
    detach();
    return fieldsOf(*this).camera;
}

}  // namespace BV

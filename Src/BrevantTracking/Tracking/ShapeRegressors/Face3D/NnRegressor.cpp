/*
 * Runs a stored computation graph on a 2D face shape and its camera, and reads model weights and a
 * 3D pose from the outputs. The record version decides how outputs are laid out, how the pose is
 * encoded and how the state count is stored; small helpers answer the layout questions for both
 * checking and running. initialize must run before process, because it builds the model that holds
 * the weights. A recurrent graph gets its state outputs back as inputs on the next call, through
 * tensors kept in the tracking session. The caller's shape is replaced only after weights and pose
 * have been read.
 */
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Face3D/NnRegressor.h"

#include "Src/BrevantTracking/Face3D/internal/NnRegressorInspection.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

#include "Src/BrevantTracking/ComputationGraph/Core/Session.h"
#include "Src/BrevantTracking/ComputationGraph/Detail/GraphImpl.h"
#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/IO/Formatter.h"
#include "Src/BrevantTracking/IO/Varint.h"
#include "Src/BrevantTracking/Processing/Shape2D.h"
#include "Src/BrevantTracking/Processing/Shape3D.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Face3D/Face3DLimits.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Face3D/NnRegressorHelper.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Face3D/PoseMath.h"
#include "Src/BrevantTracking/Tracking/Stages/TrackingSession.h"
#include "Src/BrevantTracking/Utilities/Assert.h"
#include "Src/BrevantTracking/Utilities/ObjectPool.h"

namespace BV {

namespace {

namespace V = NnRegressorVersions;

}  // namespace

template <>
struct ObjectFields<NnRegressor> {
    std::uint16_t version = V::DEFAULT;
    CG::Graph graph;
    std::int32_t stateInputCount = 0;
    std::vector<CG::Placeholder> inputs;  // index −1: not fed
    std::vector<CG::Node> outputs;
    // Mutable because process is const yet takes graph sessions from it. Each call leases its own,
    // so two calls do not share run state.
    mutable ObjectPool<CG::Session> sessionPool;
    std::int32_t auxNodeIndex1 = 0;
    std::int32_t auxNodeIndex2 = 0;
    std::int32_t expressionUnitCount = 0;
    std::int32_t identityUnitCount = 0;
    MeshModel model;
    std::once_flag modelOnce;
    std::atomic<bool> modelBuilt{false};  // initialize has run: process may start
};

namespace {

using NnFields = Detail::VirtualObjectFields<NnRegressor>;
NnFields& fieldsOf(Object const& object) { return Detail::ObjectDetails::fields<NnFields>(object); }

// The recurrent state of one regressor in one tracking session.
struct NnState {
    std::vector<CG::AnyTensor> tensors;
};

// A version-0 regressor counts as stateless whatever stateInputCount holds.
bool recurrent(NnFields const& f) { return f.version != 0 && f.stateInputCount > 0; }

// In this layout each angle and each translation value has an output of its own, so the weights
// and the pose take 1 + 3 + 3 = 7 outputs. Otherwise they take three: weights, rotation,
// translation.
bool nineOutputLayout(NnFields const& f) { return f.version <= V::LAST_LEGACY_LAYOUT && f.outputs.size() == 9; }
// Leading outputs that carry the weights and the pose.
std::size_t poseOutputs(NnFields const& f) { return nineOutputLayout(f) ? 7 : 3; }
// The first state output.
std::size_t firstStateOutput(NnFields const& f) {
    // Versions without a stored state count have two more outputs between pose and state, which
    // process does not read. With three leading outputs their state starts at index 5, in the
    // other versions at 3.
    return f.version >= V::FIRST_STORED_STATE ? poseOutputs(f) : poseOutputs(f) + 2;
}

// Lets index lists be turned into nodes even when no graph was loaded; modelFault then refuses the
// indices.
CG::Detail::GraphImpl* implOf(CG::Graph const& graph) { return graph.isNone() ? nullptr : &graph.getImpl(); }
template <class N>
std::vector<int> indicesOf(std::vector<N> const& nodes) {
    std::vector<int> indices;
    for (N const& node : nodes)
        indices.push_back(node.id());
    return indices;
}
// Stored indices as nodes of the graph, checked by modelFault before any is used.
void setInputs(NnFields& f, std::vector<int> const& indices) {
    f.inputs.clear();
    for (int index : indices)
        f.inputs.emplace_back(CG::Node(implOf(f.graph), index), 0);
}
void setOutputs(NnFields& f, std::vector<int> const& indices) {
    f.outputs.clear();
    for (int index : indices)
        f.outputs.emplace_back(implOf(f.graph), index);
}

float element(CG::AnyTensor const& tensor, std::int64_t index) {
    // Throws rather than read past a tensor that is too small or of another type. process makes
    // these calls before it assigns the caller's shape or the new state, so a throw leaves the
    // shape unchanged and the state not advanced.
    if (tensor.typeCode() != CG::TypeCodes::FLOAT || tensor.elementCount() <= index || !tensor.data())
        throw std::invalid_argument("The graph network's output " + std::to_string(index) + " is not there.");
    return tensor.dataAs<float>()[index];
}

void writeZigzag(IO::BinaryStream& stream, std::int64_t value) {
    // Folds the sign into the lowest bit, so small negative numbers stay small: 0, −1, 1, −2
    // become 0, 1, 2, 3. Index lists use this form, where −1 marks an absent input.
    IO::writeVarint(stream, (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63));
}
bool readZigzag(IO::BinaryStream& stream, int& value) {
    std::uint64_t raw = 0;
    if (!IO::readVarint(stream, raw))
        return false;
    // The right-hand term is 0 for an even raw value and all ones for an odd one, which turns the
    // bits back: 5 gives 2 xor −1 = −3.
    auto decoded = static_cast<std::int64_t>((raw >> 1) ^ (~(raw & 1) + 1));
    // Tested at 64 bits, because the cast below could wrap an oversized index into one that looks
    // valid.
    if (decoded < INT32_MIN || decoded > INT32_MAX)
        return false;
    value = static_cast<int>(decoded);
    return true;
}
void writeSigned(IO::BinaryStream& stream, std::int32_t value) {
    // Not interchangeable with the zigzag form: 1 is written as 1 here and as 2 there. A negative
    // value is sign-extended, and readSigned recovers it from the low 32 bits.
    IO::writeVarint(stream, static_cast<std::uint64_t>(static_cast<std::int64_t>(value)));
}
bool readSigned(IO::BinaryStream& stream, std::int32_t& value) {
    std::uint64_t raw = 0;
    if (!IO::readVarint(stream, raw))
        return false;
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(raw));
    return true;
}
bool skipString(IO::BinaryStream& stream) {
    std::uint64_t length = 0;
    // The length is bounded before any text is read. The bytes must still be consumed, so that the
    // stream stands at the next field.
    if (!IO::readVarint(stream, length) || length > IO::ReadLimits::MAX_TEXT_BYTES)
        return false;
    std::string dropped;
    return IO::readChunked(stream, dropped, static_cast<std::size_t>(length));
}
bool readIndices(IO::BinaryStream& stream, std::vector<int>& out) {
    std::uint64_t count = 0;
    if (!IO::readVarint(stream, count))
        return false;
    out.clear();
    // Every index takes at least one byte: the list grows as they arrive.
    for (std::uint64_t i = 0; i < count; ++i) {
        int index = 0;
        if (!readZigzag(stream, index))
            return false;
        out.push_back(index);
    }
    return true;
}
void writeIndices(IO::BinaryStream& stream, std::vector<int> const& indices) {
    IO::writeVarint(stream, indices.size());
    for (int index : indices)
        writeZigzag(stream, index);
}

// Why the fields do not make a usable model, or null.
char const* modelFault(NnFields const& f) {
    // Without a graph the count is 0, so any index from 0 up fails the range test before getImpl
    // is reached.
    int nodes = f.graph.isNone() ? 0 : f.graph.getImpl().getNodeCount();
    for (CG::Placeholder const& input : f.inputs)
        if (int index = input.id();
            index >= 0 && (index >= nodes || f.graph.getImpl().getNodeKind(index) != CG::NodeKind::Placeholder))
            return "A graph network input names no placeholder.";
    // Unlike an input, an output cannot be absent: −1 is refused.
    for (CG::Node const& output : f.outputs)
        if (int index = output.id(); index < 0 || index >= nodes)
            return "A graph network output lies outside its graph.";
    // A count of 0 or less makes the model not recurrent; more than the inputs leaves no place for the state.
    if (f.stateInputCount > 0 && static_cast<std::size_t>(f.stateInputCount) > f.inputs.size())
        return "A graph network has more state inputs than inputs.";
    if (f.expressionUnitCount < 0 || f.identityUnitCount < 0 ||
        static_cast<std::uint64_t>(f.expressionUnitCount) > Face3DLimits::MAX_UNITS ||
        static_cast<std::uint64_t>(f.identityUnitCount) > Face3DLimits::MAX_UNITS)
        return "A graph network's unit counts are out of range.";
    // Keeps outputs[firstState + i] in range for process. Two states need 5 outputs when the state
    // starts at 3, and 7 when it starts at 5.
    if (recurrent(f) && f.outputs.size() < firstStateOutput(f) + static_cast<std::size_t>(f.stateInputCount))
        return "A recurrent graph network lacks its state outputs.";
    return nullptr;
}

}  // namespace

NnRegressor::NnRegressor() {
    Detail::ObjectDetails::emplaceFields<NnFields>(*this);
    Detail::ObjectDetails::setClass<NnRegressor>(*this);
}

NnRegressor::NnRegressor(CG::Graph& graph, int stateInputCount, std::span<CG::Placeholder> inputs,
                         std::span<CG::Node> outputs, CG::Node auxNode1, CG::Node auxNode2, int expressionUnitCount,
                         int identityUnitCount)
    : NnRegressor() {
    NnFields& f = fieldsOf(*this);
    f.graph = graph;
    f.stateInputCount = stateInputCount;
    f.inputs.assign(inputs.begin(), inputs.end());
    f.outputs.assign(outputs.begin(), outputs.end());
    f.auxNodeIndex1 = auxNode1.id();
    f.auxNodeIndex2 = auxNode2.id();
    constexpr char const* SOURCE = "Src/BrevantTracking/Tracking/ShapeRegressors/NnRegressor";
    BV_CHECK_AT(expressionUnitCount >= 0, SOURCE, 80, Diagnostics::Levels::REPORT);
    BV_CHECK_AT(identityUnitCount >= 0, SOURCE, 82, Diagnostics::Levels::REPORT);
    // A negative count is reported above and stored as 0. The graph, the nodes and the state count
    // are stored as given and judged by modelFault when process runs.
    f.expressionUnitCount = std::max(0, expressionUnitCount);
    f.identityUnitCount = std::max(0, identityUnitCount);
}

std::uint16_t NnRegressorInspection::version(NnRegressor const& regressor) { return fieldsOf(regressor).version; }
void NnRegressorInspection::setVersion(NnRegressor& regressor, std::uint16_t version) {
    fieldsOf(regressor).version = version;
}
int NnRegressorInspection::stateInputCount(NnRegressor const& regressor) { return fieldsOf(regressor).stateInputCount; }
std::vector<int> NnRegressorInspection::inputIndices(NnRegressor const& regressor) {
    return indicesOf(fieldsOf(regressor).inputs);
}
std::vector<int> NnRegressorInspection::outputIndices(NnRegressor const& regressor) {
    return indicesOf(fieldsOf(regressor).outputs);
}
std::pair<int, int> NnRegressorInspection::auxNodeIndices(NnRegressor const& regressor) {
    return {fieldsOf(regressor).auxNodeIndex1, fieldsOf(regressor).auxNodeIndex2};
}
MeshModel const& NnRegressorInspection::model(NnRegressor const& regressor) { return fieldsOf(regressor).model; }
bool NnRegressorInspection::isRecurrent(NnRegressor const& regressor) { return recurrent(fieldsOf(regressor)); }
std::size_t NnRegressorInspection::idleSessionCount(NnRegressor const& regressor) {
    return fieldsOf(regressor).sessionPool.idleCount();
}

void NnRegressor::initialize(Object const&) {
    NnFields& f = fieldsOf(*this);
    // With several callers, one builds the model and the others wait for it. Unit counts changed
    // later do not reach the built model, so loading has to come before this call.
    std::call_once(f.modelOnce, [&f] {
        f.model = object_cast<MeshModel>(MeshModelBuilder(3, 1, f.expressionUnitCount, f.identityUnitCount).build());
        // Pairs with the acquire load in process: a thread that sees true also sees the finished
        // model. If the builder yields none, the flag stays false and process keeps refusing.
        f.modelBuilt.store(!f.model.isNone(), std::memory_order_release);
    });
}

void NnRegressor::process(ImageDecorator const& image, ShapeBase& base, ShapeRegressionContext& context) const {
    NnFields const& f = fieldsOf(*this);
    Shape2D input = object_cast<Shape2D>(base);
    if (!BV_CHECK_MSG(!input.isNone(), Diagnostics::Levels::REPORT, "the graph network needs a 2D shape"))
        return;
    // modelFault accepts a graph with too few pose outputs, hence the separate size test. The
    // fetches of outputs 0 to 2, or 0 to 6 in the nine-output layout, rely on it.
    if (!BV_CHECK_MSG(
            f.modelBuilt.load(std::memory_order_acquire) && !modelFault(f) && f.outputs.size() >= poseOutputs(f),
            Diagnostics::Levels::REPORT, "the graph network is not initialized or lacks its pose outputs"))
        return;
    bool isRecurrent = recurrent(f);
    bool legacy = f.version <= V::LAST_LEGACY_LAYOUT;
    // Landmarks, then the camera's tensors (focal length, principal point), then the state.
    NnRegressorHelper::TensorList feeds;
    feeds.reserve(f.inputs.size());
    // The order must match f.inputs, since feeds[k] goes to inputs[k]. After one landmark tensor
    // and two camera tensors, two states are numbers 3 and 4.
    feeds.push_back(NnRegressorHelper::getLocalLandmarks(input, legacy));
    for (CG::AnyTensor& tensor : NnRegressorHelper::getLocalCamera(image, input, legacy))
        feeds.push_back(std::move(tensor));

    NnState transient;
    NnState* state = nullptr;
    if (isRecurrent) {
        // Without a session the state starts from zeros in each call and is dropped at its end.
        state = context.session ? &context.session->getOrCreateState<NnState>(identity()) : &transient;
        // Filled on the first frame and again after a reset. The state inputs are the last
        // stateInputCount entries of f.inputs. One that is not fed still gets a tensor, which
        // keeps states and state outputs numbered alike.
        if (state->tensors.empty())
            for (std::size_t k = f.inputs.size() - static_cast<std::size_t>(f.stateInputCount); k < f.inputs.size();
                 ++k) {
                CG::Dimensions dimensions = f.inputs[k].id() < 0 ? CG::Dimensions{} : f.inputs[k].dimensions();
                // Extents fixed only at run time start at 1; an extent of 0 stays an empty state.
                for (int& d : dimensions)
                    if (d < 0)
                        d = 1;
                CG::AnyTensor zero(dimensions, CG::TypeCodes::FLOAT);
                std::int64_t count = zero.elementCount();
                // The extents come from the graph, so the size is bounded before storage is
                // allocated: 4096 by 4096 elements just fit.
                if (!BV_CHECK_MSG(count >= 0 && count <= Face3DLimits::MAX_STATE_ELEMENTS, Diagnostics::Levels::REPORT,
                                  "a state placeholder of %lld elements", static_cast<long long>(count))) {
                    // A partly filled list would pass for a complete one at the next empty() test,
                    // so it is emptied.
                    state->tensors.clear();
                    return;
                }
                zero.allocateStorage();
                std::memset(zero.data(), 0, static_cast<std::size_t>(zero.sizeInBytes()));
                state->tensors.push_back(std::move(zero));
            }
        feeds.insert(feeds.end(), state->tensors.begin(), state->tensors.end());
    }
    // Surplus tensors are simply not fed; too few would let feeds[k] run past the end.
    if (!BV_CHECK_MSG(feeds.size() >= f.inputs.size(), Diagnostics::Levels::REPORT,
                      "%zu graph network inputs for %zu tensors", f.inputs.size(), feeds.size()))
        return;

    // Held to the end of the function, because the fetched tensors below are used by reference
    // while the graph session is leased.
    auto lease = f.sessionPool.lease([&f] { return CG::Session(f.graph); });
    CG::Session* session = &*lease;
    // A refused feed ends the call with the caller's shape unchanged and no new state stored.
    for (std::size_t k = 0; k < f.inputs.size(); ++k)
        if (f.inputs[k].id() >= 0 && !session->feed(f.inputs[k], feeds[k]))
            return;
    std::vector<CG::Node> const& outputs = f.outputs;
    session->run(outputs);

    std::size_t firstState = firstStateOutput(f);
    // The new state is checked before the shape is replaced, so that a tensor of the wrong type or
    // size is never kept for the next frame. Clearing the old state makes that frame start from
    // zeros.
    if (isRecurrent) {
        std::size_t first = f.inputs.size() - static_cast<std::size_t>(f.stateInputCount);
        for (std::size_t i = 0; i < static_cast<std::size_t>(f.stateInputCount); ++i) {
            CG::AnyTensor const& out = session->fetch(outputs[firstState + i]);
            CG::Placeholder const& placeholder = f.inputs[first + i];
            bool fits =
                placeholder.id() < 0 || (out.typeCode() == placeholder.typeCode() &&
                                         CG::Detail::checkDimensions(placeholder.dimensions(), out.dimensions()));
            if (!BV_CHECK_MSG(fits, Diagnostics::Levels::REPORT, "state output %zu does not fit its placeholder",
                              firstState + i)) {
                state->tensors.clear();
                return;
            }
        }
    }

    Shape3D result;
    result.setModel(f.model);
    CG::AnyTensor const& weights = session->fetch(outputs[0]);
    std::span<float> unitWeights = result.modelUnitWeights();
    // A weight output of another type or without storage counts as empty: no weights are copied,
    // but the pose is still read. With 60 units, 50 values fill the first 50 and 70 are cut to 60.
    std::int64_t available = weights.typeCode() == CG::TypeCodes::FLOAT && weights.data() ? weights.elementCount() : 0;
    // Never past the shape's units, whatever the network returns.
    auto n =
        static_cast<std::size_t>(std::clamp<std::int64_t>(available, 0, static_cast<std::int64_t>(unitWeights.size())));
    std::copy_n(weights.dataAs<float>(), n, unitWeights.begin());

    SimilarityTransform3D<float> pose;
    if (f.version >= V::FIRST_MATRIX_POSE) {
        CG::AnyTensor const& r = session->fetch(outputs[1]);
        CG::AnyTensor const& t = session->fetch(outputs[2]);
        // The tensor holds the matrix column by column: elements 0 to 2 fill the first column, and
        // element 5 (i = 1, j = 2) lands in row 2, column 1.
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i)
                pose.at(j, i) = element(r, 3 * i + j);
        for (int j = 0; j < 3; ++j)
            pose.at(j, 3) = element(t, j);
    } else if (nineOutputLayout(f)) {
        // Three outputs of one angle each, followed by outputs 4, 5 and 6 with one translation
        // value each.
        pose = Face3D::eulerZyx(element(session->fetch(outputs[1]), 0), element(session->fetch(outputs[2]), 0),
                                element(session->fetch(outputs[3]), 0));
        for (int j = 0; j < 3; ++j)
            pose.at(j, 3) = element(session->fetch(outputs[4 + static_cast<std::size_t>(j)]), 0);
    } else {
        CG::AnyTensor const& angles = session->fetch(outputs[1]);
        CG::AnyTensor const& t = session->fetch(outputs[2]);
        // The same three angles as in the nine-output layout, but taken from a single tensor.
        pose = Face3D::eulerZyx(element(angles, 0), element(angles, 1), element(angles, 2));
        for (int j = 0; j < 3; ++j)
            pose.at(j, 3) = element(t, j);
    }
    // Applied while the pose is still the network's own, before the in-plane turn is composed onto
    // it.
    if (f.version <= V::LAST_FLIPPED)
        Face3D::flipConvention(pose);
    SimilarityTransform2D<float> const& t2 = input.getTransform2D();
    // Divides the 2D scale out so that only the rotation is left: a = 0 and b = 2 give c = 0 and d
    // = 1. The network saw the landmarks in local coordinates, so the shape's in-plane rotation
    // has to be added to its pose here.
    float s = std::hypot(t2.a, t2.b);
    float c = t2.a / s, d = t2.b / s;
    SimilarityTransform3D<float> inPlane;
    inPlane.m = {c, d, 0, 0, -d, c, 0, 0, 0, 0, 1, 0};
    result.transform3D() = inPlane.compose(pose);
    static_cast<Object&>(base) = result;

    // Copies: the pooled graph session reuses its output storage on its next run, which
    // may be another face's.
    if (isRecurrent)
        for (std::size_t i = 0; i < state->tensors.size(); ++i)
            state->tensors[i] = session->fetch(outputs[firstState + i]).clone();
}

void NnRegressor::onSerialized(IO::BinaryStream& stream, IO::Formatter& formatter) const {
    NnFields const& f = fieldsOf(*this);
    // Each older version has its own state field; refuse counts it cannot say.
    bool expressible = f.version >= V::FIRST_STORED_STATE || (f.version == 0 && f.stateInputCount == 0) ||
                       ((f.version == 1 || f.version == 2) && (f.stateInputCount == 0 || f.stateInputCount == 2)) ||
                       (f.version == 3 &&
                        static_cast<std::int64_t>(f.stateInputCount) == static_cast<std::int64_t>(f.inputs.size()) - 3);
    // Nothing has been written yet, so a refusal leaves no partial record. A version-3 regressor
    // with five inputs passes only with two states, because a reader works the count out from the
    // inputs.
    if (!expressible) {
        formatter.setLastError(String("A graph network of this version cannot store its state count."));
        return;
    }
    stream.writeBuffer(&f.version, 2, 1);
    formatter.serialize(stream, f.graph);
    if (f.version == 1 || f.version == 2)
        IO::writeVarint(stream, f.stateInputCount != 0 ? 1 : 0);
    else if (f.version == 3)
        IO::writeVarint(stream, 0);  // no input names
    else if (f.version >= V::FIRST_STORED_STATE)
        writeSigned(stream, f.stateInputCount);
    // From here on the versions share one layout. The model is left out, as initialize builds it
    // from the two unit counts.
    writeIndices(stream, indicesOf(f.inputs));
    writeIndices(stream, indicesOf(f.outputs));
    writeSigned(stream, f.auxNodeIndex1);
    writeSigned(stream, f.auxNodeIndex2);
    writeSigned(stream, f.expressionUnitCount);
    writeSigned(stream, f.identityUnitCount);
}

bool NnRegressor::onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter) {
    NnFields& f = fieldsOf(*this);
    if (stream.readBuffer(&f.version, 2, 1) != 1)
        return false;
    Object graph = formatter.deserialize(stream);
    // The graph has to be in place before the index lists, because setInputs and setOutputs bind
    // their nodes to it.
    f.graph = object_cast<CG::Graph>(graph);
    if (formatter.hasLastError())
        return false;
    if (f.version == 1 || f.version == 2) {
        std::uint64_t flag = 0;
        if (!IO::readVarint(stream, flag))
            return false;
        // The flag can only say none or two, which is why onSerialized refuses other counts for
        // these versions.
        f.stateInputCount = flag != 0 ? 2 : 0;
    } else if (f.version == 3) {
        std::uint64_t names = 0;
        if (!IO::readVarint(stream, names))
            return false;
        // onSerialized writes a count of zero names, but a record that has names is read too and
        // their text is dropped.
        for (std::uint64_t i = 0; i < names; ++i)
            if (!skipString(stream))
                return false;
    } else if (f.version >= V::FIRST_STORED_STATE && !readSigned(stream, f.stateInputCount)) {
        return false;
    }
    std::vector<int> indices;
    if (!readIndices(stream, indices))
        return false;
    // Any negative index stands for an absent input.
    for (int& index : indices)
        index = std::max(index, -1);
    setInputs(f, indices);
    // The three inputs that are not state are the landmarks and the two camera tensors. Five
    // inputs give 2; two give −1, which recurrent treats as no state.
    if (f.version == 3)
        f.stateInputCount = static_cast<std::int32_t>(f.inputs.size()) - 3;
    if (!readIndices(stream, indices))
        return false;
    setOutputs(f, indices);
    if (!readSigned(stream, f.auxNodeIndex1) || !readSigned(stream, f.auxNodeIndex2) ||
        !readSigned(stream, f.expressionUnitCount) || !readSigned(stream, f.identityUnitCount))
        return false;
    // Runs last because it compares the fields with each other. What was read stays set when it
    // fails, so after a false return the regressor is only partly checked.
    if (char const* fault = modelFault(f)) {
        formatter.setLastError(String(fault));
        return false;
    }
    return true;
}

}  // namespace BV

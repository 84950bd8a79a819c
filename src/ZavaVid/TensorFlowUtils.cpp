/*
 * Gives typed access to the constants and attributes of TensorFlow graph nodes. A view built from
 * a node first fetches its "value" attribute through GetAttr and checks the element type, then
 * shares Read with the view built straight from a tensor. Read either points into the message's
 * own value list or copies raw bytes, so a view that has not copied must not outlive its tensor.
 */
#include "src/ZavaVid/TensorFlowUtils.h"

#include <cstring>
#include <limits>

#include "src/ZavaVid/Exception.h"
#include "tensorflow/graph.pb.h"

namespace ZavaVid::ModelConversion::TensorFlowUtils {
namespace {
// The pointer parameter is only a tag that selects the overload for T; its value is never used, so
// callers pass a typed null.
const google::protobuf::RepeatedField<int>& typedList(const tensorflow::TensorProto& t, int*) { return t.int_val(); }
const google::protobuf::RepeatedField<float>& typedList(const tensorflow::TensorProto& t, float*) {
    return t.float_val();
}
// The element type a view of T reads; DT_INVALID (unset) is taken as it.
constexpr tensorflow::DataType dataTypeOf(int*) { return tensorflow::DT_INT32; }
constexpr tensorflow::DataType dataTypeOf(float*) { return tensorflow::DT_FLOAT; }
const char* typeName(tensorflow::DataType type) {
    switch (type) {
        case tensorflow::DT_FLOAT: return "float32";
        case tensorflow::DT_INT32: return "int32";
        case tensorflow::DT_BOOL: return "bool";
        default: return "another type";
    }
}
}  // namespace

template <class T>
TensorView<T>::TensorView(const tensorflow::TensorProto& tensor) {
    Read(tensor);
}

template <class T>
TensorView<T>::TensorView(const tensorflow::NodeDef& node) {
    const tensorflow::TensorProto& tensor =
        GetAttr(node, "value", [](const tensorflow::AttrValue& v) { return v.has_tensor(); }).tensor();
    // The bytes of another type would be read as values of this one (int32 codes as floats).
    const tensorflow::DataType wanted = dataTypeOf(static_cast<T*>(nullptr));
    if (tensor.dtype() != tensorflow::DT_INVALID && tensor.dtype() != wanted)
        throw UserVisibleException("TensorFlow constant '" + node.name() + "' holds " + typeName(tensor.dtype()) +
                                   " values where " + typeName(wanted) + " ones are needed");
    Read(tensor);
}

template <class T>
void TensorView<T>::Read(const tensorflow::TensorProto& tensor) {
    std::int64_t count = 1;
    for (const auto& d : tensor.tensor_shape().dim()) {
        // Dividing before multiplying keeps the product within int32: for 65536 x 65536 the second
        // step compares 65536 with 2147483647 / 65536 = 32767 and throws. A zero size skips the
        // division and makes the count 0.
        if (d.size() < 0 || (d.size() > 0 && count > std::numeric_limits<std::int32_t>::max() / d.size()))
            throw UserVisibleException("TensorFlow value tensor has invalid dimensions");
        count *= d.size();
        m_dims.push_back(static_cast<int>(d.size()));
    }
    // A tensor without dims is a scalar: the count stays at its starting value of 1.
    m_elementCount = static_cast<int>(count);
    // Content needs a shape even where a value list follows and wins over it.
    if (!tensor.tensor_content().empty() && !tensor.has_tensor_shape())
        throw UserVisibleException("TensorFlow value tensor does not have tensor_shape field.");
    const auto& list = typedList(tensor, static_cast<T*>(nullptr));
    if (!list.empty()) {
        m_data = list.data();
        m_storageCount = list.size();
    } else if (!tensor.tensor_content().empty()) {
        const std::string& content = tensor.tensor_content();
        // Raw bytes must cover the whole shape, so 2 x 3 floats need exactly 24. A lone value
        // standing for all elements is accepted from the typed list only.
        if (content.size() != static_cast<std::size_t>(count) * sizeof(T))
            throw UserVisibleException("TensorFlow value tensor holds " + std::to_string(content.size()) +
                                       " bytes, its shape gives " + std::to_string(count) + " values");
        m_content.resize(static_cast<std::size_t>(count));
        std::memcpy(m_content.data(), content.data(), content.size());
        m_data = m_content.data();
        m_owned = true;
        m_storageCount = m_elementCount;
    }
    // For a 2 x 3 shape, 6 stored values or 1 pass and 2 throw. With nothing stored, only a shape
    // of zero elements passes.
    if (m_storageCount != m_elementCount && m_storageCount != 1)
        throw RuntimeException("TensorView", "TensorView",
                               "Must only have a single element when number of elements is not equal to storage size.");
}

template <class T>
void TensorView<T>::Own() {
    if (m_owned)
        return;
    // Copies the stored values without expanding them, so a single stored value stays shared and a
    // write to it shows at every index.
    m_content.assign(m_data, m_data + m_storageCount);
    m_data = m_content.data();
    m_owned = true;
}

// These match the extern declarations in the header. Another element type also needs its own
// typedList and dataTypeOf overloads.
template class TensorView<int>;
template class TensorView<float>;

const tensorflow::AttrValue& GetAttr(const tensorflow::NodeDef& node, std::string_view name,
                                     const std::function<bool(const tensorflow::AttrValue&)>& condition) {
    const auto found = node.attr().find(std::string(name));
    // An empty condition accepts any attribute that is present. The returned reference points into
    // the node and lives no longer than it.
    if (found == node.attr().end() || (condition && !condition(found->second)))
        throw UserVisibleException("TensorFlow model " + node.op() + " layer must have attribute " + std::string(name) +
                                   ".");
    return found->second;
}

std::array<int, 4> GetNHWCIndices(const std::string& dataFormat) {
    if (dataFormat.empty() || dataFormat == "NHWC")
        return {0, 1, 2, 3};
    // Entry i is the axis to read: dims {8, 3, 224, 320} give batch 8, height 224, width 320 and
    // channels 3.
    if (dataFormat == "NCHW")
        return {0, 2, 3, 1};
    throw UserVisibleException("TensorFlow model layer data_format should be 'NHWC' or 'NCHW'");
}

}  // namespace ZavaVid::ModelConversion::TensorFlowUtils

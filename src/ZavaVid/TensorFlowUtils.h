#pragma once
// Reading TensorFlow nodes: tensor values as a view (one stored value may
// stand for all elements), attributes by name with a condition, and the axis
// positions of a data format.

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tensorflow {
class AttrValue;
class NodeDef;
class TensorProto;
}  // namespace tensorflow

namespace ZavaVid::ModelConversion::TensorFlowUtils {

template <class T>
class TensorView {
public:
    // Values from the typed list (int_val, float_val), else from
    // tensor_content, whose length must match the dims (copied: the bytes
    // carry no alignment).
    explicit TensorView(const tensorflow::TensorProto& tensor);
    // The tensor held by the node's "value" attribute.
    explicit TensorView(const tensorflow::NodeDef& node);
    // The data may point into the view itself.
    TensorView(const TensorView&) = delete;
    TensorView& operator=(const TensorView&) = delete;

    int size() const { return m_elementCount; }
    int rank() const { return static_cast<int>(m_dims.size()); }
    const std::vector<int>& dims() const { return m_dims; }
    // Value i; a single stored value stands for every element.
    const T& operator[](int i) const { return m_data[m_storageCount == m_elementCount ? i : 0]; }
    // Value i, writable: the view first takes its own copy of the stored
    // values, so the tensor it reads stays as it was.
    T& operator[](int i) {
        Own();
        return m_content[static_cast<std::size_t>(m_storageCount == m_elementCount ? i : 0)];
    }
    T elem(int i) const { return (*this)[i]; }

private:
    void Read(const tensorflow::TensorProto& tensor);
    void Own();

    int m_storageCount = 0;
    int m_elementCount = 1;
    const T* m_data = nullptr;
    std::vector<T> m_content;  // tensor_content, or the values once written, copied
    bool m_owned = false;      // m_data points into m_content
    std::vector<int> m_dims;
};

extern template class TensorView<int>;
extern template class TensorView<float>;

// The node's attribute; UserVisibleException "TensorFlow model <op> layer must
// have attribute <name>." when absent or refused by the condition.
const tensorflow::AttrValue& GetAttr(const tensorflow::NodeDef& node, std::string_view name,
                                     const std::function<bool(const tensorflow::AttrValue&)>& condition);

// Positions of batch, height, width and channels: "NHWC" (or empty) 0 1 2 3,
// "NCHW" 0 2 3 1.
std::array<int, 4> GetNHWCIndices(const std::string& dataFormat);

}  // namespace ZavaVid::ModelConversion::TensorFlowUtils

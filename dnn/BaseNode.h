/*
 * Declares what all layer nodes share: run turns a list of input buffers into output buffers, with
 * optional hooks for training and in-place work. Each node carries its own operator holders, which
 * free their operators when the node is destroyed, and a shared workspace.
 */
#pragma once
// The base of every layer node, the holders of its QNNPACK and XNNPACK
// operators, and the once-per-process set-up of both libraries.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dnn/Buffer.h"
#include "dnn/Train.h"

// Forward declarations are enough for the pointers below and keep the libraries' headers out of
// every node's includes.
struct qnnp_operator;
struct xnn_operator;

namespace protobuf_dnn {
class LayerConnection;
class LayerParameter;
}  // namespace protobuf_dnn

namespace dnn {
class Workspace;

using BufferList = std::vector<std::shared_ptr<Buffer>>;

class QNNPACKOperatorHolder {
public:
    QNNPACKOperatorHolder() = default;
    // A copy would hold the same raw operator, and both destructors would delete it.
    QNNPACKOperatorHolder(const QNNPACKOperatorHolder&) = delete;
    QNNPACKOperatorHolder& operator=(const QNNPACKOperatorHolder&) = delete;
    ~QNNPACKOperatorHolder() { reset(); }
    void reset();

    qnnp_operator* op = nullptr;
};

class XNNPACKOperatorHolder {
public:
    XNNPACKOperatorHolder() = default;
    XNNPACKOperatorHolder(const XNNPACKOperatorHolder&) = delete;
    XNNPACKOperatorHolder& operator=(const XNNPACKOperatorHolder&) = delete;
    ~XNNPACKOperatorHolder() { reset(); }
    void reset();

    xnn_operator* op = nullptr;
};

bool initQNNPACK();
bool initXNNPACK();

class BaseNode {
public:
    // Nodes are handed out as BaseNode pointers, so deleting one must reach the derived
    // destructor.
    virtual ~BaseNode() = default;
    virtual void run(const BufferList& inputs, BufferList* outputs) = 0;
    virtual std::shared_ptr<Buffer> runBackward(protobuf_dnn::LayerConnection* connection, const BufferList& inputs,
                                                const std::shared_ptr<Buffer>& buffer,
                                                const std::shared_ptr<core::train::Optimizer<float>>& optimizer);
    // The base version ignores the flag; a node that can work in place overrides it.
    virtual void setInPlace(bool allowed);

    QNNPACKOperatorHolder qnnpackOperator;
    XNNPACKOperatorHolder xnnpackOperator;
    std::string kindName;
    std::string layerName;
    bool caffeMode = true;
    bool tensorflowMode = false;
    bool isTrain = false;
    std::shared_ptr<Workspace> workspace;
    float outputScale = 1.0f;
    std::int32_t outputZeroPoint = 0;

protected:
    // Makes the output list hold exactly one entry.
    static void keepOneOutput(BufferList* outputs) { outputs->resize(1); }
};

}  // namespace dnn

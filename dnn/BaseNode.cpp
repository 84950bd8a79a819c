/*
 * Frees the QNNPACK and XNNPACK operators that nodes hold, initializes each library at most once
 * per process, and supplies the base node's default hooks. The defaults do nothing, so a node
 * without a backward pass or in-place mode need not override them.
 */
#include "dnn/BaseNode.h"

#include <xnnpack.h>

#include <mutex>
#include <stdexcept>

#include "dnn/internal/Qnnpack.h"

namespace dnn {

void QNNPACKOperatorHolder::reset() {
    if (op)
        qnnp_delete_operator(op);
    // Clearing the pointer lets reset() run again, as the destructor does, without deleting the
    // operator twice.
    op = nullptr;
}

void XNNPACKOperatorHolder::reset() {
    if (op)
        xnn_delete_operator(op);
    op = nullptr;
}

namespace {

// std::call_once leaves the flag unset when the callable throws, so a failed
// attempt is retried by the next call.
std::once_flag qnnpackOnce;
std::once_flag xnnpackOnce;

}  // namespace

bool initQNNPACK() {
    std::call_once(qnnpackOnce, [] {
        if (qnnp_initialize() != qnnp_status_success)
            throw std::runtime_error("initQNNPACK(): QNNPACK can't be initialized!");
    });
    // Failure is reported by the exception, so true is the only value returned.
    return true;
}

bool initXNNPACK() {
    std::call_once(xnnpackOnce, [] {
        if (xnn_initialize(nullptr) != xnn_status_success)
            throw std::runtime_error("initXNNPACK(): XNNPACK can't be initialized!");
    });
    return true;
}

// An empty pointer means that the node produces no backward result.
std::shared_ptr<Buffer> BaseNode::runBackward(protobuf_dnn::LayerConnection*, const BufferList&,
                                              const std::shared_ptr<Buffer>&,
                                              const std::shared_ptr<core::train::Optimizer<float>>&) {
    return {};
}

void BaseNode::setInPlace(bool) {}

}  // namespace dnn

/*
 * Provides the QNNPACK C interface on top of XNNPACK. QNNPACK passes strides at set-up but XNNPACK
 * wants them at creation, so a create call checks its arguments and stores a closure, and the
 * XNNPACK operator is built in the first set-up. Callers go through qnnp_initialize, create,
 * set-up, run and delete in that order, and may repeat set-up and run. A set-up goes through
 * prepare, which builds or reuses the operator, and finish, which records whether it may run.
 */
#include "dnn/internal/Qnnpack.h"

#include <xnnpack.h>

#include <functional>
#include <new>

// One QNNPACK operator: `make` creates the XNNPACK operator for the strides
// of a set-up; `setup` hands it the run's arguments.
struct qnnp_operator {
    // Holds the create call's arguments by value, so the operator can be rebuilt later. Pointers
    // among them, such as kernel and bias, are copied as pointers and not the data behind them.
    std::function<xnn_status(std::size_t inStride, std::size_t outStride, xnn_operator_t*)> make;
    // Owned by this struct. Null before the first set-up and after a failed creation.
    xnn_operator_t op = nullptr;
    // The strides that op was built with; they mean something only while op is not null.
    std::size_t inStride = 0;
    std::size_t outStride = 0;
    // Follows the latest attempt: finish clears it again when XNNPACK refuses a set-up, and
    // qnnp_run_operator then declines to run.
    bool ready = false;  // set up at least once
    // Filled in for the clamp operator alone, whose set-up needs it as a stride for a single row;
    // zero for the others.
    std::size_t channels = 0;
};

namespace {

// The default case covers running out of memory and also any XNNPACK status without a counterpart
// above.
qnnp_status fromXnn(xnn_status status) {
    switch (status) {
        case xnn_status_success: return qnnp_status_success;
        case xnn_status_uninitialized: return qnnp_status_uninitialized;
        case xnn_status_invalid_parameter: return qnnp_status_invalid_parameter;
        case xnn_status_unsupported_parameter: return qnnp_status_unsupported_parameter;
        case xnn_status_unsupported_hardware: return qnnp_status_unsupported_hardware;
        default: return qnnp_status_out_of_memory;
    }
}

// Shared by the whole process; set by a successful qnnp_initialize and not cleared in this code.
bool initialized = false;

// The common end of the create functions. On success the caller owns *out and gives it back
// through qnnp_delete_operator; on failure *out is left untouched.
qnnp_status makeOperator(qnnp_operator_t* out,
                         std::function<xnn_status(std::size_t, std::size_t, xnn_operator_t*)> make) {
    if (!initialized)
        return qnnp_status_uninitialized;
    // The callers use a C interface, so a failed allocation is reported as a status and not
    // thrown.
    auto* op = new (std::nothrow) qnnp_operator();
    if (!op)
        return qnnp_status_out_of_memory;
    op->make = std::move(make);
    *out = op;
    return qnnp_status_success;
}

// Creates (or, when the strides changed, re-creates) the XNNPACK operator.
qnnp_status prepare(qnnp_operator_t op, std::size_t inStride, std::size_t outStride) {
    // Covers the set-up functions that pass their operator on without looking at it.
    if (!op)
        return qnnp_status_invalid_parameter;
    // The usual case for repeated runs: with equal strides the operator is kept, which for a
    // convolution or fully connected layer saves packing the weights again.
    if (op->op && op->inStride == inStride && op->outStride == outStride)
        return qnnp_status_success;
    if (op->op) {
        xnn_delete_operator(op->op);
        // Cleared at once, so that a failure below cannot leave a pointer to a deleted operator
        // that qnnp_delete_operator would delete a second time.
        op->op = nullptr;
    }
    const qnnp_status status = fromXnn(op->make(inStride, outStride, &op->op));
    if (status != qnnp_status_success) {
        // With no operator recorded, the next set-up tries the creation again, even for the same
        // strides.
        op->op = nullptr;
        return status;
    }
    // Recorded only after success, so that the strides always describe the operator held in op.
    op->inStride = inStride;
    op->outStride = outStride;
    return qnnp_status_success;
}

// Must be given the result of the XNNPACK set-up that follows prepare; the ready flag tells
// qnnp_run_operator whether the operator has valid arguments.
qnnp_status finish(qnnp_operator_t op, xnn_status status) {
    op->ready = status == xnn_status_success;
    return fromXnn(status);
}

// With zero point 0, the codes 0 to 255 stand for 0 to 255/256 in steps of 1/256, so code 128 is
// 0.5. The sigmoid and softargmax operators accept no other output scale.
constexpr float QUANTIZED_PROBABILITY_SCALE = 1.0f / 256.0f;

}  // namespace

extern "C" {

// Must succeed before any create call, which otherwise returns qnnp_status_uninitialized. The null
// argument selects XNNPACK's default allocator. Whatever the reason for a failure, it is reported
// as unsupported hardware.
qnnp_status qnnp_initialize(void) {
    if (xnn_initialize(nullptr) != xnn_status_success)
        return qnnp_status_unsupported_hardware;
    initialized = true;
    return qnnp_status_success;
}

qnnp_status qnnp_delete_operator(qnnp_operator_t op) {
    if (!op)
        return qnnp_status_invalid_parameter;
    // Null when the operator was created but never set up. The inner operator goes first, because
    // the struct deleted next holds the only pointer to it.
    if (op->op)
        xnn_delete_operator(op->op);
    delete op;
    return qnnp_status_success;
}

// Works on the buffers named in the last set-up, so they must still be alive. Refused when no
// set-up has happened yet or the last one failed; the operator can be run again without a new
// set-up while the buffers stay the same.
qnnp_status qnnp_run_operator(qnnp_operator_t op, pthreadpool_t threadpool) {
    if (!op || !op->op || !op->ready)
        return qnnp_status_invalid_parameter;
    return fromXnn(xnn_run_operator(op->op, threadpool));
}

// The channel count is checked but not passed on, because the XNNPACK operator is element-wise and
// learns its shape at set-up. The sum's bounds are codes, and an empty or single-value range is
// refused.
qnnp_status qnnp_create_add_nc_q8(size_t channels, uint8_t a_zero_point, float a_scale, uint8_t b_zero_point,
                                  float b_scale, uint8_t sum_zero_point, float sum_scale, uint8_t sum_min,
                                  uint8_t sum_max, uint32_t flags, qnnp_operator_t* add) {
    if (channels == 0 || sum_min >= sum_max)
        return qnnp_status_invalid_parameter;
    // The strides are ignored, as the n-dimensional add has none.
    return makeOperator(add, [=](std::size_t, std::size_t, xnn_operator_t* out) {
        return xnn_create_add_nd_qu8(a_zero_point, a_scale, b_zero_point, b_scale, sum_zero_point, sum_scale, sum_min,
                                     sum_max, flags, out);
    });
}

qnnp_status qnnp_setup_add_nc_q8(qnnp_operator_t add, size_t batch_size, const uint8_t* a, size_t a_stride,
                                 const uint8_t* b, size_t b_stride, uint8_t* sum, size_t sum_stride) {
    if (batch_size == 0)
        return qnnp_status_invalid_parameter;
    // The element-wise layer passes dense rows: batch x 1 with unit strides.
    if (a_stride != 1 || b_stride != 1 || sum_stride != 1)
        return qnnp_status_unsupported_parameter;
    // Constant strides mean that the operator is built once and then reused for every batch size.
    const qnnp_status status = prepare(add, 1, 1);
    if (status != qnnp_status_success)
        return status;
    // Both inputs get the same one-dimensional shape, so nothing is broadcast: a batch of 12 adds
    // 12 pairs of codes.
    const std::size_t shape[1] = {batch_size};
    return finish(add, xnn_setup_add_nd_qu8(add->op, 1, shape, 1, shape, a, b, sum, nullptr));
}

qnnp_status qnnp_create_convolution2d_nhwc_q8(uint32_t pad_top, uint32_t pad_right, uint32_t pad_bottom,
                                              uint32_t pad_left, uint32_t kernel_height, uint32_t kernel_width,
                                              uint32_t subsampling_height, uint32_t subsampling_width,
                                              uint32_t dilation_height, uint32_t dilation_width, uint32_t groups,
                                              size_t group_input_channels, size_t group_output_channels,
                                              uint8_t input_zero_point, float input_scale, uint8_t kernel_zero_point,
                                              float kernel_scale, const uint8_t* kernel, const int32_t* bias,
                                              uint8_t output_zero_point, float output_scale, uint8_t output_min,
                                              uint8_t output_max, uint32_t flags, qnnp_operator_t* convolution) {
    // The channel counts are per group: a depthwise convolution over 32 channels has 32 groups
    // with 1 input channel each. The range check makes sure that at least two output codes remain.
    if (group_input_channels == 0 || group_output_channels == 0 || groups == 0 || output_min >= output_max)
        return qnnp_status_invalid_parameter;
    // XNNPACK packs the kernel and bias at creation, which here happens at
    // the first set-up: the node keeps both alive as long as the operator.
    return makeOperator(convolution, [=](std::size_t inStride, std::size_t outStride, xnn_operator_t* out) {
        // The two strides come from the set-up call and the rest from the create call. XNNPACK
        // validates the remaining arguments here, so a bad kernel size or scale shows up as a
        // failed set-up and not as a failed create.
        return xnn_create_convolution2d_nhwc_qu8(
            pad_top, pad_right, pad_bottom, pad_left, kernel_height, kernel_width, subsampling_height,
            subsampling_width, dilation_height, dilation_width, groups, group_input_channels, group_output_channels,
            inStride, outStride, input_zero_point, input_scale, kernel_zero_point, kernel_scale, kernel, bias,
            output_zero_point, output_scale, output_min, output_max, flags, out);
    });
}

qnnp_status qnnp_setup_convolution2d_nhwc_q8(qnnp_operator_t convolution, size_t batch_size, size_t input_height,
                                             size_t input_width, const uint8_t* input, size_t input_pixel_stride,
                                             uint8_t* output, size_t output_pixel_stride, pthreadpool_t threadpool) {
    if (batch_size == 0)
        return qnnp_status_invalid_parameter;
    // New pixel strides rebuild the operator and read kernel and bias again, so both must still be
    // valid at such a later set-up. A change of batch or image size alone does not.
    const qnnp_status status = prepare(convolution, input_pixel_stride, output_pixel_stride);
    if (status != qnnp_status_success)
        return status;
    // Input and output are kept by address until the run; the image size may differ from one
    // set-up to the next.
    return finish(convolution, xnn_setup_convolution2d_nhwc_qu8(convolution->op, batch_size, input_height, input_width,
                                                                input, output, threadpool));
}

// As with the convolution, the kernel and bias are captured as pointers and first read at set-up,
// so the caller must keep them until the operator is deleted.
qnnp_status qnnp_create_fully_connected_nc_q8(size_t input_channels, size_t output_channels, uint8_t input_zero_point,
                                              float input_scale, uint8_t kernel_zero_point, float kernel_scale,
                                              const uint8_t* kernel, const int32_t* bias, uint8_t output_zero_point,
                                              float output_scale, uint8_t output_min, uint8_t output_max,
                                              uint32_t flags, qnnp_operator_t* fully_connected) {
    if (input_channels == 0 || output_channels == 0 || output_min >= output_max)
        return qnnp_status_invalid_parameter;
    // Both strides count from the start of one row to the start of the next, in codes, and are
    // known only at set-up.
    return makeOperator(fully_connected, [=](std::size_t inStride, std::size_t outStride, xnn_operator_t* out) {
        return xnn_create_fully_connected_nc_qu8(input_channels, output_channels, inStride, outStride, input_zero_point,
                                                 input_scale, kernel_zero_point, kernel_scale, kernel, bias,
                                                 output_zero_point, output_scale, output_min, output_max, flags, out);
    });
}

// Treats the input as batch_size rows of input_channels codes and writes as many rows of
// output_channels. Changing only the batch size keeps the packed weights.
qnnp_status qnnp_setup_fully_connected_nc_q8(qnnp_operator_t fully_connected, size_t batch_size, const uint8_t* input,
                                             size_t input_stride, uint8_t* output, size_t output_stride) {
    if (batch_size == 0)
        return qnnp_status_invalid_parameter;
    const qnnp_status status = prepare(fully_connected, input_stride, output_stride);
    if (status != qnnp_status_success)
        return status;
    return finish(fully_connected,
                  xnn_setup_fully_connected_nc_qu8(fully_connected->op, batch_size, input, output, nullptr));
}

// Takes no scale or zero point: the largest code is also the largest real value, so the output
// keeps the input's quantisation. The output bounds are codes too.
qnnp_status qnnp_create_max_pooling2d_nhwc_u8(uint32_t pad_top, uint32_t pad_right, uint32_t pad_bottom,
                                              uint32_t pad_left, uint32_t pooling_height, uint32_t pooling_width,
                                              uint32_t stride_height, uint32_t stride_width, uint32_t dilation_height,
                                              uint32_t dilation_width, size_t channels, uint8_t output_min,
                                              uint8_t output_max, uint32_t flags, qnnp_operator_t* max_pooling) {
    if (channels == 0 || output_min >= output_max)
        return qnnp_status_invalid_parameter;
    // The pooling window is fixed by the create call, whereas the image size is free until set-up.
    return makeOperator(max_pooling, [=](std::size_t inStride, std::size_t outStride, xnn_operator_t* out) {
        return xnn_create_max_pooling2d_nhwc_u8(pad_top, pad_right, pad_bottom, pad_left, pooling_height, pooling_width,
                                                stride_height, stride_width, dilation_height, dilation_width, channels,
                                                inStride, outStride, output_min, output_max, flags, out);
    });
}

qnnp_status qnnp_setup_max_pooling2d_nhwc_u8(qnnp_operator_t max_pooling, size_t batch_size, size_t input_height,
                                             size_t input_width, const uint8_t* input, size_t input_pixel_stride,
                                             uint8_t* output, size_t output_pixel_stride, pthreadpool_t threadpool) {
    if (batch_size == 0)
        return qnnp_status_invalid_parameter;
    // The strides are the distances between neighbouring pixels, so a caller with a fixed channel
    // count and dense images reuses one operator.
    const qnnp_status status = prepare(max_pooling, input_pixel_stride, output_pixel_stride);
    if (status != qnnp_status_success)
        return status;
    return finish(max_pooling, xnn_setup_max_pooling2d_nhwc_u8(max_pooling->op, batch_size, input_height, input_width,
                                                               input, output, threadpool));
}

// Unlike max pooling, this needs the scale and zero point of both sides, because an average is a
// new value that is rescaled to the output's quantisation. An average of 1.0 is code 138 with
// output scale 0.1 and zero point 128.
qnnp_status qnnp_create_average_pooling2d_nhwc_q8(uint32_t pad_top, uint32_t pad_right, uint32_t pad_bottom,
                                                  uint32_t pad_left, uint32_t pooling_height, uint32_t pooling_width,
                                                  uint32_t stride_height, uint32_t stride_width, size_t channels,
                                                  uint8_t input_zero_point, float input_scale,
                                                  uint8_t output_zero_point, float output_scale, uint8_t output_min,
                                                  uint8_t output_max, uint32_t flags,
                                                  qnnp_operator_t* average_pooling) {
    if (channels == 0 || output_min >= output_max)
        return qnnp_status_invalid_parameter;
    return makeOperator(average_pooling, [=](std::size_t inStride, std::size_t outStride, xnn_operator_t* out) {
        return xnn_create_average_pooling2d_nhwc_qu8(pad_top, pad_right, pad_bottom, pad_left, pooling_height,
                                                     pooling_width, stride_height, stride_width, channels, inStride,
                                                     outStride, input_zero_point, input_scale, output_zero_point,
                                                     output_scale, output_min, output_max, flags, out);
    });
}

qnnp_status qnnp_setup_average_pooling2d_nhwc_q8(qnnp_operator_t average_pooling, size_t batch_size,
                                                 size_t input_height, size_t input_width, const uint8_t* input,
                                                 size_t input_pixel_stride, uint8_t* output, size_t output_pixel_stride,
                                                 pthreadpool_t threadpool) {
    if (batch_size == 0)
        return qnnp_status_invalid_parameter;
    // Runs before the XNNPACK set-up below, which needs an operator that exists.
    const qnnp_status status = prepare(average_pooling, input_pixel_stride, output_pixel_stride);
    if (status != qnnp_status_success)
        return status;
    return finish(average_pooling, xnn_setup_average_pooling2d_nhwc_qu8(average_pooling->op, batch_size, input_height,
                                                                        input_width, input, output, threadpool));
}

// No window is given here; the number of pixels to average arrives as the width at set-up, so one
// operator serves images of different sizes.
qnnp_status qnnp_create_global_average_pooling_nwc_q8(size_t channels, uint8_t input_zero_point, float input_scale,
                                                      uint8_t output_zero_point, float output_scale, uint8_t output_min,
                                                      uint8_t output_max, uint32_t flags,
                                                      qnnp_operator_t* global_average_pooling) {
    if (channels == 0 || output_min >= output_max)
        return qnnp_status_invalid_parameter;
    return makeOperator(global_average_pooling, [=](std::size_t inStride, std::size_t outStride, xnn_operator_t* out) {
        return xnn_create_global_average_pooling_nwc_qu8(channels, inStride, outStride, input_zero_point, input_scale,
                                                         output_zero_point, output_scale, output_min, output_max, flags,
                                                         out);
    });
}

qnnp_status qnnp_setup_global_average_pooling_nwc_q8(qnnp_operator_t global_average_pooling, size_t batch_size,
                                                     size_t width, const uint8_t* input, size_t input_stride,
                                                     uint8_t* output, size_t output_stride) {
    // A width of zero would leave nothing to average, so it is refused together with an empty
    // batch. A 7 by 7 image laid out as one run of pixels has width 49.
    if (batch_size == 0 || width == 0)
        return qnnp_status_invalid_parameter;
    const qnnp_status status = prepare(global_average_pooling, input_stride, output_stride);
    if (status != qnnp_status_success)
        return status;
    // The null argument is the thread pool; the one that counts for the run is handed to
    // qnnp_run_operator.
    return finish(global_average_pooling, xnn_setup_global_average_pooling_nwc_qu8(
                                              global_average_pooling->op, batch_size, width, input, output, nullptr));
}

// Limits codes without changing their scale or zero point. The bounds are codes, not real values:
// with output_min 128, code 100 becomes 128 and code 200 stays 200.
qnnp_status qnnp_create_clamp_nc_u8(size_t channels, uint8_t output_min, uint8_t output_max, uint32_t flags,
                                    qnnp_operator_t* clamp) {
    if (channels == 0 || output_min >= output_max)
        return qnnp_status_invalid_parameter;
    const qnnp_status status =
        makeOperator(clamp, [=](std::size_t inStride, std::size_t outStride, xnn_operator_t* out) {
            return xnn_create_clamp_nc_u8(channels, inStride, outStride, output_min, output_max, flags, out);
        });
    // Written only after success, because *clamp is not set when makeOperator fails.
    if (status == qnnp_status_success)
        (*clamp)->channels = channels;
    return status;
}

qnnp_status qnnp_setup_clamp_nc_u8(qnnp_operator_t clamp, size_t batch_size, const uint8_t* input, size_t input_stride,
                                   uint8_t* output, size_t output_stride) {
    if (batch_size == 0)
        return qnnp_status_invalid_parameter;
    // A single row needs no stride; XNNPACK still wants one of at least the channels.
    if (!clamp)
        return qnnp_status_invalid_parameter;
    // With 64 channels and one row, both strides become 64 whatever the caller passed. That also
    // keeps the operator from being rebuilt when only the unused strides differ.
    const bool oneRow = batch_size == 1;
    const qnnp_status status =
        prepare(clamp, oneRow ? clamp->channels : input_stride, oneRow ? clamp->channels : output_stride);
    if (status != qnnp_status_success)
        return status;
    return finish(clamp, xnn_setup_clamp_nc_u8(clamp->op, batch_size, input, output, nullptr));
}

qnnp_status qnnp_create_sigmoid_nc_q8(size_t channels, uint8_t input_zero_point, float input_scale,
                                      uint8_t output_zero_point, float output_scale, uint8_t output_min,
                                      uint8_t output_max, uint32_t flags, qnnp_operator_t* sigmoid) {
    if (channels == 0 || output_min >= output_max)
        return qnnp_status_invalid_parameter;
    // Tested at creation, so that a caller with another output quantisation learns of it before
    // the first set-up. The scale is compared exactly, which works because 1/256 is a power of two
    // and has an exact float value.
    if (output_scale != QUANTIZED_PROBABILITY_SCALE || output_zero_point != 0)
        return qnnp_status_unsupported_parameter;
    // The output scale and zero point passed on here are known to be 1/256 and 0.
    return makeOperator(sigmoid, [=](std::size_t inStride, std::size_t outStride, xnn_operator_t* out) {
        return xnn_create_sigmoid_nc_qu8(channels, inStride, outStride, input_zero_point, input_scale,
                                         output_zero_point, output_scale, output_min, output_max, flags, out);
    });
}

// A batch is a number of rows, each with the channel count given at creation; an empty one is
// refused before the operator is touched.
qnnp_status qnnp_setup_sigmoid_nc_q8(qnnp_operator_t sigmoid, size_t batch_size, const uint8_t* input,
                                     size_t input_stride, uint8_t* output, size_t output_stride) {
    if (batch_size == 0)
        return qnnp_status_invalid_parameter;
    const qnnp_status status = prepare(sigmoid, input_stride, output_stride);
    if (status != qnnp_status_success)
        return status;
    return finish(sigmoid, xnn_setup_sigmoid_nc_qu8(sigmoid->op, batch_size, input, output, nullptr));
}

// Input and output have their own scale and zero point, so the result is requantised. A slope of
// 0.1 turns a real -2.0 into -0.2, which is then coded with the output's scale.
qnnp_status qnnp_create_leaky_relu_nc_q8(size_t channels, float negative_slope, uint8_t input_zero_point,
                                         float input_scale, uint8_t output_zero_point, float output_scale,
                                         uint8_t output_min, uint8_t output_max, uint32_t flags,
                                         qnnp_operator_t* leaky_relu) {
    if (channels == 0 || output_min >= output_max)
        return qnnp_status_invalid_parameter;
    // The slope is captured with the quantisation, so another slope needs another operator.
    return makeOperator(leaky_relu, [=](std::size_t inStride, std::size_t outStride, xnn_operator_t* out) {
        return xnn_create_leaky_relu_nc_qu8(channels, inStride, outStride, negative_slope, input_zero_point,
                                            input_scale, output_zero_point, output_scale, output_min, output_max, flags,
                                            out);
    });
}

qnnp_status qnnp_setup_leaky_relu_nc_q8(qnnp_operator_t leaky_relu, size_t batch_size, const uint8_t* input,
                                        size_t input_stride, uint8_t* output, size_t output_stride) {
    if (batch_size == 0)
        return qnnp_status_invalid_parameter;
    // A null operator is refused inside prepare, before the set-up below reads its op member.
    const qnnp_status status = prepare(leaky_relu, input_stride, output_stride);
    if (status != qnnp_status_success)
        return status;
    return finish(leaky_relu, xnn_setup_leaky_relu_nc_qu8(leaky_relu->op, batch_size, input, output, nullptr));
}

// Takes the input's scale but no input zero point: softmax depends only on the differences between
// its inputs, and a zero point shifts all of them alike. Inputs 3 and 1 give the same
// probabilities as 2 and 0.
qnnp_status qnnp_create_softargmax_nc_q8(size_t channels, float input_scale, uint8_t output_zero_point,
                                         float output_scale, uint32_t flags, qnnp_operator_t* softargmax) {
    if (channels == 0)
        return qnnp_status_invalid_parameter;
    // Probabilities lie between 0 and 1, so the fixed scale of 1/256 spreads them over the full
    // range of codes; a probability of 1 itself saturates at 255.
    if (output_scale != QUANTIZED_PROBABILITY_SCALE || output_zero_point != 0)
        return qnnp_status_unsupported_parameter;
    // The channel count fixed here is the group over which the probabilities are normalised.
    return makeOperator(softargmax, [=](std::size_t inStride, std::size_t outStride, xnn_operator_t* out) {
        return xnn_create_softmax_nc_qu8(channels, inStride, outStride, input_scale, output_zero_point, output_scale,
                                         flags, out);
    });
}

// Each of the batch_size rows is normalised on its own, so the split into rows and channels
// changes the result and not just the layout.
qnnp_status qnnp_setup_softargmax_nc_q8(qnnp_operator_t softargmax, size_t batch_size, const uint8_t* input,
                                        size_t input_stride, uint8_t* output, size_t output_stride) {
    if (batch_size == 0)
        return qnnp_status_invalid_parameter;
    const qnnp_status status = prepare(softargmax, input_stride, output_stride);
    if (status != qnnp_status_success)
        return status;
    return finish(softargmax, xnn_setup_softmax_nc_qu8(softargmax->op, batch_size, input, output, nullptr));
}
}

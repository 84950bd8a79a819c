/*
 * Declares a C interface for 8-bit quantised neural network operators: addition, convolution,
 * fully connected layers, pooling, clamping and activations. Each operator kind has a create call,
 * which takes channel counts and other fixed parameters, and a set-up call, which takes the batch
 * size, buffers and strides. Control runs from qnnp_initialize through create, set-up and
 * qnnp_run_operator to qnnp_delete_operator. One opaque handle type serves every kind, so the
 * compiler does not notice a handle passed to the set-up call of a different kind.
 */
#pragma once
// The QNNPACK calls the engine's quantised kernels make, served by XNNPACK.
// QNNPACK passes strides at set-up and XNNPACK at creation, so an operator
// keeps its creation arguments and makes its XNNPACK operator at the first
// set-up (again when the strides change). QNNPACK's refusals are kept: a
// sigmoid or soft-argmax whose output scale is not 1/256 or whose output zero
// point is not 0, a clamp whose minimum is not below its maximum, zero
// channels and a zero batch.

#include <pthreadpool.h>

#include <cstddef>
#include <cstdint>

extern "C" {

// Success is 0, so a status used directly as a condition is true on failure. Check it after create
// before using the handle, and after set-up before running.
enum qnnp_status {
    qnnp_status_success = 0,
    qnnp_status_uninitialized = 1,
    qnnp_status_invalid_parameter = 2,
    qnnp_status_unsupported_parameter = 3,
    qnnp_status_unsupported_hardware = 4,
    qnnp_status_out_of_memory = 5,
};

// Incomplete here, so callers can only hold a pointer and cannot copy an operator or read its
// fields. The handle comes back through the last argument of a create call.
struct qnnp_operator;
typedef struct qnnp_operator* qnnp_operator_t;

// Comes before the first create call, and its status needs checking like the others.
enum qnnp_status qnnp_initialize(void);
enum qnnp_status qnnp_delete_operator(qnnp_operator_t op);
// Takes no buffers or sizes: it works on those given at the last set-up, so that memory must stay
// alive until the run returns. A new buffer or batch size needs another set-up first.
enum qnnp_status qnnp_run_operator(qnnp_operator_t op, pthreadpool_t threadpool);

// Each operand has its own scale and zero point, with real value = scale * (code - zero point).
// With a at scale 0.5 and zero point 10, code 14 is 2.0; with b at scale 0.25 and zero point 0,
// code 4 is 1.0. Their sum 3.0, at scale 0.5 and zero point 5, is stored as code 11.
enum qnnp_status qnnp_create_add_nc_q8(size_t channels, uint8_t a_zero_point, float a_scale, uint8_t b_zero_point,
                                       float b_scale, uint8_t sum_zero_point, float sum_scale, uint8_t sum_min,
                                       uint8_t sum_max, uint32_t flags, qnnp_operator_t* add);
// Strides run from the start of one row to the start of the next, in elements, which are single
// bytes here. With 3 channels and a stride of 4, the third row starts at byte 8.
enum qnnp_status qnnp_setup_add_nc_q8(qnnp_operator_t add, size_t batch_size, const uint8_t* a, size_t a_stride,
                                      const uint8_t* b, size_t b_stride, uint8_t* sum, size_t sum_stride);

// Padding goes clockwise from the top, not in top, bottom, left, right order. Channel counts are
// per group, so a pixel has groups * group_input_channels inputs. Bias values are 32-bit integers
// at scale input_scale * kernel_scale with zero point 0, so they add directly to the accumulated
// products.
enum qnnp_status qnnp_create_convolution2d_nhwc_q8(
    uint32_t input_padding_top, uint32_t input_padding_right, uint32_t input_padding_bottom,
    uint32_t input_padding_left, uint32_t kernel_height, uint32_t kernel_width, uint32_t subsampling_height,
    uint32_t subsampling_width, uint32_t dilation_height, uint32_t dilation_width, uint32_t groups,
    size_t group_input_channels, size_t group_output_channels, uint8_t input_zero_point, float input_scale,
    uint8_t kernel_zero_point, float kernel_scale, const uint8_t* kernel, const int32_t* bias,
    uint8_t output_zero_point, float output_scale, uint8_t output_min, uint8_t output_max, uint32_t flags,
    qnnp_operator_t* convolution);
// The output size is not passed, so the caller must work it out to size the buffer. Height 224
// with padding 1 and 1, kernel 3, dilation 1 and subsampling 2 gives (224 + 2 - 3) / 2 + 1 = 112
// rows, dividing as integers.
enum qnnp_status qnnp_setup_convolution2d_nhwc_q8(qnnp_operator_t convolution, size_t batch_size, size_t input_height,
                                                  size_t input_width, const uint8_t* input, size_t input_pixel_stride,
                                                  uint8_t* output, size_t output_pixel_stride,
                                                  pthreadpool_t threadpool);

// The kernel holds input_channels * output_channels weights and the bias one value per output
// channel.
enum qnnp_status qnnp_create_fully_connected_nc_q8(size_t input_channels, size_t output_channels,
                                                   uint8_t input_zero_point, float input_scale,
                                                   uint8_t kernel_zero_point, float kernel_scale, const uint8_t* kernel,
                                                   const int32_t* bias, uint8_t output_zero_point, float output_scale,
                                                   uint8_t output_min, uint8_t output_max, uint32_t flags,
                                                   qnnp_operator_t* fully_connected);
enum qnnp_status qnnp_setup_fully_connected_nc_q8(qnnp_operator_t fully_connected, size_t batch_size,
                                                  const uint8_t* input, size_t input_stride, uint8_t* output,
                                                  size_t output_stride);

// No scale or zero point is needed: a larger code means a larger real value, so the maximum can be
// taken on the codes, and the output keeps the input's quantisation.
enum qnnp_status qnnp_create_max_pooling2d_nhwc_u8(uint32_t input_padding_top, uint32_t input_padding_right,
                                                   uint32_t input_padding_bottom, uint32_t input_padding_left,
                                                   uint32_t pooling_height, uint32_t pooling_width,
                                                   uint32_t stride_height, uint32_t stride_width,
                                                   uint32_t dilation_height, uint32_t dilation_width, size_t channels,
                                                   uint8_t output_min, uint8_t output_max, uint32_t flags,
                                                   qnnp_operator_t* max_pooling);
enum qnnp_status qnnp_setup_max_pooling2d_nhwc_u8(qnnp_operator_t max_pooling, size_t batch_size, size_t input_height,
                                                  size_t input_width, const uint8_t* input, size_t input_pixel_stride,
                                                  uint8_t* output, size_t output_pixel_stride,
                                                  pthreadpool_t threadpool);

// Unlike max pooling, this takes scales and zero points, as the mean may be requantised: codes 10,
// 20, 30 and 40 at scale 0.5 and zero point 0 average 12.5, which is code 50 at output scale 0.25.
enum qnnp_status qnnp_create_average_pooling2d_nhwc_q8(
    uint32_t input_padding_top, uint32_t input_padding_right, uint32_t input_padding_bottom,
    uint32_t input_padding_left, uint32_t pooling_height, uint32_t pooling_width, uint32_t stride_height,
    uint32_t stride_width, size_t channels, uint8_t input_zero_point, float input_scale, uint8_t output_zero_point,
    float output_scale, uint8_t output_min, uint8_t output_max, uint32_t flags, qnnp_operator_t* average_pooling);
enum qnnp_status qnnp_setup_average_pooling2d_nhwc_q8(qnnp_operator_t average_pooling, size_t batch_size,
                                                      size_t input_height, size_t input_width, const uint8_t* input,
                                                      size_t input_pixel_stride, uint8_t* output,
                                                      size_t output_pixel_stride, pthreadpool_t threadpool);

// The pooled width is left to set-up, so one operator can serve inputs of different widths.
enum qnnp_status qnnp_create_global_average_pooling_nwc_q8(size_t channels, uint8_t input_zero_point, float input_scale,
                                                           uint8_t output_zero_point, float output_scale,
                                                           uint8_t output_min, uint8_t output_max, uint32_t flags,
                                                           qnnp_operator_t* global_average_pooling);
enum qnnp_status qnnp_setup_global_average_pooling_nwc_q8(qnnp_operator_t global_average_pooling, size_t batch_size,
                                                          size_t width, const uint8_t* input, size_t input_stride,
                                                          uint8_t* output, size_t output_stride);

// The limits are codes, not real values. Equal limits are refused too, so a clamp to one constant
// cannot be made this way.
enum qnnp_status qnnp_create_clamp_nc_u8(size_t channels, uint8_t output_min, uint8_t output_max, uint32_t flags,
                                         qnnp_operator_t* clamp);
enum qnnp_status qnnp_setup_clamp_nc_u8(qnnp_operator_t clamp, size_t batch_size, const uint8_t* input,
                                        size_t input_stride, uint8_t* output, size_t output_stride);

// At the one accepted output quantisation, code 128 stands for 0.5 and the top code 255 for
// 0.99609375, so exactly 1.0 cannot be represented.
enum qnnp_status qnnp_create_sigmoid_nc_q8(size_t channels, uint8_t input_zero_point, float input_scale,
                                           uint8_t output_zero_point, float output_scale, uint8_t output_min,
                                           uint8_t output_max, uint32_t flags, qnnp_operator_t* sigmoid);
enum qnnp_status qnnp_setup_sigmoid_nc_q8(qnnp_operator_t sigmoid, size_t batch_size, const uint8_t* input,
                                          size_t input_stride, uint8_t* output, size_t output_stride);

// The slope applies to inputs below the zero point. With slope 0.1, and scale 0.5 and zero point
// 128 on both sides, code 108 is -10.0, becomes -1.0 and is stored as 126.
enum qnnp_status qnnp_create_leaky_relu_nc_q8(size_t channels, float negative_slope, uint8_t input_zero_point,
                                              float input_scale, uint8_t output_zero_point, float output_scale,
                                              uint8_t output_min, uint8_t output_max, uint32_t flags,
                                              qnnp_operator_t* leaky_relu);
enum qnnp_status qnnp_setup_leaky_relu_nc_q8(qnnp_operator_t leaky_relu, size_t batch_size, const uint8_t* input,
                                             size_t input_stride, uint8_t* output, size_t output_stride);

// There is no input zero point because adding a constant to every input leaves a softmax
// unchanged.
enum qnnp_status qnnp_create_softargmax_nc_q8(size_t channels, float input_scale, uint8_t output_zero_point,
                                              float output_scale, uint32_t flags, qnnp_operator_t* softargmax);
enum qnnp_status qnnp_setup_softargmax_nc_q8(qnnp_operator_t softargmax, size_t batch_size, const uint8_t* input,
                                             size_t input_stride, uint8_t* output, size_t output_stride);
}

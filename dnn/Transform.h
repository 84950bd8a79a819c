#pragma once
// Transforms that build a new buffer from existing ones: pad, concatenate,
// split, slice, strided slice, and the unfoldings behind convolution
// (im2col) and deconvolution (col2im). Outputs come from the workspace when
// one is given, else they are plain buffers.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <tuple>
#include <vector>

#include "dnn/BufferHandle.h"

namespace dnn {
class Workspace;

enum class PaddingType : std::int32_t { CONSTANT = 0, REFLECT = 1, SYMMETRIC = 2, BORDER = 3 };

// (top, bottom, left, right)
using PadAmounts = std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t>;

// Copies one kernel row of an NHWC image: kernel-width pixels of `channels`
// floats, `dilation` pixels apart (one block when the dilation is 1).
template <class T, bool Contiguous>
struct CopyOneKernelRow;

template <>
struct CopyOneKernelRow<float, true> {
    int dilation, kernelWidth, channels;
    std::size_t rowBytes;
    CopyOneKernelRow(int d, int kw, int c);
    void operator()(const float* source, float* destination) const;
};

template <>
struct CopyOneKernelRow<float, false> {
    int dilation, kernelWidth, channels, span;
    std::size_t pixelBytes;
    int sourceStep;
    CopyOneKernelRow(int d, int kw, int c);
    void operator()(const float* source, float* destination) const;
};

namespace Transform {

// Runs the variant of the input's layout.
BufferHandle Pad(const Buffer& input, const PadAmounts& pads, PaddingType type,
                 const std::shared_ptr<Workspace>& workspace);
// One layout's padding, whatever the input's format field says (NHWC and NCHW are built).
template <Buffer::BufferFormat LAYOUT>
BufferHandle PadGeneric(const Buffer& input, const PadAmounts& pads, PaddingType type,
                        const std::shared_ptr<Workspace>& workspace);
BufferHandle Concat(const std::vector<std::shared_ptr<Buffer>>& inputs, std::int32_t axis,
                    const std::shared_ptr<Workspace>& workspace, std::int32_t zeroPoint, float scale);
void Split(const Buffer& input, std::int32_t axis, std::int32_t pieces, std::vector<std::shared_ptr<Buffer>>* outputs,
           const std::shared_ptr<Workspace>& workspace);
void Split(const Buffer& input, std::int32_t axis, const std::vector<std::int32_t>& points,
           std::vector<std::shared_ptr<Buffer>>* outputs, const std::shared_ptr<Workspace>& workspace);
BufferHandle Slice(const Buffer& input, const Dimensions& begin, const Dimensions& size,
                   const std::shared_ptr<Workspace>& workspace);
BufferHandle StridedSlice(const Buffer& input, const std::array<std::int32_t, 4>& begin,
                          const std::array<std::int32_t, 4>& end, const std::array<std::int32_t, 4>& stride,
                          const std::shared_ptr<Workspace>& workspace);
BufferHandle Im2col(const Buffer& input, int kh, int kw, int sh, int sw, int dh, int dw, int oh, int ow,
                    const std::shared_ptr<Workspace>& workspace);
BufferHandle Im2colNCHW(const Buffer& input, int kh, int kw, int sh, int sw, int dh, int dw, int oh, int ow,
                        const std::shared_ptr<Workspace>& workspace);
BufferHandle Im2colNHWC(const Buffer& input, int kh, int kw, int sh, int sw, int dh, int dw, int oh, int ow,
                        const std::shared_ptr<Workspace>& workspace);
BufferHandle Col2im(const Buffer& columns, int kh, int kw, int sh, int sw, int padTop, int padLeft, int ph, int pw,
                    int oh, int ow, const std::shared_ptr<Workspace>& workspace, bool shift);
// The shift flag only moves the NHWC fold; the NCHW one takes it and ignores it.
BufferHandle Col2imNCHW(const Buffer& columns, int kh, int kw, int sh, int sw, int padTop, int padLeft, int ph, int pw,
                        int oh, int ow, const std::shared_ptr<Workspace>& workspace, bool shift);
BufferHandle Col2imNHWC(const Buffer& columns, int kh, int kw, int sh, int sw, int padTop, int padLeft, int ph, int pw,
                        int oh, int ow, const std::shared_ptr<Workspace>& workspace, bool shift);

}  // namespace Transform
}  // namespace dnn

#pragma once
// Resampling of NHWC images: "resize" scales height and width by one ratio
// (nearest neighbour for any element type; bilinear through XNNPACK for
// floats and a fixed-point kernel over precomputed tables for 8-bit codes);
// "gridsample" samples a float image bilinearly at the positions of a grid.

#include <cstdint>
#include <memory>
#include <vector>

#include "dnn/BaseNode.h"

namespace dnn {

struct InterpolationEntry {
    std::int32_t lower = 0;
    std::int32_t upper = 0;
    float weight = 0.0f;  // of the upper index
};

class ResizeNode : public BaseNode {
public:
    ResizeNode() { kindName = "ResizeNode"; }
    void run(const BufferList& inputs, BufferList* outputs) override;
    void Reset(int width, int height);
    void NearestNeighbourResize(const std::shared_ptr<Buffer>& input, std::shared_ptr<Buffer>* output);
    template <DataType Type>
    void BilinearResize(const std::shared_ptr<Buffer>& input, std::shared_ptr<Buffer>* output);
    bool XNNBilinearResizeNHWC(const std::shared_ptr<Buffer>& input, std::shared_ptr<Buffer>& output);

    std::int32_t setupBatch = 0, setupInputHeight = 0, setupInputWidth = 0, setupOutputHeight = 0, setupOutputWidth = 0,
                 operatorChannels = 0;
    const void* setupInput = nullptr;
    void* setupOutput = nullptr;
    std::vector<InterpolationEntry> columnTable;
    std::vector<InterpolationEntry> rowTable;
    float resizeRatio = 1.0f;
    std::int32_t interpolationMode = 1;  // 0 nearest neighbour, 1 bilinear
    std::int64_t inputWidth = -1, inputHeight = -1;
    std::int64_t outputWidth = -1, outputHeight = -1;
    bool alignCorners = false;
    bool halfPixelCenters = false;
};

class GridSampleNode : public BaseNode {
public:
    GridSampleNode() { kindName = "GridSampleNode"; }
    void run(const BufferList& inputs, BufferList* outputs) override;
    std::shared_ptr<Buffer> RunHelper(const std::shared_ptr<Buffer>& image, const std::shared_ptr<Buffer>& grid);
    static void UpdateDataPtr(int row, int column, int batch, int height, int width,
                              const std::shared_ptr<Buffer>& image, const float*& pointer);

    std::int32_t interpolationMode = 1;
    std::int32_t paddingType = 0;
};

template <>
void ResizeNode::BilinearResize<DataType::FLOAT>(const std::shared_ptr<Buffer>& input, std::shared_ptr<Buffer>* output);
template <>
void ResizeNode::BilinearResize<DataType::UINT8>(const std::shared_ptr<Buffer>& input, std::shared_ptr<Buffer>* output);

BaseNode* new_resizenode_from_proto(const protobuf_dnn::LayerParameter& layer,
                                    const std::shared_ptr<Workspace>& workspace);
BaseNode* new_gridsamplenode_from_proto(const protobuf_dnn::LayerParameter& layer,
                                        const std::shared_ptr<Workspace>& workspace);

}  // namespace dnn

#pragma once
// A per-pixel classification network's frame state: the picture scaled to
// the network's input size and normalised, the per-class scores (optionally
// blended with the previous frame's), the winning class per pixel at network
// and frame size, and masks of one label or a union of labels built from it.
// A subclass runs the network (Predict). Failures throw seg::Exception.
// One thread at a time.

#include <memory>
#include <opencv2/core/mat.hpp>
#include <string>
#include <vector>

#include "src/OE/cnn-segmentation/Postprocessor.h"
#include "src/OE/cnn-segmentation/Preprocessor.h"

namespace seg {

class CnnModel {
public:
    enum PreprocessingType : int { MeanSubtraction = 0, MeanSubtractionScale = 1 };
    enum PostprocessorType : int {
        SegmentPruner = 0,
        BorderFeather = 1,
        LargestSegmentHoleFiller = 2,
        SkyHoleFiller = 3
    };

    struct Options {
        bool bilinear_upsample = false;
        int preprocessing_type = MeanSubtraction;
        cv::Scalar image_mean = cv::Scalar(127, 127, 127, 0);
        cv::Point crop_point = cv::Point(0, 0);
        int input_size = 128;
        int input_size_factor = 8;
        float image_scale = 1.0f;
        float temporal_coeff = 0.0f;
        bool coreml_cpu_only = false;
        std::string cache_directory;
    };

    struct PostprocessingOptions {
        std::vector<int> postprocessor_types;
        int feather_radius = 5;
        float feather_ramp_width = 0.2f;
        float prune_ratio = 0.0f;
        bool resize_to_input = false;
        bool soft_mask = false;
    };

    CnnModel() = default;
    explicit CnnModel(const Options& options);
    virtual ~CnnModel() = default;
    CnnModel(const CnnModel&) = delete;
    CnnModel& operator=(const CnnModel&) = delete;

    // Refuses (code 3, nothing changed) a negative temporal_coeff, an unknown
    // preprocessing_type and input sizes that are not positive.
    void set_options(const Options& options);
    void SetupPreprocessors();
    // Code 3 for a type outside 0-3.
    void SetupPostprocessors(const PostprocessingOptions& options);

    cv::Size NetworkInputSize(const cv::Size& image) const;
    cv::Mat PreprocessImage(const cv::Mat& image);
    void ResizeImage(const cv::Mat& image, cv::Mat& output) const;

    void Segment(const cv::Mat& image);
    // The previous masks (0-255) join the picture as extra input channels.
    void SegmentWithPreviousMasks(const cv::Mat& image, const cv::Mat& previous_masks);

    virtual void Predict(const cv::Mat& input) = 0;
    void ProcessNetworkOutput(const float* data, int width, int height, int channels, int batch, int input_width,
                              int input_height, int input_channels);
    virtual cv::Mat Argmax(const cv::Mat& scores) const;
    void PostprocessImage(const cv::Mat& image);

    // Network resolution; code 5 before any frame, 4 for a label outside
    // [0, class count).
    cv::Mat GetMaskUnion(const std::vector<int>& labels, bool soft);
    cv::Mat get_mask(int label, const PostprocessingOptions& options);
    cv::Mat get_mask(const std::vector<int>& labels, const PostprocessingOptions& options);
    cv::Mat get_inverse_mask(int label, const PostprocessingOptions& options);
    cv::Mat get_inverse_mask(const std::vector<int>& labels, const PostprocessingOptions& options);
    void GetMaskHelper(const PostprocessingOptions& options, cv::Mat& mask);
    void Postprocess(cv::Mat& mask);

    Options options;
    std::vector<int> output_shape;  // batch, input height, input width, classes
    std::unique_ptr<Preprocessor> preprocessor;
    std::vector<std::shared_ptr<Postprocessor>> postprocessors;
    cv::Size image_size;
    cv::Mat label_map;
    cv::Mat input_label_map;
    cv::Mat previous_scores;
    cv::Mat scores;
};

}  // namespace seg

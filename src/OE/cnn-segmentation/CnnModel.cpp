/*
 * Turns a picture into per-class scores, a label map and masks around a network that a subclass
 * runs in Predict. A frame passes through PreprocessImage, Predict and PostprocessImage, with
 * ProcessNetworkOutput storing the scores that the last step reads. Masks are then built on
 * request from the stored scores or labels, so they describe the latest frame. Frame size, scores,
 * labels and the postprocessor list are shared members, and each step relies on the earlier ones
 * having filled them.
 */
#include "src/OE/cnn-segmentation/CnnModel.h"

#include <cmath>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "src/OE/cnn-segmentation/Exception.h"

namespace seg {

namespace {

// Label maps hold class indices in 8 bits.
constexpr int MAX_CLASSES = 256;

}  // namespace

CnnModel::CnnModel(const Options& options) { set_options(options); }

// Validates everything before assigning, so a refused call leaves the earlier options and
// preprocessor in place.
void CnnModel::set_options(const Options& newOptions) {
    if (newOptions.temporal_coeff < 0)
        throw Exception(Exception::OPTIONS_INVALID, "Options invalid: temporal coeff < 0");
    if (newOptions.preprocessing_type != MeanSubtraction && newOptions.preprocessing_type != MeanSubtractionScale)
        throw Exception(Exception::OPTIONS_INVALID, "Options invalid: unknown preprocessing type");
    if (newOptions.input_size <= 0 || newOptions.input_size_factor <= 0)
        throw Exception(Exception::OPTIONS_INVALID, "Options invalid: input size must be positive");
    options = newOptions;
    SetupPreprocessors();
}

// The preprocessor's class is chosen here, so a preprocessing_type written directly into the
// public options takes effect only after another call.
void CnnModel::SetupPreprocessors() {
    if (options.preprocessing_type == MeanSubtractionScale)
        preprocessor = std::make_unique<MeanSubtractorScale>(options.image_mean, options.image_scale);
    else if (options.preprocessing_type == MeanSubtraction)
        preprocessor = std::make_unique<MeanSubtractor>(options.image_mean);
}

void CnnModel::SetupPostprocessors(const PostprocessingOptions& request) {
    // All types are checked before the list is touched, so an unknown type leaves the previous
    // postprocessors intact.
    for (int type : request.postprocessor_types) {
        if (type < SegmentPruner || type > SkyHoleFiller)
            throw Exception(Exception::OPTIONS_INVALID, "Options invalid: unknown postprocessor type");
    }
    // Keeps the requested order and any duplicates; the processors later run in this sequence.
    postprocessors.resize(request.postprocessor_types.size());
    for (size_t i = 0; i < postprocessors.size(); ++i) {
        switch (request.postprocessor_types[i]) {
            // The seg:: prefix is required: inside the class the plain name means the enumerator,
            // which hides the processor class of the same name.
            case SegmentPruner: postprocessors[i] = std::make_shared<seg::SegmentPruner>(request.prune_ratio); break;
            case BorderFeather:
                postprocessors[i] =
                    std::make_shared<seg::BorderFeather>(request.feather_radius, request.feather_ramp_width);
                break;
            case LargestSegmentHoleFiller: postprocessors[i] = std::make_shared<seg::LargestSegmentHoleFiller>(); break;
            // After the range check only SkyHoleFiller can arrive here.
            default: postprocessors[i] = std::make_shared<seg::SkyHoleFiller>(); break;
        }
    }
}

// The shorter side becomes input_size rounded to a multiple of input_size_factor, and the longer
// side follows the aspect ratio, rounded likewise. With 128 and 8, a 640x480 picture gives 8 *
// round(21.33) = 168 by 128, and 480x640 gives 128 by 168. The height must not be zero;
// PreprocessImage refuses empty pictures first.
cv::Size CnnModel::NetworkInputSize(const cv::Size& image) const {
    const float factor = static_cast<float>(options.input_size_factor);
    const float aspect = static_cast<float>(image.width) / static_cast<float>(image.height);
    const float base = factor * std::roundf(static_cast<float>(options.input_size) / factor);
    if (aspect > 1)
        return {static_cast<int>(factor * std::roundf(aspect * base / factor)), static_cast<int>(base)};
    return {static_cast<int>(base), static_cast<int>(factor * std::roundf(base / aspect / factor))};
}

// Rounding may shift the proportions slightly: 4:3 becomes 168:128, about 1.31.
void CnnModel::ResizeImage(const cv::Mat& image, cv::Mat& output) const {
    cv::resize(image, output, NetworkInputSize(image.size()), 0, 0, cv::INTER_LINEAR);
}

cv::Mat CnnModel::PreprocessImage(const cv::Mat& image) {
    if (!image.data || image.total() == 0)
        throw Exception(Exception::INPUT_EMPTY);
    // A default-constructed model has no preprocessor until set_options or SetupPreprocessors is
    // called.
    if (!preprocessor)
        throw Exception(Exception::OPTIONS_INVALID, "Options invalid: no preprocessor");
    // Remembered because the label map and masks are later scaled back to this size.
    image_size = image.size();
    cv::Mat resized;
    ResizeImage(image, resized);
    return (*preprocessor)(resized);
}

void CnnModel::Segment(const cv::Mat& image) {
    const cv::Mat input = PreprocessImage(image);
    // Predict has to leave this frame's scores in the member, as ProcessNetworkOutput does; the
    // next step reads them from there.
    Predict(input);
    PostprocessImage(image);
}

void CnnModel::SegmentWithPreviousMasks(const cv::Mat& image, const cv::Mat& previous_masks) {
    const cv::Mat input = PreprocessImage(image);
    cv::Mat masks;
    // Nearest neighbour avoids inventing values between mask levels. Size and float depth must
    // then match the network input, because mixChannels accepts only arrays of equal size and
    // depth; the preprocessor therefore has to deliver floats too.
    cv::resize(previous_masks, masks, input.size(), 0, 0, cv::INTER_NEAREST);
    masks.convertTo(masks, CV_MAKETYPE(CV_32F, masks.channels()), 1.0 / 255.0, 0);
    cv::Mat merged(input.size(), CV_MAKETYPE(CV_32F, input.channels() + masks.channels()));
    std::vector<int> pairs;
    // mixChannels numbers the channels of its sources consecutively, so identical index pairs
    // append the masks after the picture. With three picture channels and one mask, the pair 3,3
    // copies the mask.
    for (int i = 0; i < merged.channels(); ++i) {
        pairs.push_back(i);
        pairs.push_back(i);
    }
    const cv::Mat sources[] = {input, masks};
    cv::mixChannels(sources, 2, &merged, 1, pairs.data(), static_cast<size_t>(merged.channels()));
    Predict(merged);
    PostprocessImage(image);
}

void CnnModel::ProcessNetworkOutput(const float* data, int width, int height, int channels, int batch, int input_width,
                                    int input_height, int /*input_channels*/) {
    // 256 classes still fit, as the highest index, 255, is the largest 8-bit label.
    if (channels > MAX_CLASSES || channels > CV_CN_MAX)
        throw Exception(Exception::OPTIONS_INVALID, "Options invalid: more than 256 classes");
    // Only a header over the network's buffer: no copy is made, and rows must be packed with the
    // channels interleaved. The const_cast is needed because Mat takes a non-const pointer.
    cv::Mat out(height, width, CV_MAKETYPE(CV_32F, channels), const_cast<float*>(data));
    if (options.bilinear_upsample)
        cv::resize(out, out, cv::Size(input_width, input_height), 0, 0, cv::INTER_LINEAR);
    const cv::Point crop = options.crop_point;
    if (crop.x > 0 || crop.y > 0) {
        // The window has to fit behind the crop point. With 136 columns and an input width of 128,
        // x = 4 leaves 132 and passes, while x = 10 leaves 126 and is refused.
        if (crop.x < 0 || crop.y < 0 || out.cols - crop.x < input_width || out.rows - crop.y < input_height)
            throw Exception(Exception::OPTIONS_INVALID, "Options invalid: crop_point too large");
        // The cut-out is a view that may still lie in the network's buffer; cloning lets the
        // scores outlive it.
        scores = out(cv::Rect(crop.x, crop.y, input_width, input_height)).clone();
    } else {
        scores = out.clone();
    }
    if (options.temporal_coeff > 0) {
        // On the first frame, or when the size or class count has changed, there is nothing
        // comparable to blend with and the history restarts from the current scores.
        if (!previous_scores.empty() && previous_scores.size == scores.size &&
            previous_scores.type() == scores.type()) {
            // With a coefficient of 0.25, a previous 0.8 and a current 0.4 give 0.2 + 0.3 = 0.5.
            // The blend itself becomes the history, so older frames fade gradually.
            cv::addWeighted(previous_scores, options.temporal_coeff, scores, 1.0 - options.temporal_coeff, 0, scores);
            previous_scores = scores.clone();
        } else {
            previous_scores = scores.clone();
        }
    }
    output_shape = {batch, input_height, input_width, out.channels()};
}

cv::Mat CnnModel::Argmax(const cv::Mat& input) const {
    if (input.empty())
        throw Exception(Exception::SCORES_EMPTY);
    // The flat index below assumes rows without gaps, so a view with padding is copied first.
    // Values are read as 32-bit floats.
    const cv::Mat continuous = input.isContinuous() ? input : input.clone();
    const int channels = continuous.channels();
    cv::Mat result(continuous.rows, continuous.cols, CV_8UC1);
    const float* values = continuous.ptr<float>();
    uchar* out = result.ptr<uchar>();
    const size_t pixels = continuous.total();
    for (size_t p = 0; p < pixels; ++p) {
        const float* pixel = values + p * static_cast<size_t>(channels);
        int best = 0;
        for (int c = 1; c < channels; ++c) {
            // The strict comparison gives ties to the lower class index: scores 0.4, 0.4, 0.2
            // yield class 0.
            if (pixel[c] > pixel[best])
                best = c;
        }
        out[p] = static_cast<uchar>(best);
    }
    return result;
}

void CnnModel::PostprocessImage(const cv::Mat& /*image*/) {
    label_map = Argmax(scores);
    // Labels are categories, so interpolation is ruled out: averaging classes 1 and 3 would
    // produce an unrelated class 2.
    cv::resize(label_map, input_label_map, image_size, 0, 0, cv::INTER_NEAREST);
}

// Soft masks take the highest score among the labels at each pixel, hard masks mark pixels whose
// winning class is in the list. An empty label list returns an empty mask, which GetMaskHelper
// then rejects.
cv::Mat CnnModel::GetMaskUnion(const std::vector<int>& labels, bool soft) {
    if (scores.empty())
        throw Exception(Exception::SCORES_EMPTY);
    const int classes = output_shape.size() == 4 ? output_shape[3] : scores.channels();
    for (int label : labels) {
        if (label < 0 || label >= classes)
            throw Exception(Exception::LABEL_OUT_OF_RANGE);
    }
    cv::Mat mask;
    if (soft) {
        cv::Mat channel(scores.size(), CV_32FC1);
        for (size_t i = 0; i < labels.size(); ++i) {
            const int pair[] = {labels[i], 0};
            cv::mixChannels(&scores, 1, &channel, 1, pair, 1);
            // The first label is copied because the channel buffer is overwritten for the next
            // one.
            if (i == 0)
                channel.copyTo(mask);
            else
                cv::max(mask, channel, mask);
        }
        if (!mask.empty())
            mask.convertTo(mask, CV_8U, 255, 0);
        return mask;
    }
    for (size_t i = 0; i < labels.size(); ++i) {
        // The comparison yields an 8-bit mask holding 255 where the label matches and 0 elsewhere.
        cv::Mat equal = label_map == labels[i];
        if (i == 0)
            mask = equal;
        else
            cv::bitwise_or(mask, equal, mask);
    }
    return mask;
}

cv::Mat CnnModel::get_mask(int label, const PostprocessingOptions& request) {
    return get_mask(std::vector<int>{label}, request);
}

cv::Mat CnnModel::get_mask(const std::vector<int>& labels, const PostprocessingOptions& request) {
    cv::Mat mask = GetMaskUnion(labels, request.soft_mask);
    GetMaskHelper(request, mask);
    return mask;
}

cv::Mat CnnModel::get_inverse_mask(int label, const PostprocessingOptions& request) {
    return get_inverse_mask(std::vector<int>{label}, request);
}

// Inverts the union before postprocessing, so the processors work on the complement; a soft value
// of 153 becomes 102. An empty mask skips the inversion and reaches the helper, which raises
// MASK_EMPTY.
cv::Mat CnnModel::get_inverse_mask(const std::vector<int>& labels, const PostprocessingOptions& request) {
    cv::Mat mask = GetMaskUnion(labels, request.soft_mask);
    if (!mask.empty()) {
        if (request.soft_mask)
            mask = 255 - mask;
        else
            cv::bitwise_not(mask, mask);
    }
    GetMaskHelper(request, mask);
    return mask;
}

// Replaces the shared postprocessor list with the request's own, so an unknown type is reported
// before an empty mask.
void CnnModel::GetMaskHelper(const PostprocessingOptions& request, cv::Mat& mask) {
    SetupPostprocessors(request);
    if (mask.empty())
        throw Exception(Exception::MASK_EMPTY);
    // Processors run before any enlargement and so see the mask at the resolution of the scores.
    for (const auto& processor : postprocessors)
        (*processor)(&mask);
    // Linear scaling softens edges, so even a hard mask can hold values between 0 and 255
    // afterwards.
    if (request.resize_to_input)
        cv::resize(mask, mask, image_size, 0, 0, cv::INTER_LINEAR);
}

// Applies the list left by the latest SetupPostprocessors call, including one made by a mask
// request. With an empty list the mask stays as it is.
void CnnModel::Postprocess(cv::Mat& mask) {
    if (mask.empty())
        throw Exception(Exception::MASK_EMPTY);
    for (const auto& processor : postprocessors) {
        if (processor)
            (*processor)(&mask);
    }
}

}  // namespace seg

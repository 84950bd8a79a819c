/*
 * Supplies what back ends have in common: checking of options, default entry points and input
 * normalisation. The single-tensor calls wrap their input in a map under the model's input name
 * and end in the map overload of Predict, which each back end must implement. Preprocess converts
 * to the internal format, then subtracts the mean and scales in place, copying first if the
 * caller's data must stay as it is. Its in-place flag is both input and output, and tells the
 * later Predict whether it may overwrite the prepared tensor.
 */
#include "src/ZavaVid/ZavaVidImplBase.h"

#include <opencv2/core.hpp>

#include <cmath>
#include <fstream>

#include "src/ZavaVid/Exception.h"

namespace ZavaVid {
namespace {
// The most channels that OpenCV can encode in a matrix type.
constexpr int CHANNELS_MAX = CV_CN_MAX;

// Handles one image whose channels lie one after another. The mean goes before the scale, and the
// order matters: 124 with mean 104 and scale 0.5 gives 10, whereas scaling first would give -42.
template <class T>
void normalisePlanar(T* image, const TensorShape& s, const Options& o) {
    const std::size_t plane = static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height);
    for (int c = 0; c < s.channels; ++c) {
        T* p = image + static_cast<std::size_t>(c) * plane;
        // The mean list is read only when subtraction is enabled, since otherwise its length is
        // not checked and it may be empty.
        const auto mean = static_cast<T>(o.enableMeanSubtraction ? o.mean[static_cast<std::size_t>(c)] : 0.0f);
        const auto scale = static_cast<T>(o.scale);
        for (std::size_t i = 0; i < plane; ++i) {
            if (o.enableMeanSubtraction)
                p[i] -= mean;
            if (o.enableScale)
                p[i] *= scale;
        }
    }
}

// Does the subtraction for interleaved images of more than four channels, where cv::Scalar has too
// few slots.
template <class T>
void subtractPerPixel(T* image, const TensorShape& s, const std::vector<float>& mean) {
    const std::size_t pixels = static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height);
    const auto channels = static_cast<std::size_t>(s.channels);
    for (std::size_t p = 0; p < pixels; ++p)
        for (std::size_t c = 0; c < channels; ++c)
            image[p * channels + c] -= static_cast<T>(mean[c]);
}

void normaliseInterleaved(unsigned char* image, int depth, const TensorShape& s, const Options& o) {
    // The matrix wraps the given memory without copying, so the OpenCV calls below write straight
    // into the tensor.
    cv::Mat m(s.height, s.width, CV_MAKETYPE(depth, s.channels), image);
    if (o.enableMeanSubtraction) {
        if (s.channels <= 4) {
            cv::Scalar mean;
            for (int c = 0; c < s.channels; ++c)
                mean[c] = o.mean[static_cast<std::size_t>(c)];
            cv::subtract(m, mean, m);
        } else {
            if (depth == CV_64F)
                subtractPerPixel(reinterpret_cast<double*>(image), s, o.mean);
            else
                subtractPerPixel(reinterpret_cast<float*>(image), s, o.mean);
        }
    }
    if (o.enableScale) {
        // As one channel so that any channel count fits.
        cv::Mat flat(s.height, s.width * s.channels, CV_MAKETYPE(depth, 1), image);
        cv::multiply(flat, cv::Scalar::all(o.scale), flat);
    }
}
}  // namespace

ZavaVidImplBase::ZavaVidImplBase(const Options& options, const TensorFormat& internalFormat)
    : m_internalFormat(internalFormat), m_poolGuard(Tensor::CreatePoolGuard()) {
    // Goes through SetOptions so that a scale out of range makes construction fail as well.
    SetOptions(options);
}

ZavaVidImplBase::~ZavaVidImplBase() = default;

void ZavaVidImplBase::SetOptions(const Options& options) {
    // Written as a negated range test so that NaN is refused too, since its comparisons are false.
    // The scale is checked even when scaling is disabled, and before storing, so refused options
    // leave the previous ones in force.
    if (!(options.scale >= 0.0f && options.scale <= 1.0f))
        throw InvalidArgumentException(ClassName(this), "SetOptions", "Scale should be between 0 and 1");
    if (&options != &m_options)
        m_options = options;
}

TensorMap ZavaVidImplBase::Predict(Tensor& tensor, bool allowInPlaceInput) {
    // Nothing in this class fills m_modelParams, so a back end must store it when loading before
    // this overload can find the input's name.
    if (m_modelParams.m_modelInputs.size() != 1)
        throw RuntimeException(ClassName(this), "Predict",
                               ConditionMessage("m_modelParams.m_modelInputs.size() != 1", false));
    TensorMap inputs{{m_modelParams.m_modelInputs[0].name, tensor}};
    return Predict(inputs, allowInPlaceInput);
}

void ZavaVidImplBase::PredictInto(Tensor& tensor, TensorMap& outputs, bool allowInPlaceInput) {
    // Results replace entries of the same name. Predict finishes before the first insertion, so if
    // it throws, outputs is unchanged.
    for (auto& [name, result] : Predict(tensor, allowInPlaceInput))
        outputs.insert_or_assign(name, std::move(result));
}

void ZavaVidImplBase::LoadModel(const std::string& path, const ModelParams& params) {
    // An unopened file reaches the back end as a failed stream; the back end
    // reports it in its own words.
    std::ifstream file(path, std::ios::in | std::ios::binary);
    // The file closes on return, so a back end must read all it needs during this call.
    LoadModel(file, params);
}

// The path overload ends here as well unless a back end overrides one of the two.
void ZavaVidImplBase::LoadModel(std::istream&, const ModelParams&) {
    throw RuntimeException(ClassName(this), "LoadModel", "Loading from a stream not supported for this backend");
}

void ZavaVidImplBase::Train(const Optimizer&, const LossFunction&, TensorMap&, const TensorMap&, bool) {
    throw RuntimeException(ClassName(this), "Train", "Training not implemented for current backend");
}

Tensor ZavaVidImplBase::Preprocess(Tensor& tensor, bool& allowInPlaceInput) {
    Tensor result = Tensor::ConvertToFormat(tensor, m_internalFormat);
    // A real conversion yields a tensor apart from the caller's, so later steps may overwrite it.
    // If the format already matched, the flag keeps the caller's choice.
    if (!(tensor.GetFormat() == m_internalFormat))
        allowInPlaceInput = true;
    if (!m_options.enableMeanSubtraction && !m_options.enableScale)
        return result;

    // Normalisation writes in place, so without permission it works on a copy. That copy may then
    // be overwritten by Predict too, hence the raised flag.
    if (!allowInPlaceInput) {
        result = Tensor::Copy(result);
        allowInPlaceInput = true;
    }

    const TensorShape& s = result.GetShape();
    const DataLayout layout = result.GetFormat().layout;
    if (layout != NCHW && layout != NHWC)
        return result;
    // The limit concerns interleaved data only, where the channel count becomes part of the matrix
    // type; the planar path uses plain loops.
    if (layout == NHWC && s.channels > CHANNELS_MAX)
        throw RuntimeException(ClassName(this), "Preprocess", ConditionMessage("shape.channels > CV_CN_MAX", false));
    // The loops read one mean per channel, so three channels need exactly three values.
    if (m_options.enableMeanSubtraction && m_options.mean.size() != static_cast<std::size_t>(s.channels))
        throw RuntimeException(ClassName(this), "Preprocess", ConditionMessage("mean.size() != shape.channels", false));

    // Every image of the batch, not only the first.
    const bool wide = result.GetFormat().dataType == Float64;
    const std::size_t elementSize = wide ? sizeof(double) : sizeof(float);
    // Size of one image in bytes, the step between batch entries: 224 x 224 x 3 floats take
    // 602112, so image 2 starts at byte 1204224.
    const std::size_t image = static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height) *
                              static_cast<std::size_t>(s.channels) * elementSize;
    for (int i = 0; i < s.batch; ++i) {
        unsigned char* data = result.GetData() + static_cast<std::size_t>(i) * image;
        if (layout == NCHW) {
            if (wide)
                normalisePlanar(reinterpret_cast<double*>(data), s, m_options);
            else
                normalisePlanar(reinterpret_cast<float*>(data), s, m_options);
        } else if (s.width > 0 && s.height > 0 && s.channels > 0) {
            // Images with a zero side are kept away from OpenCV by the condition above; the planar
            // loops need no such check, as they simply run zero times.
            normaliseInterleaved(data, wide ? CV_64F : CV_32F, s, m_options);
        }
    }
    return result;
}

TensorMap ZavaVidImplBase::Preprocess(TensorMap& tensors, bool& allowInPlaceInput) {
    if (tensors.size() == 1) {
        auto& [name, tensor] = *tensors.begin();
        return TensorMap{{name, Preprocess(tensor, allowInPlaceInput)}};
    }
    TensorMap result;
    bool anyInFormat = false;
    for (auto& [name, tensor] : tensors) {
        // One flag covers the whole map, so a single input already in the internal format, which
        // may still share the caller's data, is enough to keep it from being raised.
        anyInFormat = anyInFormat || tensor.GetFormat() == m_internalFormat;
        result.emplace(name, Tensor::ConvertToFormat(tensor, m_internalFormat));
    }
    if (!anyInFormat)
        allowInPlaceInput = true;
    return result;
}

}  // namespace ZavaVid

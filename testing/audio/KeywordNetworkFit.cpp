/*
 * Trains a two-layer frame classifier in plain loops and hands it over as a TNet network or as
 * text. The fit takes the normalisation and the class weights from the whole training set, then
 * runs forward and backward passes batch by batch, with gradients gathered in Parameters until its
 * step applies and clears them. The trained values are then copied into components that repeat the
 * arithmetic of the fit, so the weight layout and the order of the layers must change in both
 * places together. The text form is written from a finished network and leaves it unchanged.
 */
#include "testing/audio/KeywordNetworkFit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <random>
#include <sstream>
#include <stdexcept>

#include "Src/Audio/KeywordDetector/Components.h"

namespace KeywordTraining {

namespace {

constexpr int FEATURES = 13;
// Counted in frames. Both the splicing during the fit and the Expand component read this table, so
// the network sees the context it was trained on.
constexpr int OFFSETS[] = {-10, -5, 0, 5, 10};
constexpr int SPLICED = FEATURES * static_cast<int>(std::size(OFFSETS));

// One frame of the training set: its clip, its index there.
struct FrameRef {
    int clip;
    int frame;
};

// A parameter block with Adam's moment estimates.
struct Parameters {
    explicit Parameters(std::size_t size) : value(size), gradient(size), first(size), second(size) {}
    // One Adam update. t counts from 1: at 0 both corrections would be 0 and the division would
    // fail. On the first step with gradient g, first is 0.1g and correction1 is 0.1, so the ratio
    // is g over its own size and the value moves by about the rate, whatever the scale of g.
    void step(float rate, int t) {
        constexpr float BETA1 = 0.9f, BETA2 = 0.999f, EPSILON = 1e-8f;
        const float correction1 = 1.0f - std::pow(BETA1, static_cast<float>(t));
        const float correction2 = 1.0f - std::pow(BETA2, static_cast<float>(t));
        for (std::size_t i = 0; i < value.size(); ++i) {
            first[i] = BETA1 * first[i] + (1 - BETA1) * gradient[i];
            second[i] = BETA2 * second[i] + (1 - BETA2) * gradient[i] * gradient[i];
            value[i] -= rate * (first[i] / correction1) / (std::sqrt(second[i] / correction2) + EPSILON);
            // Batches add into the gradient, so it has to be back at zero before the next one
            // starts.
            gradient[i] = 0.0f;
        }
    }
    std::vector<float> value, gradient, first, second;
};

float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

}  // namespace

std::unique_ptr<TNet::Network> fitKeywordNetwork(const std::vector<LabelledClip>& clips, const FitSettings& settings) {
    const int classes = settings.classes;
    const int hidden = settings.hidden;
    // Normalisation from every frame.
    std::vector<double> mean(FEATURES, 0.0), squares(FEATURES, 0.0);
    // A flat list over all clips, so that shuffling mixes frames of different clips in a batch
    // while each one can still find its neighbours.
    std::vector<FrameRef> frames;
    std::vector<double> classCount(static_cast<std::size_t>(classes), 0.0);
    for (std::size_t c = 0; c < clips.size(); ++c)
        for (std::size_t t = 0; t < clips[c].frames.size(); ++t) {
            if (clips[c].frames[t].size() != FEATURES)
                throw std::invalid_argument("a training frame is not 13 values");
            // The checked access throws when a clip has fewer labels than frames; the later
            // unchecked reads rely on this.
            const int label = clips[c].labels.at(t);
            if (label < 0 || label >= classes)
                throw std::invalid_argument("a training label is outside the classes");
            frames.push_back({static_cast<int>(c), static_cast<int>(t)});
            classCount[static_cast<std::size_t>(label)] += 1.0;
            for (int f = 0; f < FEATURES; ++f) {
                mean[f] += clips[c].frames[t][f];
                squares[f] += static_cast<double>(clips[c].frames[t][f]) * clips[c].frames[t][f];
            }
        }
    if (frames.empty())
        throw std::invalid_argument("no training frames");
    std::vector<float> shift(FEATURES), scale(FEATURES);
    for (int f = 0; f < FEATURES; ++f) {
        const double m = mean[f] / static_cast<double>(frames.size());
        const double variance = squares[f] / static_cast<double>(frames.size()) - m * m;
        // Stored negated because the network adds the shift: (x + shift) * scale is (x - mean) /
        // deviation.
        shift[f] = static_cast<float>(-m);
        // The floor keeps a constant feature from dividing by zero, and a tiny negative variance
        // from rounding away from the root. The scale is therefore at most 1000.
        scale[f] = static_cast<float>(1.0 / std::sqrt(std::max(variance, 1e-6)));
    }
    // Each class weighs as much as the others in all.
    std::vector<float> classWeight(static_cast<std::size_t>(classes));
    // With 900 frames in 3 classes counted 600, 200 and 100, the weights are 0.5, 1.5 and 3, and
    // each class sums to 300. A class without frames gets 0 instead of a division by zero.
    for (int k = 0; k < classes; ++k)
        classWeight[k] = classCount[k] > 0 ? static_cast<float>(frames.size() / (classes * classCount[k])) : 0.0f;

    // One generator serves the initial weights and then the shuffles, so an added or reordered
    // draw changes the fitted model even with the same seed.
    std::mt19937 random(settings.seed);
    // Weights are stored input by input: the one from input i to unit h is at i * hidden + h. The
    // second layer follows the same scheme with classes.
    Parameters w1(static_cast<std::size_t>(SPLICED * hidden)), b1(static_cast<std::size_t>(hidden));
    Parameters w2(static_cast<std::size_t>(hidden * classes)), b2(static_cast<std::size_t>(classes));
    std::normal_distribution<float> initial(0.0f, 1.0f);
    // Dividing by the root of the input count keeps the first sums near unit size, where the
    // sigmoid still has a useful slope. The biases start at zero.
    for (float& v : w1.value)
        v = initial(random) / std::sqrt(static_cast<float>(SPLICED));
    for (float& v : w2.value)
        v = initial(random) / std::sqrt(static_cast<float>(hidden));

    std::vector<float> input(SPLICED), activation(static_cast<std::size_t>(hidden)),
        scores(static_cast<std::size_t>(classes));
    std::vector<float> hiddenGradient(static_cast<std::size_t>(hidden));
    auto splice = [&](const FrameRef& ref) {
        const auto& clip = clips[static_cast<std::size_t>(ref.clip)].frames;
        const int last = static_cast<int>(clip.size()) - 1;
        for (std::size_t j = 0; j < std::size(OFFSETS); ++j) {
            // Offsets past either end repeat the edge frame, so context stays inside the clip.
            // Frame 3 of a 50-frame clip reads frames 0, 0, 3, 8 and 13. A clip without frames has
            // no FrameRef, so last is at least 0 here.
            const auto& frame = clip[static_cast<std::size_t>(std::clamp(ref.frame + OFFSETS[j], 0, last))];
            for (int f = 0; f < FEATURES; ++f)
                input[j * FEATURES + f] = (frame[f] + shift[f]) * scale[f];
        }
    };
    // Reads the spliced input and leaves the unit outputs in activation and the class
    // probabilities in scores; the backward pass needs both.
    auto forward = [&] {
        for (int h = 0; h < hidden; ++h) {
            float sum = b1.value[h];
            for (int i = 0; i < SPLICED; ++i)
                sum += input[i] * w1.value[i * hidden + h];
            activation[h] = sigmoid(sum);
        }
        float top = -1e30f;
        for (int k = 0; k < classes; ++k) {
            float sum = b2.value[k];
            for (int h = 0; h < hidden; ++h)
                sum += activation[h] * w2.value[h * classes + k];
            scores[k] = sum;
            top = std::max(top, sum);
        }
        float total = 0.0f;
        // Subtracting the largest sum makes every exponent at most 0, so nothing overflows, and
        // the total is at least 1. Sums of 1000 and 999 become 1 and about 0.37.
        for (float& s : scores)
            total += (s = std::exp(s - top));
        for (float& s : scores)
            s /= total;
    };

    // Runs on across epochs, since the moment estimates do too.
    int step = 0;
    for (int epoch = 0; epoch < settings.epochs; ++epoch) {
        std::shuffle(frames.begin(), frames.end(), random);
        double loss = 0.0;
        std::size_t correct = 0;
        // The batch size must be above zero, or start would not advance.
        for (std::size_t start = 0; start < frames.size(); start += static_cast<std::size_t>(settings.batch)) {
            const std::size_t end = std::min(frames.size(), start + static_cast<std::size_t>(settings.batch));
            // Uses the real size, as the last batch can be short: 300 frames at 128 give 128, 128
            // and 44.
            const float norm = 1.0f / static_cast<float>(end - start);
            for (std::size_t n = start; n < end; ++n) {
                splice(frames[n]);
                forward();
                const int label =
                    clips[static_cast<std::size_t>(frames[n].clip)].labels[static_cast<std::size_t>(frames[n].frame)];
                const float weight = classWeight[label] * norm;
                // The floor limits a frame's loss to about 27.6 before weighting, where a
                // probability of 0 would give infinity. It affects the printed figure, not the
                // gradient.
                loss += -std::log(std::max(scores[label], 1e-12f)) * classWeight[label];
                correct +=
                    static_cast<std::size_t>(std::max_element(scores.begin(), scores.end()) - scores.begin() == label);
                std::fill(hiddenGradient.begin(), hiddenGradient.end(), 0.0f);
                for (int k = 0; k < classes; ++k) {
                    // For softmax with cross-entropy the derivative by the sum before the softmax
                    // is just probability minus target. A true class scored 0.7 gives -0.3 and
                    // pushes its sum up.
                    const float d = weight * (scores[k] - (k == label ? 1.0f : 0.0f));
                    b2.gradient[k] += d;
                    for (int h = 0; h < hidden; ++h) {
                        w2.gradient[h * classes + k] += activation[h] * d;
                        // Uses the weights of the forward pass, which stay untouched until the
                        // batch is over.
                        hiddenGradient[h] += w2.value[h * classes + k] * d;
                    }
                }
                for (int h = 0; h < hidden; ++h) {
                    // The last two factors are the slope of the sigmoid, written with its output.
                    const float d = hiddenGradient[h] * activation[h] * (1.0f - activation[h]);
                    b1.gradient[h] += d;
                    for (int i = 0; i < SPLICED; ++i)
                        w1.gradient[i * hidden + h] += input[i] * d;
                }
            }
            ++step;
            for (Parameters* p : {&w1, &b1, &w2, &b2})
                p->step(settings.learningRate, step);
        }
        // Both figures were gathered while the weights were still moving, so they describe the
        // epoch on the way, not the network at its end.
        std::printf("epoch %d: loss %.4f, frames right %.3f\n", epoch, loss / static_cast<double>(frames.size()),
                    static_cast<double>(correct) / static_cast<double>(frames.size()));
    }

    auto network = std::make_unique<TNet::Network>();
    auto add = [&](std::unique_ptr<TNet::Component> component) -> TNet::Component& {
        network->components.push_back(std::move(component));
        return *network->components.back();
    };
    // The argument is evaluated before add appends the new component, so this yields the layer
    // before it, or null for the first.
    auto previous = [&]() -> TNet::Component* {
        return network->components.empty() ? nullptr : network->components.back().get();
    };
    auto& bias = static_cast<TNet::Bias&>(add(std::make_unique<TNet::Bias>(FEATURES, FEATURES, previous())));
    bias.Values().Init(FEATURES);
    auto& window = static_cast<TNet::Window&>(add(std::make_unique<TNet::Window>(FEATURES, FEATURES, previous())));
    window.Values().Init(FEATURES);
    for (int f = 0; f < FEATURES; ++f) {
        bias.Values()[f] = shift[f];
        window.Values()[f] = scale[f];
    }
    auto& expand = static_cast<TNet::Expand&>(add(std::make_unique<TNet::Expand>(FEATURES, SPLICED, previous())));
    expand.Offsets().Init(std::size(OFFSETS));
    for (std::size_t j = 0; j < std::size(OFFSETS); ++j)
        expand.Offsets()[j] = OFFSETS[j];
    // Copies one trained layer. The loops index by input and then output, matching the training
    // arrays; swapping them would scramble the weights without an error when both sizes are equal.
    auto linear = [&](int in, int out, const Parameters& weights, const Parameters& offsets) {
        auto& layer = static_cast<TNet::BiasedLinearity&>(add(std::make_unique<TNet::BiasedLinearity>(
            static_cast<std::size_t>(in), static_cast<std::size_t>(out), previous())));
        layer.Weights().Init(static_cast<std::size_t>(in), static_cast<std::size_t>(out));
        layer.BiasVector().Init(static_cast<std::size_t>(out));
        for (int i = 0; i < in; ++i)
            for (int o = 0; o < out; ++o)
                layer.Weights()(static_cast<std::size_t>(i), static_cast<std::size_t>(o)) = weights.value[i * out + o];
        for (int o = 0; o < out; ++o)
            layer.BiasVector()[o] = offsets.value[o];
    };
    linear(SPLICED, hidden, w1, b1);
    add(std::make_unique<TNet::Sigmoid>(hidden, hidden, previous()));
    linear(hidden, classes, w2, b2);
    add(std::make_unique<TNet::Softmax>(classes, classes, previous()));
    network->CheckDimensions();
    return network;
}

std::string networkText(const TNet::Network& network) {
    std::ostringstream text;
    // Nine significant digits are enough for a float to survive the trip through text unchanged.
    text.precision(9);
    auto vector = [&](const auto& values) {
        text << " v " << values.Dim();
        for (std::size_t i = 0; i < values.Dim(); ++i)
            text << ' ' << values[i];
    };
    for (const auto& component : network.components) {
        // The output size comes before the input size. A component that matches none of the casts
        // below, such as the sigmoid, ends after these two numbers.
        text << component->TagName() << ' ' << component->GetOutputDimension() << ' ' << component->GetInputDimension();
        if (const auto* linear = dynamic_cast<const TNet::BiasedLinearity*>(component.get())) {
            // One row per output in the text form.
            const auto& weights = linear->Weights();
            // The matrix is written transposed against its storage. With 2 inputs and 3 outputs
            // the header is "m 3 2", followed by both weights of output 0, then those of output 1.
            text << " m " << weights.Cols() << ' ' << weights.Rows();
            for (std::size_t o = 0; o < weights.Cols(); ++o)
                for (std::size_t i = 0; i < weights.Rows(); ++i)
                    text << ' ' << weights(i, o);
            vector(linear->BiasVector());
        } else if (const auto* expand = dynamic_cast<const TNet::Expand*>(component.get())) {
            vector(expand->Offsets());
        } else if (const auto* column = dynamic_cast<const TNet::ColumnVectorComponent*>(component.get())) {
            vector(column->Values());
        }
        text << '\n';
    }
    text << "<endblock>\n";
    return text.str();
}

}  // namespace KeywordTraining

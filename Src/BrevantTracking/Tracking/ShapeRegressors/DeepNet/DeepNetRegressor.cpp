/*
 * Runs a chain of networks over an image patch and turns the last output into a fitted shape, and
 * also reads, writes and assembles the regressor that does so. Fields arrive through
 * onDeserialized or the builder's build, and both refuse a chain that fails validChain. After that
 * initialize must run: it fixes cache directories and host overrides, gives every descriptor a
 * pool with one loaded instance, and sets the ready flag that process checks. During process one
 * tensor is replaced network by network, then decoded, mapped back to image coordinates and
 * checked against the mean shape. Concurrent process calls read the same fields and borrow network
 * instances and scratch buffers from pools.
 */
#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/DeepNetRegressor.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/internal/DeepNetInspection.h"
#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/Data/ObjectHelper.h"
#include "Src/BrevantTracking/Data/Registration.h"
#include "Src/BrevantTracking/IO/Formatter.h"
#include "Src/BrevantTracking/IO/Varint.h"
#include "Src/BrevantTracking/Processing/Filters/ShapeDenoisingFilter.h"
#include "Src/BrevantTracking/Processing/PipelineStage.h"
#include "Src/BrevantTracking/Processing/ShapeUtils.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Detail/HeatMapDecoding.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/DnnModelHelpers.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/internal/PayloadFields.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Ert16/ScratchVectorPool.h"
#include "Src/BrevantTracking/Tracking/Stages/TrackingStage.h"
#include "Src/BrevantTracking/Utilities/Assert.h"

namespace BV {

namespace DeepNetConstants {
// The count every network of the regressor loads with.
constexpr int LOADING_COUNT = 1;
}  // namespace DeepNetConstants

namespace Detail {

// Mean subtraction and scaling are both switched off, so the options add no preprocessing to the
// values that extractImagePatch produced. The descriptor's backend is not part of these options;
// load passes it as a separate argument.
ZavaVid::Options defaultDnnOptions() {
    ZavaVid::Options options;
    options.mean.clear();
    options.scale = 1.0f;
    options.enableMeanSubtraction = false;
    options.enableScale = false;
    options.useCPUOnly = true;
    options.cacheDirectory.clear();
    return options;
}

// Loaded instances of one descriptor: a one-byte spin lock over a first-in-first-out
// list of idle nodes, each holding the descriptor it belongs to and one instance. A taken
// node goes back whole, so nodes live until the pool goes. Loading happens outside the lock.
struct DeepNetInstancePoolNode {
    // Points at the owning pool's copy of the descriptor, so a node must not outlive its pool. The
    // lease ensures this by holding a shared_ptr to the pool.
    DeepNetModelDescriptor const* descriptor;
    std::unique_ptr<ZavaVid::ZavaVid> instance;
    // Meaningful while the node is in the idle list. A taken node keeps a stale value here until
    // push resets it.
    DeepNetInstancePoolNode* next = nullptr;
};

// Grows on demand: a caller that finds the list empty loads another instance instead of waiting
// for one to come back. After initialize has left one idle instance, three overlapping calls on
// the same network load two more, and later calls reuse all three.
class DeepNetInstancePool {
public:
    using Node = DeepNetInstancePoolNode;

    // Keeps its own copy of what a load needs.
    explicit DeepNetInstancePool(DeepNetModelDescriptor const& descriptor) : descriptor_(descriptor) {
        // The copied descriptor may carry a pool from an initialize attempt that threw. Dropping
        // it here keeps the new pool from holding the old one alive.
        descriptor_.instancePool.reset();
    }
    ~DeepNetInstancePool() {
        // Takes no lock, because every lease holds a shared_ptr to the pool: by the time the last
        // reference goes, no instance is still out.
        while (Node* node = head_) {
            head_ = node->next;
            delete node;
        }
    }
    // A copy would delete the same nodes a second time, and its nodes would point at the other
    // pool's descriptor.
    DeepNetInstancePool(DeepNetInstancePool const&) = delete;
    DeepNetInstancePool& operator=(DeepNetInstancePool const&) = delete;

    // The front node, or a new node with a newly loaded instance.
    std::unique_ptr<Node> pop() {
        lock();
        Node* node = head_;
        if (node) {
            head_ = node->next;
            // When the last idle node leaves, the tail must be cleared too, or the next push would
            // link its node behind one that a caller now owns.
            if (!head_)
                tail_ = nullptr;
        }
        unlock();
        if (node)
            return std::unique_ptr<Node>(node);
        // A load that throws leaves the list unchanged and the lock free; the exception goes to
        // the caller that needed the instance.
        std::unique_ptr<ZavaVid::ZavaVid> instance = load();
        return std::make_unique<Node>(Node{&descriptor_, std::move(instance), nullptr});
    }

    // Appends at the end.
    void push(std::unique_ptr<Node> owned) {
        // Relinks the existing node and allocates nothing. That matters because the lease's
        // destructor calls push, and an exception escaping there would end the program.
        Node* node = owned.release();
        node->next = nullptr;
        lock();
        if (tail_)
            tail_->next = node;
        else
            head_ = node;
        // In an empty list the node becomes head and tail at once; otherwise only the tail moves,
        // which keeps the order first in, first out.
        tail_ = node;
        unlock();
    }

    // Counts completed loads rather than idle nodes, so an instance that is out on a lease is
    // still included.
    int loaded() const { return loaded_.load(); }

private:
    // Builds a model configuration with one input and one output layer from the pool's own
    // descriptor. It runs without the lock, so several threads can load at the same time; it only
    // reads descriptor_, and the counter is atomic.
    std::unique_ptr<ZavaVid::ZavaVid> load() {
        DeepNetModelDescriptor const& d = descriptor_;
        ZavaVid::ModelParams params = makeSingleInputDnnModel(
            {d.inputDimensions.width, d.inputDimensions.height, d.inputDimensions.channels, d.inputDimensions.batch},
            d.inputLayerName, {d.outputLayerName});
        // The network is read from memory. Each load gets a stream with its own copy of the bytes
        // and its own read position, so parallel loads do not disturb each other.
        ZavaVid::ModelManager::ModelSource source(std::make_shared<std::istringstream>(d.modelData));
        ZavaVid::ModelManager manager(d.cacheDirectory);
        std::future<ZavaVid::ModelManager::LoadResult> future =
            manager.LoadModel(makeDnnModelConfig(params, DeepNetConstants::LOADING_COUNT, source, defaultDnnOptions(),
                                                 d.backend, ZavaVid::ModelManager::LoadAndWarmUp),
                              false);
        std::unique_ptr<ZavaVid::ZavaVid> instance = futureGetModel(future).model;
        // Counted after the model has been obtained, so a load that throws is not included.
        loaded_.fetch_add(1);
        return instance;
    }

    // Spins without sleeping, which suits the few pointer moves done under the lock; nothing slow
    // belongs between lock and unlock. The acquire here pairs with the release in unlock, so the
    // next holder sees the finished list changes.
    void lock() {
        while (flag_.exchange(1, std::memory_order_acquire) != 0) {
        }
    }
    void unlock() { flag_.store(0, std::memory_order_release); }

    // A full copy, network bytes included, because pop may have to load again long after
    // initialize. Changing the regressor's descriptor later does not reach this copy.
    DeepNetModelDescriptor descriptor_;
    // 0 means free and 1 means held.
    std::atomic<unsigned char> flag_{0};
    Node* head_ = nullptr;
    Node* tail_ = nullptr;
    // Atomic because it is raised and read outside the spin lock.
    std::atomic<int> loaded_{0};
};

}  // namespace Detail

namespace {

using DeepNetPayload::readRaw;
using DeepNetPayload::readText;

using Detail::VotingStrategy;

// The strategy's package string read as readVotingStrategy reads it; false also for a
// text that names no strategy (reported), which refuses the model.
bool readKnownVotingStrategy(IO::BinaryStream& stream, VotingStrategy& strategy) {
    // A name counts as known when converting it to a strategy and back gives the same text, which
    // catches a fallback value returned for an unknown name. The output is assigned even when the
    // result is false.
    String text;
    bool const read = IO::deserialize(stream, text);
    strategy = Detail::votingStrategyFromString(read ? text : String());
    return read && Detail::votingStrategyToString(strategy) == text;
}

}  // namespace

template <>
struct ObjectFields<DeepNetRegressor> {
    // Selects the payload layout and a decoding flag. Up to 2 the payload holds one network, with
    // the confidence share present in version 2 alone; from 3 on it holds a list. Versions below 4
    // also pass true for a flag of deformableSoftArgmax.
    std::int32_t version = 4;
    VotingStrategy votingStrategy = VotingStrategy::Disable;
    // Side of the patch as a multiple of the landmarks' bounding square: 1.5 makes the patch half
    // as wide again. The heat map decoding receives the same number.
    float scaleFactor = 0;
    Shape2D meanShape;
    float topLandmarksByConfidence = 1.0f;
    // The pools are mutable because the const process borrows from them. Each call takes its own
    // buffers, so overlapping calls do not write into the same memory.
    mutable Detail::ScratchVectorPool<short> patchPool;
    mutable Detail::ScratchVectorPool<float> inputPool;
    mutable Detail::ScratchVectorPool<Point<float>> gridPool;
    std::vector<DeepNetModelDescriptor> modelDescriptors;
    std::once_flag initialized;
    // Set at the end of a successful initialize. It exists beside the once_flag because a
    // once_flag cannot be asked whether its call has completed.
    std::atomic<bool> ready{false};
};

namespace {

using DeepNetFields = Detail::VirtualObjectFields<DeepNetRegressor>;

// Hands out writable fields even for a const object. Const callers bind the result to a const
// reference to keep themselves from writing.
DeepNetFields& fieldsOf(Object const& object) { return Detail::ObjectDetails::fields<DeepNetFields>(object); }

// The first network is fed the square patch itself: one picture, as wide as high.
bool validChain(std::vector<DeepNetModelDescriptor> const& descriptors) {
    // Only the first network is checked, since later ones are fed the output of the one before. An
    // input of 112 by 112 with batch 1 passes; 112 by 96, a batch of 2 or a side of 1 is refused.
    if (descriptors.empty())
        return false;
    DeepNetInputDimensions const& first = descriptors.front().inputDimensions;
    return first.width == first.height && first.batch == 1 && first.width >= 2;
}

// Writes the length first and then the raw bytes, which is the form readBytes expects.
void writeBytes(IO::BinaryStream& stream, std::string const& bytes) {
    IO::writeVarint(stream, bytes.size());
    stream.writeBuffer(bytes.data(), 1, bytes.size());
}

// Byte blocks may hold zeros (network files), so they are not read as texts.
bool readBytes(IO::BinaryStream& stream, std::string& bytes) {
    std::uint64_t size = 0;
    // The length is checked against the limit before the target is touched, so a refused length
    // leaves the old content in place.
    if (!IO::readVarint(stream, size) || size > IO::ReadLimits::MAX_BYTE_LIST)
        return false;
    bytes.clear();
    return IO::readChunked(stream, bytes, static_cast<std::size_t>(size));
}

}  // namespace

Detail::DeepNetInstanceLease::DeepNetInstanceLease(std::shared_ptr<DeepNetInstancePool> pool,
                                                   std::unique_ptr<DeepNetInstancePoolNode> node)
    : pool_(std::move(pool)), node_(std::move(node)) {}
// Defaulted here because destroying the unique_ptr needs the complete node type, which this file
// defines above.
Detail::DeepNetInstanceLease::DeepNetInstanceLease(DeepNetInstanceLease&&) noexcept = default;
Detail::DeepNetInstanceLease::~DeepNetInstanceLease() {
    // A lease that was moved from has no node and returns nothing, so each node goes back once.
    // The pool_ member still holds the pool during the push.
    if (node_)
        pool_->push(std::move(node_));
}
// The reference is good for the lifetime of the lease; afterwards another thread may be using the
// instance.
ZavaVid::ZavaVid& Detail::DeepNetInstanceLease::operator*() const { return *node_->instance; }

DeepNetRegressor::DeepNetRegressor() {
    Detail::ObjectDetails::emplaceFields<DeepNetFields>(*this);
    Detail::ObjectDetails::setClass<DeepNetRegressor>(*this);
}

// These accessors go straight to the fields without lock or validation. The setters write plain
// members, so they must not run while another thread is inside initialize or process.
std::int32_t DeepNetInspection::getVersion(DeepNetRegressor const& r) { return fieldsOf(r).version; }
void DeepNetInspection::setVersion(DeepNetRegressor& r, std::int32_t version) { fieldsOf(r).version = version; }
VotingStrategy DeepNetInspection::getVotingStrategy(DeepNetRegressor const& r) { return fieldsOf(r).votingStrategy; }
void DeepNetInspection::setVotingStrategy(DeepNetRegressor& r, VotingStrategy strategy) {
    fieldsOf(r).votingStrategy = strategy;
}
float DeepNetInspection::getScaleFactor(DeepNetRegressor const& r) { return fieldsOf(r).scaleFactor; }
void DeepNetInspection::setScaleFactor(DeepNetRegressor& r, float factor) { fieldsOf(r).scaleFactor = factor; }
Shape2D const& DeepNetInspection::getMeanShape(DeepNetRegressor const& r) { return fieldsOf(r).meanShape; }
void DeepNetInspection::setMeanShape(DeepNetRegressor& r, Shape2D const& shape) { fieldsOf(r).meanShape = shape; }
float DeepNetInspection::getTopLandmarksByConfidence(DeepNetRegressor const& r) {
    return fieldsOf(r).topLandmarksByConfidence;
}
void DeepNetInspection::setTopLandmarksByConfidence(DeepNetRegressor& r, float share) {
    fieldsOf(r).topLandmarksByConfidence = share;
}
std::vector<DeepNetModelDescriptor> const& DeepNetInspection::getModelDescriptors(DeepNetRegressor const& r) {
    return fieldsOf(r).modelDescriptors;
}
// Does not run validChain; initialize does so before it loads anything.
void DeepNetInspection::setModelDescriptors(DeepNetRegressor& r, std::vector<DeepNetModelDescriptor> descriptors) {
    fieldsOf(r).modelDescriptors = std::move(descriptors);
}

void DeepNetRegressor::initialize(Object const& context) {
    DeepNetFields& f = fieldsOf(*this);
    // Concurrent callers wait for the one that is running. If the body throws, the flag stays open
    // and the next call repeats every step from the start, replacing pools made by the failed
    // attempt.
    std::call_once(f.initialized, [&] {
        // Checked again here because a default-constructed regressor, or one filled through the
        // setters, has not passed the checks of build or onDeserialized.
        if (!BV_CHECK_MSG(validChain(f.modelDescriptors), Diagnostics::Levels::REPORT,
                          "the networks' input dimensions do not describe a square patch chain"))
            throw std::invalid_argument("BV::DeepNetRegressor: no usable network chain");
        // Directories and backends must be in place before the pools are made, since each pool
        // copies its descriptor and loads from that copy.
        std::string cacheDirectory(PipelineStage::getTemporaryDir(context).view());
        for (DeepNetModelDescriptor& d : f.modelDescriptors)
            d.cacheDirectory = cacheDirectory;
        Dynamic parameters = TrackingStage::getInitializationParameters(context);
        // Without host parameters, or for a name they lack, the values from the model stay. A
        // given backend replaces that of every network in the chain.
        if (!parameters.isNone()) {
            String backend;
            if (Dynamic::getStringOrNone(parameters, "Backend", backend))
                for (DeepNetModelDescriptor& d : f.modelDescriptors)
                    d.backend = backendFromString(backend);
            double number = 0;
            if (parameters.tryGetValue("TopLandmarksByConfidence", number))
                f.topLandmarksByConfidence = static_cast<float>(number);
            if (parameters.tryGetValue("ScaleFactor", number))
                f.scaleFactor = static_cast<float>(number);
        }
        for (DeepNetModelDescriptor& d : f.modelDescriptors) {
            d.instancePool = std::make_shared<Detail::DeepNetInstancePool>(d);
            // The new pool is empty, so pop loads an instance and push leaves it idle. A network
            // that cannot load therefore fails here, and the first process call finds an instance
            // waiting.
            d.instancePool->push(d.instancePool->pop());
        }
        // Must stay the last step: a thread that reads true also sees the finished descriptors and
        // pools.
        f.ready.store(true);
    });
}

// The ready flag is tested before the descriptor list is touched, because initialize may still be
// changing it. The call may load a network when no instance is idle, so load errors can surface
// here as well.
Detail::DeepNetInstanceLease Detail::takeDeepNetInstance(DeepNetRegressor const& regressor, std::size_t index) {
    DeepNetFields const& f = fieldsOf(regressor);
    if (!f.ready.load() || index >= f.modelDescriptors.size())
        throw std::logic_error("BV::DeepNetRegressor: initialize before running the networks");
    std::shared_ptr<Detail::DeepNetInstancePool> pool = f.modelDescriptors[index].instancePool;
    std::unique_ptr<Detail::DeepNetInstancePoolNode> node = pool->pop();
    return DeepNetInstanceLease(std::move(pool), std::move(node));
}

int DeepNetInspection::getLoadedInstanceCount(DeepNetRegressor const& regressor, std::size_t index) {
    DeepNetFields const& f = fieldsOf(regressor);
    if (!f.ready.load() || index >= f.modelDescriptors.size())
        return 0;
    return f.modelDescriptors[index].instancePool->loaded();
}

void DeepNetRegressor::process(ImageDecorator const& imageHandle, ShapeBase& shape,
                               ShapeRegressionContext& context) const {
    DeepNetFields const& f = fieldsOf(*this);
    if (!f.ready.load())
        throw std::logic_error("BV::DeepNetRegressor: initialize before process");
    Polymorphic<ImageDecorator> image(imageHandle);
    // Once ready is true the chain has passed validChain, so a first descriptor exists and its
    // width equals its height.
    DeepNetInputDimensions const& input = f.modelDescriptors.front().inputDimensions;
    int channels = image->channels();
    // The mismatch is reported and then thrown, since the buffers below are sized by the image's
    // channels while the tensor is shaped by the network's.
    if (channels != input.channels) {
        Diagnostics::Detail::Assert{
            "image.channels() == static_cast<int>(BV::Detail::ObjectDetails::getFields(this)->"
            "modelDescriptors[0].inputDimensions.channels)",
            __FILE__, __LINE__, Diagnostics::Levels::REPORT}();
        throw std::invalid_argument("BV::DeepNetRegressor: image channels differ from the network's");
    }
    if (!isInstance<Shape2D>(shape))
        throw std::invalid_argument("BV::DeepNetRegressor: the shape is not a BV::Shape2D");
    Shape2D face = object_cast<Shape2D>(shape);

    // The landmarks' bounding square in local coordinates, NaN landmarks left out.
    Rectangle<float> square{-1, -1, 2, 2};
    std::span<Point<float> const> local = face.getLocalLandmarks();
    // Without landmarks the square from -1 to 1 on both axes is kept.
    if (!local.empty()) {
        float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
        for (Point<float> p : local)
            if (!std::isnan(p.x) && !std::isnan(p.y)) {
                x0 = std::min(x0, p.x);
                y0 = std::min(y0, p.y);
                x1 = std::max(x1, p.x);
                y1 = std::max(y1, p.y);
            }
        // The longer extent becomes the side and the centre is kept. Landmarks spanning x 0 to 4
        // and y 0 to 2 give side 4 around (2, 1), so the square starts at (0, -1).
        float side = std::max(x1 - x0, y1 - y0);
        square = {(x0 + x1) / 2 - side / 2, (y0 + y1) / 2 - side / 2, side, side};
    }
    // Scales the square about its centre; the offset is negative for factors above 1. With factor
    // 1.5 and side 4 it is -1, so a square at (0, -1) moves to (-1, -2) with side 6 and stays
    // centred on (2, 1).
    float grow = (1 - f.scaleFactor) * square.width / 2;
    Rectangle<float> rectangle{square.x + grow, square.y + grow, f.scaleFactor * square.width,
                               f.scaleFactor * square.height};
    int patchSide = input.width;
    SimilarityTransform2D<float> const& placement = face.getTransform2D();
    // Used twice: the patch is extracted through it, and the decoded points, which are in patch
    // pixels, are taken to image coordinates by it. Both uses must share one transform, or the
    // landmarks would shift against the image.
    AffineTransform2D<float> patchTransform = Detail::computePatchTransform(
        rectangle, {placement.tx, placement.ty, placement.a, placement.b, -placement.b, placement.a},
        static_cast<float>(patchSide));

    auto patch = f.patchPool.take();
    auto values = f.inputPool.take();
    auto grid = f.gridPool.take();
    // A side of 112 gives 12544 pixels, and with 3 channels 37632 values in each of the first two
    // buffers. The grid holds one point per pixel whatever the channel count.
    std::size_t pixels = static_cast<std::size_t>(patchSide) * static_cast<std::size_t>(patchSide);
    patch->resize(pixels * static_cast<std::size_t>(channels));
    values->resize(pixels * static_cast<std::size_t>(channels));
    grid->resize(pixels);
    Detail::extractImagePatch(*image, patchTransform, *patch, *values, *grid, patchSide);

    // The tensor is built on the buffer's bare pointer, so values must stay borrowed for as long
    // as current may refer to it.
    ZavaVid::Tensor current =
        ZavaVid::Tensor::Wrap({input.width, input.height, input.channels, input.batch},
                              ZavaVid::TensorFormat{ZavaVid::Float32, ZavaVid::NHWC}, values->data());
    // Each network's named output becomes the next one's input, converted to the format current
    // already has, so the 32-bit float layout set above holds through to the decoder. The lease
    // lives for one pass of the loop, which frees an instance for other sessions before the next
    // network runs.
    for (std::size_t i = 0; i < f.modelDescriptors.size(); ++i) {
        DeepNetModelDescriptor const& d = f.modelDescriptors[i];
        Detail::DeepNetInstanceLease instance = Detail::takeDeepNetInstance(*this, i);
        ZavaVid::TensorMap outputs = (*instance).Predict(current, true);
        std::optional<ZavaVid::Tensor> found = unorderedMapFindByStringF(outputs, d.outputLayerName);
        if (!found)
            throw std::out_of_range("BV::DeepNetRegressor: the network has no output " + d.outputLayerName);
        // Outputs own their storage (the engine allocates them per call), so the tensor
        // outlives the instance's return to the pool.
        current = ZavaVid::Tensor::ConvertToFormat(*found, current.GetFormat());
    }

    // The heat maps are read as square, of side the tensor's width: its first width rows.
    // Fewer rows than that would be read past the tensor's end, and a side of 0 would
    // scale the decoded points by P / 0.
    ZavaVid::TensorShape const& maps = current.GetShape();
    if (maps.height < maps.width || maps.width <= 0)
        throw std::invalid_argument("BV::DeepNetRegressor: the heat maps hold fewer rows than columns");
    // A negative channel count is raised to 0 before the cast, which would otherwise turn it into
    // a huge unsigned size.
    std::size_t mapValues = static_cast<std::size_t>(maps.width) * static_cast<std::size_t>(maps.width) *
                            static_cast<std::size_t>(std::max(maps.channels, 0));
    // The scale takes map cells to patch pixels: a patch side of 112 and maps 28 wide give 4
    // pixels per cell.
    Detail::HeatMapLandmarks decoded = Detail::deformableSoftArgmax(
        std::span<float const>(reinterpret_cast<float const*>(current.GetData()), mapValues), maps.width, maps.width,
        maps.channels, static_cast<float>(patchSide) / static_cast<float>(maps.width), f.votingStrategy, f.scaleFactor,
        f.version < 4, f.topLandmarksByConfidence);
    // Tested before anything is written to context or shape, so a model whose maps and mean shape
    // disagree leaves both as they came.
    if (f.meanShape.isNone() || static_cast<std::size_t>(f.meanShape.getLandmarkCount()) != decoded.points.size())
        throw std::invalid_argument("BV::DeepNetRegressor: the heat maps decode " +
                                    std::to_string(decoded.points.size()) + " landmarks, the mean shape has " +
                                    std::to_string(f.meanShape.isNone() ? 0 : f.meanShape.getLandmarkCount()));
    for (Point<float>& p : decoded.points)
        p = patchTransform(p);

    Shape2D fitted = f.meanShape;
    ShapeUtils::fitAndSetProjections(fitted, decoded.points);
    context.confidence = static_cast<double>(decoded.confidence);
    List<glm::vec3> covariances;
    for (glm::vec3 const& spread : decoded.spreads)
        covariances.add(spread);
    ShapeDenoisingFilter::setLandmarkCovariances(fitted, covariances);
    // Assigned through the Object base, so the caller's handle takes the fitted shape. Being the
    // last step, it is not reached when something above throws.
    static_cast<Object&>(shape) = fitted;
}

// Must mirror onDeserialized field by field, as the payload carries no field names. The two
// layouts differ in order too: the strategy comes before the scale factor up to version 2 and
// after it from version 3.
void DeepNetRegressor::onSerialized(IO::BinaryStream& stream, IO::Formatter& formatter) const {
    DeepNetFields const& f = fieldsOf(*this);
    stream.writeBuffer(&f.version, 4, 1);
    String strategy = Detail::votingStrategyToString(f.votingStrategy);
    // Stands in when there are no descriptors, so the single-network layout still contains every
    // field.
    DeepNetModelDescriptor const none;
    if (f.version <= 2) {
        DeepNetModelDescriptor const& d = f.modelDescriptors.empty() ? none : f.modelDescriptors.front();
        IO::serialize(stream, String(d.inputLayerName));
        IO::serialize(stream, String(d.outputLayerName));
        // Only width and channels are stored in this layout; the reader restores the height from
        // the width and sets the batch to 1.
        stream.writeBuffer(&d.inputDimensions.width, 4, 1);
        stream.writeBuffer(&d.inputDimensions.channels, 4, 1);
        IO::serialize(stream, strategy);
        stream.writeBuffer(&f.scaleFactor, 4, 1);
        writeBytes(stream, d.modelData);
        formatter.serialize(stream, f.meanShape);
        if (f.version == 2)
            stream.writeBuffer(&f.topLandmarksByConfidence, 4, 1);
        return;
    }
    IO::writeVarint(stream, f.modelDescriptors.size());
    for (DeepNetModelDescriptor const& d : f.modelDescriptors) {
        // Fills a slot at the start of each entry that the reader reads and discards; leaving it
        // out would shift everything after it.
        IO::writeVarint(stream, 0);
        writeBytes(stream, d.modelData);
        // Writes the struct as four 4-byte integers in one go, so the member order width, height,
        // channels, batch is part of the payload format.
        stream.writeBuffer(&d.inputDimensions, 4, 4);
        IO::serialize(stream, String(d.inputLayerName));
        IO::serialize(stream, String(d.outputLayerName));
        stream.writeBuffer(&d.backend, 4, 1);
    }
    stream.writeBuffer(&f.scaleFactor, 4, 1);
    IO::serialize(stream, strategy);
    formatter.serialize(stream, f.meanShape);
    stream.writeBuffer(&f.topLandmarksByConfidence, 4, 1);
}

bool DeepNetRegressor::onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter) {
    DeepNetFields& f = fieldsOf(*this);
    // Fields take their values as they are read; a read that stops keeps those read before.
    // A strategy name that names no strategy is reported by the decoder and refuses the model.
    if (!readRaw(stream, f.version))
        return false;
    if (f.version <= 2) {
        // Leaves exactly one descriptor, whatever the object held before.
        f.modelDescriptors.resize(1);
        DeepNetModelDescriptor& d = f.modelDescriptors.front();
        std::int32_t width = 0, channels = 0;
        if (!readText(stream, d.inputLayerName) || !readText(stream, d.outputLayerName) || !readRaw(stream, width) ||
            !readRaw(stream, channels))
            return false;
        d.inputDimensions = {width, width, channels, 1};
        if (!readKnownVotingStrategy(stream, f.votingStrategy) || !readRaw(stream, f.scaleFactor) ||
            !readBytes(stream, d.modelData))
            return false;
        f.meanShape = object_cast<Shape2D>(formatter.deserialize(stream));
        // The formatter's error state is checked before reading on. For versions below 2 the
        // payload has no confidence share, and the field keeps the value it had.
        if (formatter.hasLastError() || (f.version == 2 && !readRaw(stream, f.topLandmarksByConfidence)))
            return false;
    } else {
        std::uint64_t count = 0;
        if (!IO::readVarint(stream, count))
            return false;
        // Descriptors are added as they arrive, so a corrupt count allocates nothing ahead.
        f.modelDescriptors.clear();
        for (std::uint64_t i = 0; i < count; ++i) {
            DeepNetModelDescriptor& d = f.modelDescriptors.emplace_back();
            std::uint64_t skipped = 0;
            if (!IO::readVarint(stream, skipped) || !readBytes(stream, d.modelData) ||
                stream.readBuffer(&d.inputDimensions, 4, 4) != 4 || !readText(stream, d.inputLayerName) ||
                !readText(stream, d.outputLayerName) || !readRaw(stream, d.backend))
                return false;
        }
        if (!readRaw(stream, f.scaleFactor) || !readKnownVotingStrategy(stream, f.votingStrategy))
            return false;
        f.meanShape = object_cast<Shape2D>(formatter.deserialize(stream));
        if (formatter.hasLastError() || !readRaw(stream, f.topLandmarksByConfidence))
            return false;
    }
    // Both layouts end in the same check, so a payload that reads completely is still refused when
    // its first network does not take a square patch.
    return BV_CHECK_MSG(validChain(f.modelDescriptors), Diagnostics::Levels::REPORT,
                        "the networks' input dimensions do not describe a square patch chain");
}

Property const DeepNetRegressorBuilder::ModelsProperty =
    Detail::makeProperty<DeepNetRegressorBuilder, List<Dynamic>>("Models", PropertyFlags::CONTENT_PROPERTY);
Property const DeepNetRegressorBuilder::TopLandmarksByConfidenceProperty =
    Detail::makeProperty<DeepNetRegressorBuilder, double>("TopLandmarksByConfidence", PropertyFlags::ORDINARY, 1.0);
// A description that omits the version gets 0, which falls under the single-network layout and so
// allows one model.
Property const DeepNetRegressorBuilder::VersionProperty =
    Detail::makeProperty<DeepNetRegressorBuilder, int>("Version", PropertyFlags::ORDINARY, 0);
Property const DeepNetRegressorBuilder::VotingStrategyProperty =
    Detail::makeProperty<DeepNetRegressorBuilder, String>("VotingStrategy", PropertyFlags::ORDINARY);
// Left at 0, the patch rectangle has no extent, so a usable factor has to come from the
// description or from the host's parameters.
Property const DeepNetRegressorBuilder::ScaleFactorProperty =
    Detail::makeProperty<DeepNetRegressorBuilder, double>("ScaleFactor", PropertyFlags::ORDINARY, 0.0);
Property const DeepNetRegressorBuilder::MeanShapePathProperty =
    Detail::makeProperty<DeepNetRegressorBuilder, String>("MeanShapePath", PropertyFlags::ORDINARY);

DeepNetRegressorBuilder::DeepNetRegressorBuilder() { Detail::ObjectDetails::setClass<DeepNetRegressorBuilder>(*this); }

// The accessors go through the property store, the same place build reads from, so values set by
// method or by property are interchangeable.
int DeepNetRegressorBuilder::getVersion() const { return Detail::readValue<int>(*this, VersionProperty); }
void DeepNetRegressorBuilder::setVersion(int version) { Detail::writeValue(*this, VersionProperty, version); }
String DeepNetRegressorBuilder::getVotingStrategy() const {
    return Detail::readValue<String>(*this, VotingStrategyProperty);
}
void DeepNetRegressorBuilder::setVotingStrategy(String const& strategy) {
    Detail::writeValue(*this, VotingStrategyProperty, strategy);
}
double DeepNetRegressorBuilder::getScaleFactor() const { return Detail::readValue<double>(*this, ScaleFactorProperty); }
void DeepNetRegressorBuilder::setScaleFactor(double factor) { Detail::writeValue(*this, ScaleFactorProperty, factor); }
String DeepNetRegressorBuilder::getMeanShapePath() const {
    return Detail::readValue<String>(*this, MeanShapePathProperty);
}
void DeepNetRegressorBuilder::setMeanShapePath(String const& path) {
    Detail::writeValue(*this, MeanShapePathProperty, path);
}
Object DeepNetRegressorBuilder::build() const {
    // Throws on every call; the Object return type merely lets the checks below be written as
    // return statements.
    auto refuse = [](char const* why) -> Object {
        throw std::invalid_argument(std::string("BV::DeepNetRegressorBuilder: ") + why);
    };
    DeepNetRegressor regressor;
    DeepNetFields& f = fieldsOf(regressor);
    f.version = getVersion();
    String strategyName = getVotingStrategy();
    Detail::VotingStrategy strategy = Detail::votingStrategyFromString(strategyName);  // reports an unknown name
    // The same round trip as in readKnownVotingStrategy: an unknown name does not come back as the
    // text that went in.
    if (Detail::votingStrategyToString(strategy) != strategyName)
        return refuse("unknown voting strategy");
    f.votingStrategy = strategy;
    f.scaleFactor = static_cast<float>(getScaleFactor());
    f.topLandmarksByConfidence = static_cast<float>(Detail::readValue<double>(*this, TopLandmarksByConfidenceProperty));
    f.meanShape = object_cast<Shape2D>(ObjectHelper::deserializeFile(getMeanShapePath()));

    List<Dynamic> models = Detail::readValue<List<Dynamic>>(*this, ModelsProperty);
    if (models.size() == 0) {
        Diagnostics::Detail::Assert{"modelParams.size() > 0", __FILE__, __LINE__, Diagnostics::Levels::REPORT}();
        return refuse("no models");
    }
    // The payload of versions up to 2 stores the first descriptor alone, so two models under
    // version 2 would lose the second on writing.
    if (!BV_CHECK_MSG(models.size() == 1 || getVersion() >= 3, Diagnostics::Levels::REPORT,
                      "a version %d payload holds one network, not %d", getVersion(), models.size()))
        return refuse("several models under a single-network version");
    std::vector<DeepNetModelDescriptor> descriptors(static_cast<std::size_t>(models.size()));
    for (int i = 0; i < models.size(); ++i) {
        Dynamic model = models.at(i);
        DeepNetModelDescriptor& d = descriptors[static_cast<std::size_t>(i)];
        String text;
        Dynamic::getStringOrNone(model, "InputNHWC", text);
        std::vector<int> v = ParseHelper::parseVector<int>(text);
        if (!BV_CHECK(v.size() == 4, Diagnostics::Levels::REPORT))
            return refuse("InputNHWC is not four integers");
        // Reorders batch, height, width, channels into the struct's order. The text's 1, 96, 128,
        // 3 becomes width 128, height 96, channels 3, batch 1, which validChain then refuses if it
        // belongs to the first model.
        d.inputDimensions = {v[2], v[1], v[3], v[0]};
        String name;
        Dynamic::getStringOrNone(model, "InputLayerName", name);
        d.inputLayerName = std::string(name.view());
        // Cleared so that the input layer's name cannot carry over when the model gives no output
        // layer name.
        name = String();
        Dynamic::getStringOrNone(model, "OutputLayerName", name);
        d.outputLayerName = std::string(name.view());
        String backend;
        Dynamic::getStringOrNone(model, "Backend", backend);
        d.backend = backendFromString(backend);
        String path;
        Dynamic::getStringOrNone(model, "ModelPath", path);
        // The network's bytes go into the descriptor, so loading and serialising later work from
        // memory and not from this path.
        d.modelData = Detail::embedFile(path);
    }
    if (!BV_CHECK_MSG(validChain(descriptors), Diagnostics::Levels::REPORT,
                      "the networks' input dimensions do not describe a square patch chain"))
        return refuse("input dimensions");
    // The list was filled apart from the regressor and moves in after every entry and the chain
    // have passed. The result still needs initialize before it can process an image.
    f.modelDescriptors = std::move(descriptors);
    return regressor;
}

}  // namespace BV

/*
 * Moves one reconstruction result from the tracking frame into textures, poses and a mesh that
 * scripts can read. Each tracking update first hands the parameters out through
 * updateTrackingParameters or brings a frame in through onTrackingDataUpdated, which checks the
 * views, uploads them and calls one of the two mesh builders. The resultConsumed_ flag links the
 * two ends: a result that is taken or fails sets it, and startReconstruction clears it. The index
 * getters read the stored entries, which outlive the frame that delivered them.
 */
#include "Src/Diorel/Components/Capture/Reconstruction.h"

#include <string>
#include <string_view>
#include <utility>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Graphics/INativeTexture.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/TrackerImageRecords.h"
#include "Src/Tracking/TrackingData.h"

namespace BV::Diorel::Components {

namespace {

// Shared by entryAt and both texture getters, so a bad index and a view without the wanted texture
// fail with the same text.
constexpr const char* INVALID_TEXTURE = "invalid depthmap texture\n";

using BV::ReconstructionDepthmap;
using Format = Graphics::INativeTexture::Format;

// The texture takes whole rows from the data pointer: padded or sliced matrices are packed
// first. Null for an empty matrix or when the back end makes no texture.
std::shared_ptr<Graphics::INativeTexture> upload(const cv::Mat& pixels, Format format) {
    if (pixels.empty())
        return nullptr;
    // Copying a cv::Mat shares its pixels, so only a matrix with gaps between rows costs a real
    // copy. This local also keeps the clone alive while the descriptor points into it.
    const cv::Mat packed = pixels.isContinuous() ? pixels : pixels.clone();
    Rendering::TextureCreationDescriptor descriptor;
    descriptor.textureType = Rendering::TextureCreationDescriptor::Texture2D;
    descriptor.width = static_cast<uint32_t>(packed.cols);
    descriptor.height = static_cast<uint32_t>(packed.rows);
    descriptor.depth = 1;
    descriptor.format = format;
    descriptor.hints = 0;
    descriptor.samples = 1;
    descriptor.mipmapMode = Graphics::INativeTexture::MipmapMode::None;
    descriptor.data = packed.data;
    return std::shared_ptr<Graphics::INativeTexture>(
        Infrastructure::SharedResources::currentResolver().createPlatformTexture(descriptor));
}

// Refusals are thrown, not logged: the scene's tracking system logs what leaves the update.
// A view the textures can be made from: one float per depth sample (other one-channel
// types are converted), four 8-bit channels per image pixel (an empty image is allowed).
ReconstructionDepthmap checkedView(const ReconstructionDepthmap& view, std::size_t index) {
    // The copy shares pixels with the tracker's view. The conversion below changes the type, so it
    // allocates new storage for checked.depth and leaves the tracker's matrix as it was.
    ReconstructionDepthmap checked = view;
    if (!view.depth.empty() && view.depth.type() != CV_32FC1) {
        if (view.depth.channels() != 1)
            throw Exception("Reconstruction: depth map " + std::to_string(index) + " has more than one channel, type " +
                            std::to_string(view.depth.type()));
        view.depth.convertTo(checked.depth, CV_32F);
    }
    if (!view.image.empty() && view.image.type() != CV_8UC4)
        throw Exception("Reconstruction: image " + std::to_string(index) + " is not RGBA with 8-bit channels, type " +
                        std::to_string(view.image.type()));
    // OpenCV sets rows and cols to -1 for a matrix of more than two dimensions, and upload would
    // cast those to huge unsigned sizes.
    if (view.depth.dims > 2 || view.image.dims > 2)
        throw Exception("Reconstruction: view " + std::to_string(index) + " is not two-dimensional");
    return checked;
}

}  // namespace

Reconstruction::Reconstruction() = default;
Reconstruction::Reconstruction(const BV::uid& id) : Component(id) {}
Reconstruction::~Reconstruction() = default;

void Reconstruction::read(Serialization::IDeserializationContext* context) {
    if (!context)
        throw Exception("NULL == context");
    Component::read(context);
}

void Reconstruction::write(Serialization::ISerializationContext* context) {
    if (!context)
        throw Exception("NULL == context");
    Component::write(context);
}

bool Reconstruction::isOfType(std::string_view name) const {
    return name == typeNameString || Component::isOfType(name);
}

Component* Reconstruction::copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const {
    auto* clone = new Reconstruction(copyUid(context));
    registerCopy(target, clone);
    return clone;
}

void Reconstruction::onAwake() { init(getScene()); }

void Reconstruction::updateTrackingParameters(TrackingParameters& parameters) const {
    *parameters.reconstructionParameters = trackerParams_;
    // Cleared only after the copy above has carried them out; the other way round, a start or end
    // request would never reach the tracker.
    trackerParams_.startRequested = false;
    trackerParams_.endRequested = false;
}

void Reconstruction::onTrackingDataUpdated(const Infrastructure::ITrackingFrame* frame) {
    // Dropped on every update, so the flag is true only from the update that took a result until
    // the next one. The textures, poses and mesh stay readable after it falls.
    reconstructionAvailable_ = false;
    const TrackingData* data = frame ? frame->getTrackingData() : nullptr;
    if (!data || !data->reconstructionData || resultConsumed_)
        return;
    const ReconstructionData& result = *data->reconstructionData;
    // A result without views has no depth map to build from: it waits for a real one.
    if (!result.isReconstructionAvailable || result.depthmaps.empty())
        return;

    // Everything is checked before anything is replaced. A result that cannot be used fails
    // one frame (the exception leaves the scene's tracking walk) and is then consumed, so the
    // same failure does not end every frame; startReconstruction takes the next one.
    try {
        // The checks fill a local list: if the second of three views is refused, the count,
        // textures and mesh of the previous result are still in place.
        std::vector<ReconstructionDepthmap> views;
        views.reserve(result.depthmaps.size());
        for (std::size_t i = 0; i < result.depthmaps.size(); ++i)
            views.push_back(checkedView(result.depthmaps[i], i));

        depthmapCount_ = static_cast<int32_t>(views.size());
        // With an equal count the entries are reused, and the loop below overwrites all four
        // fields. Otherwise the list is emptied and refilled with default entries: going from 3
        // views to 5 drops three and creates five.
        if (depthmaps_.size() != views.size()) {
            while (!depthmaps_.empty())
                depthmaps_.pop_back();
            depthmaps_.resize(views.size());
        }
        for (std::size_t i = 0; i < views.size(); ++i) {
            DepthmapEntry& entry = depthmaps_[i];
            // An empty matrix gives a null texture here, which does not fail the update; the
            // matching getter refuses it when a script asks for it.
            entry.depthTexture = upload(views[i].depth, Format::R32F);
            entry.imageTexture = upload(views[i].image, Format::RGBA8);
            entry.position = views[i].position;
            entry.rotation = views[i].rotation;
        }
        // These three must be set before the mesh is built, because both builders read the focal
        // length and depth limits from the members and not from the result.
        depthmapFocalLength_ = result.depthmapFocalLength;
        depthmapMinDepth_ = result.depthmapMinDepth;
        depthmapMaxDepth_ = result.depthmapMaxDepth;

        // There is at least one view, since a result without depth maps has already returned. The
        // depth is one-channel float by now, or empty.
        cv::Mat first = views.front().depth;
        if (useROAM_)
            buildHeightMap(first);
        else
            buildDepthmapMesh(first);
    } catch (...) {
        resultConsumed_ = true;
        throw;
    }
    // Set last, so scripts see the result as available only once its mesh has been built.
    reconstructionAvailable_ = true;
    resultConsumed_ = true;
}

// Gate for all index getters. With 3 views it accepts 0 to 2; before the first result it refuses
// even 0. The lookup after the check relies on fail not returning.
const Reconstruction::DepthmapEntry& Reconstruction::entryAt(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= depthmaps_.size())
        fail(INVALID_TEXTURE);
    return depthmaps_[static_cast<std::size_t>(index)];
}

std::shared_ptr<Primitives::Texture> Reconstruction::getDepthmapTextureByIndex(int index) const {
    const DepthmapEntry& entry = entryAt(index);
    if (!entry.depthTexture)
        fail(INVALID_TEXTURE);
    return std::make_shared<Primitives::Texture>(getScene(), entry.depthTexture);
}

std::shared_ptr<Primitives::Texture> Reconstruction::getImageTextureByIndex(int index) const {
    const DepthmapEntry& entry = entryAt(index);
    if (!entry.imageTexture)
        fail(INVALID_TEXTURE);
    return std::make_shared<Primitives::Texture>(getScene(), entry.imageTexture);
}

glm::vec3 Reconstruction::getDepthmapPositionByIndex(int index) const { return entryAt(index).position; }

glm::quat Reconstruction::getDepthmapRotationByIndex(int index) const { return entryAt(index).rotation; }

// Null before the first result, and again from startReconstruction until a new mesh is built.
std::shared_ptr<Primitives::RenderMesh> Reconstruction::getDepthmapMesh() const {
    if (!depthmapMesh_)
        BV_LOG_DEBUG("invalid depthmap mesh\n");
    return depthmapMesh_;
}

// Only the mesh is dropped at once. The textures, poses and count of the last result remain until
// a new one replaces them.
void Reconstruction::startReconstruction() {
    trackerParams_.startRequested = true;
    depthmapMesh_.reset();
    resultConsumed_ = false;
}

}  // namespace BV::Diorel::Components

/*
 * Drives the stereo engine to turn a set of images and one camera's calibration into a mesh for a
 * 3-D photo. init restarts the engine and sends its parameters, update packs the images into one
 * input record and runs a single frame, and the getters copy the mesh, the back texture and the
 * rotation out of the engine's buffers. A successful init has to come first: until then update
 * fails with an error set, and the getters just return false. The record only points at pixels, so
 * it is withdrawn from the engine before update returns.
 */
#include "src/PellinCV/Depth/DozorIdovoz/DozorIdovozSystem.h"

#include <cstring>

#include "src/PellinCV/Depth/DozorIdovoz/internal/DozorIdovozRecord.h"
#include "src/PellinCV/Depth/ORVStereoTypes.h"
#include "src/PellinCV/Depth/System/IORVStereo.h"

namespace PellinCV::DozorIdovoz {

using ORV_STEREO::FrameType;
using ORV_STEREO::IORVStereo;
using ORV_STEREO::ORVInputImage;
using ORV_STEREO::ORVStereoInput;
using ORV_STEREO::ValueType;

namespace {

namespace Engine {
constexpr char SKY_NETWORK_PATH[] = "./";
constexpr int START_FRAME = -1;
constexpr int BASELINE_ENTRY = 3;  // row 0, column 3 of the right camera's extrinsics
}  // namespace Engine

// The engine's parameters for the 3-D photo, in the order they are sent.
constexpr std::pair<ValueType, double> FIXED_VALUES[] = {
    {ORV_STEREO::LeftDepthEnable, 1.0},
    {ORV_STEREO::RightDepthEnable, 1.0},
    {ORV_STEREO::DevModeEnable, 0.0},
    {ORV_STEREO::OutputConfidenceEnable, 1.0},
    {ORV_STEREO::OutputOrigResRGBEnable, 1.0},
    {ORV_STEREO::SeparableDistortionEnable, 0.0},
    {ORV_STEREO::EnableTemporalStabilization, 1.0},
    {ORV_STEREO::Enable30Fps, 0.0},
};

// Describes the pixels without copying them, so the matrix must outlive the entry. The stride is
// in bytes, padding included. An empty matrix gives a default entry.
ORVInputImage entryOf(const cv::Mat& m) {
    ORVInputImage entry;
    if (m.empty()) {
        return entry;
    }
    entry.data = m.data;
    entry.width = m.cols;
    entry.height = m.rows;
    entry.stride = static_cast<std::int32_t>(m.step[0]);
    entry.channels = m.channels();
    return entry;
}

}  // namespace

// The record borrows the pixels of all eight images, so they have to stay alive while the engine
// may read it.
DozorIdovozInput makeDozorIdovozInput(const Core::CameraData& camera, const cv::Mat& i1, const cv::Mat& i2,
                                      const cv::Mat& negatedI3, const cv::Mat& i4, const cv::Mat& i5, const cv::Mat& i6,
                                      const cv::Mat& i7, const cv::Mat& i8) {
    DozorIdovozInput record;
    // The slots alternate between the two halves of the argument list: i1 to i4 go to the even
    // slots 0, 2, 4 and 6, i5 to i8 to the odd ones. The order is what tells the engine which
    // image is which, and the list must have at least COUNT entries.
    const cv::Mat* order[] = {&i1, &i5, &i2, &i6, &negatedI3, &i7, &i4, &i8};
    for (int slot = 0; slot < ORV_STEREO::StereoInputSlot::COUNT; ++slot) {
        record.images[slot] = entryOf(*order[slot]);
    }
    // Copies the bytes of the entry as they are, without a numeric conversion.
    std::memcpy(&record.baseline, &camera.rightCameraExtrinsics[Engine::BASELINE_ENTRY], sizeof(float));
    record.focalLength = static_cast<float>(camera.focalLength);
    record.principalPointX = camera.principalPointX;
    record.principalPointY = camera.principalPointY;
    // There is one principal point in the camera data, so both cameras of the record get the same
    // one.
    record.secondPrincipalPointX = camera.principalPointX;
    record.secondPrincipalPointY = camera.principalPointY;
    // Only an exact match of the width selects set B; any other width, larger or smaller, leaves
    // it off.
    record.calibrationSetB = camera.width == DozorIdovozCodes::WIDE_IMAGE_WIDTH;
    return record;
}

class System::Impl {
public:
    Impl() : stereo(std::make_unique<IORVStereo>()) {}
    // A failing release here ends the process (the destructor is noexcept).
    ~Impl() { stereo->Release(); }

    // True only between a successful init and the next call of init; the other methods use the
    // engine only while it is set.
    bool initialised = false;
    std::unique_ptr<IORVStereo> stereo;
    PellinCVError lastError;
};

System::System() : m_impl(std::make_shared<Impl>()) {}

System::~System() = default;

bool System::init(float focusRegionSize, int targetPixelMovement, int meshExperiment) {
    Impl& impl = *m_impl;
    // Cleared before anything else, so that after a failed restart the system refuses work instead
    // of using a released engine.
    impl.initialised = false;
    // Runs on the first init as well, before the engine was ever initialised, so a repeated init
    // and a first one take the same path.
    impl.stereo->Release();
    if (!impl.stereo->Initialize(true, ORV_STEREO::MeshOnly, "", "", false, "", false, false, "",
                                 Engine::SKY_NETWORK_PATH, "", "", nullptr, 0, nullptr, 0, Engine::START_FRAME,
                                 ORV_STEREO::SkyDnnEnet)) {
        impl.lastError.set(PellinCVError::NotInitialized, "initialize failed");
        return false;
    }
    for (const auto& [type, value] : FIXED_VALUES) {
        impl.stereo->SetValue(type, value);
    }
    impl.stereo->SetValue(ORV_STEREO::SetFocusRegionFraction, focusRegionSize);
    impl.stereo->SetValue(ORV_STEREO::MeshTargetPixMovement, targetPixelMovement);
    impl.stereo->SetValue(ORV_STEREO::MeshExperimentNumber, meshExperiment);
    // Set last, when the fixed values and the three caller's values have been sent, so no frame
    // can run on a partly configured engine.
    impl.initialised = true;
    return true;
}

bool System::update(const Core::CameraData& camera, const cv::Mat& i1, const cv::Mat& i2, const cv::Mat& i3,
                    const cv::Mat& i4, const cv::Mat& i5, const cv::Mat& i6, const cv::Mat& i7, const cv::Mat& i8) {
    Impl& impl = *m_impl;
    if (!impl.initialised) {
        impl.lastError.set(PellinCVError::NotSupported, "Dozor idovoz system not initialized");
        return false;
    }
    // The product is a new matrix, so the caller's i3 keeps its values. It needs a name because
    // the record points at its pixels until the frame is done. An empty i3 is passed on as empty
    // and never reaches the multiplication.
    const cv::Mat negated = i3.empty() ? cv::Mat() : cv::Mat(i3 * -1.0);
    const DozorIdovozInput record = makeDozorIdovozInput(camera, i1, i2, negated, i4, i5, i6, i7, i8);
    impl.stereo->SetInput(&record);
    const bool done = impl.stereo->ProcessFrame(-1);
    impl.stereo->SetInput(nullptr);  // the record ends with this call
    return done;
}

// Returns true only if vertices, texture coordinates and triangles were all there. After false,
// vertices or uvs may already hold new data while indices are unchanged, so the three must not be
// used together. normals is left as it was.
bool System::getMesh(std::vector<cv::Vec3f>& vertices, std::vector<cv::Vec3f>& normals, std::vector<int>& indices,
                     std::vector<cv::Vec2f>& uvs, const MeshType& type) const {
    (void)normals;
    const Impl& impl = *m_impl;
    if (!impl.initialised) {
        return false;
    }
    // Any type other than Front selects the back mesh.
    const bool back = type != Front;
    const FrameType vertexId = back ? ORV_STEREO::BackMeshVertices : ORV_STEREO::MeshVertices;
    const FrameType texId = back ? ORV_STEREO::BackMeshTexCoords : ORV_STEREO::MeshTexCoords;
    const FrameType triangleId = back ? ORV_STEREO::BackMeshTriangles : ORV_STEREO::MeshTriangles;
    void* data = nullptr;
    std::int32_t width = 0, height = 0, step = 0, typeCode = 0;
    // Captures by reference and so gives the element count of the latest GetFrame. Each array has
    // to be copied before the next fetch overwrites data, width and height.
    const auto count = [&] { return static_cast<std::size_t>(width) * static_cast<std::size_t>(height); };

    const bool haveVertices = impl.stereo->GetFrame(vertexId, data, width, height, step, typeCode);
    if (haveVertices) {
        const auto* v = static_cast<const cv::Vec3f*>(data);
        vertices.assign(v, v + count());
    }
    const bool haveTex = impl.stereo->GetFrame(texId, data, width, height, step, typeCode);
    if (haveTex) {
        const auto* t = static_cast<const cv::Vec2f*>(data);
        uvs.assign(t, t + count());
    }
    const bool haveTriangles = impl.stereo->GetFrame(triangleId, data, width, height, step, typeCode);
    if (haveVertices && haveTex && haveTriangles) {
        const auto* i = static_cast<const int*>(data);
        // Here an element is one triangle of three indices: a count of 2 means 6 integers to copy.
        indices.assign(i, i + 3 * count());
    }
    return haveVertices && haveTex && haveTriangles;
}

bool System::getBackTexture(cv::Mat& out) const {
    const Impl& impl = *m_impl;
    if (!impl.initialised) {
        return false;
    }
    void* data = nullptr;
    std::int32_t width = 0, height = 0, step = 0, typeCode = 0;
    if (!impl.stereo->GetFrame(ORV_STEREO::MeshBackTexture, data, width, height, step, typeCode)) {
        return false;
    }
    // The temporary matrix only wraps the engine's buffer, with its own row step and type. copyTo
    // gives out pixels of its own, which stay valid when the engine reuses that buffer.
    cv::Mat(height, width, typeCode, data, static_cast<std::size_t>(step)).copyTo(out);
    return true;
}

bool System::getRotationParams(float& angle, cv::Vec2f& params) const {
    const Impl& impl = *m_impl;
    if (!impl.initialised) {
        return false;
    }
    double pivot = 0.0, x = 0.0, y = 0.0;
    const bool a = impl.stereo->GetValue(ORV_STEREO::MeshRotationAngle, pivot);
    const bool b = impl.stereo->GetValue(ORV_STEREO::MeshRotationX, x);
    const bool c = impl.stereo->GetValue(ORV_STEREO::MeshRotationY, y);
    // The outputs are written only when all three values were read, so a failed call never leaves
    // an angle from one frame beside a position from another.
    if (a && b && c) {
        angle = static_cast<float>(pivot);
        params = cv::Vec2f(static_cast<float>(x), static_cast<float>(y));
    }
    return a && b && c;
}

// Returns a copy, so a later failure doesn't change an error the caller already holds.
PellinCVError System::getLastError() const { return m_impl->lastError; }

}  // namespace PellinCV::DozorIdovoz

/*
 * Captures a depth frame with its picture and later has an external system turn colour and
 * disparity into a front mesh and, where there is one, a back mesh. Capturing or reading fills the
 * depth frame and the picture texture and then sets the ready flag, without which building and
 * writing refuse to run. The heavy work waits for the build, which also fills in the colour matrix
 * if the frame came without one. Meshes arrive as OpenCV lists and are converted to the engine's
 * vector types on the way into a layer.
 */
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Components/Capture/Quor3DCapture.h"
#include "Src/Diorel/Components/Capture/Quor3DStrategies.h"
#include "Src/Diorel/Primitives/DepthMeshBuilder.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Resources/CameraTextureProvider.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "src/PellinCV/Depth/DozorIdovoz/DozorIdovozSystem.h"

namespace BV::Diorel::Components {

namespace {
constexpr Serialization::Key DEPTH_FRAME("depthFrame");

// convertTo changes the sample type but not the channel count, so the input must already have
// three channels. Values are not rescaled, merely saturated to 0..255.
cv::Mat_<cv::Vec3b> asRgb8(const cv::Mat& picture) {
    cv::Mat_<cv::Vec3b> rgb;
    picture.convertTo(rgb, CV_8UC3);
    return rgb;
}

// Receives a mesh in the types the system writes and converts it element by element. The lists are
// parallel by index, so the order of their elements must be kept.
struct MeshLists {
    std::vector<cv::Vec3f> vertices;
    std::vector<cv::Vec3f> normals;
    std::vector<int> indices;
    std::vector<cv::Vec2f> uvs;

    std::shared_ptr<Primitives::RenderMesh> toMesh() const {
        std::vector<glm::vec3> positions;
        std::vector<glm::vec3> meshNormals;
        std::vector<glm::vec2> texCoords;
        positions.reserve(vertices.size());
        for (const cv::Vec3f& v : vertices)
            positions.emplace_back(v[0], v[1], v[2]);
        for (const cv::Vec3f& n : normals)
            meshNormals.emplace_back(n[0], n[1], n[2]);
        for (const cv::Vec2f& uv : uvs)
            texCoords.emplace_back(uv[0], uv[1]);
        const std::vector<int32_t> meshIndices(indices.begin(), indices.end());
        return Primitives::DepthMeshBuilder::createMesh(positions, meshNormals, texCoords, meshIndices);
    }
};
}  // namespace

void DozorIdovozStrategyImpl::process(Scene* scene, const TrackingData* data) {
    const auto* frame = Quor3DCapture::currentDepthFrame(data);
    if (!frame)
        fail("Quor3D: the frame carries no depth");
    Tracking::Depth::TrackerData::DepthFrame copy = *frame;
    // The build works from the disparity image, so the depth map is not held on to.
    copy.depthImage = cv::Mat();
    std::shared_ptr<Primitives::Texture> picture;
    if (!copy.rgb.empty()) {
        picture = Quor3DCapture::createColorTexture(scene, asRgb8(copy.rgb));
    } else {
        // The camera picture is copied now because the build runs later, when the camera may
        // already show something else. Its pixels are read back in buildAssets.
        if (!scene || !servicesOf(scene)->getCameraTextureProvider())
            fail("Quor3D: the scene has no camera texture");
        picture =
            std::make_shared<Primitives::Texture>(scene, servicesOf(scene)->getCameraTextureProvider())->copyFrame();
    }
    // Members change only after the steps that can refuse the frame, so a failed capture leaves an
    // earlier one usable.
    depthFrame = std::move(copy);
    image = std::move(picture);
    ready = true;
}

void DozorIdovozStrategyImpl::buildAssets(Scene* scene, std::vector<std::shared_ptr<Quor3D::Layer>>& layers) {
    if (!ready)
        throw Exception("Not ready to build assets");
    // A reference, so a picture read back here stays in depthFrame: a second build need not read
    // it again, and write stores it.
    cv::Mat& rgb = depthFrame.rgb;
    if (rgb.empty())
        rgb = Quor3DCapture::readBackRgb(scene, image);
    // The picture must be square and not empty.
    if (rgb.rows == 0 || rgb.rows != rgb.cols)
        fail("[DozorIdovoz] Incorrect RGB dimensions " + std::to_string(rgb.rows) + ":" + std::to_string(rgb.cols));
    // The image is scaled from the disparity's size by a whole factor.
    if (depthFrame.disparityImage.cols == 0)
        fail("[DozorIdovoz] Empty disparity image");

    // The division is between integers: 960 over 240 gives 4, and 1000 over 300 gives 3, not 3.33.
    const float factor = static_cast<float>(rgb.cols / depthFrame.disparityImage.cols);
    const CameraInfo& info = depthFrame.cameraInfo;
    PellinCV::Core::CameraData camera;
    // The camera description is brought to the picture's size: with a factor of 4, a width of 240
    // becomes 960 and a focal length of 200 becomes 800.
    camera.width = static_cast<std::int32_t>(static_cast<float>(info.size().width) * factor);
    camera.height = static_cast<std::int32_t>(static_cast<float>(info.size().height) * factor);
    camera.focalLength = static_cast<double>(info.fx() * factor);
    // The principal point is put at the image centre, 480 for a width of 960; the one in the
    // frame's camera info is not used.
    camera.principalPointX = static_cast<float>(camera.width / 2);
    camera.principalPointY = static_cast<float>(camera.height / 2);
    camera.rightCameraExtrinsics[3] = depthFrame.baseline;

    PellinCV::DozorIdovoz::System system;
    // The parameters are read here and not at capture, so changes made up to the first build still
    // count.
    if (!system.init(params->getFocusRegionSize(), params->getTargetPixelMovement(),
                     static_cast<int>(params->getMeshExperiment())))
        throw Exception("Dozor idovoz initialization failed");
    const cv::Mat none;
    // The last four inputs are passed empty. A refused update ends the build quietly, with no
    // layer appended.
    if (!system.update(camera, rgb, depthFrame.rgbThumbnail, depthFrame.disparityImage, depthFrame.confidenceImage,
                       none, none, none, none))
        return;
    cv::Vec2f angles;
    // The rotation limits are taken over only when the system reports them; otherwise the member
    // keeps its value.
    if (system.getRotationParams(pivotDistance, angles))
        maxRotationAngle = {angles[0], angles[1]};

    MeshLists front;
    if (!system.getMesh(front.vertices, front.normals, front.indices, front.uvs, PellinCV::DozorIdovoz::Front))
        throw Exception("Failed to generate dozor idovoz front mesh");
    // The front goes in first because the component takes the first layer as the foreground. No
    // depthmap is set on these layers.
    layers.push_back(std::make_shared<Quor3D::Layer>());
    layers.back()->image = image;
    layers.back()->mesh = front.toMesh();

    MeshLists back;
    // Unlike the front, the back is optional: without it the photo consists of the front layer.
    if (!system.getMesh(back.vertices, back.normals, back.indices, back.uvs, PellinCV::DozorIdovoz::Back)) {
        // Reported under the component's own place, as the engine's other component warnings are.
        if (BV_LOG_IS_ON(LogType::WARNING))
            BVLogF(true, LogType::WARNING, "Src/Diorel/Components/Quor3D", "DozorIdovozStrategyImpl::buildAssets", 501,
                   "Back mesh is empty");
        return;
    }
    cv::Mat backTexture;
    if (!system.getBackTexture(backTexture))
        throw Exception("Failed to generate dozor idovoz back mesh texture");
    backImage = Quor3DCapture::createColorTexture(scene, asRgb8(backTexture));
    layers.push_back(std::make_shared<Quor3D::Layer>());
    layers.back()->image = backImage;
    layers.back()->mesh = back.toMesh();
}

void DozorIdovozStrategyImpl::read(Serialization::IDeserializationContext* context) {
    Tracking::Depth::TrackerData::DepthFrame frame;
    context->readSerializable(DEPTH_FRAME, &frame);
    // Built before any member is replaced, so a record without a usable picture throws and leaves
    // the strategy as it was.
    auto picture = Quor3DCapture::createColorTexture(context->getScene(), asRgb8(frame.rgb));
    depthFrame = std::move(frame);
    image = std::move(picture);
    ready = true;
}

void DozorIdovozStrategyImpl::write(Serialization::ISerializationContext* context) {
    // The frame alone is stored; read makes the picture texture anew from its colour matrix.
    if (!ready)
        fail("Quor3D: nothing captured to write");
    context->writeSerializable(DEPTH_FRAME, &depthFrame);
}

}  // namespace BV::Diorel::Components

/*
 * Turns a camera's settings and world matrix into the view, projection, combined and inverse
 * matrices, plus the frustum used for culling. A mono camera needs one set and takes the frustum
 * straight from it. A stereo camera gets a centre set, then one set per eye, with both eyes packed
 * into the upper and lower halves of a single clip space, and a frustum built separately. Matrices
 * are indexed column first and view space looks along negative z.
 */
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>

#include "Src/Common/Geometry/GlmExtensions.h"
#include "Src/Diorel/Rendering/CameraConfig.h"

namespace BV::Diorel::Components {

namespace {
glm::mat4 perspective(float fov, float aspect, float n, float f) {
    const float t = std::tan(fov / 2.0f);
    glm::mat4 p(0.0f);
    p[0][0] = 1.0f / (aspect * t);
    p[1][1] = 1.0f / t;
    // These two terms send z = -n to depth -1 and z = -f to 1. With n = 1 and f = 3 they are -2
    // and -3: z = -1 gives (2 - 3) / 1 = -1, and z = -3 gives (6 - 3) / 3 = 1.
    p[2][2] = -(n + f) / (f - n);
    p[2][3] = -1.0f;
    p[3][2] = -2.0f * f * n / (f - n);
    return p;
}

glm::mat4 orthographic(float aspect, float size, float n, float f, float heightScale) {
    // size is the full height of the view: size 4 and aspect 2 give half extents w = 4 and h = 2.
    const float w = aspect * size * 0.5f;
    const float h = size * 0.5f;
    glm::mat4 p(0.0f);
    p[0][0] = 2.0f / (2.0f * w);
    // heightScale squeezes the picture vertically; 0.5 makes it fill half the clip height, as
    // stereo needs.
    p[1][1] = 2.0f / (2.0f * h) * heightScale;
    p[2][2] = -2.0f / (f - n);
    p[3][0] = -(w - w) / (2.0f * w);
    p[3][1] = -(h - h) / (2.0f * h);
    p[3][2] = -(f + n) / (f - n);
    p[3][3] = 1.0f;
    return p;
}

// Decides whether scale in the world matrix reaches the view matrix: with orthonormalize set, the
// axes are made unit length and perpendicular before the caller inverts the result.
glm::mat4 prepared(const glm::mat4& world, bool orthonormalize) {
    return orthonormalize ? glm::orthonormalize3(world) : world;
}
}  // namespace

void ViewProjection::setIdentity() {
    isStereo = false;
    viewMatrix = projectionMatrix = viewProjectionMatrix = inversedViewProjectionMatrix = glm::mat4(1.0f);
    for (int eye = 0; eye < 2; ++eye) {
        stereoClipPlanes[eye] = glm::vec4(0.0f);
        eyeViewMatrices[eye] = eyeProjectionMatrices[eye] = glm::mat4(1.0f);
        eyeViewProjectionMatrices[eye] = eyeInversedViewProjectionMatrices[eye] = glm::mat4(1.0f);
    }
    frustum.planes.fill(glm::vec4(0.0f, 0.0f, 1.0f, 0.0f));
}

glm::mat4 ViewProjection::projection(const CameraConfig& config) {
    if (config.cameraType == CameraType::Orthographic)
        return orthographic(config.aspect, config.size, config.near, config.far, 1.0f);
    return perspective(config.fov, config.aspect, config.near, config.far);
}

void ViewProjection::assign(const CameraConfig& config, const glm::mat4& world) {
    isStereo = config.isStereo;
    projectionMatrix = projection(config);
    // The mono path leaves the per-eye matrices and clip planes as they were, so they mean
    // something only while isStereo is set.
    if (!config.isStereo) {
        viewMatrix = glm::inverse(prepared(world, config.orthonormalizeTransform));
        viewProjectionMatrix = projectionMatrix * viewMatrix;
        inversedViewProjectionMatrix = glm::inverse(viewProjectionMatrix);
        frustum.loadFromViewProjection(viewProjectionMatrix);
        return;
    }

    const auto& stereo = config.stereo;
    const glm::vec4 origin(0.0f, 0.0f, 0.0f, 1.0f);
    // Half the distance between the eye origins: eyes at x = -0.03 and 0.03 give 0.03.
    const float halfEye = 0.5f * glm::length(stereo.eyeTransforms[0] * origin - stereo.eyeTransforms[1] * origin);

    glm::mat4 centre = world;
    // The shift runs along the camera's own x axis, so world's rotation and scale apply to it.
    centre[3] = world * glm::vec4(halfEye, 0.0f, 0.0f, 1.0f);
    viewMatrix = glm::inverse(prepared(centre, config.orthonormalizeTransform));
    viewProjectionMatrix = projectionMatrix * viewMatrix;
    inversedViewProjectionMatrix = glm::inverse(viewProjectionMatrix);

    // Applied after projection, so the shift is half of w and survives the perspective divide: a
    // half-height picture from -0.5 to 0.5 lands in 0 to 1 for eye 0 and in -1 to 0 for eye 1.
    const std::array<glm::mat4, 2> shifts{glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.5f, 0.0f)),
                                          glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, -0.5f, 0.0f))};
    // Each plane is zero on the line between the halves and positive on its own eye's side.
    stereoClipPlanes[0] = glm::vec4(0.0f, 1.0f, 0.0f, 0.0f);
    stereoClipPlanes[1] = glm::vec4(0.0f, -1.0f, 0.0f, 0.0f);

    const float n = config.near;
    const float f = config.far;
    if (config.cameraType == CameraType::Orthographic) {
        glm::mat4 halfHeight = orthographic(config.aspect, config.size, n, f, 0.5f);
        // Both eyes share this view: eyeTransforms do not enter it, and the two pictures differ
        // only in the half they land in.
        glm::mat4 eyeView = glm::inverse(prepared(world, config.orthonormalizeTransform));
        for (int eye = 0; eye < 2; ++eye) {
            eyeProjectionMatrices[eye] = shifts[eye] * halfHeight;
            eyeViewMatrices[eye] = eyeView;
        }
    } else {
        glm::vec3 scale(glm::length(glm::vec3(world[0])), glm::length(glm::vec3(world[1])),
                        glm::length(glm::vec3(world[2])));
        glm::mat4 s = glm::scale(glm::mat4(1.0f), scale);
        glm::mat4 sInverse = glm::scale(glm::mat4(1.0f), 1.0f / scale);
        for (int eye = 0; eye < 2; ++eye) {
            glm::vec2 fl = stereo.eyeFocalLengths[eye];
            glm::vec2 pp = stereo.eyePrincipalPoints[eye];
            glm::mat4 p(0.0f);
            p[0] = glm::vec4(2.0f * fl.x, 0.0f, 0.0f, 0.0f);
            // Focal lengths are fractions of the picture size, so a full-height picture would have
            // 2 * fl.y here; the half height leaves fl.y.
            p[1] = glm::vec4(0.0f, fl.y, 0.0f, 0.0f);
            // The principal point runs from 0 to 1 and 0.5 is the middle. With pp.x = 0.6 the x
            // term is -0.2, which puts the view axis at 0.2 after the divide. The y term is halved
            // like the height.
            p[2] = glm::vec4(1.0f - 2.0f * pp.x, (1.0f - 2.0f * pp.y) * 0.5f, -(n + f) / (f - n), -1.0f);
            p[3] = glm::vec4(0.0f, 0.0f, -2.0f * n * f / (f - n), 0.0f);
            eyeProjectionMatrices[eye] = shifts[eye] * p;
            // Taking the scale out before the eye transform and putting it back after keeps the
            // eye offset unscaled: under a world scale of 2, an eye at 0.03 stays 0.03 away, not
            // 0.06. The scale is inverted, so no axis of world may have zero length.
            glm::mat4 eyeWorld = world * sInverse * stereo.eyeTransforms[eye] * s;
            eyeViewMatrices[eye] = glm::inverse(prepared(eyeWorld, config.orthonormalizeTransform));
        }
    }
    for (int eye = 0; eye < 2; ++eye) {
        eyeViewProjectionMatrices[eye] = eyeProjectionMatrices[eye] * eyeViewMatrices[eye];
        eyeInversedViewProjectionMatrices[eye] = glm::inverse(eyeViewProjectionMatrices[eye]);
    }

    // Culling: one perspective frustum whose apex lies behind the two eyes so that it
    // holds both of their views.
    const float t = std::tan(config.fov / 2.0f);
    // At distance d from its apex the frustum reaches halfEye to either side: halfEye 0.03, aspect
    // 1.5 and t = 1 give d = 0.02.
    const float d = halfEye / (config.aspect * t);
    glm::vec3 position(world[3]);
    glm::vec3 axis = glm::normalize(glm::vec3(world[2]));
    glm::vec3 apex = position - d * axis;
    glm::mat4 rotation(glm::inverse(glm::mat3(world)));
    glm::mat4 cullView = rotation * glm::translate(glm::mat4(1.0f), -apex);
    glm::mat4 cullProjection = perspective(config.fov, config.aspect, n + d, f + d);
    frustum.loadFromViewProjection(cullProjection * cullView);
}

}  // namespace BV::Diorel::Components

#pragma once
// The render configuration of a camera as the flattened frame carries it.
// Least form until the camera component lands.

namespace BV::Diorel::Components {

struct CameraConfig {
    bool stereo = false;
    float aspect = 1.0f;
    float nearClip = 0.1f;
    float farClip = 1000.0f;
};

}  // namespace BV::Diorel::Components

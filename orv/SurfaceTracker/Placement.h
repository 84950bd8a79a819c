#pragma once
// Model placement records: the per-slot model, the one-dimensional Kalman
// filter of the metric scale, and the 4×4 matrix routines (column-major, as
// OpenGL reads them) that turn a tracked image point into a model-view matrix.

#include <cstdint>

namespace orv {

struct Model3D {
    float position[2] = {0, 0};
    float initialPosition[2] = {0, 0};
    float trackedPosition[2] = {0, 0};
    float mvp[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float modelView[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float orientation[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    bool initOrientation = false;
    int32_t forcedFrames = 0;
    float translation[3] = {0, 0, 0};
    bool userMoved = false;
    int32_t lastUserAction = 0;
    bool active = false;
    float userTranslate[3] = {0, 0, 0};
    float userRotate[3] = {0, 0, 0};

    void ResetUserTranslate();
    void RstToInitPosition();
    void RstRotation();
    void SetXTranslate(float d) { userTranslate[0] += d; }
    void SetYTranslate(float d) { userTranslate[1] += d; }
    void SetZTranslate(float d) { userTranslate[2] += d; }
    float RetXTranslate() const { return userTranslate[0]; }
    float RetYTranslate() const { return userTranslate[1]; }
    float RetZTranslate() const { return userTranslate[2]; }
    void SetXRotate(float d) { userRotate[0] += d; }
    void SetYRotate(float d) { userRotate[1] += d; }
    void SetZRotate(float d) { userRotate[2] += d; }
    void ReplaceYRotate(float v) { userRotate[1] = v; }
    float RetXRotate() const { return userRotate[0]; }
    float RetYRotate() const { return userRotate[1]; }
    float RetZRotate() const { return userRotate[2]; }
};

class Kalman {
public:
    Kalman(double q, double r, double p, double x) : processNoise(q), sensorNoise(r), value(x), estimatedError(p) {}
    void setParameters(double q, double r, double p) {
        processNoise = q;
        sensorNoise = r;
        estimatedError = p;
    }
    void setParameters(double q, double r) {
        processNoise = q;
        sensorNoise = r;
    }
    double getProcessNoise() const { return processNoise; }
    double getSensorNoise() const { return sensorNoise; }
    double getEstimatedError() const { return estimatedError; }
    void resetFilter(double x) { value = x; }
    double getFilteredValue(double z);

private:
    double processNoise;
    double sensorNoise;
    double value;
    double estimatedError;
    double gain = 0.0;
};

class TranslateDescriptor {
public:
    void Reset() { total = 0.0f; }
    void AddTranslation(float d) { total += d; }

private:
    [[maybe_unused]] float total = 0.0f;
};

// Cofactors over the determinant; a singular matrix gives non-finite values.
void InvertMatrix44(const float* in, float* out);
float Determinant44(const float* m);
// M = M · R(degrees about the normalised axis); M's fourth column stays.
void RotateMatrix44(float* M, float degrees, float x, float y, float z);

}  // namespace orv

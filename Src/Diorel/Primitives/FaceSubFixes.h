#pragma once
// Corrections a substituted face applies while the real mouth moves: the lips fix swaps
// the passes' lip mask between closed- and open-mouth masks, the teeth fix fades in the
// alpha of "mainColor" so the real teeth show through. Both measure the mouth opening
// from the face's landmarks; the owning visual decides when each runs.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Src/Common/PooledString.h"
#include "Src/Diorel/Core/Serialization/ISerializable.h"

namespace BV {
class Landmarks;
}

namespace BV::Diorel::Primitives {

class Pass;
class Texture;

namespace FaceSubFixes {

// The distance between two landmarks in face sizes, or none when an index lies outside the
// landmarks or the face has no size.
std::optional<float> mouthOpening(const Landmarks& landmarks, int32_t upper, int32_t lower);

class FaceSubFix : public Serialization::ISerializable {
public:
    virtual void apply(const Landmarks& landmarks, const std::vector<std::shared_ptr<Pass>>& passes) = 0;
    virtual bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled) { enabled_ = enabled; }

protected:
    // Once per fix, so a broken scene does not flood the log every frame.
    void warnUnmeasurable();

private:
    bool enabled_ = false;
    bool warned_ = false;
};

class FaceSubLipsFix final : public FaceSubFix {
public:
    static const PooledString kMaskTexture;

    // The closed mask while the opening is below the threshold, else the open mask at `index`.
    std::shared_ptr<Texture> getMaskTexture(const Landmarks& landmarks, std::size_t index) const;
    // Binds a mask to every pass with the mask input, when there is a closed mask and one
    // open mask per such pass; otherwise nothing changes.
    void apply(const Landmarks& landmarks, const std::vector<std::shared_ptr<Pass>>& passes) override;

    void setMasksOnMouthOpened(std::vector<std::shared_ptr<Texture>> masks) { masksOnMouthOpened_ = std::move(masks); }
    const std::vector<std::shared_ptr<Texture>>& getMasksOnMouthOpened() const { return masksOnMouthOpened_; }
    void setMaskOnMouthClosed(std::shared_ptr<Texture> mask) { maskOnMouthClosed_ = std::move(mask); }
    const std::shared_ptr<Texture>& getMaskOnMouthClosed() const { return maskOnMouthClosed_; }
    const PooledString& getMaskTextureName() const { return maskTextureName_; }

    // Lip landmark indices outside the largest landmark set are refused.
    // Block "lips" with its settings, "shouldApply" and block "masks" with the closed mask's
    // reference; the open masks come from the passes, not the scene.
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;

private:
    std::shared_ptr<Texture> chooseMask(float opening, std::size_t index) const;

    PooledString maskTextureName_ = kMaskTexture;
    int32_t upperLipLandmarksPointId_ = 63;
    int32_t lowerLipLandmarksPointId_ = 67;
    float lipsThreshold_ = 0.135f;
    std::shared_ptr<Texture> maskOnMouthClosed_;
    std::vector<std::shared_ptr<Texture>> masksOnMouthOpened_;
};

class FaceSubTeethFix final : public FaceSubFix {
public:
    // 0 below an opening of 0.12, 1 above 0.19, linear between; times `alpha`.
    float evaluateTeethFixAlpha(const Landmarks& landmarks) const;
    // Sets the alpha of every pass's "mainColor"; one of another kind throws "invalid value type".
    void apply(const Landmarks& landmarks, const std::vector<std::shared_ptr<Pass>>& passes) override;

    // Block "teeth" with "shouldApply" and "alpha".
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;

    float getAlpha() const { return alpha_; }
    void setAlpha(float alpha) { alpha_ = alpha; }

private:
    static float alphaForOpening(float opening, float alpha);

    float alpha_ = 1.0f;
};

}  // namespace FaceSubFixes
}  // namespace BV::Diorel::Primitives

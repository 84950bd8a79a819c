// The attention face mesh's bars for new and followed faces against the face-flag scores
// measured on real faces and on grass the cascade boxed (AttentionFaceScore.h).
#include <gtest/gtest.h>

#include <cmath>

#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/AttentionFaceScore.h"

namespace BV {
namespace {

float sigmoid(double logit) { return static_cast<float>(1.0 / (1.0 + std::exp(-logit))); }

TEST(AttentionFaceScore, RealFacesAreTakenUpAndKeptWhileGrassAndLookAlikesAreNot) {
    struct Case {
        const char* what;
        float score;
        bool newFace;
        bool kept;
    };
    const Case cases[] = {
        {"the least real first mesh (logit 20)", sigmoid(20.0), true, true},
        {"the least real followed mesh (logit 17)", sigmoid(17.0), false, true},
        {"a first mesh between 0.95 and 0.999", 0.97f, true, false},
        {"grass's best first mesh (logit 8.4)", 0.99977f, true, false},
        {"a first mesh at 0.99999", 0.99999f, true, false},
        {"a followed mesh at 0.99999, between the two bars", 0.99999f, false, true},
        {"grass's best followed mesh (logit 7.8)", 0.99961f, false, false},
        {"a painting's followed mesh", 0.97f, false, false},
        {"no face at all", 0.0f, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double confidence = AttentionFaceScore::confidenceOf(c.score, c.newFace);
        if (c.kept)
            EXPECT_EQ(confidence, static_cast<double>(c.score));
        else
            EXPECT_EQ(confidence, 0.0);  // below any stage threshold: the face is dropped
    }
}

}  // namespace
}  // namespace BV

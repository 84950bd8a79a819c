#pragma once
// How sure the landmark stage is of a face the attention face mesh placed. Its face flag is
// far less sure of what is no face than the face mesh network's: on grass the cascade boxed
// by scikit-image's camera.png tripod it gives logits 2.8 to 8.4 (sigmoid 0.94 to 0.99977),
// past the stage's threshold of 0.5 and at times past a bar of 0.999, where real faces
// (opencv-doc's messi5, face_swapped and example.jpg, scikit-image's astronaut; still,
// moved and turned) give 20 to 30 on a first mesh and 17 to 30 followed. The face mesh
// network gives that grass 0.0005 at most, so its score stays the confidence as it is.

namespace BV::AttentionFaceScore {

// A new face is taken up from a logit of 14, a followed one kept from about 10.8: both far
// from grass and from real faces.
inline constexpr float NEW_FACE = 0.9999992f;
inline constexpr float FOLLOWED_FACE = 0.99998f;

// The stage's confidence for a mesh of face score `score` (the flag's sigmoid): the score,
// or 0 (the stage drops the face) below the bar of a new or a followed face.
inline double confidenceOf(float score, bool newFace) {
    return score < (newFace ? NEW_FACE : FOLLOWED_FACE) ? 0.0 : static_cast<double>(score);
}

}  // namespace BV::AttentionFaceScore

#pragma once
// The keyword fixtures the build makes (keyword-model-trainer): a network that
// hears "stop" and "go" in both model forms, and test clips of a voice it was
// not trained on.

#include <string>

namespace KeywordFixture {

namespace Layout {
// Keyword columns of the model: 1 "stop", 2 "go".
constexpr const char* KEYWORDS[] = {"stop", "go"};
// A score above this counts as heard.
constexpr float THRESHOLD = 0.4f;
// Each clip: silence, the word, then silence.
constexpr double LEAD_SECONDS = 1.0;
constexpr double TRAIL_SECONDS = 3.0;
// The clips' rates.
constexpr int RATES[] = {16000, 44100};
}  // namespace Layout

inline std::string folder() { return QUOR_KEYWORD_FIXTURE_DIR; }
inline std::string textModel() { return folder() + "/model.x.3"; }
inline std::string binaryModel() { return folder() + "/model.x.3.bin"; }
// name: "stop", "go", "noise" or "silence".
inline std::string clip(const std::string& name, int rate) {
    return folder() + "/" + name + "-" + std::to_string(rate) + ".wav";
}

}  // namespace KeywordFixture

/*
 * Checks how the two texture switches are read: only the exact text "true" turns one on, and a
 * missing provider or value gives the default. FixedProvider answers from a map, and the table
 * runs each map through read.
 */
#include "Src/PlatformSpecific/ObjectiveC/PixelBufferTexture/TextureBehaviorsExperiment.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using BV::Experiment::TextureBehaviors_4_30_20_Experiment;

class FixedProvider final : public BV::Experiment::ExperimentProvider {
public:
    explicit FixedProvider(std::map<std::string, std::string> values) : values_(std::move(values)) {}
    std::string getString(const std::string& experiment, const std::string& parameter) const override {
        if (experiment != "VISTREL_TEXTURE_BEHAVIORS_4_30_20")
            return {};
        auto found = values_.find(parameter);
        // A parameter absent from the map comes back empty, which the reader takes as no value.
        return found == values_.end() ? std::string() : found->second;
    }

private:
    std::map<std::string, std::string> values_;
};

TEST(TextureBehaviorsExperiment, SwitchesAreOnOnlyForTheTextTrue) {
    EXPECT_TRUE(TextureBehaviors_4_30_20_Experiment::read(nullptr).appleTexturePooling);
    EXPECT_FALSE(TextureBehaviors_4_30_20_Experiment::read(nullptr).flushAppleTexturePool);

    struct Case {
        std::map<std::string, std::string> values;
        bool pooling;
        bool flush;
    };
    // In the third row "TRUE" is a value, so pooling goes off instead of falling back to its
    // default of true. The fourth sets only the flush switch and shows that pooling keeps its
    // default.
    const Case cases[] = {
        {{}, true, false},
        {{{"appleTexturePooling", "false"}, {"flushAppleTexturePool", "true"}}, false, true},
        {{{"appleTexturePooling", "TRUE"}, {"flushAppleTexturePool", "1"}}, false, false},
        {{{"flushAppleTexturePool", "true"}}, true, true},
    };
    for (const Case& c : cases) {
        const FixedProvider provider(c.values);
        const auto switches = TextureBehaviors_4_30_20_Experiment::read(&provider);
        EXPECT_EQ(switches.appleTexturePooling, c.pooling);
        EXPECT_EQ(switches.flushAppleTexturePool, c.flush);
    }
}

}  // namespace

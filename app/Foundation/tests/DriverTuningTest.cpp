#include <gtest/gtest.h>

#include <QByteArray>
#include <map>
#include <optional>
#include <string>

#include "app/Foundation/DriverTuning.h"

namespace {

using namespace VCam::DriverTuning;
using namespace DriverTuningConstants;

using Variables = std::map<std::string, std::optional<QByteArray>>;

// Every variable the start reads or writes, so a case starts from a known environment
// and the test's own environment comes back afterwards.
const char* const NAMES[] = {MESA_LLVM_OPTIONS,         XCB_GL_INTEGRATION,          QPA_PLATFORM,
                             GLYPH_CACHE_UPLOAD_SWITCH, SHAPE_PATH_RENDERING_SWITCH, MESA_ALWAYS_SOFTWARE,
                             MESA_GALLIUM_DRIVER};

Variables read() {
    Variables values;
    for (const char* name : NAMES)
        values[name] = qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
    return values;
}

void write(const Variables& values) {
    for (const char* name : NAMES) {
        const auto it = values.find(name);
        if (it != values.end() && it->second)
            qputenv(name, *it->second);
        else
            qunsetenv(name);
    }
}

class DriverTuningTest : public ::testing::Test {
protected:
    void TearDown() override { write(saved_); }
    const Variables saved_ = read();
};

TEST_F(DriverTuningTest, TurnsLlvmOptimisationOffUnlessTheUserChoseOptions) {
    struct Case {
        std::optional<QByteArray> before, after;
    };
    const Case cases[] = {
        {std::nullopt, QByteArray("nopt")},
        {QByteArray("brilinear"), QByteArray("brilinear")},
        {QByteArray(""), QByteArray("")},  // set empty: the driver's defaults, as the user asked
    };
    for (const Case& c : cases) {
        write({{MESA_LLVM_OPTIONS, c.before}});
        prepareEnvironment();
        EXPECT_EQ(read()[MESA_LLVM_OPTIONS], c.after) << (c.before ? c.before->constData() : "(unset)");
    }
}

// Qt's contexts on EGL wherever the X window system is the platform and nobody chose; the
// choice of a user (or of a test) stands, and other platforms are left alone.
TEST_F(DriverTuningTest, ChoosesTheEglIntegrationOnXUnlessChosen) {
    struct Case {
        std::optional<QByteArray> platform, before, after;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, QByteArray("xcb_egl")},
        {QByteArray("xcb"), std::nullopt, QByteArray("xcb_egl")},
        {std::nullopt, QByteArray("xcb_glx"), QByteArray("xcb_glx")},
        {std::nullopt, QByteArray("none"), QByteArray("none")},
        {QByteArray("offscreen"), std::nullopt, std::nullopt},
        {QByteArray("wayland"), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        write({{QPA_PLATFORM, c.platform}, {XCB_GL_INTEGRATION, c.before}});
        prepareEnvironment();
        EXPECT_EQ(read()[XCB_GL_INTEGRATION], c.after) << (c.platform ? c.platform->constData() : "(no platform)")
                                                       << " / " << (c.before ? c.before->constData() : "(unset)");
    }
}

// Mesa asked for its software rasterizer: the two Qt switches for it are set with the rest,
// unless the user set them (even to nothing).
TEST_F(DriverTuningTest, SoftwareRasterizerSwitchesFollowMesasOwnChoice) {
    for (const char* forced : {"1", "true"}) {
        write({{MESA_ALWAYS_SOFTWARE, QByteArray(forced)}});
        EXPECT_TRUE(likelySoftwareRasterizer()) << forced;
        prepareEnvironment();
        EXPECT_EQ(read()[GLYPH_CACHE_UPLOAD_SWITCH], QByteArray("1")) << forced;
        EXPECT_EQ(read()[SHAPE_PATH_RENDERING_SWITCH], QByteArray("1")) << forced;
    }
    write({{MESA_GALLIUM_DRIVER, QByteArray("llvmpipe")}, {SHAPE_PATH_RENDERING_SWITCH, QByteArray("")}});
    EXPECT_TRUE(likelySoftwareRasterizer());
    prepareEnvironment();
    EXPECT_EQ(read()[SHAPE_PATH_RENDERING_SWITCH], QByteArray(""));
    EXPECT_EQ(read()[GLYPH_CACHE_UPLOAD_SWITCH], QByteArray("1"));
}

}  // namespace

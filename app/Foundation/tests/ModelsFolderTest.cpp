/*
 * Checks how the modelsFolder member of settings.json chooses the folder that
 * BV::Utils::getModelsPath returns. Each test writes the file first, loads it through Settings and
 * then applies it.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "FoundationFixture.h"
#include "Src/Common/Utils.h"
#include "app/Foundation/ModelsFolder.h"
#include "app/Foundation/Settings.h"

namespace {

class ModelsFolderTest : public UserFoldersTest {
protected:
    void writeSettings(const std::string& text) {
        // QFile creates the file but not its folders, so the path has to exist first.
        QDir().mkpath(configFolder());
        QFile file(configFolder() + "/settings.json");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), static_cast<qint64>(text.size()));
    }
};

TEST_F(ModelsFolderTest, OnlyAStringSettingNamesAFolder) {
    // An absent member, a number, an empty string and an object all load without error but count
    // as no setting.
    for (const char* text : {R"({})", R"({"modelsFolder": 3})", R"({"modelsFolder": ""})", R"({"modelsFolder": {}})"}) {
        writeSettings(text);
        VCam::Settings settings("settings.json");
        ASSERT_TRUE(settings.load()) << text;
        EXPECT_EQ(VCam::modelsFolderSetting(settings), "") << text;
        EXPECT_FALSE(VCam::applyModelsFolderSetting(settings)) << text;
    }
}

TEST_F(ModelsFolderTest, TheSettingWinsOverTheVariable) {
    writeSettings(R"({"modelsFolder": "/chosen/models", "core": {}})");
    VCam::Settings settings("settings.json");
    ASSERT_TRUE(settings.load());
    setenv("QUOR_MODELS_DIR", "/from/the/variable", 1);
    EXPECT_TRUE(VCam::applyModelsFolderSetting(settings));
    // The variable is set just while the setting is applied, and later tests don't inherit it.
    unsetenv("QUOR_MODELS_DIR");
    // The path comes back with a slash at its end, although the setting has none.
    EXPECT_EQ(BV::Utils::getModelsPath(), "/chosen/models/");
}

}  // namespace

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>

#include "FoundationFixture.h"
#include "app/Foundation/Settings.h"

namespace {

using nlohmann::json;
using QuorTesting::TempFolder;
using VCam::Settings;

class SettingsTest : public UserFoldersTest {
protected:
    std::string settingsFile() const { return (configFolder() + "/settings.json").toStdString(); }
    void writeFile(const std::string& text) {
        QDir().mkpath(configFolder());
        QFile file(QString::fromStdString(settingsFile()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), static_cast<qint64>(text.size()));
    }
};

TEST_F(SettingsTest, LivesInTheConfigurationFolderAndKeepsOtherMembers) {
    Settings settings("settings.json");
    EXPECT_EQ(settings.filePath().toStdString(), settingsFile());
    EXPECT_TRUE(QDir(configFolder()).exists());
    writeFile(R"({"core": {"camera": "A"}, "extra": [1, 2], "lenses": {}})");
    ASSERT_TRUE(settings.load()) << settings.errorString().toStdString();
    EXPECT_EQ(settings.state("/core"), (json{{"camera", "A"}}));
    EXPECT_EQ(settings.state("/lenses"), json::object());
    EXPECT_EQ(settings.state("/settings"), json::object());  // missing: an empty section
    EXPECT_TRUE(settings.setState("/core", json{{"camera", "B"}}));
    ASSERT_TRUE(settings.save());
    EXPECT_EQ(json::parse(TempFolder::read(settingsFile())),
              (json{{"core", {{"camera", "B"}}}, {"extra", {1, 2}}, {"lenses", json::object()}}));
    EXPECT_EQ(TempFolder::read(settingsFile()).substr(0, 15), "{\n    \"core\": {");
}

TEST_F(SettingsTest, MissingMalformedAndNonObjectFilesFailTheLoad) {
    Settings settings("settings.json");
    EXPECT_FALSE(settings.load());
    EXPECT_TRUE(settings.errorString().startsWith("Can't open file")) << settings.errorString().toStdString();
    for (const char* text : {"{\"core\": ", "[1, 2, 3]", "42"}) {
        writeFile(text);
        EXPECT_FALSE(settings.load()) << text;
        EXPECT_FALSE(settings.errorString().isEmpty());
        // The state stays an empty object: every section reads as empty.
        EXPECT_EQ(settings.state("/core"), json::object()) << text;
    }
    // After a failed load the first save writes only what was set.
    ASSERT_TRUE(settings.setState("/core", json{{"a", 1}}));
    ASSERT_TRUE(settings.save());
    EXPECT_EQ(json::parse(TempFolder::read(settingsFile())), (json{{"core", {{"a", 1}}}}));
}

// A FIFO in the file's place would block the start, /dev/zero would be read until memory
// runs out: both fail the load at once, naming what stands there.
TEST_F(SettingsTest, AFileThatIsNoRegularFileFailsTheLoadAtOnce) {
    Settings settings("settings.json");
    ASSERT_EQ(::mkfifo(settingsFile().c_str(), 0600), 0);
    EXPECT_FALSE(settings.load());
    EXPECT_TRUE(settings.errorString().contains("is a FIFO, not a regular file"))
        << settings.errorString().toStdString();
    QFile::remove(QString::fromStdString(settingsFile()));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), QString::fromStdString(settingsFile())));
    EXPECT_FALSE(settings.load());
    EXPECT_TRUE(settings.errorString().contains("is a character device")) << settings.errorString().toStdString();
}

// The JSON library's own pointer rules: an empty pointer is refused, paths are made,
// and what it cannot follow raises its error with the state unchanged.
TEST_F(SettingsTest, PointersFollowTheJsonLibrary) {
    Settings settings("settings.json");
    EXPECT_FALSE(settings.setState("", json{{"a", 1}}));
    EXPECT_EQ(settings.state(""), json::object());
    ASSERT_TRUE(settings.setState("/core", 5));
    EXPECT_TRUE(settings.setState("/a/b/c", true));  // objects made along the way
    EXPECT_EQ(settings.state("/a"), (json{{"b", {{"c", true}}}}));
    EXPECT_EQ(settings.state("/core/deeper"), json::object());  // through a number: nothing there
    EXPECT_THROW(settings.state("no-slash"), json::parse_error);
    const struct {
        const char* pointer;
        int id;
    } refused[] = {{"no-slash", 107}, {"/core/deeper", 404}, {"/a/b/c/d", 404}, {"/x~2", 108}};
    for (const auto& c : refused) {
        try {
            settings.setState(c.pointer, 1);
            ADD_FAILURE() << c.pointer << " was set";
        } catch (const json::exception& e) {
            EXPECT_EQ(e.id, c.id) << c.pointer << ": " << e.what();
        }
    }
    EXPECT_EQ(settings.state("/core"), 5);
    EXPECT_EQ(settings.state("/a"), (json{{"b", {{"c", true}}}}));
}

TEST_F(SettingsTest, AFailedSaveLeavesTheOldFileWhole) {
    writeFile(R"({"core": {"camera": "A"}})");
    const std::string before = TempFolder::read(settingsFile());
    Settings settings("settings.json");
    ASSERT_TRUE(settings.load());
    settings.setState("/lenses", json{{"recents", std::string(8192, 'r')}});
    {
        FileSizeLimit full(512);
        EXPECT_FALSE(settings.save());
    }
    EXPECT_FALSE(settings.errorString().isEmpty());
    EXPECT_EQ(TempFolder::read(settingsFile()), before);
    // The state is kept for the next save.
    ASSERT_TRUE(settings.save());
    EXPECT_EQ(json::parse(TempFolder::read(settingsFile()))["lenses"]["recents"].get<std::string>().size(), 8192u);
}

}  // namespace

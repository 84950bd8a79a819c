#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "app/Actions/ActionProvider.h"
#include "app/Actions/StoreSettings.h"
#include "app/Bureau/Dispatcher.h"
#include "testing/base/TempFolder.h"
#include "testing/qt/QtApplication.h"

namespace {

using nlohmann::json;
using namespace VCam;

// Keeps one number; rejects a section whose "value" is not a number.
class NumberStore : public Store {
public:
    using Store::Store;
    void process(std::shared_ptr<Bureau::Action>) override {}
    json getConfig() override { return {{"value", value}}; }
    void loadConfig(json config) override { value = config.value("value", 7); }
    int value = -1;
};

class StoreSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        QuorTesting::qtApplication();
        QCoreApplication::setOrganizationName("Quor");
        QCoreApplication::setApplicationName("Quor Camera");
        saved_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(temp.path()));
        for (const char* name : {"core", "lenses", "settings"}) {
            auto store = std::make_shared<NumberStore>(provider);
            stores[name] = store;
            numbers[name] = store.get();
        }
    }
    void TearDown() override { qputenv("XDG_CONFIG_HOME", saved_); }

    QuorTesting::TempFolder temp;
    std::shared_ptr<Bureau::Dispatcher> dispatcher = std::make_shared<Bureau::Dispatcher>();
    ActionProvider provider{dispatcher};
    StoreMap stores;
    std::map<std::string, NumberStore*> numbers;

private:
    QByteArray saved_;
};

TEST_F(StoreSettingsTest, ARejectedSectionAloneTakesItsDefaults) {
    temp.write("Quor/Quor Camera/settings.json",
               R"({"core": {"value": 1}, "lenses": {"value": "not a number"}, "other": {"kept": true}})");
    Settings settings("settings.json");
    ASSERT_TRUE(settings.load());
    loadStoreSettings(settings, stores);
    EXPECT_EQ(numbers["core"]->value, 1);
    EXPECT_EQ(numbers["lenses"]->value, 7);    // rejected: defaults
    EXPECT_EQ(numbers["settings"]->value, 7);  // missing: defaults

    numbers["core"]->value = 2;
    collectStoreSettings(settings, stores);
    ASSERT_TRUE(settings.save());
    EXPECT_EQ(json::parse(QuorTesting::TempFolder::read(settings.filePath().toStdString())),
              (json{{"core", {{"value", 2}}},
                    {"lenses", {{"value", 7}}},
                    {"other", {{"kept", true}}},
                    {"settings", {{"value", 7}}}}));
}

// A section that could not be read takes its defaults, and the next save writes them over
// it: the file as it was is kept beside it first, whole, so the user's entries can be had back.
TEST_F(StoreSettingsTest, ARejectedSectionKeepsTheFileAsItWasBesideIt) {
    const std::string original = R"({"core": {"value": 1}, "lenses": {"value": "x", "favourites": [3, 4]}})";
    temp.write("Quor/Quor Camera/settings.json", original);
    Settings settings("settings.json");
    ASSERT_TRUE(settings.load());
    loadStoreSettings(settings, stores);
    collectStoreSettings(settings, stores);
    ASSERT_TRUE(settings.save());
    const QFileInfo file(settings.filePath());
    const QStringList copies = file.dir().entryList({file.fileName() + ".unreadable-lenses-*"}, QDir::Files);
    ASSERT_EQ(copies.size(), 1) << copies.join(",").toStdString();
    EXPECT_EQ(QuorTesting::TempFolder::read(file.dir().filePath(copies[0]).toStdString()), original);
    EXPECT_EQ(QFile::permissions(file.dir().filePath(copies[0])) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              0);
    // Without a file there is nothing to keep.
    QFile::remove(settings.filePath());
    EXPECT_TRUE(settings.keepUnreadableCopy("lenses").isEmpty());
}

TEST_F(StoreSettingsTest, AFileThatIsNoObjectGivesEveryStoreItsDefaults) {
    temp.write("Quor/Quor Camera/settings.json", "[1, 2]");
    Settings settings("settings.json");
    EXPECT_FALSE(settings.load());
    loadStoreSettings(settings, stores);
    for (const auto& [name, store] : numbers)
        EXPECT_EQ(store->value, 7) << name;
}

}  // namespace

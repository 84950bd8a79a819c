#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "app/Actions/ActionProvider.h"
#include "app/Actions/StoreSettings.h"
#include "app/Bureau/Dispatcher.h"
#include "app/Foundation/Utils.h"
#include "testing/base/TempFolder.h"
#include "testing/qt/QtApplication.h"
#include "testing/qt/QtLogCapture.h"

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
    // The stores in the order of their sections, as their owner walks them.
    StoreWalk walk() const {
        return [this](const StoreVisitor& visit) {
            for (const auto& [section, store] : stores)
                visit(section, store);
        };
    }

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
    loadStoreSettings(settings, walk());
    EXPECT_EQ(numbers["core"]->value, 1);
    EXPECT_EQ(numbers["lenses"]->value, 7);    // rejected: defaults
    EXPECT_EQ(numbers["settings"]->value, 7);  // missing: defaults

    numbers["core"]->value = 2;
    collectStoreSettings(settings, walk());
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
    QuorTesting::QtLogCapture log;
    loadStoreSettings(settings, walk());
    collectStoreSettings(settings, walk());
    ASSERT_TRUE(settings.save());
    const QFileInfo file(settings.filePath());
    const QStringList copies = file.dir().entryList({file.fileName() + ".unreadable-lenses-*"}, QDir::Files);
    ASSERT_EQ(copies.size(), 1) << copies.join(",").toStdString();
    // The section's warning as it always reads, and where the copy is on a line of its own.
    const QStringList lines = log.messages();
    ASSERT_EQ(lines.size(), 2) << log.joined().toStdString();
    EXPECT_TRUE(lines[0].startsWith("\"Load default settings (lenses). Can't read custom: ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith("\"")) << lines[0].toStdString();
    EXPECT_FALSE(lines[0].contains(".unreadable-")) << lines[0].toStdString();
    EXPECT_EQ(lines[1], "The settings file as it was is kept as " + file.dir().filePath(copies[0]));
    EXPECT_EQ(QuorTesting::TempFolder::read(file.dir().filePath(copies[0]).toStdString()), original);
    EXPECT_EQ(QFile::permissions(file.dir().filePath(copies[0])) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              0);
    // Without a file there is nothing to keep.
    QFile::remove(settings.filePath());
    EXPECT_TRUE(settings.keepUnreadableCopy("lenses").isEmpty());
}

// The defaults of a rejected section are written at once: a start killed before its exit's save
// leaves a file the next start reads, so that start keeps no second copy.
TEST_F(StoreSettingsTest, ARejectedSectionsDefaultsAreWrittenAtOnceSoTheNextStartCopiesNothing) {
    temp.write("Quor/Quor Camera/settings.json", R"({"core": {"value": 1}, "lenses": {"value": "x"}})");
    for (int start = 0; start < 3; ++start) {
        Settings settings("settings.json");
        ASSERT_TRUE(settings.load());
        loadStoreSettings(settings, walk());  // and no exit's save
    }
    const QFileInfo file(Settings("settings.json").filePath());
    EXPECT_EQ(file.dir().entryList({file.fileName() + ".unreadable-*"}, QDir::Files).size(), 1);
    EXPECT_EQ(json::parse(QuorTesting::TempFolder::read(file.filePath().toStdString()))["lenses"],
              (json{{"value", 7}}));
}

// Copies are made only of what the reader could have read, and only the five newest are kept.
TEST_F(StoreSettingsTest, CopiesAreBoundedInNumberAndOnlyOfReadableFiles) {
    constexpr int KEPT = 5;
    constexpr int MADE = 12;
    temp.write("Quor/Quor Camera/settings.json", "{broken");
    Settings settings("settings.json");
    for (int i = 0; i < MADE; ++i)
        EXPECT_FALSE(settings.keepUnreadableCopy(QString("s%1").arg(i)).isEmpty());
    const QFileInfo file(settings.filePath());
    QStringList copies = file.dir().entryList({file.fileName() + ".unreadable-*"}, QDir::Files);
    ASSERT_EQ(copies.size(), KEPT) << copies.join(",").toStdString();
    // The newest stays, though copies made this fast may share their time.
    EXPECT_EQ(copies.filter(QString(".unreadable-s%1-").arg(MADE - 1)).size(), 1) << copies.join(",").toStdString();

    // Larger than the reader takes: refused by name, not copied.
    {
        QFile big(settings.filePath());
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize(Utils::MAX_JSON_BYTES + 1));  // sparse
    }
    QString refusal;
    EXPECT_TRUE(settings.keepUnreadableCopy("big", &refusal).isEmpty());
    EXPECT_TRUE(refusal.startsWith("not copied: ")) << refusal.toStdString();
    EXPECT_TRUE(file.dir().entryList({file.fileName() + ".unreadable-big-*"}, QDir::Files).isEmpty());
    // A FIFO in its place is never opened for the copy.
    QFile::remove(settings.filePath());
    ASSERT_EQ(::mkfifo(settings.filePath().toLocal8Bit().constData(), 0600), 0);
    EXPECT_TRUE(settings.keepUnreadableCopy("fifo", &refusal).isEmpty());
    EXPECT_TRUE(refusal.contains("FIFO")) << refusal.toStdString();
    QFile::remove(settings.filePath());
}

TEST_F(StoreSettingsTest, AFileThatIsNoObjectGivesEveryStoreItsDefaults) {
    temp.write("Quor/Quor Camera/settings.json", "[1, 2]");
    Settings settings("settings.json");
    EXPECT_FALSE(settings.load());
    loadStoreSettings(settings, walk());
    for (const auto& [name, store] : numbers)
        EXPECT_EQ(store->value, 7) << name;
}

}  // namespace

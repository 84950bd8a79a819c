/*
 * Checks the text stream and the JSON helpers on real files in the temporary folder. Failures come
 * in two forms: TextStream, saveJson and loadJson throw, while JsonHelpers::parse returns the
 * caller's fallback and fills in an error text. Files are read back as raw bytes, so encoding,
 * indentation and key order are checked too.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "FoundationFixture.h"
#include "app/Foundation/JsonHelpers.h"
#include "app/Foundation/TextStream.h"
#include "app/Foundation/Utils.h"

namespace {

using nlohmann::json;

class TextAndJsonTest : public UserFoldersTest {};

TEST_F(TextAndJsonTest, TextStreamThrowsNamingTheFileItCannotOpen) {
    const QString missing = path("missing.txt");
    try {
        TextStream stream(missing, QIODevice::ReadOnly);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        // rfind with position 0 can match at the start alone, so this tests for a prefix.
        EXPECT_EQ(what.rfind("Can't open file ", 0), 0u) << what;
        EXPECT_NE(what.find(missing.toStdString()), std::string::npos) << what;
    }
}

TEST_F(TextAndJsonTest, TextWrittenIsCompleteOnceTheStreamEnds) {
    const std::string file = temp.file("out.txt");
    {
        TextStream stream(file, QIODevice::WriteOnly);
        // Text this short may still sit in the buffer after the write. The file is therefore read
        // after the scope has closed, when the stream's destructor has run.
        stream << QString::fromUtf8("short \xc3\xa9t\xc3\xa9");  // far below the stream's buffer
    }
    EXPECT_EQ(QuorTesting::TempFolder::read(file), "short \xc3\xa9t\xc3\xa9");
}

TEST_F(TextAndJsonTest, ParseGivesTheValueOrTheFallbackWithTheMessage) {
    const json fallback = {{"fallback", true}};
    QString error;
    EXPECT_EQ(VCam::JsonHelpers::parse("{}", fallback, &error), json::object());
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(VCam::JsonHelpers::parse("[1,2]", fallback, &error), json::array({1, 2}));
    // Empty text is not valid JSON, so it gives the fallback, unlike "{}", which gives an empty
    // object.
    EXPECT_EQ(VCam::JsonHelpers::parse("", fallback, &error), fallback);
    EXPECT_FALSE(error.isEmpty());
    // The error pointer may be null; the fallback is returned all the same.
    EXPECT_EQ(VCam::JsonHelpers::parse("{\"a\":", fallback, nullptr, VCam::JsonHelpers::LogText::Omit), fallback);
}

TEST_F(TextAndJsonTest, JsonFilesRoundTripSortedAndIndented) {
    const QString file = path("a.json");
    VCam::Utils::saveJson(json{{"b", 1}, {"a", "\xc3\xa9"}}, file);
    // The keys were given as b, a and are written as a, b. The accented letter stays as two UTF-8
    // bytes instead of an escape, and no newline follows the last brace.
    EXPECT_EQ(QuorTesting::TempFolder::read(file.toStdString()), "{\n    \"a\": \"\xc3\xa9\",\n    \"b\": 1\n}");
    EXPECT_EQ(VCam::Utils::loadJson(file), (json{{"a", "\xc3\xa9"}, {"b", 1}}));
    try {
        VCam::Utils::loadJson(path("missing.json"));
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Can't open file " + path("missing.json").toStdString() + " - No such file or directory");
    }
    temp.write("bad.json", "{\"a\": ");
    // Broken JSON keeps the library's own exception type, so a caller can tell it from a file that
    // can't be opened.
    EXPECT_THROW(VCam::Utils::loadJson(path("bad.json")), json::parse_error);
    // A byte that is no UTF-8 (a name typed in Latin-1) reads as U+FFFD; the file still loads.
    temp.write("latin1.json", "{\"name\": \"Cam\xe9ra\", \"b\": 2}");
    // The byte E9 would open a longer UTF-8 sequence, but the r after it doesn't continue one: E9
    // alone is replaced and the r is kept.
    EXPECT_EQ(VCam::Utils::loadJson(path("latin1.json")), (json{{"name", "Cam\xef\xbf\xbdra"}, {"b", 2}}));
}

TEST_F(TextAndJsonTest, AFailedJsonSaveLeavesTheOldFileWhole) {
    const QString file = path("keep.json");
    VCam::Utils::saveJson(json{{"old", 1}}, file);
    const std::string before = QuorTesting::TempFolder::read(file.toStdString());
    {
        // The limit holds for the whole process, so it is kept to this block. More than 4096 bytes
        // can't fit in 64, so the write fails partway.
        FileSizeLimit full(64);
        EXPECT_THROW(VCam::Utils::saveJson(json{{"new", std::string(4096, 'x')}}, file), std::runtime_error);
    }
    EXPECT_EQ(QuorTesting::TempFolder::read(file.toStdString()), before);
    // No half-written file is left beside the old one. The folders made by the fixture are not
    // listed, as the filter takes files alone.
    EXPECT_EQ(QDir(QString::fromStdString(temp.path())).entryList(QDir::Files), QStringList{"keep.json"});
}

}  // namespace

/*
 * Checks how a LensInfo is built from a lens object in JSON or from a bare id, and what its
 * getters then return. Absent keys leave fields empty, values of the wrong type throw, and
 * unusable ids give an invalid record. Picture addresses are trimmed and checked on the way in,
 * and the preview address is derived from the frame pattern or, failing that, from the thumbnail.
 * The last tests cover the encoded author page address and the id as a Qt property.
 */
#include <gtest/gtest.h>

#include <QMetaProperty>
#include <QUrl>
#include <nlohmann/json.hpp>

#include "app/Foundation/PictureAddress.h"
#include "app/Lenses/LensInfo.h"

namespace {

using nlohmann::json;
using VCam::LensInfo;

TEST(LensInfoTest, ReadsEveryKeyOfTheLensObject) {
    // The frame numbers are given as a boolean and a fraction because both are accepted as
    // numbers: true is read as 1, and 12.9 loses its fraction and becomes 12. The key "unknown" is
    // there to show that an extra key does no harm.
    const json lens = {
        {"unlockable_id", "abc"},
        {"lens_name", "Dog"},
        {"user_display_name", "Ann"},
        {"lens_status", "Live"},
        {"deeplink", "https://l/abc"},
        {"quorcode_url", "https://q"},
        {"icon_url", "https://i"},
        {"media_url", "https://m"},
        {"thumbnail_media_url", "https://t"},
        {"thumbnail_media_poster_url", "https://tp"},
        {"standard_media_url", "https://s"},
        {"standard_media_poster_url", "https://sp"},
        {"obfuscated_user_slug", "ann"},
        {"image_sequence", {{"url_pattern", "https://f/%d.png"}, {"size", true}, {"frame_interval_ms", 12.9}}},
        {"unknown", 1}};
    const LensInfo info("/cache/abc", lens);
    EXPECT_EQ(info.getPath(), "/cache/abc");
    EXPECT_EQ(info.getLensId(), "abc");
    EXPECT_EQ(info.getTitle(), "Dog");
    EXPECT_EQ(info.getAuthor(), "Ann");
    EXPECT_EQ(info.getLensStatus(), "Live");
    EXPECT_EQ(info.getDeepLink(), "https://l/abc");
    EXPECT_EQ(info.getQuorcodeUrl(), "https://q");
    EXPECT_EQ(info.getIconUrl(), "https://i");
    EXPECT_EQ(info.getMediaUrl(), "https://m");
    EXPECT_EQ(info.getThumbnailMediaUrl(), "https://t");
    EXPECT_EQ(info.getThumbnailMediaPosterUrl(), "https://tp");
    EXPECT_EQ(info.getStandardMediaUrl(), "https://s");
    EXPECT_EQ(info.getStandardMediaPosterUrl(), "https://sp");
    EXPECT_EQ(info.getObfuscatedUserSlug(), "ann");
    EXPECT_EQ(info.getImageSequence().getUrlPattern(), "https://f/%d.png");
    EXPECT_EQ(info.getImageSequence().getSize(), 1);
    EXPECT_EQ(info.getImageSequence().getFrameIntervalMs(), 12);
    EXPECT_TRUE(info.isValid());
    EXPECT_FALSE(info.isInternal());
}

TEST(LensInfoTest, AnObjectWithOnlyTheIdGivesEmptyFields) {
    // A missing image_sequence is not an error and leaves an empty sequence of size 0, whereas a
    // null one throws, as the next test shows.
    const LensInfo info("", json{{"unlockable_id", "abc"}});
    EXPECT_EQ(info.getLensId(), "abc");
    EXPECT_TRUE(info.getTitle().isEmpty());
    EXPECT_TRUE(info.getImageSequence().getUrlPattern().isEmpty());
    EXPECT_EQ(info.getImageSequence().getSize(), 0);
    EXPECT_TRUE(info.isInternal());
    // Without a slug there is no author page, so the address is empty rather than one ending in
    // "/creator/".
    EXPECT_TRUE(info.getAuthorUrl().isEmpty());
}

TEST(LensInfoTest, WrongTypesThrowTheJsonTypeError) {
    // Four shapes are refused: a null where an object belongs, a number as text, text as a number
    // (the "3" is not parsed), and an array in place of the lens object.
    for (const json& lens :
         {json{{"unlockable_id", "a"}, {"image_sequence", nullptr}}, json{{"unlockable_id", "a"}, {"lens_name", 5}},
          json{{"unlockable_id", "a"}, {"image_sequence", {{"size", "3"}}}}, json::array()}) {
        SCOPED_TRACE(lens.dump());
        EXPECT_THROW(LensInfo("", lens), json::type_error);
    }
}

TEST(LensInfoTest, HugeFrameNumbersAreClampedNotUndefined) {
    VCam::ImageSequenceInfo sequence;
    // Converting a double outside the range of int is undefined in C++, so the value has to be
    // limited before the conversion: 1e300 ends at the largest int and -1e300 at the smallest.
    sequence.fromJson(json{{"size", 1e300}, {"frame_interval_ms", -1e300}});
    EXPECT_EQ(sequence.getSize(), std::numeric_limits<int>::max());
    EXPECT_EQ(sequence.getFrameIntervalMs(), std::numeric_limits<int>::min());
    // The pattern was never set and is still written, as an empty string.
    EXPECT_EQ(sequence.toJson(), (json{{"url_pattern", ""}, {"size", 2147483647}, {"frame_interval_ms", -2147483648}}));
}

// Ids become cache folder names and parts of request addresses.
TEST(LensInfoTest, UnusableIdsAreRefusedLikeAMissingOne) {
    // Built from pieces because a hexadecimal escape takes in every hex digit that follows: in one
    // literal, "\x07b" would be the single character 0x7B.
    const QString control = QString("a") + QChar(0x07) + "b";
    // "-1" is refused because a default-made record reports it as its id. "." and ".." are names
    // of folders, the separators would split a path, and 129 characters is one past the longest
    // accepted length.
    for (const QString& id : {QString(), QString("-1"), QString("."), QString(".."), QString("a/b"), QString("a\\b"),
                              control, QString(129, 'x')}) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_FALSE(VCam::isAcceptableLensId(id));
        // Both constructors have to apply the check, the one reading JSON and the one taking the
        // bare id.
        EXPECT_FALSE(LensInfo("", json{{"unlockable_id", id.toStdString()}}).isValid());
        EXPECT_FALSE(LensInfo("", id).isValid());
    }
    EXPECT_FALSE(LensInfo("", json::object()).isValid());
    EXPECT_FALSE(LensInfo().isValid());
    EXPECT_EQ(LensInfo().getLensId(), "-1");
    EXPECT_TRUE(VCam::isAcceptableLensId(QString(128, 'x')));
    // A dot inside a longer id is fine; just the ids made of nothing but "." or ".." are refused.
    EXPECT_TRUE(VCam::isAcceptableLensId("a.b-c_9"));
}

TEST(LensInfoTest, ARecordKnownOnlyByItsIdIsTitledWithTheId) {
    // A LensId as the second argument selects the constructor that reads no JSON.
    const LensInfo info("/cache/x1", LensId("x1"));
    EXPECT_EQ(info.getLensId(), "x1");
    EXPECT_EQ(info.getTitle(), "x1");
    EXPECT_EQ(info.getPath(), "/cache/x1");
}

TEST(LensInfoTest, PreviewIsTheFirstFrameOrTheTrimmedThumbnail) {
    struct Case {
        json sequence;
        const char* thumbnail;
        const char* preview;
    };
    // In the first case the pattern wins over the thumbnail, is trimmed, and has both %d replaced
    // by 0. In the second, %D is not the placeholder and stays as written. With no pattern the
    // trimmed thumbnail is used, and with neither the preview is empty.
    for (const Case& c : {Case{{{"url_pattern", " https://a/%d/b%d.png "}}, " https://t ", "https://a/0/b0.png"},
                          Case{{{"url_pattern", "https://a/%D.png"}}, "https://t", "https://a/%D.png"},
                          Case{json::object(), "  https://thumb  ", "https://thumb"}, Case{json::object(), "", ""}}) {
        json lens = {{"unlockable_id", "a"}, {"thumbnail_media_url", c.thumbnail}, {"image_sequence", c.sequence}};
        EXPECT_EQ(LensInfo("", lens).getPreviewUrl(), c.preview);
    }
}

// The catalogue names pictures the interface loads: only https addresses with a host are
// kept, so a local file, a device or a pipe is never opened.
TEST(LensInfoTest, PicturesAtOtherThanHttpsAddressesAreDropped) {
    for (const char* address : {"file:///dev/zero", "/tmp/fifo", "qrc:/icon.png", "http://host/icon.png",
                                "data:image/png;base64,AAAA", "https:///no-host.png", "relative/icon.png"}) {
        // The address goes into the thumbnail and the pattern alike, so the preview has nothing
        // acceptable to fall back on and must be empty.
        const json lens = {{"unlockable_id", "a"},
                           {"icon_url", address},
                           {"quorcode_url", address},
                           {"thumbnail_media_url", address},
                           {"image_sequence", {{"url_pattern", address}}}};
        const LensInfo info("", lens);
        EXPECT_EQ(info.getIconUrl(), "") << address;
        EXPECT_EQ(info.getQuorcodeUrl(), "") << address;
        EXPECT_EQ(info.getPreviewUrl(), "") << address;
    }
}

// An address with spaces around it is kept without them: the text handed to the interface is
// the one checked, an https address there as well, never one resolved against the interface's
// own resources.
TEST(LensInfoTest, APictureAddressIsKeptAsTheTextThatWasChecked) {
    struct Case {
        const char* address;
        const char* kept;
    };
    // Trimming covers tabs and line ends as well as spaces. The letter case of the scheme is kept
    // as written.
    for (const Case& c : {Case{" HTTPS://host/code.png", "HTTPS://host/code.png"},
                          Case{"https://host/code.png \n", "https://host/code.png"},
                          Case{"\t https://host/code.png", "https://host/code.png"}}) {
        SCOPED_TRACE(c.address);
        const LensInfo info("", json{{"unlockable_id", "a"}, {"quorcode_url", c.address}, {"icon_url", c.address}});
        EXPECT_EQ(info.getQuorcodeUrl(), c.kept);
        EXPECT_EQ(info.getIconUrl(), c.kept);
        EXPECT_TRUE(VCam::isPictureAddress(info.getQuorcodeUrl()));
        const QUrl card(info.getQuorcodeUrl());  // as the card's property hands it on
        EXPECT_EQ(card.scheme(), "https");
        EXPECT_EQ(card.host(), "host");
    }
}

TEST(LensInfoTest, AuthorPageEncodesTheSlug) {
    const LensInfo plain("", json{{"unlockable_id", "a"}, {"obfuscated_user_slug", "ann-9"}});
    EXPECT_TRUE(plain.getAuthorUrl().startsWith("https://"));
    EXPECT_TRUE(plain.getAuthorUrl().endsWith("/creator/ann-9"));
    const LensInfo tricky("", json{{"unlockable_id", "a"}, {"obfuscated_user_slug", "a/../b?x#y"}});
    // The slug must stay one path segment: "/" becomes %2F, "?" becomes %3F and "#" becomes %23.
    // Left as they are, "/../" could climb out of "/creator/" and the other two would start a
    // query and a fragment.
    EXPECT_TRUE(tricky.getAuthorUrl().endsWith("/creator/a%2F..%2Fb%3Fx%23y"));
    // path() decodes the escapes, so getting the whole slug back shows that nothing was lost to a
    // query or fragment.
    EXPECT_EQ(QUrl(tricky.getAuthorUrl()).path(), "/creator/a/../b?x#y");
}

// QML reads the id as the application's `LensId`, the alias it registers for QString.
TEST(LensInfoTest, TheIdPropertyIsALensId) {
    // Has to come before the read below: the property carries the type name LensId, and Qt finds
    // the type by that registered name.
    qRegisterMetaType<QString>("LensId");
    const QMetaProperty property =
        LensInfo::staticMetaObject.property(LensInfo::staticMetaObject.indexOfProperty("lensId"));
    EXPECT_STREQ(property.typeName(), "LensId");
    const LensInfo info("", json{{"unlockable_id", "42"}});
    EXPECT_EQ(property.readOnGadget(&info).toString(), "42");
}

}  // namespace

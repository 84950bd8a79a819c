// The interface's pictures: every name resolves to an SVG of the icon theme or
// of our own art, nothing is a placeholder, and controls of two states look apart.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "Src/Common/NumericLocale.h"
#include "tools/ui-resources/Drawing.h"
#include "tools/ui-resources/ImageList.h"

namespace {

using namespace UiResources;

const Sources SOURCES{QStringLiteral(QUOR_ICON_THEME_DIR), QStringLiteral(QUOR_UI_ART_DIR)};

const ImageSpec& spec(std::string_view name) {
    for (const auto& s : IMAGES)
        if (s.name == name)
            return s;
    throw std::runtime_error("no picture " + std::string(name));
}

// Pixels that differ between two pictures of one size, in any channel by over 32.
int differingPixels(const QImage& a, const QImage& b) {
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            if (std::abs(p.alpha() - q.alpha()) > 32 || std::abs(p.red() - q.red()) > 32 ||
                std::abs(p.green() - q.green()) > 32 || std::abs(p.blue() - q.blue()) > 32)
                ++count;
        }
    return count;
}

TEST(UiResources, EveryPictureResolvesAndIsDrawnFromIt) {
    std::set<QString> names;
    for (const auto& s : IMAGES) {
        const QString name = QString::fromUtf8(s.name.data(), int(s.name.size()));
        EXPECT_TRUE(names.insert(name).second) << name.toStdString() << " twice";
        const QString file = resolveSource(s.source, SOURCES);
        EXPECT_FALSE(file.isEmpty()) << name.toStdString() << ": \"" << s.source << "\" does not resolve";
        QString error;
        const QImage image = drawImage(s, s.densest, SOURCES, error);
        ASSERT_FALSE(image.isNull()) << error.toStdString();
        EXPECT_EQ(image.size(), QSize(s.width * s.densest, s.height * s.densest)) << name.toStdString();
        // Something is drawn, and it has a shape: neither empty nor one flat block.
        std::set<QRgb> colours;
        int covered = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                colours.insert(pixel);
                covered += qAlpha(pixel) > 16;
            }
        EXPECT_GT(covered, 0) << name.toStdString() << " is empty";
        EXPECT_GE(colours.size(), 2u) << name.toStdString() << " is one colour";
    }
}

TEST(UiResources, NamesThatMeanDifferentThingsLookDifferent) {
    // A checked box is not an unchecked one; Save is not Delete; a full star is not an empty one.
    const std::pair<const char*, const char*> pairs[] = {{"checkbox_on", "checkbox_off"},
                                                         {"checkbox_on", "checkbox_hover"},
                                                         {"save_icon", "delete"},
                                                         {"favorites_full", "favorites_empty"},
                                                         {"fav_checked", "fav_unchecked"},
                                                         {"record", "stop_record"},
                                                         {"toolbar_logo_highlighted", "toolbar_logo_active"}};
    for (const auto& [first, second] : pairs) {
        QString error;
        QImage a = drawImage(spec(first), 2, SOURCES, error).convertToFormat(QImage::Format_ARGB32);
        QImage b = drawImage(spec(second), 2, SOURCES, error).convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(a.isNull() || b.isNull()) << error.toStdString();
        b = b.scaled(a.size());
        EXPECT_GT(differingPixels(a, b), a.width() * a.height() / 20) << first << " against " << second;
    }
}

TEST(UiResources, OneInkStatusIconsKeepTheMarksShape) {
    // Tinted in one ink, a mark drawn on a filled ground becomes a solid block: the
    // status icons leave the ground open, so most of their square stays clear and
    // the lens's middle is a hole.
    for (const char* name : {"toolbar_logo_inactive_black", "toolbar_logo_inactive_white"}) {
        QString error;
        const QImage image = drawImage(spec(name), 3, SOURCES, error).convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(image.isNull()) << error.toStdString();
        int covered = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                covered += qAlpha(image.pixel(x, y)) > 128;
        EXPECT_LT(covered, image.width() * image.height() / 2) << name;
        EXPECT_GT(covered, image.width() * image.height() / 10) << name;
        const QPoint lensMiddle(image.width() * 60 / 120, image.height() * 70 / 120);
        EXPECT_LT(qAlpha(image.pixel(lensMiddle)), 32) << name;
    }
}

TEST(UiResources, RecorderIconsStandOutOnTheRecordersDarkGround) {
    // Laid on the recorder buttons' "#161716", each icon's brightest pixel is far above it.
    const QColor ground(0x16, 0x17, 0x16);
    for (const char* name : {"record", "record_video", "stop_record"}) {
        QString error;
        QImage icon = drawImage(spec(name), 2, SOURCES, error);
        ASSERT_FALSE(icon.isNull()) << error.toStdString();
        QImage laid(icon.size(), QImage::Format_RGB32);
        laid.fill(ground);
        {
            QPainter painter(&laid);
            painter.drawImage(0, 0, icon);
        }
        int peak = 0;
        for (int y = 0; y < laid.height(); ++y)
            for (int x = 0; x < laid.width(); ++x)
                peak = std::max(peak, qGray(laid.pixel(x, y)));
        EXPECT_GT(peak, 200) << name;
        // Drawn at the size shown: the 32 x 32 minimized recorder holds it with a margin.
        EXPECT_LE(spec(name).width, 20) << name;
    }
}

// Relative luminance of an sRGB colour, 0 (black) to 1 (white).
double luminance(QRgb pixel) {
    auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(pixel)) + 0.7152 * linear(qGreen(pixel)) + 0.0722 * linear(qBlue(pixel));
}

double contrast(QRgb a, QRgb b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(UiResources, MarksShowOnTheGroundsTheyAreLaidOn) {
    // A ground: its colour over what lies below it (the page, or a picture at its lightest
    // or darkest). A mark shows when a twentieth of its square stands out of that ground
    // by a contrast of 3 or more.
    struct Ground {
        const char* mark;
        const char* where;
        QColor colour;
        QColor below;
    };
    const QColor white(Qt::white), black(Qt::black);
    const Ground grounds[] = {
        {"close_shortcut", "the photo coach mark and the banner card", white, white},
        {"close_shortcut", "the light close circles", QColor("#F4F6F7"), white},
        {"close_shortcut", "a hovered close circle", QColor("#DCDDDE"), white},
        {"close_shortcut", "the banner's clip", QColor("#2B313B"), white},
        {"remind_close_icon", "the window under the picture", black, black},
        {"remind_close_icon", "the blurred picture's glow", QColor("#66FFFFFF"), black},
        {"extend_arrow", "the extended recorder over a white picture", QColor("#BF000000"), white},
        {"extend_arrow", "the extended recorder over a black picture", QColor("#BF000000"), black},
        {"extend_arrow", "the code card over a white picture", QColor("#BF15181D"), white},
        {"extend_arrow", "the code card over a black picture", QColor("#BF15181D"), black},
        {"play_video", "a white video's dim", QColor("#99000000"), white},
        {"play_video", "a black video's dim", QColor("#99000000"), black},
        {"delete", "the round button's veil on the settings page", QColor("#4C000000"), white},
        {"delete", "the hovered round button", QColor("#4CFFFFFF"), white},
    };
    for (const auto& g : grounds) {
        QString error;
        const QImage mark = drawImage(spec(g.mark), 2, SOURCES, error);
        ASSERT_FALSE(mark.isNull()) << error.toStdString();
        QImage laid(mark.size(), QImage::Format_RGB32);
        laid.fill(g.below);
        QRgb bare = 0;
        {
            QPainter painter(&laid);
            painter.fillRect(laid.rect(), g.colour);
            painter.end();
            bare = laid.pixel(0, 0);
            painter.begin(&laid);
            painter.drawImage(0, 0, mark);
        }
        int standingOut = 0;
        for (int y = 0; y < laid.height(); ++y)
            for (int x = 0; x < laid.width(); ++x)
                standingOut += contrast(laid.pixel(x, y), bare) >= 3;
        EXPECT_GE(standingOut, laid.width() * laid.height() / 20) << g.mark << " on " << g.where;
    }
}

TEST(UiResources, UnresolvedSourcesFailWithTheirName) {
    const ImageSpec missing{"missing_icon", 16, 16, Look::Icon, 2, "no-such-icon-symbolic"};
    const ImageSpec escaping{"escaping", 16, 16, Look::Icon, 2, "../../etc/passwd"};
    const ImageSpec noArt{"no_art", 16, 16, Look::Art, 2, "art:none.svg"};
    for (const auto& s : {missing, escaping, noArt}) {
        QString error;
        EXPECT_TRUE(drawImage(s, 1, SOURCES, error).isNull()) << s.name;
        EXPECT_TRUE(error.contains(QString::fromUtf8(s.name.data(), int(s.name.size())))) << error.toStdString();
    }
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    BV::NumericLocale::resetToC();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The localisation delegate: language codes lenses read, fallback fonts per
// script, and the current locale's formats.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Src/Common/DateTime.h"
#include "Src/PlatformSpecific/ObjectiveC/Localization/BVLocalizationDelegate.h"
#include "platform/foundation/Locale.h"

namespace BV {
namespace {

using Codes = std::vector<std::string>;

TEST(LocalizationLanguages, PreferredLanguagesExpandIntoTheCodesLensesRead) {
    struct Case {
        Codes preferred, expected;
    };
    // "pt-BR" and "es-419" aren't among the regional codes, so they shrink to the bare language,
    // while "es-MX" keeps both forms. The empty list shows that "en" is added regardless.
    const Case cases[] = {
        {{"en-GB", "fr-FR"}, {"en-GB", "en", "fr", "en"}},
        {{"zh-Hans-CN"}, {"zh-Hans", "zh", "en"}},
        {{"pt-BR", "es-419", "es-MX"}, {"pt", "es", "es-MX", "es", "en"}},
        {{"bn-IN", "ja"}, {"bn-IN", "bn", "ja", "en"}},
        {{}, {"en"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BVLocalizationDelegate::expandPreferredLanguages(c.preferred), c.expected);

    ::setenv("LANGUAGE", "en_GB:fr_FR", 1);
    // The same expansion through the delegate: the underscore names set in LANGUAGE must arrive
    // with hyphens. The variable stays set for later tests in this process.
    BVLocalizationDelegate delegate;
    EXPECT_EQ(delegate.getDeviceLanguages(), (Codes{"en-GB", "en", "fr", "en"}));
}

TEST(LocalizationFonts, RequestedScriptsComeFirstAndEveryOtherFollows) {
    BVLocalizationDelegate delegate;
    const Codes all = delegate.getFallbackFonts({});
    // The sum of the names in all table rows, so adding or removing a font changes this number.
    ASSERT_EQ(all.size(), 27u);
    EXPECT_EQ(all.front(), "AvenirNext-Regular");
    EXPECT_EQ(all.back(), ".LastResort");
    EXPECT_EQ(delegate.getFallbackFonts({"xx"}), all);

    const Codes japanese = delegate.getFallbackFonts({"ja", "en"});
    // The two requested rows lead in the order asked; "emoji", "ar" and "ko" follow in table
    // order, with "ja" and "en" skipped.
    EXPECT_EQ(
        Codes(japanese.begin(), japanese.begin() + 5),
        (Codes{"HiraginoSans-W3", "AvenirNext-Regular", "AppleColorEmoji", "GeezaPro", "AppleSDGothicNeo-Medium"}));
    EXPECT_EQ(Codes(japanese.end() - 4, japanese.end()),
              (Codes{"ArialMT", "Menlo-Regular", ".HelveticaNeueATV", ".LastResort"}));
    EXPECT_EQ(japanese.size(), all.size());

    // A code asked twice gives its fonts twice; "misc" asked for moves forward.
    const Codes twice = delegate.getFallbackFonts({"gu", "gu", "misc"});
    EXPECT_EQ(Codes(twice.begin(), twice.begin() + 8),
              (Codes{"KohinoorGujarati-Regular", "GujaratiSangamMN", "KohinoorGujarati-Regular", "GujaratiSangamMN",
                     "ArialMT", "Menlo-Regular", ".HelveticaNeueATV", ".LastResort"}));
    // With "misc" moved forward, the table's last remaining row is "he".
    EXPECT_EQ(twice.back(), "ArialHebrew");
}

TEST(LocalizationFormats, TheCurrentLocalesWords) {
    // Set before any formatting below, since the expected strings are those of US English. It is a
    // process-wide setting and isn't put back.
    Platform::Foundation::Locale::setCurrent("en-US");
    BVLocalizationDelegate delegate;
    DateTime date;
    date.setYear(2024);
    // Months count from 0, so this is January.
    date.setMonth(0);
    date.setDay(2);
    date.setHour(9);
    date.setMinute(30);
    EXPECT_EQ(delegate.getMonth(date), "January");
    EXPECT_EQ(delegate.getDayOfWeek(date), "Tuesday");
    EXPECT_EQ(delegate.getFormattedDate(date), "Jan 2, 2024");
    EXPECT_EQ(delegate.getFormattedDateShort(date), "1/2/24");
    // Only the start is compared, which leaves the day-period text and the spacing before it open.
    EXPECT_EQ(delegate.getFormattedTime(date).rfind("9:30", 0), 0u);
    EXPECT_EQ(delegate.getFormattedDateAndTime(date).rfind("Jan 2, 2024", 0), 0u);
    EXPECT_EQ(delegate.getFormattedSeconds(65), "1:05");
    EXPECT_EQ(delegate.getFormattedNumber(1234.5f), "1,234.5");
    // 20 × 9 / 5 + 32 = 68. The distance below is 1500 / 1609.344, about 0.93 miles, cut to one
    // digit.
    EXPECT_EQ(delegate.getFormattedTemperatureFromCelsius(20.0f), "68°F");
    EXPECT_EQ(delegate.getFormattedDistanceFromMeters(1500.0f), "0.9 mi");
}

}  // namespace
}  // namespace BV

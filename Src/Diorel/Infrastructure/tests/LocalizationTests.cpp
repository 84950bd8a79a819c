/*
 * Checks how a lens looks texts up in its localizations.txt by preferred language, and how dates,
 * numbers and units reach the localization delegate for formatting. Most tests use a delegate that
 * echoes its input, so a result shows both that the call arrived and with which value. The table
 * has to be in the lens folder, and the delegate in place, before the lens opens. Further tests
 * cover a missing delegate, a delegate without languages, the cached fallback fonts, and the
 * platform delegate under a German locale.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Src/Common/DateTime.h"
#include "Src/Common/LocalizationDelegate.h"
#include "Src/Diorel/Infrastructure/LocalizationSystem.h"
#include "Src/Diorel/Infrastructure/tests/StoreLens.h"
#include "Src/Diorel/ScriptObjects/DateTimeDiorel.h"
#include "Src/PlatformSpecific/ObjectiveC/Localization/BVLocalizationDelegate.h"
#include "platform/foundation/Locale.h"

using namespace BV::Diorel;
using BV::Diorel::Testing::StoreLens;
using Texts = std::vector<std::string>;

namespace {
// Answers with what it was asked, so that the test sees what reached it.
class EchoDelegate final : public BV::LocalizationDelegate {
public:
    Texts getDeviceLanguages() override { return languages; }
    // Only the seconds appear in the text, which is enough to tell which date arrived.
    std::string getFormattedDate(const BV::DateTime& d) override { return "date " + std::to_string(d.second()); }
    std::string getFormattedDateShort(const BV::DateTime&) override { return "short"; }
    std::string getFormattedTime(const BV::DateTime&) override { return "time"; }
    std::string getFormattedDateAndTime(const BV::DateTime&) override { return "date and time"; }
    std::string getMonth(const BV::DateTime&) override { return "month"; }
    std::string getDayOfWeek(const BV::DateTime&) override { return "day"; }
    std::string getFormattedSeconds(std::int32_t s) override { return std::to_string(s) + " s"; }
    std::string getFormattedNumber(float n) override { return std::to_string(n); }
    // To a thousandth: the conversion factor is 5/9 as a 32-bit float.
    std::string getFormattedTemperatureFromCelsius(float c) override {
        return std::to_string(std::round(c * 1000.0f) / 1000.0f) + " C";
    }
    std::string getFormattedDistanceFromMeters(float m) override { return std::to_string(m) + " m"; }
    Texts getFallbackFonts(const Texts& asked) override {
        // Each request is recorded, so the tests can tell a cached answer from a new question.
        fontRequests.push_back(asked);
        return fonts;
    }
    // In order of preference: the first one is what the script reads as the current language.
    Texts languages{"fr-CA", "en"};
    Texts fonts{"Font-A"};
    std::vector<Texts> fontRequests;
};

// The text breaks off inside its last object and has an entry that is no object and one without a
// key in the middle, so one table covers both bad entries and the good ones around them.
constexpr const char* TABLE = R"([
  {"key": "@hello", "en": "Hello", "fr": "Bonjour", "de": "Hallo"},
  {"key": "plain", "en": "Plain"},
  {"key": "@twice", "en": "first"},
  {"key": "@twice", "fr": "second"},
  {"key": "@gb", "en-GB": "Cheerio"},
  {"key": "@mixed", "en": 5, "fr": "cinq"},
  "not an object",
  {"nokey": "x"},
  {"key": "@late", "en": "kept"},
  {"key": "@broken", "en": )";

struct LocalizedLens {
    // The delegate is initialized before the lens, because delegates() reads it while the lens is
    // being built. For that reason the two members have to stay declared in this order.
    explicit LocalizedLens(std::shared_ptr<BV::LocalizationDelegate> host = std::make_shared<EchoDelegate>())
        : delegate(std::move(host)), lens(delegates()) {
        // Written before the lens opens, so that the table is there to be read.
        lens.folder.write("localizations.txt", TABLE);
        lens.open();
    }
    BV::EffectDelegates delegates() {
        BV::EffectDelegates d;
        d.localization = delegate;
        return d;
    }
    Infrastructure::LocalizationSystem& system() {
        return *lens.scene->getSystem<Infrastructure::LocalizationSystem>();
    }
    std::shared_ptr<BV::LocalizationDelegate> delegate;
    StoreLens lens;
};
}  // namespace

TEST(Localization, LooksKeysUpInThePreferredLanguages) {
    LocalizedLens lens;
    auto& system = lens.system();
    struct Case {
        const char* key;
        const char* text;
    };
    // The preferred languages are fr-CA and then en. Where no language gives a text, the key
    // itself comes back unchanged.
    const Case cases[] = {
        {"@hello", "Bonjour"},  // fr-CA through its prefix fr
        {"plain", "plain"},     // a key must begin with "@"
        {"@twice", "second"},   // the later object replaces the earlier one whole
        {"@gb", "@gb"},         // never from a shorter tag to a longer one
        {"@mixed", "cinq"},     // a member that is not a string is left out
        {"@late", "kept"},      // elements before a syntax error count
        {"@broken", "@broken"}, {"@missing", "@missing"}, {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(system.localize(c.key), c.text) << c.key;
    EXPECT_EQ(lens.lens.eval("localizationSystem.language"), "fr-CA");
    // Assigning one language replaces the whole list, so there is no fallback to English
    // afterwards.
    lens.lens.eval("localizationSystem.language = 'de'");
    EXPECT_EQ(system.localize("@hello"), "Hallo");
    EXPECT_EQ(system.getLanguages(), Texts{"de"});
    lens.lens.eval("localizationSystem.language = 'it'");
    EXPECT_EQ(lens.lens.eval("localizationSystem.localize('@twice')"), "@twice") << "en is no longer consulted";
}

TEST(Localization, FormatsThroughTheDelegate) {
    LocalizedLens lens;
    struct Case {
        const char* script;
        const char* text;
    };
    // 212 °F is (212 - 32) * 5/9 = 100 °C, converted before the delegate is called. Date(1500)
    // lies 1.5 s after the epoch, so its seconds field is 1. An invalid date, null and a text for
    // a number fail before the delegate is asked.
    const Case cases[] = {
        {"localizationSystem.getFormattedTemperatureFromFahrenheit(212)", "100.000000 C"},
        {"localizationSystem.getFormattedTemperatureFromFahrenheit(32)", "0.000000 C"},
        {"localizationSystem.getFormattedTemperatureFromCelsius(20)", "20.000000 C"},
        {"localizationSystem.getFormattedDistanceFromMeters(1500)", "1500.000000 m"},
        {"localizationSystem.getFormattedSeconds(65)", "65 s"},
        {"localizationSystem.getDateFormatted(new Date(1500))", "date 1"},
        {"localizationSystem.getDateFormatted(new Date(NaN))", "ERROR: Incorrect format of Date"},
        {"localizationSystem.getFormattedDate(new DateTime())", "date 0"},
        {"localizationSystem.getFormattedDate(null)",
         "ERROR: Argument 0: Value was null (native function expects reference)"},
        {"localizationSystem.getFormattedNumber('x')", "ERROR: Argument 0: Value is not a number"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lens.lens.eval(c.script), c.text) << c.script;
}

TEST(Localization, FormatsBothDateFormsAlike) {
    LocalizedLens lens;
    // The const reference also makes sure that the formatting calls can be used on a const system.
    const auto& system = lens.system();
    DateTimeDiorel scripted;
    // The seconds are the field that the echo prints, so equal texts show that the scripted date
    // was converted with its value.
    scripted.setSecond(7);
    BV::DateTime plain;
    plain.setSecond(7);
    EXPECT_EQ(system.getFormattedDate(scripted), "date 7");
    EXPECT_EQ(system.getFormattedDate(scripted), system.getFormattedDate(plain));
    EXPECT_EQ(system.getFormattedDateShort(scripted), "short");
    EXPECT_EQ(system.getFormattedTime(scripted), "time");
    EXPECT_EQ(system.getFormattedDateAndTime(scripted), "date and time");
}

TEST(Localization, CachesFallbackFontsUntilTheLanguageChanges) {
    auto echo = std::make_shared<EchoDelegate>();
    LocalizedLens lens(echo);
    auto& system = lens.system();
    // The empty answer to the first question is not cached. The second question gets Font-A, which
    // is, so the third call asks nothing and the delegate has seen two requests.
    echo->fonts.clear();
    EXPECT_TRUE(system.getFallbackFonts().empty());
    echo->fonts = {"Font-A"};
    EXPECT_EQ(system.getFallbackFonts(), Texts{"Font-A"}) << "an empty answer is asked again";
    EXPECT_EQ(system.getFallbackFonts(), Texts{"Font-A"});
    EXPECT_EQ(echo->fontRequests.size(), 2u);
    // A change of language drops the cached fonts, and the next request names the new language
    // only.
    system.setLanguage("ja");
    system.getFallbackFonts();
    // Stops the test here if the third request is missing, since the next line reads the last
    // element.
    ASSERT_EQ(echo->fontRequests.size(), 3u);
    EXPECT_EQ(echo->fontRequests.back(), Texts{"ja"});
}

TEST(Localization, WorksWithoutADelegateExceptForFormats) {
    StoreLens lens;
    lens.folder.write("localizations.txt", TABLE);
    lens.open();
    auto& system = *lens.scene->getSystem<Infrastructure::LocalizationSystem>();
    // Without a delegate the language is English and lookups still work from the table; formatting
    // and fallback fonts need the delegate and fail.
    EXPECT_EQ(system.getLanguage(), "en");
    EXPECT_EQ(system.localize("@hello"), "Hello");
    EXPECT_EQ(lens.eval("localizationSystem.getFormattedNumber(1.5)"), "ERROR: Localization delegate not found");
    EXPECT_THROW(system.getFallbackFonts(), BV::Exception);

    // A delegate that is there but names no languages leads to the same English default.
    auto silent = std::make_shared<EchoDelegate>();
    silent->languages.clear();
    LocalizedLens quiet(silent);
    EXPECT_EQ(quiet.system().getLanguages(), Texts{"en"}) << "no languages from the delegate";
}

TEST(Localization, SpeaksGermanUnderAGermanLocale) {
    ::setenv("LANGUAGE", "de_DE", 1);
    // Both the LANGUAGE variable and the current locale belong to the process, so they are set
    // before the delegate and the lens are created.
    Platform::Foundation::Locale::setCurrent("de-DE");
    LocalizedLens lens(std::make_shared<BV::BVLocalizationDelegate>());
    EXPECT_EQ(lens.system().localize("@hello"), "Hallo");
    EXPECT_EQ(lens.lens.eval("localizationSystem.getFormattedTemperatureFromFahrenheit(212)"), "100 °C");
    // German swaps the two marks: a point groups the thousands and a comma separates the decimals.
    EXPECT_EQ(lens.lens.eval("localizationSystem.getFormattedNumber(1234.5)"), "1.234,5");
    // The platform delegate also picks the unit: 1500 m comes out in kilometres.
    EXPECT_EQ(lens.lens.eval("localizationSystem.getFormattedDistanceFromMeters(1500)"), "1,5 km");
    // Months count from 0 in a JavaScript Date, so 0 is January. Noon UTC keeps the day at the
    // 15th in time zones from -12 to +11 hours, so the date does not hang on the machine's zone
    // there.
    EXPECT_EQ(lens.lens.eval("localizationSystem.getMonth(new Date(Date.UTC(2024, 0, 15, 12)))"), "Januar");
    EXPECT_EQ(lens.lens.eval("localizationSystem.getDateFormatted(new Date(Date.UTC(2024, 0, 15, 12)))"), "15.01.2024");
    ::unsetenv("LANGUAGE");
}

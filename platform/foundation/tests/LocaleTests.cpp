// The locale stand-in: preferred languages from the POSIX environment, and
// formatters that follow the locale current when they are made.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Locale.h"

namespace Platform::Foundation {
namespace {

// Clears the four locale variables for its scope, then sets the given ones, so the locale of the
// machine running the tests cannot change the results. Only those four are put back at the end.
class Environment {
public:
    Environment(std::initializer_list<std::pair<const char*, const char*>> values) {
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* old = std::getenv(name);
            // An unset variable is kept as nullopt, apart from one set to an empty string, so the
            // destructor can unset it again.
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            ::unsetenv(name);
        }
        for (const auto& [name, value] : values)
            ::setenv(name, value, 1);
    }
    ~Environment() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(PreferredLanguages, ComeFromTheLocaleEnvironmentAsLanguageTags) {
    {
        // LANGUAGE wins over LANG, so no de-DE appears. Its colon list keeps its order, codesets
        // are dropped, zh_CN gains its script, and the empty entry and C yield nothing.
        Environment env({{"LANGUAGE", "en_GB:fr_FR.UTF-8:zh_CN::C"}, {"LANG", "de_DE.UTF-8"}});
        EXPECT_EQ(Locale::preferredLanguages(), (std::vector<std::string>{"en-GB", "fr-FR", "zh-Hans-CN"}));
    }
    {
        // LC_MESSAGES also goes before LANG, and both the codeset and the @latin modifier are
        // dropped.
        Environment env({{"LC_MESSAGES", "pt_BR.UTF-8@latin"}, {"LANG", "de_DE.UTF-8"}});
        EXPECT_EQ(Locale::preferredLanguages(), (std::vector<std::string>{"pt-BR"}));
    }
    {
        Environment env({{"LANG", "C"}});
        EXPECT_TRUE(Locale::preferredLanguages().empty());
    }
}

TEST(Formatters, FollowTheLocaleTheyWereMadeIn) {
    Locale::setCurrent("en-US");
    const DateComponents date{2024, 3, 5, 14, 7, 9, 0};
    EXPECT_EQ(DateFormatter(DateFormatter::Style::Medium, DateFormatter::Style::None).format(date), "Mar 5, 2024");
    EXPECT_EQ(DateFormatter(DateFormatter::Style::Short, DateFormatter::Style::None).format(date), "3/5/24");
    EXPECT_EQ(DateFormatter("MMMM").format(date), "March");
    EXPECT_EQ(DateFormatter("EEEE").format(date), "Tuesday");
    // Only the start and the PM marker are checked, so the kind of space between them may vary.
    const std::string time = DateFormatter(DateFormatter::Style::None, DateFormatter::Style::Short).format(date);
    EXPECT_EQ(time.rfind("2:07", 0), 0u) << time;
    EXPECT_NE(time.find("PM"), std::string::npos) << time;
    EXPECT_EQ(NumberFormatter().format(1234.5), "1,234.5");
    MeasurementFormatter us;
    // 20 × 9/5 + 32 = 68.
    EXPECT_EQ(us.formatTemperatureCelsius(20.0), "68°F");
    // 1500 m / 1609.344 is about 0.93 miles, which one decimal shows as 0.9.
    EXPECT_EQ(us.formatDistanceMeters(1500.0, 1), "0.9 mi");

    Locale::setCurrent("de-DE");
    MeasurementFormatter german;
    EXPECT_EQ(german.formatDistanceMeters(1500.0, 1), "1,5 km");
    EXPECT_NE(german.formatTemperatureCelsius(20.0).find("20"), std::string::npos);
    EXPECT_EQ(NumberFormatter().format(1234.5), "1.234,5");
    EXPECT_EQ(DateFormatter("MMMM").format(date), "März");
    // Made before the change, the first formatter keeps its locale.
    EXPECT_EQ(us.formatDistanceMeters(1500.0, 1), "0.9 mi");
}

TEST(Formatters, DurationsArePositional) {
    const DateComponentsFormatter formatter;
    struct Case {
        double seconds;
        const char* text;
    };
    // Minutes are written even when zero, and larger units only when needed: 172805 is 2 × 86400 +
    // 5, so days lead and the zero hours and minutes stay. A negative duration gets one sign in
    // front.
    for (const Case& c :
         {Case{5, "0:05"}, Case{65, "1:05"}, Case{3661, "1:01:01"}, Case{172805, "2:00:00:05"}, Case{-65, "-1:05"}})
        EXPECT_EQ(formatter.format(c.seconds), c.text) << c.seconds;
}

}  // namespace
}  // namespace Platform::Foundation

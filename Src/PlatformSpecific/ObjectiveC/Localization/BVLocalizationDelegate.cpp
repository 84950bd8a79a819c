#include "Src/PlatformSpecific/ObjectiveC/Localization/BVLocalizationDelegate.h"
#include "Src/PlatformSpecific/ObjectiveC/Localization/internal/BVLocalizationDelegateImpl.h"

#include <map>
#include <set>
#include <utility>

#include "Src/Common/DateTime.h"
#include "platform/foundation/Locale.h"

namespace BV {

namespace {

using Platform::Foundation::DateFormatter;

// In a locale that uses miles, 1500 metres is about 0.93 miles and reads "0.9 mi".
constexpr int DISTANCE_FRACTION_DIGITS = 1;

// Codes that lenses ask for by region or script, before the bare language.
const char* const REGIONAL_CODES[] = {"en-GB", "pt-PT", "zh-Hans", "zh-Hant", "bn-BD",
                                      "bn-IN", "es-AR", "es-MX",   "es-ES"};

// A vector of pairs rather than a map, because getFallbackFonts hands out fonts in this order and
// a map would sort the keys. Keys are compared whole, so a bare "zh" or "bn" matches no row. A
// font named in two rows, as for "hi" and "mr", is listed once for each.
const std::vector<std::pair<std::string, std::vector<std::string>>>& fallbackFontTable() {
    // In the order fallbacks are offered; "misc" last.
    static const std::vector<std::pair<std::string, std::vector<std::string>>> table = {
        {"en", {"AvenirNext-Regular"}},
        {"emoji", {"AppleColorEmoji"}},
        {"ar", {"GeezaPro"}},
        {"ja", {"HiraginoSans-W3"}},
        {"ko", {"AppleSDGothicNeo-Medium"}},
        {"zh-Hans", {"PingFangSC-Regular"}},
        {"zh-Hant", {"PingFangTC-Regular"}},
        {"hi", {"KohinoorDevanagari-Regular"}},
        {"mr", {"KohinoorDevanagari-Regular"}},
        {"gu", {"KohinoorGujarati-Regular", "GujaratiSangamMN"}},
        {"pa", {"MuktaMahee-Regular", "GurmukhiMN"}},
        {"ur", {"NotoNastaliqUrdu"}},
        {"bn-BD", {"KohinoorBangla-Regular"}},
        {"bn-IN", {"KohinoorBangla-Regular"}},
        {"kn", {"NotoSansKannada-Regular", "KannadaSangamMN"}},
        {"ml", {"MalayalamSangamMN"}},
        {"ta", {"TamilSangamMN"}},
        {"te", {"KohinoorTelugu-Regular"}},
        {"th", {"Thonburi"}},
        {"he", {"ArialHebrew"}},
        {"misc", {"ArialMT", "Menlo-Regular", ".HelveticaNeueATV", ".LastResort"}},
    };
    return table;
}

// DateTime counts months from 0 while the formatter's components count from 1, so January goes in
// as 0 and comes out as 1.
Platform::Foundation::DateComponents componentsOf(const DateTime& date) {
    Platform::Foundation::DateComponents c;
    c.year = date.year();
    c.month = date.month() + 1;
    c.day = date.day();
    c.hour = date.hour();
    c.minute = date.minute();
    c.second = date.second();
    c.millisecond = date.millisecond();
    return c;
}

// Made on first use, kept for the process (like the system's formatters).
template <class Formatter, class... Args>
const Formatter& kept(std::unique_ptr<Formatter>& slot, Args&&... args) {
    // The arguments count only on the call that fills the slot; later calls get the existing
    // formatter whatever they pass. Each slot must therefore be used with one fixed set of
    // arguments.
    if (!slot)
        slot = std::make_unique<Formatter>(std::forward<Args>(args)...);
    return *slot;
}

}  // namespace

namespace {
// The formatters, each made on first use and kept for the process.
class Formatters {
public:
    static Formatters& formatters() {
        // Allocated once and never deleted, so no destructor runs at process exit and references
        // to the formatters stay valid until the end.
        static Formatters* shared = new Formatters();
        return *shared;
    }
    // One slot for each combination of styles or pattern. Two combinations sharing a slot would
    // both be formatted in the style that was asked for first.
    std::unique_ptr<DateFormatter> mediumDate, shortDate, shortTime, mediumDateShortTime, month, weekday;
    std::unique_ptr<Platform::Foundation::NumberFormatter> number;
    std::unique_ptr<Platform::Foundation::DateComponentsFormatter> duration;
    std::unique_ptr<Platform::Foundation::MeasurementFormatter> measurement;
};
}  // namespace

// The companion has no fields of its own, so making another delegate is cheap and creates no new
// formatters.
BVLocalizationDelegate::BVLocalizationDelegate() : impl_(std::make_shared<BVLocalizationDelegateImpl>()) {}
BVLocalizationDelegate::~BVLocalizationDelegate() = default;

// Each entry gives the regional codes it starts with, then its bare language, so the more specific
// code is found first. "zh-Hans-CN" gives "zh-Hans" and "zh", and the closing "en" follows.
// Repeated codes are kept.
std::vector<std::string> BVLocalizationDelegate::expandPreferredLanguages(const std::vector<std::string>& preferred) {
    std::vector<std::string> codes;
    for (const std::string& entry : preferred) {
        // rfind with position 0 can match only at the start, which makes this a prefix test:
        // "zh-Hans-CN" matches "zh-Hans", while "pt-BR" matches nothing here.
        for (const char* code : REGIONAL_CODES)
            if (entry.rfind(code, 0) == 0)
                codes.emplace_back(code);
        // Without a hyphen, find returns npos and substr keeps the whole entry, so "ja" stays
        // "ja".
        codes.push_back(entry.substr(0, entry.find('-')));
    }
    // Added even when English is already present, so the result is never empty and ends in "en":
    // "en-GB" alone gives "en-GB", "en", "en".
    codes.emplace_back("en");
    return codes;
}

std::vector<std::string> BVLocalizationDelegateImpl::getDeviceLanguages() {
    return BVLocalizationDelegate::expandPreferredLanguages(Platform::Foundation::Locale::preferredLanguages());
}

std::string BVLocalizationDelegateImpl::getFormattedDate(const DateTime& date) {
    Formatters& f = Formatters::formatters();
    // Style None leaves that half out: here the time, in getFormattedTime the date.
    return kept(f.mediumDate, DateFormatter::Style::Medium, DateFormatter::Style::None).format(componentsOf(date));
}

std::string BVLocalizationDelegateImpl::getFormattedDateShort(const DateTime& date) {
    Formatters& f = Formatters::formatters();
    return kept(f.shortDate, DateFormatter::Style::Short, DateFormatter::Style::None).format(componentsOf(date));
}

std::string BVLocalizationDelegateImpl::getFormattedTime(const DateTime& date) {
    Formatters& f = Formatters::formatters();
    return kept(f.shortTime, DateFormatter::Style::None, DateFormatter::Style::Short).format(componentsOf(date));
}

std::string BVLocalizationDelegateImpl::getFormattedDateAndTime(const DateTime& date) {
    Formatters& f = Formatters::formatters();
    return kept(f.mediumDateShortTime, DateFormatter::Style::Medium, DateFormatter::Style::Short)
        .format(componentsOf(date));
}

std::string BVLocalizationDelegateImpl::getMonth(const DateTime& date) {
    // A pattern instead of a style: four letters ask for the full name, "January" rather than
    // "Jan". getDayOfWeek does the same for weekdays.
    return kept(Formatters::formatters().month, std::string("MMMM")).format(componentsOf(date));
}

std::string BVLocalizationDelegateImpl::getDayOfWeek(const DateTime& date) {
    return kept(Formatters::formatters().weekday, std::string("EEEE")).format(componentsOf(date));
}

std::string BVLocalizationDelegateImpl::getFormattedSeconds(std::int32_t seconds) {
    // The formatter splits the total into units itself: 65 seconds read "1:05" in US English.
    return kept(Formatters::formatters().duration).format(static_cast<double>(seconds));
}

std::string BVLocalizationDelegateImpl::getFormattedNumber(float number) {
    return kept(Formatters::formatters().number).format(static_cast<double>(number));
}

std::string BVLocalizationDelegateImpl::getFormattedTemperatureFromCelsius(float celsius) {
    // The value goes in as Celsius and the formatter picks the locale's unit, so 20 reads "68°F"
    // in US English.
    return kept(Formatters::formatters().measurement).formatTemperatureCelsius(static_cast<double>(celsius));
}

std::string BVLocalizationDelegateImpl::getFormattedDistanceFromMeters(float meters) {
    return kept(Formatters::formatters().measurement)
        .formatDistanceMeters(static_cast<double>(meters), DISTANCE_FRACTION_DIGITS);
}

// Works in two passes: first the rows asked for, in the caller's order, then the remaining rows in
// table order. For "ja", "en" the result starts with the Japanese font and the English one, then
// goes on with "emoji", "ar" and "ko". Every row is used at least once, so a request changes the
// order but never removes a font.
std::vector<std::string> BVLocalizationDelegateImpl::getFallbackFonts(const std::vector<std::string>& languages) {
    const auto& table = fallbackFontTable();
    std::vector<std::string> fonts;
    std::set<std::string> requested;
    for (const std::string& language : languages) {
        for (const auto& [key, names] : table) {
            // A language without a row adds nothing and isn't recorded, so asking only for unknown
            // codes gives the same list as asking for none.
            if (key != language)
                continue;
            fonts.insert(fonts.end(), names.begin(), names.end());
            // Keeps the second pass from adding this row again. It doesn't stop the first pass,
            // where a repeated language repeats its fonts.
            requested.insert(key);
        }
    }
    for (const auto& [key, names] : table)
        if (!requested.count(key))
            fonts.insert(fonts.end(), names.begin(), names.end());
    return fonts;
}

std::vector<std::string> BVLocalizationDelegate::getDeviceLanguages() { return impl_->getDeviceLanguages(); }
std::string BVLocalizationDelegate::getFormattedDate(const DateTime& date) { return impl_->getFormattedDate(date); }
std::string BVLocalizationDelegate::getFormattedDateShort(const DateTime& date) {
    return impl_->getFormattedDateShort(date);
}
std::string BVLocalizationDelegate::getFormattedTime(const DateTime& date) { return impl_->getFormattedTime(date); }
std::string BVLocalizationDelegate::getFormattedDateAndTime(const DateTime& date) {
    return impl_->getFormattedDateAndTime(date);
}
std::string BVLocalizationDelegate::getMonth(const DateTime& date) { return impl_->getMonth(date); }
std::string BVLocalizationDelegate::getDayOfWeek(const DateTime& date) { return impl_->getDayOfWeek(date); }
std::string BVLocalizationDelegate::getFormattedSeconds(std::int32_t seconds) {
    return impl_->getFormattedSeconds(seconds);
}
std::string BVLocalizationDelegate::getFormattedNumber(float number) { return impl_->getFormattedNumber(number); }
std::string BVLocalizationDelegate::getFormattedTemperatureFromCelsius(float celsius) {
    return impl_->getFormattedTemperatureFromCelsius(celsius);
}
std::string BVLocalizationDelegate::getFormattedDistanceFromMeters(float meters) {
    return impl_->getFormattedDistanceFromMeters(meters);
}
std::vector<std::string> BVLocalizationDelegate::getFallbackFonts(const std::vector<std::string>& languages) {
    return impl_->getFallbackFonts(languages);
}

}  // namespace BV

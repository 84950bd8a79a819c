/*
 * Reads the user's preferred languages from the environment and formats dates, numbers, durations
 * and measurements, mostly through ICU. ICU's default locale is the shared state: setCurrent
 * replaces it under a mutex, and the date, number and measurement formatters copy it when
 * constructed, so a later change leaves existing ones as they were. Durations use no locale, and
 * preferredLanguages does not look at the current one. ICU failures while formatting come out as
 * empty strings, not exceptions.
 */
#include "platform/foundation/Locale.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/measunit.h>
#include <unicode/numberformatter.h>
#include <unicode/smpdtfmt.h>
#include <unicode/uloc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace Platform::Foundation {

namespace {

std::mutex& localeLock() {
    static std::mutex lock;
    return lock;
}

// Returns a copy made under the lock, so callers can go on using it while another thread changes
// the default.
icu::Locale currentLocale() {
    std::lock_guard<std::mutex> guard(localeLock());
    return icu::Locale::getDefault();
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// "en_GB.UTF-8@euro" -> "en-GB"; Chinese gets its script ("zh-Hans-CN").
std::string languageTagOf(std::string posix) {
    const std::size_t cut = posix.find_first_of(".@");
    if (cut != std::string::npos)
        posix.resize(cut);
    // Tested after the cut, so "C.UTF-8" counts as "C" too.
    if (posix.empty() || posix == "C" || posix == "POSIX")
        return {};
    // The region decides the script: "zh_CN" becomes "zh_Hans_CN" and "zh_TW" becomes
    // "zh_Hant_TW". If ICU fails, the name stays without a script.
    if (posix.rfind("zh", 0) == 0) {
        char maximized[ULOC_FULLNAME_CAPACITY] = {};
        UErrorCode status = U_ZERO_ERROR;
        uloc_addLikelySubtags(posix.c_str(), maximized, sizeof(maximized), &status);
        if (U_SUCCESS(status))
            posix = maximized;
    }
    // Runs last because ICU writes underscores as well.
    for (char& c : posix)
        if (c == '_')
            c = '-';
    return posix;
}

icu::DateFormat::EStyle icuStyle(DateFormatter::Style style) {
    // None leaves the switch and becomes kNone, which makes ICU omit that half of the text.
    switch (style) {
        case DateFormatter::Style::Short: return icu::DateFormat::kShort;
        case DateFormatter::Style::Medium: return icu::DateFormat::kMedium;
        case DateFormatter::Style::Long: return icu::DateFormat::kLong;
        case DateFormatter::Style::Full: return icu::DateFormat::kFull;
        case DateFormatter::Style::None: break;
    }
    return icu::DateFormat::kNone;
}

}  // namespace

std::vector<std::string> Locale::preferredLanguages() {
    std::vector<std::string> languages;
    const char* list = std::getenv("LANGUAGE");
    if (list && *list) {
        std::string entries = list;
        std::size_t start = 0;
        // An empty entry, as in "en_GB::de" or after a final colon, gives an empty tag and is
        // dropped. For the last entry end is npos, and substr cuts the oversized count to what is
        // left.
        while (start <= entries.size()) {
            const std::size_t end = entries.find(':', start);
            const std::string tag = languageTagOf(entries.substr(start, end - start));
            if (!tag.empty())
                languages.push_back(tag);
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    // Also reached when LANGUAGE is set but names no language, for example "C".
    if (languages.empty()) {
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* value = std::getenv(name);
            if (!value || !*value)
                continue;
            const std::string tag = languageTagOf(value);
            if (!tag.empty())
                languages.push_back(tag);
            // The first variable that is not empty decides, even if it names no language: with
            // LC_ALL=C and LANG=de_DE the list stays empty.
            break;
        }
    }
    return languages;
}

void Locale::setCurrent(const std::string& identifier) {
    std::lock_guard<std::mutex> guard(localeLock());
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale::forLanguageTag(identifier, status).isBogus() || U_FAILURE(status)
                                ? icu::Locale(identifier.c_str())
                                : icu::Locale::forLanguageTag(identifier, status),
                            status);
}

// This is ICU's own spelling: after setCurrent("de-DE") it returns "de_DE".
std::string Locale::currentIdentifier() { return currentLocale().getName(); }

// --- dates ------------------------------------------------------------------------

struct DateFormatter::Impl {
    // Either pointer is null when ICU could not make the object; format() tests both before use.
    std::unique_ptr<icu::DateFormat> format;
    std::unique_ptr<icu::Calendar> calendar;
};

DateFormatter::DateFormatter(Style dateStyle, Style timeStyle) : impl_(std::make_unique<Impl>()) {
    const icu::Locale locale = currentLocale();
    impl_->format.reset(icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle), icuStyle(timeStyle), locale));
    UErrorCode status = U_ZERO_ERROR;
    impl_->calendar.reset(icu::Calendar::createInstance(locale, status));
    if (U_FAILURE(status))
        impl_->calendar.reset();
}

// The pattern fixes the order and punctuation, and the locale supplies just the words.
DateFormatter::DateFormatter(const std::string& pattern) : impl_(std::make_unique<Impl>()) {
    const icu::Locale locale = currentLocale();
    UErrorCode status = U_ZERO_ERROR;
    impl_->format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern), locale, status);
    if (U_FAILURE(status))
        impl_->format.reset();
    // ICU calls do nothing when handed a failed status, so a bad pattern would otherwise cost the
    // calendar as well.
    status = U_ZERO_ERROR;
    impl_->calendar.reset(icu::Calendar::createInstance(locale, status));
    if (U_FAILURE(status))
        impl_->calendar.reset();
}

// The destructors stand in this file because Impl is complete only here.
DateFormatter::~DateFormatter() = default;

std::string DateFormatter::format(const DateComponents& date) const {
    if (!impl_->format || !impl_->calendar)
        return {};
    // Formatting changes this calendar although the method is const, so threads sharing a
    // formatter must take turns.
    icu::Calendar& calendar = *impl_->calendar;
    // Removes the fields of the previous call, which would otherwise mix with the new ones.
    calendar.clear();
    // ICU counts months from 0, so March, 3 here, is passed as 2. The calendar is lenient by
    // default: 31 February 2023 becomes 3 March.
    calendar.set(date.year, date.month - 1, date.day, date.hour, date.minute, date.second);
    // The call above has no parameter for milliseconds.
    calendar.set(UCAL_MILLISECOND, date.millisecond);
    UErrorCode status = U_ZERO_ERROR;
    const UDate when = calendar.getTime(status);
    if (U_FAILURE(status))
        return {};
    icu::UnicodeString text;
    impl_->format->format(when, text);
    return utf8(text);
}

// --- numbers ----------------------------------------------------------------------

struct NumberFormatter::Impl {
    icu::number::LocalizedNumberFormatter format;
};

// At most three fraction digits are kept: 1234.5678 gives "1,234.568" in en_US.
NumberFormatter::NumberFormatter()
    : impl_(std::make_unique<Impl>(Impl{icu::number::NumberFormatter::withLocale(currentLocale())
                                            .precision(icu::number::Precision::maxFraction(3))})) {}

NumberFormatter::~NumberFormatter() = default;

std::string NumberFormatter::format(double value) const {
    UErrorCode status = U_ZERO_ERROR;
    // Both calls share the status, and toString does nothing after a failure, so one check at the
    // end covers both.
    const icu::UnicodeString text = impl_->format.formatDouble(value, status).toString(status);
    return U_SUCCESS(status) ? utf8(text) : std::string();
}

std::string DateComponentsFormatter::format(double seconds) const {
    // NaN and the infinities have no whole number of seconds to round to.
    if (!std::isfinite(seconds))
        return {};
    const bool negative = seconds < 0;
    // Rounding comes before the split, so that 59.6 becomes 60 and prints "1:00"; rounding the
    // seconds alone would give "0:60". The sign is set aside and put back as text: -65 prints
    // "-1:05".
    auto total = static_cast<long long>(std::llround(std::fabs(seconds)));
    // 90061 seconds split into 1 day, 1 hour, 1 minute and 1 second, printed "1:01:01:01". The
    // largest unit shown is not padded, and minutes are shown even when 0.
    const long long s = total % 60, m = (total / 60) % 60, h = (total / 3600) % 24, d = total / 86400;
    char text[64];
    if (d > 0)
        std::snprintf(text, sizeof(text), "%s%lld:%02lld:%02lld:%02lld", negative ? "-" : "", d, h, m, s);
    else if (h > 0)
        std::snprintf(text, sizeof(text), "%s%lld:%02lld:%02lld", negative ? "-" : "", h, m, s);
    else
        std::snprintf(text, sizeof(text), "%s%lld:%02lld", negative ? "-" : "", m, s);
    return text;
}

// --- measurements -------------------------------------------------------------

struct MeasurementFormatter::Impl {
    // The locale is kept instead of a finished formatter, because the number of fraction digits
    // for distances changes from call to call.
    icu::Locale locale;
};

MeasurementFormatter::MeasurementFormatter() : impl_(std::make_unique<Impl>(Impl{currentLocale()})) {}
MeasurementFormatter::~MeasurementFormatter() = default;

std::string MeasurementFormatter::formatTemperatureCelsius(double celsius) const {
    UErrorCode status = U_ZERO_ERROR;
    // The usage makes ICU convert from Celsius to the unit the locale prefers: 20 becomes 68 in
    // Fahrenheit for en_US.
    const icu::UnicodeString text = icu::number::NumberFormatter::withLocale(impl_->locale)
                                        .unit(icu::MeasureUnit::getCelsius())
                                        .usage("default")
                                        .unitWidth(UNUM_UNIT_WIDTH_SHORT)
                                        .precision(icu::number::Precision::maxFraction(1))
                                        .formatDouble(celsius, status)
                                        .toString(status);
    return U_SUCCESS(status) ? utf8(text) : std::string();
}

std::string MeasurementFormatter::formatDistanceMeters(double meters, int maximumFractionDigits) const {
    UErrorCode status = U_ZERO_ERROR;
    // The "road" usage picks the unit from both the locale and the size: 1500 metres are about
    // 0.93 miles, so en_US with one digit gives "0.9 mi". The explicit precision replaces the
    // rounding ICU would choose for that usage.
    const icu::UnicodeString text = icu::number::NumberFormatter::withLocale(impl_->locale)
                                        .unit(icu::MeasureUnit::getMeter())
                                        .usage("road")
                                        .unitWidth(UNUM_UNIT_WIDTH_SHORT)
                                        .precision(icu::number::Precision::maxFraction(maximumFractionDigits))
                                        .formatDouble(meters, status)
                                        .toString(status);
    return U_SUCCESS(status) ? utf8(text) : std::string();
}

}  // namespace Platform::Foundation

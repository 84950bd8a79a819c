/*
 * Translates keys that start with '@' from the lens's own text table and forwards date, number and
 * unit formatting to the host's localization delegate. The constructor takes the device languages
 * from the delegate and fills the table from a file; localize then tries those languages in order.
 * Translation works without a delegate, while the formatting calls throw when there is none.
 * Script dates are turned into DateTime in the bound functions, so they end in the same formatters
 * as native ones.
 */
#include "Src/Diorel/Infrastructure/LocalizationSystem.h"

#include <cmath>

#include <duktape.h>
#include <nlohmann/json.hpp>

#include "Src/Common/DateTime.h"
#include "Src/Common/DelegateSet.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/LocalizationDelegate.h"
#include "Src/Diorel/Infrastructure/FileSystem.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/ScriptObjects/DateTimeDiorel.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Duk/Glue/Readers.h"
#include "Src/Diorel/Scripting/Visibility.h"

namespace BV::Diorel::Infrastructure {
namespace {
// A script Date: any value whose primitive value is milliseconds since 1970.
struct ScriptDate {
    double milliseconds = 0;
};
}  // namespace
}  // namespace BV::Diorel::Infrastructure

namespace dukglue::detail {
// Must stand before bindScript, whose bound functions take ScriptDate parameters that are read
// through this specialisation.
template <>
struct ArgReader<BV::Diorel::Infrastructure::ScriptDate> {
    // duk_to_number converts the stack slot in place, so a copy is pushed, converted and popped;
    // the argument itself stays as the script passed it. A value without a numeric form, such as
    // undefined, gives NaN, which dateOf rejects.
    static BV::Diorel::Infrastructure::ScriptDate read(duk_context* ctx, duk_idx_t index, int) {
        duk_dup(ctx, index);
        const double milliseconds = duk_to_number(ctx, -1);
        duk_pop(ctx);
        return {milliseconds};
    }
};
}  // namespace dukglue::detail

namespace BV::Diorel::Infrastructure {

namespace {
constexpr const char* NO_DELEGATE = "Localization delegate not found";
// Negative because it is added to the Fahrenheit value.
constexpr float FAHRENHEIT_OFFSET = -32.0f;
// 5/9 as a float.
constexpr float FAHRENHEIT_TO_CELSIUS = 0.5555556f;

// Drops the fraction of a second towards zero: 1999 ms gives 1 s and -1500 ms gives -1 s. NaN, the
// value of an invalid Date, has to be caught before the cast, since converting it to an integer is
// undefined.
DateTime dateOf(const ScriptDate& date) {
    if (std::isnan(date.milliseconds))
        throw Exception("Incorrect format of Date");
    return DateTime::getDateTime(static_cast<std::time_t>(std::trunc(date.milliseconds / 1000.0)));
}
}  // namespace

LocalizationSystem::LocalizationSystem(Scene* scene) : scene_(scene) {
    table_.max_load_factor(1.0f);
    if (auto delegate = getDelegate())
        languages_ = delegate->getDeviceLanguages();
    // Covers both a missing delegate and one that reports no languages, so localize has at least
    // one language to try.
    if (languages_.empty())
        languages_ = {"en"};
    // Without a scene, file system or file the table stays empty, and localize returns its keys
    // unchanged.
    const FileSystem* files = scene_ ? servicesOf(scene_)->getSystem<Infrastructure::FileSystem>() : nullptr;
    if (!files)
        return;
    if (auto file = files->tryOpenRead(FILE_NAME))
        readTable(file->readAllText());
}

// Fills the table from the parser's callback: [{"key": "@hi", "en": "Hi", "de": "Hallo"}] gives
// "@hi" the texts en and de. Text whose first non-blank character is not '[' is ignored. The
// parser is told not to throw, so a broken file means a shorter table and not a failed
// constructor.
void LocalizationSystem::readTable(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos || text[first] != '[')
        return;
    // Each element as soon as it is read: a syntax error later keeps the ones before it.
    using Event = nlohmann::json::parse_event_t;
    const auto element = [this](int depth, Event event, nlohmann::json& parsed) {
        // The outer array has depth 0, so an object that ends at depth 1 is one complete element.
        // Returning true for the other events lets the parser go on building that element.
        if (event != Event::object_end || depth != 1)
            return true;
        const auto key = parsed.find("key");
        if (key == parsed.end() || !key->is_string())
            return true;
        std::unordered_map<std::string, std::string> texts;
        for (const auto& [language, value] : parsed.items())
            if (language != "key" && value.is_string())
                texts.emplace(language, value.get<std::string>());
        // When a key occurs twice, the later element replaces the earlier one as a whole;
        // languages found only in the earlier one are lost.
        table_.insert_or_assign(key->get<std::string>(), std::move(texts));
        return false;  // not kept in the parsed document
    };
    // The document itself is empty: the callback took every element out of it.
    const auto rest = nlohmann::json::parse(text, element, false);
    (void)rest;
}

// Null is a normal result here: the constructor can do without a delegate, and requireDelegate
// turns null into an exception.
std::shared_ptr<LocalizationDelegate> LocalizationSystem::getDelegate() const {
    const LensContext* lens = scene_ ? servicesOf(scene_)->getLensContext().get() : nullptr;
    return lens && lens->delegates ? lens->delegates->getLocalizationDelegate().lock() : nullptr;
}

// Lets the formatters use the result unchecked, and the returned pointer keeps the delegate alive
// during their call.
std::shared_ptr<LocalizationDelegate> LocalizationSystem::requireDelegate() const {
    auto delegate = getDelegate();
    if (!delegate)
        throw Exception(NO_DELEGATE);
    return delegate;
}

// The one language replaces the whole device list, so localize no longer falls back to the others.
// The cached fonts were chosen for the old list and are asked for again on the next
// getFallbackFonts.
void LocalizationSystem::setLanguage(const std::string& language) {
    languages_ = {language};
    fallbackFonts_.clear();
}

// Text without a leading '@' is returned as it is. A key that is unknown, or has no text in a
// wanted language, comes back whole, with its '@'.
std::string LocalizationSystem::localize(const std::string& key) const {
    if (key.empty() || key.front() != '@')
        return key;
    const auto entry = table_.find(key);
    if (entry == table_.end())
        return key;
    const auto& texts = entry->second;
    // The order of languages counts more than an exact match: with languages {"de-AT", "en"} and
    // texts for "de" and "en", the first language is shortened to "de" and wins before "en" is
    // tried. It does not work the other way: "de" does not find a text stored under "de-AT".
    for (const auto& language : languages_) {
        if (auto exact = texts.find(language); exact != texts.end())
            return exact->second;
        // Cut at the first dash, so "zh-Hant-TW" goes straight to "zh" and "zh-Hant" is not tried.
        const auto dash = language.find('-');
        if (dash == std::string::npos)
            continue;
        if (auto prefix = texts.find(language.substr(0, dash)); prefix != texts.end())
            return prefix->second;
    }
    return key;
}

std::string LocalizationSystem::getFormattedDate(const DateTime& date) const {
    return requireDelegate()->getFormattedDate(date);
}
std::string LocalizationSystem::getFormattedDateShort(const DateTime& date) const {
    return requireDelegate()->getFormattedDateShort(date);
}
std::string LocalizationSystem::getFormattedTime(const DateTime& date) const {
    return requireDelegate()->getFormattedTime(date);
}
std::string LocalizationSystem::getFormattedDateAndTime(const DateTime& date) const {
    return requireDelegate()->getFormattedDateAndTime(date);
}
// The cast selects the DateTime overload; without it the call would choose this same overload and
// recurse without end. The other DateTimeDiorel overloads do likewise.
std::string LocalizationSystem::getFormattedDate(const DateTimeDiorel& date) const {
    return getFormattedDate(static_cast<const DateTime&>(date));
}
std::string LocalizationSystem::getFormattedDateShort(const DateTimeDiorel& date) const {
    return getFormattedDateShort(static_cast<const DateTime&>(date));
}
std::string LocalizationSystem::getFormattedTime(const DateTimeDiorel& date) const {
    return getFormattedTime(static_cast<const DateTime&>(date));
}
std::string LocalizationSystem::getFormattedDateAndTime(const DateTimeDiorel& date) const {
    return getFormattedDateAndTime(static_cast<const DateTime&>(date));
}
std::string LocalizationSystem::getMonth(const DateTime& date) const { return requireDelegate()->getMonth(date); }
std::string LocalizationSystem::getDayOfWeek(const DateTime& date) const {
    return requireDelegate()->getDayOfWeek(date);
}
std::string LocalizationSystem::getFormattedSeconds(int32_t seconds) const {
    return requireDelegate()->getFormattedSeconds(seconds);
}
std::string LocalizationSystem::getFormattedNumber(float number) const {
    return requireDelegate()->getFormattedNumber(number);
}
std::string LocalizationSystem::getFormattedTemperatureFromCelsius(float celsius) const {
    return requireDelegate()->getFormattedTemperatureFromCelsius(celsius);
}
std::string LocalizationSystem::getFormattedTemperatureFromFahrenheit(float fahrenheit) const {
    // Converted here so that the delegate's Celsius formatter serves both units: 32 gives 0, and
    // 212 gives 180 * 0.5555556, about 100.
    const float celsius = (fahrenheit + FAHRENHEIT_OFFSET) * FAHRENHEIT_TO_CELSIUS;
    return requireDelegate()->getFormattedTemperatureFromCelsius(celsius);
}
std::string LocalizationSystem::getFormattedDistanceFromMeters(float meters) const {
    return requireDelegate()->getFormattedDistanceFromMeters(meters);
}

// Asks the host once and keeps the list until setLanguage clears it. An empty answer does not
// count as cached, so the next call asks again. A missing delegate throws only when the cache is
// empty.
std::vector<std::string> LocalizationSystem::getFallbackFonts() {
    if (fallbackFonts_.empty())
        fallbackFonts_ = requireDelegate()->getFallbackFonts(languages_);
    return fallbackFonts_;
}

void LocalizationSystem::bindScript(Scripting::Binder& binder) {
    using namespace VisibilityLevel;
    using System = LocalizationSystem;
    binder.beginClass<System, ScriptObject>("LocalizationSystem", PUBLIC);
    binder.addExternalMethod(
        "getLanguage", [](System& s) { return s.getLanguage(); }, PUBLIC);
    // Reading the language is also registered as PUBLIC above; changing it goes through this
    // INTERNAL property alone.
    binder.addProperty(
        "language", [](System& s) { return s.getLanguage(); },
        [](System& s, std::string language) { s.setLanguage(language); }, INTERNAL);
    binder.addExternalMethod(
        "localize", [](System& s, std::string key) { return s.localize(key); }, INTERNAL);
    binder.addExternalMethod(
        "getFormattedDate", [](System& s, DateTimeDiorel& d) { return s.getFormattedDate(d); }, INTERNAL);
    binder.addExternalMethod(
        "getFormattedDateShort", [](System& s, DateTimeDiorel& d) { return s.getFormattedDateShort(d); }, INTERNAL);
    binder.addExternalMethod(
        "getFormattedTime", [](System& s, DateTimeDiorel& d) { return s.getFormattedTime(d); }, INTERNAL);
    binder.addExternalMethod(
        "getFormattedDateAndTime", [](System& s, DateTimeDiorel& d) { return s.getFormattedDateAndTime(d); }, INTERNAL);
    // The names ending in "Formatted" take a script Date, those above a DateTimeDiorel. dateOf
    // runs before the formatter, so an invalid Date throws its own error even when the delegate is
    // missing too.
    binder.addExternalMethod(
        "getDateFormatted", [](System& s, ScriptDate d) { return s.getFormattedDate(dateOf(d)); }, PUBLIC);
    binder.addExternalMethod(
        "getDateShortFormatted", [](System& s, ScriptDate d) { return s.getFormattedDateShort(dateOf(d)); }, PUBLIC);
    binder.addExternalMethod(
        "getTimeFormatted", [](System& s, ScriptDate d) { return s.getFormattedTime(dateOf(d)); }, PUBLIC);
    binder.addExternalMethod(
        "getDateAndTimeFormatted", [](System& s, ScriptDate d) { return s.getFormattedDateAndTime(dateOf(d)); },
        PUBLIC);
    binder.addExternalMethod(
        "getMonth", [](System& s, ScriptDate d) { return s.getMonth(dateOf(d)); }, PUBLIC);
    binder.addExternalMethod(
        "getDayOfWeek", [](System& s, ScriptDate d) { return s.getDayOfWeek(dateOf(d)); }, PUBLIC);
    binder.addExternalMethod(
        "getFormattedSeconds", [](System& s, int32_t seconds) { return s.getFormattedSeconds(seconds); }, PUBLIC);
    binder.addExternalMethod(
        "getFormattedNumber", [](System& s, float number) { return s.getFormattedNumber(number); }, PUBLIC);
    binder.addExternalMethod(
        "getFormattedTemperatureFromCelsius",
        [](System& s, float celsius) { return s.getFormattedTemperatureFromCelsius(celsius); }, PUBLIC);
    binder.addExternalMethod(
        "getFormattedTemperatureFromFahrenheit",
        [](System& s, float fahrenheit) { return s.getFormattedTemperatureFromFahrenheit(fahrenheit); }, PUBLIC);
    binder.addExternalMethod(
        "getFormattedDistanceFromMeters",
        [](System& s, float meters) { return s.getFormattedDistanceFromMeters(meters); }, PUBLIC);
    binder.endClass();
}

}  // namespace BV::Diorel::Infrastructure

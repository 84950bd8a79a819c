#pragma once
// A lens's texts in the user's languages from its own "localizations.txt", and dates,
// numbers, temperatures and distances formatted for the locale by the host's
// localization delegate.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV {
class DateTime;
class LocalizationDelegate;
}  // namespace BV

namespace BV::Diorel {
class DateTimeDiorel;
}

namespace BV::Diorel::Infrastructure {

class LocalizationSystem final : public ScriptObject, public ISceneSystem {
public:
    static constexpr const char* FILE_NAME = "~/localizations.txt";

    // Reads the languages from the delegate (["en"] without one, or for none) and the string
    // table through the scene's file system.
    explicit LocalizationSystem(Scene* scene);
    bool isOfType(std::string_view name) const override {
        return name == "ScriptObject" || name == "LocalizationSystem";
    }
    bool shouldUseWeakPtr() const override { return false; }
    std::string_view systemName() const override { return "LocalizationSystem"; }

    std::shared_ptr<LocalizationDelegate> getDelegate() const;
    const std::string& getLanguage() const { return languages_.front(); }
    // The only language from now on.
    void setLanguage(const std::string& language);
    const std::vector<std::string>& getLanguages() const { return languages_; }
    // The key's text in the first language (or its part before "-") that has one; the key
    // itself for one not beginning with "@" or not in the table.
    std::string localize(const std::string& key) const;

    // The delegate's answers; BV::Exception "Localization delegate not found" without one.
    std::string getFormattedDate(const DateTime& date) const;
    std::string getFormattedDateShort(const DateTime& date) const;
    std::string getFormattedTime(const DateTime& date) const;
    std::string getFormattedDateAndTime(const DateTime& date) const;
    // The same for the date object scripts make: the date reaches the delegate unchanged.
    std::string getFormattedDate(const DateTimeDiorel& date) const;
    std::string getFormattedDateShort(const DateTimeDiorel& date) const;
    std::string getFormattedTime(const DateTimeDiorel& date) const;
    std::string getFormattedDateAndTime(const DateTimeDiorel& date) const;
    std::string getMonth(const DateTime& date) const;
    std::string getDayOfWeek(const DateTime& date) const;
    std::string getFormattedSeconds(int32_t seconds) const;
    std::string getFormattedNumber(float number) const;
    std::string getFormattedTemperatureFromCelsius(float celsius) const;
    std::string getFormattedTemperatureFromFahrenheit(float fahrenheit) const;
    std::string getFormattedDistanceFromMeters(float meters) const;
    // Cached while the delegate's answer is not empty.
    std::vector<std::string> getFallbackFonts();

    static void bindScript(Scripting::Binder& binder);

private:
    std::shared_ptr<LocalizationDelegate> requireDelegate() const;
    void readTable(const std::string& text);

    Scene* scene_;
    std::unordered_map<std::string, std::unordered_map<std::string, std::string>> table_;
    std::vector<std::string> languages_;
    std::vector<std::string> fallbackFonts_;
};

}  // namespace BV::Diorel::Infrastructure

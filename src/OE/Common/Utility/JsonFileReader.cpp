#include "src/OE/Common/Utility/JsonFileReader.h"

#include <stdexcept>

#include "src/OE/Common/Utility/File.h"
#include "src/OE/Debug/LogDebugProfile.h"

namespace OE {

JsonFileReader::JsonFileReader() : value_(std::make_shared<nlohmann::json>()) {}

JsonFileReader::JsonFileReader(File& file) : JsonFileReader() { Load(file); }

JsonFileReader::JsonFileReader(const nlohmann::json& value) : value_(std::make_shared<nlohmann::json>(value)) {}

void JsonFileReader::Load(File& file) {
    // OpenStream never fails (a missing file gives an empty stream), so ask first.
    std::unique_ptr<std::istream> stream = file.Exists() ? file.OpenStream() : nullptr;
    if (!stream) {
        if (Logger::isLevelEnabled(LogLevel::ERROR))
            Logger::log(LogLevel::ERROR, __FILE__, "Load", 34, formatToString("Could not open JSON file\n"));
        throw std::runtime_error("Could not open JSON file");
    }
    Load(*stream);
}

void JsonFileReader::Load(std::istream& stream) {
    *value_ = nlohmann::json::object();
    try {
        stream >> *value_;
    } catch (const std::exception&) {
        if (Logger::isLevelEnabled(LogLevel::ERROR))
            Logger::log(LogLevel::ERROR, __FILE__, "Load", 45,
                        formatToString("Could not load the content of JSON file"));
        throw std::runtime_error("Could not load the content in JSON file");
    }
}

namespace Detail {

const nlohmann::json* jsonMember(const JsonFileReader& reader, const std::string& key) {
    const nlohmann::json& value = reader.GetJsonReader();
    if (!value.is_object())
        return nullptr;
    const auto found = value.find(key);
    return found == value.end() ? nullptr : &*found;
}

}  // namespace Detail

JsonFileReader jsonReaderChild(const JsonFileReader& reader, const std::string& key) {
    if (const nlohmann::json* member = Detail::jsonMember(reader, key))
        return JsonFileReader(*member);
    return JsonFileReader();
}

JsonFileReader jsonReaderChildOrDefault(const JsonFileReader& reader, const std::string& key,
                                        const JsonFileReader& fallback) {
    if (const nlohmann::json* member = Detail::jsonMember(reader, key))
        return JsonFileReader(*member);
    return jsonReaderChild(fallback, key);
}

std::vector<std::string> listJsonKeys(const JsonFileReader& reader) {
    const nlohmann::json& value = reader.GetJsonReader();
    std::vector<std::string> keys;
    if (value.is_null())
        return keys;
    if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i)
            keys.push_back(std::to_string(i));
        return keys;
    }
    if (!value.is_object())
        return {std::string()};
    for (const auto& item : value.items())
        keys.push_back(item.key());
    return keys;
}

}  // namespace OE

#include <cstring>

#include "Src/BrevantTracking/Data/Registration.h"
#include "Src/BrevantTracking/Utilities/internal/CNumbers.h"

namespace BV::Detail {

String PropertyHelper::toString(bool value) { return String(value ? "True" : "False"); }
String PropertyHelper::toString(char value) { return String(1, value); }
String PropertyHelper::toString(int value) { return String(std::to_string(value)); }
String PropertyHelper::toString(double value) { return String(CNumbers::formatHexDouble(value)); }
String PropertyHelper::toString(Object const& value) { return object_cast<String>(value); }

bool PropertyHelper::parse(String const& text, bool& value) {
    if (text.view() == "True")
        value = true;
    else if (text.view() == "False")
        value = false;
    else
        return false;
    return true;
}

bool PropertyHelper::parse(String const& text, char& value) {
    if (text.view().size() != 1)
        return false;
    value = text.view()[0];
    return true;
}

bool PropertyHelper::parse(String const& text, int& value) { return CNumbers::parseInt(text.c_str(), value) > 0; }

bool PropertyHelper::parse(String const& text, double& value) {
    return CNumbers::Scanner(text.c_str()).number(value).ok();
}

bool PropertyHelper::parse(String const& text, String& value) {
    value = text;
    return true;
}

bool PropertyHelper::parse(String const& text, Object& value) {
    value = text;
    return true;
}

String PropertyHelper::binaryToString(void const* data, std::size_t length) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string text(2 * length, '0');
    auto const* bytes = static_cast<unsigned char const*>(data);
    for (std::size_t i = 0; i < length; ++i) {
        text[2 * i] = DIGITS[bytes[i] & 0xF];
        text[2 * i + 1] = DIGITS[bytes[i] >> 4];
    }
    return String(text);
}

namespace {
int nibble(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}
}  // namespace

bool PropertyHelper::parseBinary(String const& text, void* data, std::size_t length) {
    std::string_view t = text.view();
    if (t.size() != 2 * length)
        return false;
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i) {
        int low = nibble(t[2 * i]), high = nibble(t[2 * i + 1]);
        if (low < 0 || high < 0)
            return false;
        bytes[i] = static_cast<char>(low | (high << 4));
    }
    std::memcpy(data, bytes.data(), length);
    return true;
}

}  // namespace BV::Detail

#pragma once
// The package's text handle. Copies share the text; a change to a shared String gives it
// a block of its own first (copy on write). The none String reads as empty.

#include <iosfwd>
#include <string>
#include <string_view>

#include "Src/BrevantTracking/Data/ObjectFields.h"

namespace BV {

class String;

template <>
struct ObjectFields<String> {
    std::string text;
};

namespace Detail {
using StringFields = VirtualObjectFields<String>;
}  // namespace Detail

class String : public Object {
    BV_OBJECT_HANDLE(String, Object)

public:
    String();
    String(int count, char c);
    String(std::string_view text);
    String(char const* text) : String(std::string_view(text)) {}
    String(std::string const& text) : String(std::string_view(text)) {}

    String& assign(std::string_view text);
    String& operator+=(char c);
    String& operator+=(std::string_view text);
    static String concatenate(std::string_view a, std::string_view b);
    static String format(char const* format, ...) __attribute__((format(printf, 1, 2)));

    char const& operator[](int index) const { return view()[static_cast<std::size_t>(index)]; }
    std::string_view view() const;
    // The text up to its first zero character, as comparisons see it.
    std::string_view text() const;
    char const* c_str() const;
    int size() const { return static_cast<int>(view().size()); }
    bool empty() const { return view().empty(); }
    std::string_view substr(int from) const;
    std::string_view substr(int from, int count) const;
    int find(char c, int from) const;

private:
    std::string& mutableText();
};

bool operator==(String const& a, String const& b);
inline bool operator!=(String const& a, String const& b) { return !(a == b); }
bool operator<(String const& a, String const& b);
std::ostream& operator<<(std::ostream& stream, String const& text);
std::istream& operator>>(std::istream& stream, String& text);

namespace IO {
// A LEB128 byte count, then the bytes.
void serialize(BinaryStream& stream, String const& text);
// False when the count or the bytes are missing; the text is cut at a zero byte.
bool deserialize(BinaryStream& stream, String& text);
}  // namespace IO

}  // namespace BV

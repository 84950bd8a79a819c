/*
 * Implements a text handle whose characters sit in a shared, reference-counted block. Reads go
 * through view(), which shows all the bytes, or text(), which stops at the first zero character;
 * comparisons and find use the latter. The changing operators, stream input and deserialize all
 * reach mutableText(), which makes the block unshared before it is written. Code that writes
 * through fieldsOf directly does so only on a String it has just built.
 */
#include "Src/BrevantTracking/Data/String.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <istream>
#include <ostream>
#include <stdexcept>

#include "Src/BrevantTracking/Data/Registration.h"
#include "Src/BrevantTracking/IO/BinaryStream.h"
#include "Src/BrevantTracking/IO/ReadLimits.h"
#include "Src/BrevantTracking/IO/Varint.h"

namespace BV {
namespace {

using Detail::ObjectDetails;
using Detail::StringFields;

// Only for a String that is not none; callers test that or have just constructed it.
StringFields& fieldsOf(String const& s) { return ObjectDetails::fields<StringFields>(s); }

std::string_view firstZeroCut(std::string_view text) {
    auto zero = text.find('\0');
    return zero == std::string_view::npos ? text : text.substr(0, zero);
}

}  // namespace

// The other constructors here delegate to this one, so their bodies can rely on the fields being
// there.
String::String() {
    ObjectDetails::emplaceFields<StringFields>(*this);
    ObjectDetails::setClass<String>(*this);
}

String::String(int count, char c) : String() {
    // Cast to size_t, a negative count would become a huge length. -16 throws length_error and -17
    // throws bad_alloc.
    if (count < 0) {
        if (count >= -16)
            throw std::length_error("String: negative count");
        throw std::bad_alloc();
    }
    fieldsOf(*this).text.assign(static_cast<std::size_t>(count), c);
}

String::String(std::string_view text) : String() { fieldsOf(*this).text.assign(text); }

// Returns text that this handle alone owns. The reference is good for an immediate change only:
// once the String is copied, writing through it would alter the copy too.
std::string& String::mutableText() {
    if (isNone()) {
        *this = String();
    } else if (ObjectDetails::block(*this)->refCount.load(std::memory_order_acquire) != 1) {
        // The characters are copied while the old block is still held; the move then drops this
        // handle's share of it.
        String copy(view());
        *this = std::move(copy);
    }
    return fieldsOf(*this).text;
}

String& String::assign(std::string_view text) {
    std::string copy(text);  // the text may view this String's own characters
    mutableText() = std::move(copy);
    return *this;
}

String& String::operator+=(char c) {
    mutableText() += c;
    return *this;
}

String& String::operator+=(std::string_view text) {
    // The text may lie in the block that mutableText() is about to leave, so it is copied first.
    std::string copy(text);
    mutableText() += copy;
    return *this;
}

String String::concatenate(std::string_view a, std::string_view b) {
    String result;
    fieldsOf(result).text.reserve(a.size() + b.size());
    fieldsOf(result).text.append(a).append(b);
    return result;
}

// Grows the buffer by half until the result fits. "%d" with 12345 starts at 2 characters and tries
// 3, 4 and then 6, where the 5 digits and the terminator have room.
String String::format(char const* format, ...) {
    std::string buffer(std::strlen(format), '\0');
    for (;;) {
        std::size_t grow = buffer.size() / 2;
        buffer.resize(buffer.size() + (grow ? grow : 1));
        va_list args;
        // vsnprintf uses up the argument list, so each attempt has to start it again.
        va_start(args, format);
        int written = std::vsnprintf(buffer.data(), buffer.size(), format, args);
        va_end(args);
        // A result equal to the buffer size was cut short, since the terminator takes one place;
        // hence the strict comparison.
        if (written >= 0 && static_cast<std::size_t>(written) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(written));
            buffer.shrink_to_fit();
            return String(buffer);
        }
        if (written < 0 && buffer.size() > (std::size_t{1} << 30))
            return String();  // the format itself is broken
    }
}

std::string_view String::view() const {
    if (isNone())
        return {};
    return fieldsOf(*this).text;
}

std::string_view String::text() const { return firstZeroCut(view()); }

char const* String::c_str() const { return isNone() ? "" : fieldsOf(*this).text.c_str(); }

// One error text wherever `from` lies outside the text, whatever the library says.
static std::string_view checkedTail(std::string_view text, int from) {
    // A start equal to the length is allowed and gives an empty tail: for "hello", 5 is valid and
    // 6 throws.
    if (from < 0 || static_cast<std::size_t>(from) > text.size())
        throw std::out_of_range("string_view::substr");
    return text.substr(static_cast<std::size_t>(from));
}

std::string_view String::substr(int from) const { return checkedTail(view(), from); }

// A negative count means up to the end. "hello" from 1 with count 3 gives "ell". The result views
// this String's characters and must not outlive them.
std::string_view String::substr(int from, int count) const {
    return checkedTail(view(), from).substr(0, count < 0 ? std::string_view::npos : static_cast<std::size_t>(count));
}

int String::find(char c, int from) const {
    std::string_view t = text();
    // A zero character is found at the end of the text, as with strchr, whatever the start
    // position.
    if (c == '\0')
        return static_cast<int>(t.size());
    if (from < 0)
        from = 0;
    auto at = t.find(c, static_cast<std::size_t>(from));
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

bool operator==(String const& a, String const& b) {
    if (a.isSameObject(b))
        return true;
    // A none String differs from an empty one here, although both view as empty.
    if (a.isNone() || b.isNone())
        return false;
    return a.text() == b.text();
}

bool operator<(String const& a, String const& b) {
    if (a.isSameObject(b))
        return false;
    // None sorts before every String that has text, even an empty one.
    if (a.isNone() || b.isNone())
        return a.isNone();
    std::string_view x = a.text(), y = b.text();
    std::size_t n = std::min(x.size(), y.size());
    // Bytes compare as unsigned, so non-ASCII characters sort after ASCII. When one text begins
    // the other the shorter comes first: "ab" before "abc".
    int order = std::memcmp(x.data(), y.data(), n);
    return order != 0 ? order < 0 : x.size() < y.size();
}

std::ostream& operator<<(std::ostream& stream, String const& text) { return stream << text.view(); }

// Reads one word delimited by white space; if none can be read the String keeps its text.
std::istream& operator>>(std::istream& stream, String& text) {
    std::string word;
    if (stream >> word)
        text.assign(word);
    return stream;
}

namespace IO {

// None and empty are both written as a count of 0, so the difference is lost in the stream.
void serialize(BinaryStream& stream, String const& text) {
    std::string_view bytes = text.view();
    writeVarint(stream, bytes.size());
    if (!bytes.empty())
        stream.writeBuffer(bytes.data(), 1, bytes.size());
}

bool deserialize(BinaryStream& stream, String& text) {
    std::uint64_t length = 0;
    // The count is checked against the limit before any text is read, so a corrupt length cannot
    // ask for an unbounded buffer.
    if (!readVarint(stream, length) || length > ReadLimits::MAX_TEXT_BYTES)
        return false;
    std::string bytes;
    if (!readChunked(stream, bytes, static_cast<std::size_t>(length)))
        return false;
    // Assigned only after all bytes have arrived, so a failed read leaves the String unchanged.
    text.assign(firstZeroCut(bytes));
    return true;
}

}  // namespace IO

BV_REGISTER_CLASS(String)

}  // namespace BV

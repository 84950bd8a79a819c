#include "Src/Common/PooledString.h"

#include "Src/Common/StringPool.h"

namespace BV::Detail {

namespace {
const std::string* intern(std::string_view text) { return &stringPoolInstance().intern(text); }
}  // namespace

PooledStringImpl::PooledStringImpl() : PooledStringImpl(std::string_view{}) {}
PooledStringImpl::PooledStringImpl(const char* text) : PooledStringImpl(std::string_view(text ? text : "")) {}
PooledStringImpl::PooledStringImpl(const std::string& text) : PooledStringImpl(std::string_view(text)) {}
PooledStringImpl::PooledStringImpl(const char* text, std::size_t length)
    : PooledStringImpl(std::string_view(text, length)) {}
PooledStringImpl::PooledStringImpl(std::string_view text)
    : entry_(intern(text)), hash_(std::hash<std::string_view>{}(text)) {}

}  // namespace BV::Detail

#include "Src/BrevantTracking/Data/Dynamic.h"

#include "Src/BrevantTracking/Data/ObjectHelper.h"
#include "Src/BrevantTracking/Data/Registration.h"

namespace BV {
namespace Detail {

std::size_t StringKeyHash::operator()(String const& key) const {
    std::uint64_t h = 0;
    for (char c : key.view())
        h = h * 234884987ull + static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<signed char>(c)));
    return static_cast<std::size_t>(h);
}

}  // namespace Detail

ObjectFields<Dynamic>::ObjectFields() { values.max_load_factor(1.0f); }
ObjectFields<Dynamic>::~ObjectFields() = default;

namespace {

Detail::DynamicFields& fieldsOf(Dynamic const& d) { return Detail::ObjectDetails::fields<Detail::DynamicFields>(d); }

template <class T>
bool typedGet(Dynamic const& node, String const& key, T& out) {
    String text(None{});
    if (!node.tryGetValue(key, text) || text.isNone())
        return false;
    return Detail::PropertyHelper::parse(text, out);
}

}  // namespace

Dynamic::Dynamic() {
    Detail::ObjectDetails::emplaceFields<Detail::DynamicFields>(*this);
    Detail::ObjectDetails::setClass<Dynamic>(*this);
}

String Dynamic::getName() const { return ObjectHelper::getName(*this); }

void Dynamic::setName(String const& name) {
    Object self = *this;
    ObjectHelper::setName(self, name);
}

void Dynamic::add(Dynamic const& child) { fieldsOf(*this).children.push_back(child); }

Dynamic* Dynamic::begin() { return fieldsOf(*this).children.data(); }
Dynamic* Dynamic::end() { return begin() + size(); }
Dynamic const* Dynamic::begin() const { return fieldsOf(*this).children.data(); }
Dynamic const* Dynamic::end() const { return begin() + size(); }

int Dynamic::size() const { return static_cast<int>(fieldsOf(*this).children.size()); }

void Dynamic::setValue(String const& key, Object const& value) {
    auto& values = fieldsOf(*this).values;
    auto found = values.find(key);
    if (found == values.end())
        values.emplace(key, value);
    else if (!found->second.isSameObject(value))
        found->second = value;
}

Object Dynamic::getValue(String const& key) const {
    auto& values = fieldsOf(*this).values;
    auto found = values.find(key);
    return found == values.end() ? Object(None{}) : found->second;
}

bool Dynamic::tryGetValue(String const& key, Object& out) const {
    auto& values = fieldsOf(*this).values;
    auto found = values.find(key);
    if (found == values.end())
        return false;
    out = found->second;
    return true;
}

bool Dynamic::getStringOrNone(Dynamic const& node, String const& key, String& out) {
    return node.tryGetValue(key, out);
}

template <class T>
    requires Detail::DYNAMIC_PLAIN_VALUE<T>
void Dynamic::setValue(String const& key, T const& value) {
    setValue(key, Object(Detail::PropertyHelper::toString(value)));
}
template <class T>
    requires Detail::DYNAMIC_PLAIN_VALUE<T>
bool Dynamic::tryGetValue(String const& key, T& out) const {
    return typedGet(*this, key, out);
}

template void Dynamic::setValue<bool>(String const&, bool const&);
template void Dynamic::setValue<char>(String const&, char const&);
template void Dynamic::setValue<int>(String const&, int const&);
template void Dynamic::setValue<double>(String const&, double const&);
template bool Dynamic::tryGetValue<bool>(String const&, bool&) const;
template bool Dynamic::tryGetValue<char>(String const&, char&) const;
template bool Dynamic::tryGetValue<int>(String const&, int&) const;
template bool Dynamic::tryGetValue<double>(String const&, double&) const;

BV_REGISTER_CLASS(Dynamic)
BV_REGISTER_CLASS(List<Dynamic>)
BV_REGISTER_CLASS(List<String>)

}  // namespace BV

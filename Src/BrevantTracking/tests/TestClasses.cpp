#include "Src/BrevantTracking/tests/TestClasses.h"

#include <atomic>

#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/Data/Registration.h"
#include "Src/BrevantTracking/IO/BinaryStream.h"
#include "Src/BrevantTracking/IO/Formatter.h"
#include "Src/BrevantTracking/IO/Varint.h"

namespace BV::Testing {

using Detail::makeAttachedProperty;
using Detail::makeProperty;

Property const Sample::CountProperty = makeProperty<Sample, int>("Count", PropertyFlags::ORDINARY, 3);
Property const Sample::RatioProperty = makeProperty<Sample, double>("Ratio", PropertyFlags::ORDINARY, 0.5);
Property const Sample::FlagProperty = makeProperty<Sample, bool>("Flag", PropertyFlags::ORDINARY, true);
Property const Sample::LabelProperty = makeProperty<Sample, String>("Label", PropertyFlags::ORDINARY);
Property const Sample::ChildProperty = makeProperty<Sample, Object>("Child", PropertyFlags::ORDINARY, None{});
Property const Sample::ItemsProperty =
    makeProperty<Sample, List<Object>>("Items", PropertyFlags::CONTENT_PROPERTY, None{});
Property const Sample::HiddenProperty = makeProperty<Sample, int>("Hidden", PropertyFlags::INTERNAL, 0);
Property const Sample::CornerProperty = makeProperty<Sample, Point<float>>("Corner", PropertyFlags::ORDINARY);
Property const Sample::ResourceProperty =
    makeProperty<Sample, std::shared_ptr<int>>("Resource", PropertyFlags::ORDINARY);
Property const Sample::DoubledProperty = Detail::makeAccessorProperty<Sample, int>(
    "Doubled", PropertyFlags::ORDINARY, &Sample::getDoubled, &Sample::setDoubled);
Property const Sample::CaptionProperty = Detail::makeAccessorProperty<Sample, String>(
    "Caption", PropertyFlags::INTERNAL, &Sample::getCaption, &Sample::setCaption);
AttachedProperty const Sample::TagProperty = makeAttachedProperty<Sample, String>("Tag", PropertyFlags::ORDINARY);

Sample::Sample() { Detail::ObjectDetails::setClass<Sample>(*this); }
int Sample::getCount() const { return Detail::readValue<int>(*this, CountProperty); }
void Sample::setCount(int count) { Detail::writeValue(*this, CountProperty, count); }
String Sample::getCaption() const { return Detail::readValue<String>(*this, LabelProperty); }
void Sample::setCaption(String const& caption) { Detail::writeValue(*this, LabelProperty, caption); }
bool Sample::getFlag() const { return Detail::readValue<bool>(*this, FlagProperty); }

DerivedSample::DerivedSample() { Detail::ObjectDetails::setClass<DerivedSample>(*this); }

}  // namespace BV::Testing

namespace BV {

template <>
struct ObjectFields<Testing::Payload> {
    std::vector<float> values;
    Object nested{None{}};
};

}  // namespace BV

namespace BV::Testing {
namespace {

using PayloadFields = Detail::VirtualObjectFields<Payload>;
}  // namespace

Payload::Payload() {
    Detail::ObjectDetails::emplaceFields<PayloadFields>(*this);
    Detail::ObjectDetails::setClass<Payload>(*this);
}
std::vector<float>& Payload::values() const { return Detail::ObjectDetails::fields<PayloadFields>(*this).values; }
Object& Payload::nested() const { return Detail::ObjectDetails::fields<PayloadFields>(*this).nested; }

void Payload::onSerialized(IO::BinaryStream& stream, IO::Formatter& formatter) const {
    IO::writeVarint(stream, values().size());
    if (!values().empty())
        stream.writeBuffer(values().data(), sizeof(float), values().size());
    formatter.serialize(stream, nested());
}

bool Payload::onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter) {
    std::uint64_t count = 0;
    if (!IO::readVarint(stream, count) || count > 4096)
        return false;
    values().resize(count);
    if (count && stream.readBuffer(values().data(), sizeof(float), count) != count)
        return false;
    nested() = formatter.deserialize(stream);
    return !formatter.hasLastError();
}

Refusing::Refusing() { Detail::ObjectDetails::setClass<Refusing>(*this); }
bool Refusing::onDeserialized(IO::BinaryStream&, IO::Formatter&) { return false; }

namespace {
std::atomic<int> countedLive{0};
}  // namespace
}  // namespace BV::Testing

namespace BV {

template <>
struct ObjectFields<Testing::Counted> {
    ObjectFields() { ++Testing::countedLive; }
    ~ObjectFields() { --Testing::countedLive; }
};

}  // namespace BV

namespace BV::Testing {
namespace {

using CountedFields = Detail::VirtualObjectFields<Counted>;
}  // namespace

Property const Counted::LinkProperty = makeProperty<Counted, Object>("Link", PropertyFlags::ORDINARY, None{});
Counted::Counted() {
    Detail::ObjectDetails::emplaceFields<CountedFields>(*this);
    Detail::ObjectDetails::setClass<Counted>(*this);
}
int Counted::live() { return countedLive; }

Property const SampleBuilder::CountProperty = makeProperty<SampleBuilder, int>("Count", PropertyFlags::ORDINARY, 42);
SampleBuilder::SampleBuilder() { Detail::ObjectDetails::setClass<SampleBuilder>(*this); }
Object SampleBuilder::build() const {
    Sample sample;
    sample.setCount(Detail::readValue<int>(*this, CountProperty));
    return sample;
}

namespace {
class Hidden : public Object {
    BV_OBJECT_HANDLE(Hidden, Object)

public:
    Hidden() { Detail::ObjectDetails::setClass<Hidden>(*this); }
};
BV_REGISTER_CLASS(Hidden)
}  // namespace

String hiddenClassName() { return Type::of<Hidden>().getClassName(); }
Object makeHidden() { return Hidden(); }

BV_REGISTER_CLASS(DerivedSample)
BV_REGISTER_CLASS(Payload)
BV_REGISTER_CLASS(Refusing)
BV_REGISTER_CLASS(Counted)
BV_REGISTER_CLASS(Holder<Point<float>>)

}  // namespace BV::Testing

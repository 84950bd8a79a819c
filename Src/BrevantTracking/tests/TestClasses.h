#pragma once
// Classes of the object model made for the tests: own, attached and content
// properties, a payload with a nested object, a refusing payload, a class template
// and a placeholder builder.

#include <memory>
#include <vector>

#include "Src/BrevantTracking/ComputationGraph/Builder.h"
#include "Src/BrevantTracking/Data/List.h"
#include "Src/BrevantTracking/Data/Property.h"
#include "Src/BrevantTracking/Utilities/ParseHelper.h"

namespace BV::Testing {

class Sample : public Object {
    BV_OBJECT_HANDLE(Sample, Object)

public:
    Sample();
    int getCount() const;
    void setCount(int count);
    bool getFlag() const;
    int getDoubled() const { return 2 * getCount(); }
    void setDoubled(int const& value) { setCount(value / 2); }
    String getCaption() const;
    void setCaption(String const& caption);

    static Property const CountProperty;        // int, default 3
    static Property const RatioProperty;        // double, default 0.5
    static Property const FlagProperty;         // bool, default true
    static Property const LabelProperty;        // String
    static Property const ChildProperty;        // Object
    static Property const ItemsProperty;        // List<Object>, content
    static Property const HiddenProperty;       // int, code only
    static Property const CornerProperty;       // Point<float>: a plain record, hex text form
    static Property const ResourceProperty;     // std::shared_ptr<int>: no text form
    static AttachedProperty const TagProperty;  // attached String
    static Property const DoubledProperty;      // through getDoubled and setDoubled
    static Property const CaptionProperty;      // code only, the Label through getCaption and setCaption
};

// A class deriving from Sample registers none of its own properties.
class DerivedSample : public Sample {
    BV_OBJECT_HANDLE(DerivedSample, Sample)

public:
    DerivedSample();
};

// Payload: a float count and values, then a nested object written with the formatter.
class Payload : public Object {
    BV_OBJECT_HANDLE(Payload, Object)

public:
    Payload();
    std::vector<float>& values() const;
    Object& nested() const;
    void onSerialized(IO::BinaryStream& stream, IO::Formatter& formatter) const override;
    bool onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter) override;
};

// Its payload reader always refuses, without setting an error.
class Refusing : public Object {
    BV_OBJECT_HANDLE(Refusing, Object)

public:
    Refusing();
    bool onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter) override;
};

// Counts its live instances, to show that a dropped graph is released.
class Counted : public Object {
    BV_OBJECT_HANDLE(Counted, Object)

public:
    Counted();
    static int live();
    static Property const LinkProperty;  // Object
};

template <class T>
class Holder : public Object {
    BV_OBJECT_HANDLE(Holder, Object)

public:
    Holder() { Detail::ObjectDetails::setClass<Holder<T>>(*this); }
};

// Builds a Sample with the builder's count.
class SampleBuilder : public Builder {
    BV_OBJECT_HANDLE(SampleBuilder, Builder)

public:
    SampleBuilder();
    Object build() const override;
    static Property const CountProperty;
};

// The class name of a class in an anonymous namespace, and one instance.
String hiddenClassName();
Object makeHidden();

}  // namespace BV::Testing

/*
 * These tests read XML text into objects, write objects out as XML, and check both directions,
 * including input that has to be refused. Both directions go through the two helpers, which put an
 * in-memory stream between the text and the serializer. A failed read shows as the none object and
 * a refused write as an error kept in the serializer, so the tests check those results rather than
 * exceptions. The expectations rely on objects being shared handles: a change made through one
 * variable is seen through another, and references are compared by identity.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Src/BrevantTracking/ComputationGraph/DependencyGraph.h"
#include "Src/BrevantTracking/Data/Dynamic.h"
#include "Src/BrevantTracking/Data/ObjectHelper.h"
#include "Src/BrevantTracking/Data/Registration.h"
#include "Src/BrevantTracking/IO/MemoryStream.h"
#include "Src/BrevantTracking/IO/XmlSerializer.h"
#include "Src/BrevantTracking/Tracking/ThreadPool.h"
#include "Src/BrevantTracking/Tracking/ThreadPoolBuilder.h"
#include "Src/BrevantTracking/tests/TestClasses.h"

namespace {

using namespace BV;
using BV::Testing::Payload;
using BV::Testing::Sample;

// The serializer comes in by value, yet a caller that passes its own can look at it afterwards:
// the name table a read creates shows up in the caller's variable too. The stream covers exactly
// the text's size, so no terminator is read.
Object readXml(std::string const& text, IO::XmlSerializer serializer = IO::XmlSerializer()) {
    IO::MemoryStream stream(text.data(), static_cast<int>(text.size()));
    return serializer.deserialize(stream);
}

// Takes the serializer by reference because callers ask it for hasLastError() after the write. A
// refused document comes back as an empty string.
std::string writeXml(Object const& object, IO::XmlSerializer& serializer) {
    IO::MemoryStream stream;
    serializer.serialize(stream, object);
    // The length is passed explicitly because the stream holds plain bytes that need not end in a
    // zero.
    return std::string(reinterpret_cast<char const*>(stream.data()), stream.size());
}

// A pipeline description as descriptions are written: comments, references, property
// elements, a free-form block and a placeholder builder.
constexpr char const* PIPELINE = R"(<!-- test pipeline -->
<DependencyGraph>
	<.DeviceDependentResourceNames>
		<String>model.bin</String>
	</.DeviceDependentResourceNames>
	<!-- stages in order -->
	<Testing:Sample Name='first' Count='5' DependencyGraph.Output="shape" />
	<Testing:Sample Name="second" Child="{first}" DependencyGraph.DependsOn="shape, other next" DependencyGraph.InitializeAsync="True">
		<.Label>
			<String>  a b </String>
		</.Label>
		<Testing:Sample Count="7"/>
	</Testing:Sample>
	<Testing:SampleBuilder Name="built" Builder.Placeholder="True" Count="9"/>
	<ThreadPoolBuilder MaxThreads="2"/>
</DependencyGraph>
)";

// Reads one description that uses each notation at once and checks what every part turned into.
TEST(XmlDescriptions, ReadIntoADependencyGraph) {
    Object read = readXml(PIPELINE);
    ASSERT_EQ(read.classInfo(), typeid(DependencyGraph));
    DependencyGraph graph = object_cast<DependencyGraph>(read);
    List<Object> nodes = graph.getNodes();
    // Four elements become nodes: two samples, the built one and the thread pool builder. Comments
    // and the resource names property element add nothing to the list, so the indices below follow
    // the order of the stage elements.
    ASSERT_EQ(nodes.size(), 4);
    Sample first = object_cast<Sample>(nodes[0]);
    EXPECT_EQ(first.getCount(), 5);
    EXPECT_EQ(ObjectHelper::getName(first).view(), "first");
    EXPECT_EQ(DependencyGraph::getOutput(first).view(), "shape");
    Sample second = object_cast<Sample>(nodes[1]);
    // The reference {first} yields the very object read earlier, not an equal copy.
    EXPECT_TRUE(second.getObjectValue(Sample::ChildProperty).isSameObject(first));
    // The list of dependencies is kept as the text that was written; reading does not split it at
    // the comma or the blank.
    EXPECT_EQ(DependencyGraph::getDependsOn(second).view(), "shape, other next");
    EXPECT_TRUE(DependencyGraph::getInitializeAsync(second));
    EXPECT_FALSE(DependencyGraph::getInitializeAsync(first));
    // Blanks around the text of a String element belong to the value and must survive reading.
    EXPECT_EQ(second.stringifyValue(Sample::LabelProperty).view(), "  a b ");
    // A child element outside any property element lands in the class's content property, which
    // for Sample is ItemsProperty.
    auto items = object_cast<List<Object>>(second.getObjectValue(Sample::ItemsProperty));
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(object_cast<Sample>(items[0]).getCount(), 7);
    // The placeholder builder is replaced by what it builds, under its name.
    ASSERT_EQ(nodes[2].classInfo(), typeid(Sample));
    EXPECT_EQ(object_cast<Sample>(nodes[2]).getCount(), 9);
    EXPECT_EQ(ObjectHelper::getName(nodes[2]).view(), "built");
    // This builder carries no placeholder mark, so it stays a builder in the node list and is
    // built here by hand.
    ThreadPoolBuilder builder = object_cast<ThreadPoolBuilder>(nodes[3]);
    ASSERT_FALSE(builder.isNone());
    // MaxThreads is an upper limit, not a request. Where a default pool has 8 threads the result
    // is 2; where it has 1 the result is 1, so the expectation holds on any machine.
    EXPECT_EQ(object_cast<ThreadPool>(builder.build()).getThreads(), std::min(2, ThreadPool().getThreads()));
    ASSERT_EQ(graph.getDeviceDependentResourceNames().size(), 1);
    EXPECT_EQ(graph.getDeviceDependentResourceNames().at(0).view(), "model.bin");

    DependencyGraph fresh;
    EXPECT_EQ(fresh.getNodes().size(), 0);
    // Reading a graph attaches no context to its nodes.
    EXPECT_TRUE(DependencyGraph::getContext(first).isNone());
    // The abstract base is a known class; made by name it is the none object.
    Type const base = Type::fromName("BV::Builder");
    // Keeps the next check meaningful: it must fail on creating the instance, not on looking up
    // the name.
    ASSERT_FALSE(base.isNone());
    EXPECT_TRUE(base.createInstance().isNone());
}

// Runs small documents through a table of accepted and refused inputs, then checks references,
// bare attributes, serializer parameters and property names one by one.
TEST(XmlDescriptions, EdgeCases) {
    // A null text marks the one case whose document is built in the loop. The flag reads says
    // whether the outermost element comes back as an object; values inside it may still be none,
    // as in the none value case.
    struct Case {
        char const* what;
        char const* text;
        bool reads;
    } cases[] = {
        {"defaults only", "<Testing:Payload/>", true},
        {"comments before and between",
         "<!-- c --><Testing:Sample><!-- d --><.Child><Testing:Sample/></.Child></Testing:Sample>", true},
        {"unknown attribute ignored", "<Testing:Sample Nothing='1'/>", true},
        {"unregistered class", "<Testing:Nowhere/>", false},
        {"unregistered class in a list", "<DependencyGraph><String>x</String><Testing:Nowhere/></DependencyGraph>",
         false},
        {"unregistered class among content items",
         "<Testing:Sample><Testing:Sample/><Testing:Nowhere/></Testing:Sample>", false},
        {"unregistered owner", "<Testing:Sample Nowhere.Count='1'/>", false},
        {"the abstract builder, marked a placeholder", "<Builder Builder.Placeholder='True'/>", false},
        {"blanks in a property element's closing tag",
         "<Testing:Sample><.Child><Testing:Sample/></ . Child ></Testing:Sample>", true},
        {"owned property element's closing tag with blanks",
         "<DependencyGraph><DependencyGraph.DeviceDependentResourceNames><String>m</String>"
         "</DependencyGraph . DeviceDependentResourceNames></DependencyGraph>",
         true},
        {"missing equals", "<Testing:Sample Count '1'/>", false},
        {"closing tag differs", "<Testing:Sample></Testing:Payload>", false},
        {"property element after a child",
         "<Testing:Sample><Testing:Sample/><.Child><Testing:Sample/></.Child></Testing:Sample>", false},
        {"xml declaration", "<?xml version='1.0'?><Testing:Sample/>", false},
        {"declaration-like comment", "<!DOCTYPE x><Testing:Sample/>", false},
        {"none value", "<Testing:Sample><.Child>\n<None/>\n</.Child></Testing:Sample>", true},
        {"property element naming nothing",
         "<Testing:Sample><.Nothing><Testing:Sample/><Testing:Sample/></.Nothing></Testing:Sample>", true},
        {"refused payload", "<Testing:Refusing></Testing:Refusing>", false},
        {"deep nesting", nullptr, false},
        {"cut input", "<Testing:Sample Count='1'><.Child>", false},
    };
    for (Case const& c : cases) {
        std::string text = c.text ? c.text : "";
        // Puts the opening pair in front 5000 times, which leaves 10000 elements open and none
        // closed. The reader has to come back from this depth with the none object.
        if (!c.text)
            for (int i = 0; i < 5000; ++i)
                text = "<Testing:Sample><.Child>" + text;
        Object read = readXml(text);
        // EXPECT rather than ASSERT lets the remaining cases run, and the printed text tells which
        // one failed.
        EXPECT_EQ(!read.isNone(), c.reads) << c.what;
    }
    // An element without content calls no payload reader; an empty element calls it.
    EXPECT_TRUE(object_cast<Payload>(readXml("<Testing:Payload/>")).nested().isNone());
    EXPECT_TRUE(readXml("<Testing:Payload></Testing:Payload>").isNone());  // empty payload: the reader refuses

    Object refs = readXml(
        "<DependencyGraph><Testing:Sample Name='x' Count='1'/><Testing:Sample Name='x'/>"
        "<Testing:Sample Child='{x}'/><Testing:Sample Child='{ y }'/><Testing:Sample Child='{}'/></DependencyGraph>");
    List<Object> nodes = object_cast<DependencyGraph>(refs).getNodes();
    ASSERT_EQ(nodes.size(), 5);
    EXPECT_TRUE(nodes[2].getObjectValue(Sample::ChildProperty).isSameObject(nodes[0]));  // the first x
    // No element is called y, so the reference becomes none, but the document as a whole still
    // reads.
    EXPECT_TRUE(nodes[3].getObjectValue(Sample::ChildProperty).isNone());
    // Braces with no name between them are not looked up as a reference; the property holds a
    // String.
    EXPECT_EQ(object_cast<String>(nodes[4].getObjectValue(Sample::ChildProperty)).view(), "");
    // Only an attribute spelled "Name" names the element; an owner-prefixed one is a value only.
    Object prefixed = readXml(
        "<DependencyGraph><Testing:Sample Object.Name='p'/><Testing:Sample Child='{p}'/>"
        "</DependencyGraph>");
    List<Object> prefixedNodes = object_cast<DependencyGraph>(prefixed).getNodes();
    ASSERT_EQ(prefixedNodes.size(), 2);
    // The prefixed attribute still sets the name property, so the object reports the name although
    // {p} finds nothing.
    EXPECT_EQ(ObjectHelper::getName(prefixedNodes[0]).view(), "p");
    EXPECT_TRUE(prefixedNodes[1].getObjectValue(Sample::ChildProperty).isNone());

    // A bare attribute is the class's property, else an attached one of the enclosing class,
    // else one of its own class: the writer leaves the owner off its own class's attached ones.
    Object attached = readXml("<DependencyGraph Output='own'><Testing:Sample Output='shape'/></DependencyGraph>");
    ASSERT_EQ(attached.classInfo(), typeid(DependencyGraph));
    // The root has no enclosing class and Output is an attached property of DependencyGraph
    // itself, so the last rule applies.
    EXPECT_EQ(DependencyGraph::getOutput(attached).view(), "own");
    ASSERT_EQ(object_cast<DependencyGraph>(attached).getNodes().size(), 1);
    // Sample has no Output property of its own, so the enclosing DependencyGraph supplies it: the
    // second rule.
    EXPECT_EQ(DependencyGraph::getOutput(object_cast<DependencyGraph>(attached).getNodes()[0]).view(), "shape");

    IO::XmlSerializer withParam;
    Sample handed;
    // A parameter enters the name table before reading, which lets a document refer to an object
    // that it does not contain.
    withParam.addParam(String("given"), handed);
    Object given = readXml("<Testing:Sample Child='{given}'/>", withParam);
    EXPECT_TRUE(given.getObjectValue(Sample::ChildProperty).isSameObject(handed));
    // Reading works on a copy of the name table, which it creates empty when none is held:
    // the document's own names do not stay in the serializer.
    IO::XmlSerializer fresh;
    // The table must be missing at first, or the checks after the read would not show that the
    // read created it.
    ASSERT_EQ(fresh.getValuePtr(IO::XmlSerializer::DictionaryProperty), nullptr);
    EXPECT_FALSE(readXml("<Testing:Sample Name='n'/>", fresh).isNone());
    auto const* table =
        static_cast<IO::XmlSerializer::Dictionary const*>(fresh.getValuePtr(IO::XmlSerializer::DictionaryProperty));
    ASSERT_NE(table, nullptr);
    // The document named its element n, and that name must not be left here.
    EXPECT_TRUE(table->empty());
    // Only the parameter added by hand is in this table after its read.
    EXPECT_EQ(
        static_cast<IO::XmlSerializer::Dictionary const*>(withParam.getValuePtr(IO::XmlSerializer::DictionaryProperty))
            ->size(),
        1u);
    // A property name resolves only with its owner in front. A bare name gives the null property,
    // since nothing here says which class is meant.
    EXPECT_EQ(IO::XmlSerializer::parseProperty(String("Testing:Sample.Count")), Sample::CountProperty);
    EXPECT_TRUE(IO::XmlSerializer::parseProperty(String("Count")).isNull());
}

// Covers blocks whose tags are not registered classes: they are read as Dynamic trees with values
// and children.
TEST(XmlDescriptions, FreeFormBlocksBecomeDynamics) {
    // A property element with no content at all makes the whole document fail, not just the
    // property.
    EXPECT_TRUE(readXml("<DependencyGraph><.DeviceDependentResourceNames/></DependencyGraph>").isNone());
    // Has to run before the reads below, which look the property up by name. Being static, it is
    // set up once even when the test is repeated in one process, and it stays on Sample for tests
    // that run later.
    static Property const SETTINGS = Detail::makeProperty<Sample, Dynamic>("Settings", PropertyFlags::ORDINARY, None{});
    Object withSettings = readXml(
        "<Testing:Sample><.Settings><Root Name='r' Size='3'><Child A='1'/><Child/></Root></.Settings></Testing:Sample>");
    Dynamic settings = object_cast<Dynamic>(withSettings.getObjectValue(SETTINGS));
    ASSERT_FALSE(settings.isNone());
    // The dynamic is named by its tag; a Name attribute is a value and the element's name.
    EXPECT_EQ(settings.getName().view(), "Root");
    String name;
    EXPECT_TRUE(settings.tryGetValue(String("Name"), name));
    EXPECT_EQ(name.view(), "r");
    int size = 0;
    // The attribute text 3 is converted to the requested type, here an int.
    EXPECT_TRUE(settings.tryGetValue(String("Size"), size));
    EXPECT_EQ(size, 3);
    // Children with the same tag are both kept, in document order.
    ASSERT_EQ(settings.size(), 2);
    EXPECT_EQ(settings.begin()[0].getName().view(), "Child");
    // Only a Name attribute enters the name table: a tag names nothing a reference finds.
    Object referring = readXml(
        "<Testing:Sample><.Settings><Root><Backend/><Other Ref='{Backend}'/><Named Name='n'/>"
        "<Again Ref='{n}'/></Root></.Settings></Testing:Sample>");
    Dynamic root = object_cast<Dynamic>(referring.getObjectValue(SETTINGS));
    ASSERT_EQ(root.size(), 4);
    // Both start as none so that a lookup which finds nothing leaves a known value behind.
    Object other(None{}), again(None{});
    // The return value is left unchecked on purpose of the check below: what counts is that
    // {Backend}, which matches only a tag, yields no object.
    root.begin()[1].tryGetValue(String("Ref"), other);
    EXPECT_TRUE(other.isNone());
    EXPECT_TRUE(root.begin()[3].tryGetValue(String("Ref"), again));
    // The reference {n} gives the Named child itself, at index 2, so identities are compared
    // rather than contents.
    EXPECT_EQ(again.identity(), root.begin()[2].identity());
    // A free-form child that began and cannot be read fails the document.
    EXPECT_TRUE(
        readXml("<Testing:Sample><.Settings><Root><Child/><Child A/></Root></.Settings></Testing:Sample>").isNone());
}

// Fills a graph with values of many kinds, writes it, reads it back and compares the two. It also
// pins a few details of the written text that a comparison of objects would not notice.
TEST(XmlDocuments, EveryTestClassRoundTrips) {
    Sample sample;
    sample.setCount(-4);
    sample.parseValue(Sample::RatioProperty, String("0.1"));
    sample.parseValue(Sample::FlagProperty, String("False"));
    sample.parseValue(Sample::LabelProperty, String("say \"hi\""));
    sample.parseValue(Sample::CornerProperty, String("0000803F000000C0"));
    // Another handle to the same sample: what is written through tagged below is part of the node
    // added to the graph as sample.
    Object tagged = sample;
    // A value without a text form is written empty and reads back as its type's default.
    Detail::writeValue(tagged, Sample::ResourceProperty, std::make_shared<int>(7));
    Detail::writeValue<String>(tagged, Sample::TagProperty, String("tag"));
    ObjectHelper::setName(tagged, String("root"));
    Payload payload;
    payload.values() = {0.25f, 8.0f};
    payload.nested() = Testing::makeHidden();
    List<Object> items;
    items.add(payload);
    items.add(String("text"));
    items.add(Testing::Refusing());
    items.add(Testing::DerivedSample());
    items.add(Testing::SampleBuilder());  // not a placeholder: it stays a builder
    Detail::writeValue(tagged, Sample::ItemsProperty, items);
    // Set after the other values, but still before the graph is written, which is all that matters
    // because the node is shared.
    sample.setObjectValue(Sample::ChildProperty, Sample());
    DependencyGraph graph;
    List<Object> nodes;
    nodes.add(sample);
    graph.setNodes(nodes);

    IO::XmlSerializer serializer;
    std::string text = writeXml(graph, serializer);
    ASSERT_FALSE(serializer.hasLastError());
    EXPECT_NE(text.find("DependencyGraph>\n\t<Testing:Sample"), std::string::npos) << text;
    // The label contains double quotes, so the writer switches to single quotes around it; other
    // attributes use double ones.
    EXPECT_NE(text.find("Label='say \"hi\"'"), std::string::npos) << text;
    EXPECT_NE(text.find(" Resource=\"\""), std::string::npos) << text;
    Object back = readXml(text);
    ASSERT_FALSE(back.isNone()) << text;
    // Compares all data through one hash. The hashes are expected to agree although the resource
    // held 7 and returns as null, so the resource gets its own check below.
    EXPECT_EQ(ObjectHelper::computeDataHash(back).view(), ObjectHelper::computeDataHash(graph).view()) << text;
    Object backSample = object_cast<DependencyGraph>(back).getNodes()[0];
    std::shared_ptr<int> const* resource =
        static_cast<std::shared_ptr<int> const*>(backSample.getValuePtr(Sample::ResourceProperty));
    // A stored value pointer means the property was set while reading; without it, the null
    // checked next could not be told from a property that was left out.
    ASSERT_NE(resource, nullptr) << "stored";
    EXPECT_EQ(*resource, nullptr);
}

// A value the format cannot carry must stop the write and set the error, instead of producing a
// document that reads back differently.
TEST(XmlDocuments, ValuesThatCannotReadBackAreRefused) {
    IO::XmlSerializer serializer;
    Sample quotes;
    // An attribute is delimited by one of the two quote characters, and this label uses both, so
    // neither can enclose it.
    quotes.parseValue(Sample::LabelProperty, String("both ' and \""));
    EXPECT_EQ(writeXml(quotes, serializer), "");
    EXPECT_TRUE(serializer.hasLastError());
    List<Object> items;
    // This string is written as element content, where a reader would take the less-than sign for
    // the start of a tag.
    items.add(String("a < b"));
    Sample text;
    Detail::writeValue(text, Sample::ItemsProperty, items);
    EXPECT_EQ(writeXml(text, serializer), "");
    EXPECT_TRUE(serializer.hasLastError());
    EXPECT_EQ(writeXml(Testing::Holder<Point<float>>(), serializer), "");  // "> >" would end the element name
    EXPECT_TRUE(serializer.hasLastError());
    EXPECT_EQ(writeXml(Object(None{}), serializer), "<None/>\n");
    // The same serializer has just refused three objects, so this also shows that a successful
    // write clears the earlier error.
    EXPECT_FALSE(serializer.hasLastError());
}

}  // namespace

/*
 * Checks how objects are reached and changed by property path, copied, visited, and saved to and
 * loaded from files. The path tests start from the object that tree() builds, follow texts such as
 * Items[Detector].Child into it, and then look at the same objects through other handles. The file
 * test works in a temporary folder and swaps the static open function of FileStream for one that
 * goes through the engine, so it has to put std::fopen back when it ends.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Utils.h"
#include "Src/BrevantTracking/Data/ObjectHelper.h"
#include "Src/BrevantTracking/Data/Registration.h"
#include "Src/BrevantTracking/IO/BinaryFormatter.h"
#include "Src/BrevantTracking/IO/FileStream.h"
#include "Src/BrevantTracking/IO/XmlSerializer.h"
#include "Src/BrevantTracking/tests/TestClasses.h"
#include "lns/FolderPacking.h"
#include "lns/ZFileSystem.h"
#include "testing/base/TempFolder.h"

namespace {

using namespace BV;
using BV::Testing::Payload;
using BV::Testing::Sample;
using QuorTesting::TempFolder;

// Has the signature of std::fopen, so it can be assigned to FileStream::fileOpenReadFunction.
// Callers of such a function test for a null pointer and do not expect a BV::Exception, which is
// why the throw is caught here.
std::FILE* openThroughEngine(char const* path, char const* mode) {
    try {
        return BV::Utils::openResourceFile(path, mode);
    } catch (BV::Exception const&) {
        return nullptr;  // an archive that cannot be opened reads as a missing file
    }
}

Sample tree() {
    Sample root;
    List<Object> stages;
    Sample detector;
    // A second handle to the block of detector, so the name set through it is also the name of
    // detector.
    Object named = detector;
    ObjectHelper::setName(named, String("Detector"));
    detector.setCount(8);
    // The unnamed element stands first, so a lookup of Detector has to pass over an element that
    // does not match.
    stages.add(Sample());
    stages.add(detector);
    Detail::writeValue(root, Sample::ItemsProperty, stages);
    return root;
}

TEST(PropertyPaths, Read) {
    Sample root = tree();
    // A path that leads nowhere gives the none object, whether it is malformed, names an unknown
    // property or meets an unset value. Items[Detector].Child fails only because nothing is stored
    // there yet; the Write test stores a Child and finds it by the same path.
    struct Case {
        char const* path;
        bool found;
    } cases[] = {{"", true},
                 {"Items", true},
                 {"Items[Detector]", true},
                 {"Items[]", true},
                 {"Items[Nobody]", false},
                 {"Items[Detector", false},
                 {"Nothing", false},
                 {"Items[Detector].Child", false},
                 {"(Testing:Sample.Items)[Detector]", true},
                 {"(Nowhere.Items)", false},
                 {"Child)", false}};
    for (Case const& c : cases)
        EXPECT_EQ(!ObjectHelper::traverseGetValue(root, c.path).isNone(), c.found) << c.path;
    // The empty path gives back the starting object itself, the same block and not a copy.
    EXPECT_TRUE(ObjectHelper::traverseGetValue(root, "").isSameObject(root));
    EXPECT_EQ(object_cast<Sample>(ObjectHelper::traverseGetValue(root, "Items[Detector]")).getCount(), 8);
    EXPECT_EQ(object_cast<Sample>(ObjectHelper::traverseGetValue(root, String("Items[Detector]"))).getCount(), 8);
    // With no object to start from, even the empty path finds nothing.
    EXPECT_TRUE(ObjectHelper::traverseGetValue(Object(None{}), "").isNone());
}

TEST(PropertyPaths, Write) {
    Sample root = tree();
    // Shares the block of root, so what is written through target is read back through root below.
    Object target = root;
    Sample fresh;
    // No element is called New, so the object is appended, taking the list from 2 to 3, and
    // receives the name from the brackets.
    EXPECT_TRUE(ObjectHelper::traverseSetValue(target, "Items[New]", fresh));
    EXPECT_EQ(object_cast<List<Object>>(root.getObjectValue(Sample::ItemsProperty)).size(), 3);
    EXPECT_EQ(ObjectHelper::getName(fresh).view(), "New");
    Sample replacement;
    // The name exists now, so the element is replaced and the list stays at 3.
    EXPECT_TRUE(ObjectHelper::traverseSetValue(target, "Items[New]", replacement));
    EXPECT_EQ(object_cast<List<Object>>(root.getObjectValue(Sample::ItemsProperty)).size(), 3);
    EXPECT_TRUE(ObjectHelper::traverseGetValue(root, "Items[New]").isSameObject(replacement));
    EXPECT_TRUE(ObjectHelper::traverseSetValue(target, String("Items[New]"), fresh));
    EXPECT_TRUE(ObjectHelper::traverseGetValue(root, "Items[New]").isSameObject(fresh));

    // The path goes through a list element and on to a property of it; the same object may hang in
    // the list and under Child at once.
    EXPECT_TRUE(ObjectHelper::traverseSetValue(target, "Items[Detector].Child", fresh));
    EXPECT_TRUE(ObjectHelper::traverseGetValue(root, "Items[Detector].Child").isSameObject(fresh));
    Sample empty;
    Object emptyTarget = empty;
    EXPECT_TRUE(ObjectHelper::traverseSetValue(emptyTarget, "Items[A]", fresh));      // the list is made on the way
    EXPECT_FALSE(ObjectHelper::traverseSetValue(emptyTarget, "Child.Items", fresh));  // Child's type has no constructor
    EXPECT_FALSE(ObjectHelper::traverseSetValue(emptyTarget, "Items[A", fresh));
    Object none(None{});
    // A none object has no properties to write to, while the empty path replaces the handle itself
    // and so works even here.
    EXPECT_FALSE(ObjectHelper::traverseSetValue(none, "Items", fresh));
    EXPECT_TRUE(ObjectHelper::traverseSetValue(none, "", fresh));
    EXPECT_TRUE(none.isSameObject(fresh));
}

TEST(ObjectHelpers, CopyPropertiesOverwritesOnlyWhatTheSourceHolds) {
    Sample source, target;
    source.setCount(1);
    source.parseValue(Sample::LabelProperty, String("from"));
    target.setCount(2);
    target.parseValue(Sample::RatioProperty, String("9"));
    // Copying goes into t, which shares the block of target. Count changes from 2 to 1 and Label
    // is added, while Ratio stays 9 because source stores none.
    Object t = target;
    ObjectHelper::copyProperties(source, t);
    EXPECT_EQ(target.getCount(), 1);
    EXPECT_EQ(target.stringifyValue(Sample::LabelProperty).view(), "from");
    EXPECT_EQ(Detail::readValue<double>(target, Sample::RatioProperty), 9.0);
    source.setCount(5);
    EXPECT_EQ(target.getCount(), 1);  // plain values are duplicated
}

TEST(ObjectHelpers, VisitStopsAtTheFirstFalse) {
    Sample sample;
    sample.setCount(1);
    sample.parseValue(Sample::LabelProperty, String("text"));
    Object changeable = sample;
    int calls = 0;
    // The comma expression counts the call and then gives the visitor's answer. Count and Label
    // are stored, so a visitor that answers true is called twice.
    auto count = [&calls](Object const&, Property const&) { return ++calls, true; };
    ObjectHelper::VisitorImpl<decltype(count)> all(count);
    EXPECT_TRUE(ObjectHelper::visit(changeable, all));
    EXPECT_EQ(calls, 2);
    calls = 0;
    auto stop = [&calls](Object const&, Property const&) { return ++calls, false; };
    ObjectHelper::VisitorImpl<decltype(stop)> first(stop);
    // Two values are stored, yet the first false ends the visit after one call and becomes its
    // result.
    EXPECT_FALSE(ObjectHelper::visit(static_cast<Object const&>(changeable), first));
    EXPECT_EQ(calls, 1);
}

TEST(ObjectFiles, WriteReadAndKeepThePreviousFileOnFailure) {
    TempFolder folder;
    IO::FileStream::fileOpenReadFunction = &openThroughEngine;
    // The model gets a folder of its own because that whole folder is packed below, which puts
    // model.bin at the root of the archive.
    String path(folder.file("models/model.bin"));
    Payload payload;
    payload.values() = {3.0f};
    EXPECT_TRUE(ObjectHelper::serializeObjectToFile(payload, path));
    Object back = ObjectHelper::deserializeFile(path);
    // Checked before the cast, since casting an object of another class would give none and leave
    // no Payload to read.
    ASSERT_EQ(back.classInfo(), typeid(Payload));
    EXPECT_EQ(object_cast<Payload>(back).values(), std::vector<float>{3.0f});
    EXPECT_TRUE(ObjectHelper::deserializeFile(String(folder.file("missing.bin"))).isNone());

    // A writer that refuses the object leaves the file as it was.
    std::string before = TempFolder::read(std::string(path.view()));
    Sample quotes;
    quotes.parseValue(Sample::LabelProperty, String("' and \""));
    IO::XmlSerializer xml;
    // The XML writer refuses a text that holds both kinds of quote. The bytes read beforehand show
    // that the earlier binary model survives the failed write.
    EXPECT_FALSE(ObjectHelper::serializeObjectToFile(quotes, path, xml));
    EXPECT_EQ(TempFolder::read(std::string(path.view())), before);

    // A model inside a lens archive reads through the engine's resource opener.
    ASSERT_TRUE(BV::packPathToArchive(folder.file("models"), folder.file("models.lns"), 3));
    // The handle lives to the end of the test, so the archive is open while the path below is
    // read.
    auto archive = BV::ZFileSystem::getFileSystem()->openArchive(BV::ZFileSystem::adoptPath(folder.file("models.lns")));
    ASSERT_TRUE(archive);
    Object fromArchive = ObjectHelper::deserializeFile(String("lns://" + folder.file("models.lns") + "@@/model.bin"));
    ASSERT_EQ(fromArchive.classInfo(), typeid(Payload));
    EXPECT_EQ(object_cast<Payload>(fromArchive).values(), std::vector<float>{3.0f});
    EXPECT_TRUE(ObjectHelper::deserializeFile(String("lns://" + folder.file("none.lns") + "@@/model.bin")).isNone());
    // The pointer is static and outlives the test; left as it was, later tests in this process
    // would open their files through the engine too.
    IO::FileStream::fileOpenReadFunction = &std::fopen;
}

}  // namespace

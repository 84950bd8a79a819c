// The object detector component over a fake object-detection service: one set-up for the
// hand model whatever the order of model and kind, clear keeping the requirement on,
// the index and hand checks with their messages, and the script surface.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Components/Tracking/ObjectDetector.h"
#include "Src/Diorel/Infrastructure/IObjectDetectionService.h"
#include "Src/Diorel/Infrastructure/tests/StoreLens.h"
#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Diorel/Primitives/DetectedObject.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Serialization/FileLocation.h"
#include "Src/Diorel/Core/Serialization/IdMappingContext.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "testing/engine/LogCapture.h"

using namespace BV::Diorel;
using BV::Diorel::Components::ObjectDetector;
using BV::Diorel::Testing::StoreLens;

namespace {

// Shared between a test and the fake service. The detector owns its service through a unique_ptr,
// so a test cannot reach the fake itself and instead reads and steers it through this log. `calls`
// keeps the setter calls in order, `requirements` is the answer to getTrackingRequirements, and
// `objects` is what the next getDetectedObjects returns.
struct ServiceLog {
    std::vector<std::string> calls;
    uint32_t requirements = 0;
    std::vector<std::shared_ptr<Primitives::DetectedObject>> objects;
};

// Stands in for the detection service: setters append a short line to the log, getters answer from
// it. It keeps no state of its own, so two services given the same log look like one to a test.
class FakeService final : public Infrastructure::IObjectDetectionService {
public:
    explicit FakeService(std::shared_ptr<ServiceLog> log) : log_(std::move(log)) {}
    void setModelDataPath(const std::string& path) override {
        // Keeps the part after the last slash, so ".../models/hand.dnn" is logged as "hand.dnn"
        // and the scratch folder's path stays out of the expected strings. Without a slash rfind
        // gives npos, npos + 1 is 0, and the whole path is logged.
        log_->calls.push_back("path " + path.substr(path.rfind('/') + 1));
    }
    void setObjectDetectionModelType(const std::string& name) override { log_->calls.push_back("type " + name); }
    void enableRequirement(const std::string& request) override {
        log_->calls.push_back("enable " + request);
        // The same value is stored for whatever request comes in; the request's name is checked
        // through the logged line.
        log_->requirements = 0x80000;
    }
    void disableRequirement(const std::string& request) override {
        log_->calls.push_back("disable " + request);
        log_->requirements = 0;
    }
    uint32_t getTrackingRequirements() const override { return log_->requirements; }
    void updateTrackingParameters(BV::TrackingParameters& parameters) const override {
        // A marker value: finding it in the parameters proves that the detector passed the call on
        // to its service.
        parameters.objectDetectorParameters->modelDataPath = "sent";
    }
    void updateContext(const Infrastructure::ITrackingFrame*) override {}
    std::vector<std::shared_ptr<Primitives::DetectedObject>> getDetectedObjects() const override {
        return log_->objects;
    }
    bool isObjectDetectionSupported() const override { return true; }
    void clear() override { log_->calls.push_back("clear"); }

private:
    std::shared_ptr<ServiceLog> log_;
};

// A lens whose first scene object carries a detector wired to the fake.
struct DetectorLens {
    DetectorLens() {
        // A detector takes its service from the registered maker while it is being constructed, so
        // the maker has to be in place before make_shared. The lambda holds its own reference to
        // the log, which exists by then because member initialisers run before the constructor
        // body.
        Infrastructure::registerObjectDetectionServiceMaker([log = log] { return std::make_unique<FakeService>(log); });
        lens.folder.write("models/hand.dnn", "weights");
        lens.folder.write("models/other.dnn", "weights");
        lens.open(nullptr, 25);
        // First object in the scene, which is how `script` finds the detector again with
        // getRootObject(0).
        object = lens.scene->addSceneObject("detector");
        detector = std::make_shared<ObjectDetector>();
        object->addComponent(detector);
        // The maker is global state. Clearing it keeps later detectors, such as `withoutService`
        // in the copy test, from picking up this fixture's fake.
        Infrastructure::registerObjectDetectionServiceMaker({});
    }
    // A new asset with a new uid on each call, even for the same name, so tests that compare asset
    // pointers must hold on to one result.
    std::shared_ptr<Primitives::BinAsset> asset(const std::string& name) {
        auto provider = std::make_shared<Resources::BinFileProvider>(
            lens.scene.get(),
            BV::IO::FileInfo(name, lens.folder.path() + "/", Serialization::FileLocation::LENS_RELATIVE));
        return std::make_shared<Primitives::BinAsset>(lens.scene.get(), BV::uid(), provider);
    }
    std::string script(const std::string& body) {
        // The body shares one function with the declaration of `d`, so it can use `d` directly and
        // return the value to compare.
        return lens.run("var d = scene.getRootObject(0).getComponent('Component.ObjectDetector'); " + body);
    }

    std::shared_ptr<ServiceLog> log = std::make_shared<ServiceLog>();
    StoreLens lens;
    std::shared_ptr<SceneObject> object;
    std::shared_ptr<ObjectDetector> detector;
};

using Known = std::vector<std::pair<BV::uid, std::shared_ptr<Serialization::SerializableWithUID>>>;

// Writes `source` and reads the record into a new detector on its own object, with `known`
// as what its references resolve to.
std::shared_ptr<ObjectDetector> readBack(DetectorLens& s, ObjectDetector& source, const Known& known) {
    // The begin and end calls around "record" must be mirrored by the reader below.
    Serialization::BinarySerializer writer;
    writer.begin("record");
    source.write(&writer);
    writer.end();
    std::vector<char> bytes;
    writer.close(bytes);

    // The fixture cleared the maker, so it is registered again for the one construction. It hands
    // out the same log as the source detector, which means that calls of both detectors end up in
    // one list.
    Infrastructure::registerObjectDetectionServiceMaker([log = s.log] { return std::make_unique<FakeService>(log); });
    auto detector = std::make_shared<ObjectDetector>();
    Infrastructure::registerObjectDetectionServiceMaker({});
    Serialization::BinaryDeserializer reader(bytes, s.lens.scene.get());
    // References are stored as uids. The registry has to be filled before resolveReferences, since
    // that is where the uids are turned into these objects.
    for (const auto& [id, object] : known)
        reader.getMappingContext()->getRegistry()[id] = object;
    reader.begin("record");
    detector->read(&reader);
    reader.end();
    s.lens.scene->addSceneObject("read")->addComponent(detector);
    // The model reaches the detector here and not in read(), so a wrong kind of object throws from
    // this line.
    reader.resolveReferences();
    return detector;
}

// Puts "|" before each call but the first: {"clear", "type hand"} becomes "clear|type hand", and
// an empty list becomes an empty string.
std::string joined(const std::vector<std::string>& calls) {
    std::string text;
    for (const auto& call : calls)
        text += (text.empty() ? "" : "|") + call;
    return text;
}

}  // namespace

// The detector needs both a model and the kind "hand" before it talks to the service, whichever
// comes last. Each pass builds a new fixture, so the log starts empty.
TEST(ObjectDetectorComponent, SetsUpOnceForTheHandModelInEitherOrder) {
    for (bool typeFirst : {true, false}) {
        DetectorLens s;
        ObjectDetector& d = *s.detector;
        EXPECT_EQ(d.getTrackingRequirement(), 0u);
        // Compares the tail of the text from ", isSupported" on, which leaves whatever toString
        // prints before it free to change. If that part were missing, substr would throw on npos.
        EXPECT_EQ(d.toString().substr(d.toString().find(", isSupported")), ", isSupported: true, objectsCount: 0");
        if (typeFirst) {
            d.setModelType("hand");
            EXPECT_TRUE(s.log->calls.empty()) << "no model yet";
            d.setModelPath(s.asset("models/hand.dnn"));
        } else {
            d.setModelPath(s.asset("models/hand.dnn"));
            // Model and kind are both given here, yet nothing is logged: having a kind is not
            // enough, it must be "hand".
            d.setModelType("quordnn");
            EXPECT_TRUE(s.log->calls.empty()) << "the general model sets nothing up";
            d.setModelType("hand");
        }
        // The order counts: path and type reach the service before the requirement is enabled.
        const std::string setUp = "path hand.dnn|type hand|enable objectdetection";
        EXPECT_EQ(joined(s.log->calls), setUp);
        EXPECT_EQ(d.getTrackingRequirement(), 0x80000u);
        d.setModelPath(s.asset("models/other.dnn"));
        EXPECT_EQ(joined(s.log->calls), setUp) << "a set-up detector keeps its path";

        // Empties the list of calls but not `requirements`, so the next check still reads what the
        // set-up stored.
        s.log->calls.clear();
        d.clear();
        EXPECT_EQ(d.getTrackingRequirement(), 0x80000u) << "clear keeps the requirement";
        // clear ends the set-up state, so a new path now runs all three steps again. The kind was
        // not given a second time, so "type hand" also shows that clear keeps it. No "disable"
        // line appears between the two, which is why the requirement stayed on.
        d.setModelPath(s.asset("models/other.dnn"));
        EXPECT_EQ(joined(s.log->calls), "clear|path other.dnn|type hand|enable objectdetection");
    }
}

TEST(ObjectDetectorComponent, ChecksIndexesAndTheHandModel) {
    DetectorLens s;
    ObjectDetector& d = *s.detector;
    d.setModelType("hand");
    d.setModelPath(s.asset("models/hand.dnn"));
    // A hand at index 0 and a plain object at index 1; the cases below depend on this order and on
    // the ids 4 and 5.
    s.log->objects = {std::make_shared<Primitives::DetectedHandObject>(glm::vec2(0.5f), glm::vec2(0.2f), "hand", 4,
                                                                       Primitives::DetectedHandObject::Hand{}),
                      std::make_shared<Primitives::DetectedObject>(glm::vec2(0.1f), glm::vec2(0.1f), "cup", 5)};
    // The detector keeps its own list, filled from the service in onUpdate, so changes to the
    // log's objects show after the next update.
    d.onUpdate();
    ASSERT_EQ(d.getObjectsCount(), 2u);
    // A valid index without a hand gives null, while an index past the end is an error, as the
    // cases below show.
    EXPECT_NE(d.getHandObject(0), nullptr);
    EXPECT_EQ(d.getHandObject(1), nullptr) << "no hand";
    // The cases run in order on one detector: the last but one leaves the kind at "quordnn", and
    // the last shows that getObject still works then. For the indexes, 5000000000 lies above 2^32
    // and is reported whole, so it is not cut to 32 bits; -2 wraps to 2^64 - 2 =
    // 18446744073709551614; and 3e19, larger than 2^64, is held at 2^64 - 1.
    const struct {
        const char* body;
        const char* expected;
    } cases[] = {
        {"return d.getObjectsCount() + ' ' + d.getObject(1).getLabel() + ' ' + d.getHandObject(0).getId();", "2 cup 4"},
        {"try { d.getObject(2); } catch (e) { return e.message; }",
         "requested for invalid object index 2 from script, objectscount is 2 \n"},
        {"try { d.getObject(5000000000); } catch (e) { return e.message; }",
         "requested for invalid object index 5000000000 from script, objectscount is 2 \n"},
        // Indexes take the binder's unsigned 64-bit reading: non-finite numbers are 0, negative ones wrap.
        {"return d.getObject(NaN).getLabel() + ' ' + d.getHandObject(-Infinity).getId();", "hand 4"},
        {"try { d.getObject(-2); } catch (e) { return e.message; }",
         "requested for invalid object index 18446744073709551614 from script, objectscount is 2 \n"},
        {"try { d.getHandObject(3e19); } catch (e) { return e.message; }",
         "requested for invalid object index 18446744073709551615 from script, objectscount is 2 \n"},
        {"try { d.setModelType('Hand'); } catch (e) { return e.message; }",
         "getDetectionModelTypeForString: Hand modelType not found!"},
        {"try { d.setModelPath(null); } catch (e) { return e.message; }", "setModelPathPtr: trackingDataPath is null"},
        {"d.setModelType('quordnn'); try { d.getHandObject(0); } catch (e) { return e.message; }",
         "Model should be DarIdoHand type for using hand information"},
        {"return d.getObject(0).getLabel();", "hand"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(s.script(c.body), c.expected) << c.body;
    // Null is refused for a native caller too, not just for a script.
    EXPECT_THROW(d.setModelPath(nullptr), BV::Exception);

    BV::TrackingParameters parameters;
    // The kind is "quordnn" by now, and the detector still forwards the parameters to the service.
    d.updateTrackingParameters(parameters);
    EXPECT_EQ(parameters.objectDetectorParameters->modelDataPath, "sent");
    s.log->objects.clear();
    d.onUpdate();
    EXPECT_EQ(d.getObjectsCount(), 0u) << "a frame without detections empties the list";
}

TEST(ObjectDetectorComponent, ReadsBackWithItsModelOrWithoutOne) {
    DetectorLens s;
    s.detector->setModelType("hand");
    // Started after the fixture is ready, so what it captures comes from writing and reading the
    // record.
    BV::Testing::LogCapture log;
    auto modelLess = readBack(s, *s.detector, {});
    // 2 is the value behind the name "hand" that was set on the source.
    EXPECT_EQ(modelLess->getModelType(), 2);
    EXPECT_EQ(modelLess->getModelAsset(), nullptr);
    // Source and read-back share one log, so a zero here means that neither of them enabled
    // anything: with the kind alone there is no set-up.
    EXPECT_EQ(modelLess->getTrackingRequirement(), 0u);
    EXPECT_TRUE(log.lines().empty()) << "no model is no error";

    // A reference to something other than a binary asset fails the resolution.
    s.detector->setModelPath(s.asset("models/hand.dnn"));
    // This uid is what the record holds for the model. Mapping it to a scene object gives a
    // reference that does resolve, but to the wrong type.
    const BV::uid model = s.detector->getModelAsset()->getUid();
    try {
        readBack(s, *s.detector, {{model, s.lens.scene->addSceneObject("not an asset")}});
        ADD_FAILURE() << "a model path that is no binary asset is accepted";
    } catch (const BV::Exception& error) {
        // The text begins with setModelPath, unlike the setModelPathPtr message a script gets for
        // null, so the two ways in can be told apart.
        EXPECT_STREQ(error.what(), "setModelPath: trackingDataPath is null");
    }

    // Giving the source its model logged a set-up of its own; without this the list would hold
    // two.
    s.log->calls.clear();
    // The uid maps to the source's own asset, so the read-back ends up with the very same pointer.
    auto withModel = readBack(s, *s.detector, {{model, s.detector->getModelAsset()}});
    EXPECT_EQ(withModel->getModelAsset(), s.detector->getModelAsset());
    EXPECT_EQ(joined(s.log->calls), "path hand.dnn|type hand|enable objectdetection") << "set up on resolution";
}

TEST(ObjectDetectorComponent, ACopyCarriesModelAndKindButIsNotSetUp) {
    DetectorLens s;
    s.detector->setModelType("hand");
    s.detector->setModelPath(s.asset("models/hand.dnn"));
    auto target = s.lens.scene->addSceneObject("copy");
    // The copy gets a log of its own. The requirement is read from the log, so with the shared one
    // the copy would report the source's 0x80000 and the check for 0 would prove nothing.
    Infrastructure::registerObjectDetectionServiceMaker(
        [log = std::make_shared<ServiceLog>()] { return std::make_unique<FakeService>(log); });
    // Without a context the copy shares the source's model asset, as the pointer comparison shows.
    auto* copy = dynamic_cast<ObjectDetector*>(s.detector->copy(target.get(), nullptr));
    Infrastructure::registerObjectDetectionServiceMaker({});
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getModelType(), 2);
    EXPECT_EQ(copy->getModelAsset(), s.detector->getModelAsset());
    EXPECT_EQ(copy->getTrackingRequirement(), 0u);

    // A copy that duplicates assets takes the duplicate of the model once references resolve.
    Serialization::ReferenceSerializationContext context(s.lens.scene.get(), true);
    // The source goes through the context first and the copy is then made with the same context,
    // which links the two when references resolve.
    s.detector->write(&context);
    auto* withAssets =
        dynamic_cast<ObjectDetector*>(s.detector->copy(s.lens.scene->addSceneObject("dup").get(), &context));
    // This copy was made after the maker was cleared, so it has no service; taking over the
    // duplicated model works without one.
    ASSERT_NE(withAssets, nullptr);
    context.resolveReferences();
    ASSERT_NE(withAssets->getModelAsset(), nullptr);
    EXPECT_NE(withAssets->getModelAsset(), s.detector->getModelAsset());
    EXPECT_EQ(withAssets->getModelType(), 2);
    // No maker is registered at this point. A detector without a service reports no support and no
    // requirement instead of failing.
    ObjectDetector withoutService;
    EXPECT_FALSE(withoutService.isSupported());
    EXPECT_EQ(withoutService.getTrackingRequirement(), 0u);
}

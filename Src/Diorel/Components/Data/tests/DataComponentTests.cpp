// The data component: its ten kinds and their requirements, the scene file's flags, the
// frame's tracking data, copies, and the script face.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <duktape.h>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/ScriptObjects/AbstractData.h"
#include "Src/Diorel/Components/Data/DataComponent.h"
#include "Src/Diorel/Components/Data/OpticalFlow.h"
#include "Src/Diorel/Components/tests/VisualTestSupport.h"
#include "Src/Diorel/Core/DiorelContext.h"
#include "Src/Diorel/Core/Events/EventManager.h"
#include "Src/Diorel/Core/Events/ScriptReplies.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/ScriptObjects/GeneralDataStore.h"
#include "Src/Diorel/Scripting/Duk/JavaScriptEngine.h"
#include "Src/Diorel/Scripting/Duk/JsRef.h"
#include "Src/Diorel/Scripting/ScriptCallback.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Diorel/Core/Serialization/Factory.h"
#include "Src/Effects/Scene/internal/TrackingDataFrame.h"
#include "Src/Tracking/TrackingData.h"
#include "testing/engine/LogCapture.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Components;
using Testing::SceneForm;
using Type = DataComponent::DataProviderType;

namespace {

struct SceneWithData {
    explicit SceneWithData(int32_t level = 0) : scene(Testing::makeScene(level)) {
        object = scene->addSceneObject("data");
        object->addComponent(component);
    }
    std::string eval(const std::string& source) {
        auto held = component;
        auto& binder = scene->getScriptManager()->getBinder();
        binder.addNativeFunction(
            "data", [held] { return held; }, Infrastructure::VisibilityLevel::PUBLIC);
        return Testing::evalScript(*scene, source);
    }
    std::unique_ptr<Scene> scene;
    std::shared_ptr<SceneObject> object;
    std::shared_ptr<DataComponent> component = std::make_shared<DataComponent>();
};

struct Kind {
    const char* name;
    uint32_t requirement;
    // What getData says before activation: thrown, or logged with a null answer.
    const char* notEnabled;
    bool throws;
    bool takesCallback;
    const char* dataType;
};

const std::vector<Kind>& kinds() {
    static const std::vector<Kind> TABLE{
        {"AudioAnalysis", 0x80, "AudioAnalysisDataProvider", true, false, "GeneralDataStore"},
        {"Avatoon3D", 0x10000, "Avatoon3DProvider", true, false, "Avatoon3D"},
        {"Location", 0x1800, "LocationProvider", false, true, "Location"},
        {"DeviceMotion", 0x20, "DeviceMotionProvider", false, false, "DeviceMotion"},
        {"SceneRecognition", 0x40000, "SceneRecognitionProvider", true, false, "SceneRecognition"},
        {"Segmentation", 0x20020, "SegmentationProvider", true, false, "Segmentation"},
        {"UserData", 0x4000, "UserDataProvider", true, true, "GeneralDataStore"},
        {"GeoData", 0x100000, "TaxonomyProvider", false, false, "GeoData"},
        {"OpticalFlow", 0x200020, "OpticalFlowProvider", true, false, "OpticalFlow"},
        {"HistogramData", 0x10, "InputImageHistogramProvider", true, false, "HistogramData"},
    };
    return TABLE;
}

// Each kind alone: its number is its place in the table, its requirement joins the scene's
// only while it is enabled, its data object is the same one every time and is of its
// class, and before activation getData throws or answers null as the kind says.
TEST(DataComponent, EveryKindByItsNameAndNumber) {
    ASSERT_EQ(kinds().size(), DataProviderTypes::COUNT);
    for (std::size_t i = 0; i < kinds().size(); ++i) {
        const Kind& kind = kinds()[i];
        SCOPED_TRACE(kind.name);
        SceneWithData s;
        auto& c = *s.component;
        EXPECT_EQ(dataProviderName(static_cast<Type>(i)), kind.name);
        EXPECT_EQ(dataProviderTypeByName(kind.name), static_cast<Type>(i));
        const std::string notEnabled = std::string(kind.notEnabled) + " is not enabled in DataComponent\n";
        BV::Testing::LogCapture log;
        if (kind.throws) {
            try {
                c.getDataByString(kind.name);
                ADD_FAILURE() << "no exception";
            } catch (const BV::Exception& e) {
                EXPECT_EQ(std::string(e.what()), notEnabled);
            }
        } else {
            EXPECT_EQ(c.getDataByString(kind.name), nullptr);
            EXPECT_EQ(log.count(notEnabled.substr(0, notEnabled.size() - 1)), 1u);
        }
        EXPECT_EQ(c.getTrackingRequirement(), 0u);

        c.activateProviderByString(kind.name);
        EXPECT_TRUE(c.isProviderEnabled(static_cast<Type>(i)));
        EXPECT_EQ(c.getTrackingRequirement(), kind.requirement);
        EXPECT_EQ(s.scene->getTrackingRequirements() & kind.requirement, kind.requirement);
        auto data = c.getDataByType(static_cast<Type>(i));
        ASSERT_NE(data, nullptr);
        // The data classes keep the base's type name; the general store names itself.
        EXPECT_EQ(data->getTypeName(),
                  std::string(kind.dataType) == "GeneralDataStore" ? "GeneralDataStore" : "ScriptObject.ScriptObject");
        EXPECT_TRUE(data->isOfType(kind.dataType));
        EXPECT_TRUE(data->isOfType("ScriptObject"));
        EXPECT_EQ(c.getDataByString(kind.name), data);

        c.deactivateProviderByString(kind.name);
        EXPECT_EQ(c.getTrackingRequirement(), 0u);
    }
}

// The data classes of this library answer to their own name, "AbstractData" and
// "ScriptObject" and to nothing else.
TEST(DataComponent, DataObjectsAnswerToTheirClassAndItsBases) {
    SceneWithData s;
    for (const Kind& kind : kinds()) {
        if (std::string(kind.dataType) == "GeneralDataStore")
            continue;
        SCOPED_TRACE(kind.name);
        s.component->activateProviderByString(kind.name);
        auto data = s.component->getDataByString(kind.name);
        ASSERT_NE(data, nullptr);
        EXPECT_TRUE(data->isOfType("AbstractData"));
        EXPECT_FALSE(data->isOfType("Component"));
        EXPECT_FALSE(data->isOfType(std::string(kind.dataType) == "Location" ? "GeoData" : "Location"));
        EXPECT_EQ(data->toString(), kind.dataType);
    }
}

// Unknown names, values outside 0-9 and the names' case: nothing happens, getData is null.
TEST(DataComponent, UnknownNamesAndValuesAreIgnored) {
    SceneWithData s;
    auto& c = *s.component;
    for (const char* name : {"Weather", "location", "", "HistogramData "}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(dataProviderTypeByName(name), std::nullopt);
        c.activateProviderByString(name);
        c.deactivateProviderByString(name);
        EXPECT_NO_THROW(c.activateProviderWithCallbackByString(name, nullptr));
        EXPECT_EQ(c.getDataByString(name), nullptr);
    }
    for (int32_t value : {-1, 10, 1 << 20}) {
        const auto type = static_cast<Type>(value);
        EXPECT_EQ(dataProviderTypeOf(value), std::nullopt);
        c.activateProviderByType(type);
        EXPECT_NO_THROW(c.activateProviderWithCallbackByType(type, nullptr));
        c.deactivateProviderByType(type);
        EXPECT_EQ(c.getDataByType(type), nullptr);
        EXPECT_FALSE(c.isProviderEnabled(type));
    }
    EXPECT_EQ(c.getTrackingRequirement(), 0u);
}

// A component that answers its own data object for one kind: the name reaches it too.
TEST(DataComponent, ANameIsAnsweredThroughTheTypesLookUp) {
    struct FixedData final : DataComponent {
        std::shared_ptr<AbstractData> data = std::make_shared<AbstractData>();
        std::shared_ptr<AbstractData> getDataByType(DataProviderType type) const override {
            return type == DataProviderType::GeoData ? data : DataComponent::getDataByType(type);
        }
    };
    const FixedData component;
    EXPECT_EQ(component.getDataByString("GeoData"), component.data);
    EXPECT_EQ(component.getDataByString("Weather"), nullptr);
    EXPECT_EQ(component.getDataByString("Segmentation"), nullptr) << "no providers before read or awake";
}

// Kinds together: the requirement is the OR of the enabled ones; the optical flow asks for
// device motion only while its compensation is on.
TEST(DataComponent, RequirementsOfKindsTogether) {
    struct Case {
        std::vector<const char*> names;
        bool compensation;
        uint32_t requirement;
    };
    const std::vector<Case> cases{
        {{}, true, 0},
        {{"OpticalFlow"}, false, 0x200000},
        {{"OpticalFlow", "DeviceMotion"}, true, 0x200020},
        {{"OpticalFlow", "DeviceMotion"}, false, 0x200020},
        {{"Location", "GeoData"}, true, 0x101800},
        {{"Segmentation", "HistogramData", "AudioAnalysis"}, true, 0x200b0},
    };
    for (const auto& test : cases) {
        SceneWithData s;
        auto flow = std::static_pointer_cast<OpticalFlow>([&] {
            s.component->activateProviderByType(Type::OpticalFlow);
            auto data = s.component->getDataByType(Type::OpticalFlow);
            s.component->deactivateProviderByType(Type::OpticalFlow);
            return data;
        }());
        flow->setDeviceMotionCompensationEnabled(test.compensation);
        for (const char* name : test.names)
            s.component->activateProviderByString(name);
        EXPECT_EQ(s.component->getTrackingRequirement(), test.requirement)
            << test.names.size() << " kinds, compensation " << test.compensation;
    }
}

// Only the location and user-data kinds take a callback; the others refuse it and stay
// as they were.
TEST(DataComponent, OnlyTwoKindsTakeACallback) {
    for (std::size_t i = 0; i < kinds().size(); ++i) {
        const Kind& kind = kinds()[i];
        SCOPED_TRACE(kind.name);
        SceneWithData s;
        if (kind.takesCallback) {
            s.component->activateProviderWithCallbackByString(kind.name, nullptr);
            EXPECT_TRUE(s.component->isProviderEnabled(static_cast<Type>(i)));
            continue;
        }
        try {
            s.component->activateProviderWithCallbackByString(kind.name, nullptr);
            ADD_FAILURE() << "no exception";
        } catch (const BV::Exception& e) {
            EXPECT_EQ(std::string(e.what()), "This provider does not support callback.");
        }
        EXPECT_FALSE(s.component->isProviderEnabled(static_cast<Type>(i)));
    }
}

// Before it is read or awakened the component has no providers: it asks for nothing,
// answers null for every kind and ignores activation.
TEST(DataComponent, BeforeReadOrAwakeThereAreNoProviders) {
    DataComponent component;
    component.activateProviderByString("Segmentation");
    EXPECT_FALSE(component.isProviderEnabled(Type::Segmentation));
    EXPECT_EQ(component.getDataByString("Segmentation"), nullptr);
    EXPECT_EQ(component.getTrackingRequirement(), 0u);
    EXPECT_NO_THROW(component.onUpdate());
}

class DataComponentSceneFile : public ::testing::TestWithParam<SceneForm> {};

// The file enables exactly its stored kinds; a kind a script enabled is written as true,
// one it disabled as false.
TEST_P(DataComponentSceneFile, FlagsRoundTrip) {
    auto scene = Testing::makeScene();
    auto component = std::make_shared<DataComponent>();
    scene->addSceneObject("data")->addComponent(component);
    component->activateProviderByString("Location");
    auto loaded = Testing::roundTrip(*scene, GetParam());
    auto read = Testing::findComponent<DataComponent>(*loaded, "data");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->getTrackingRequirement(), 0x1800u);
    EXPECT_EQ(loaded->getTrackingRequirements() & 0x1800u, 0x1800u) << "a read component is a tracking user";
    for (const Kind& kind : kinds())
        EXPECT_EQ(read->isProviderEnabled(*dataProviderTypeByName(kind.name)), std::string(kind.name) == "Location")
            << kind.name;

    read->activateProviderByString("Avatoon3D");
    read->deactivateProviderByString("Location");
    auto again = Testing::findComponent<DataComponent>(*Testing::roundTrip(*loaded, GetParam()), "data");
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->isProviderEnabled(Type::Avatoon3D));
    EXPECT_FALSE(again->isProviderEnabled(Type::Location));
    EXPECT_EQ(again->getTrackingRequirement(), 0x10000u);
}

INSTANTIATE_TEST_SUITE_P(Forms, DataComponentSceneFile, ::testing::Values(SceneForm::Binary, SceneForm::Flat),
                         [](const auto& info) { return std::string(Testing::formName(info.param)); });

// The plugged activators make the component under its name and its old alias.
TEST(DataComponent, TheTypeFactoryMakesItByNameAndAlias) {
    auto scene = Testing::makeScene();
    auto& factory = DiorelContext::current()->getFactory();
    for (const char* name : {"Component.DataComponent", "Component.Data", "Component.DataStoreComponent"}) {
        SCOPED_TRACE(name);
        std::shared_ptr<Component> made(factory.create<Component>(name, scene.get(), BV::uid()));
        EXPECT_EQ(made->getTypeName(), factory.resolveAlias(name));
    }
}

// Enabled kinds get the facade's tracking data every update; a disabled kind keeps its
// last values, and has them again when re-enabled; another kind of frame counts as none.
TEST(DataComponent, EnabledKindsReadTheFramesTrackingData) {
    SceneWithData s;
    auto& c = *s.component;
    c.activateProviderByType(Type::AudioAnalysis);
    auto store = std::static_pointer_cast<GeneralDataStore>(c.getDataByType(Type::AudioAnalysis));
    ASSERT_TRUE(store);
    EXPECT_FALSE(store->hasValueForKey("dbLevel"));

    const auto runFrame = [&](float dbLevel) {
        BV::TrackingData data;
        data.audioAnalysisData.dbLevel = dbLevel;
        Infrastructure::TrackingDataFrame frame(data);
        s.scene->getSystem<Infrastructure::TrackingSystem>()->update(&frame);
        c.update();
        s.scene->getSystem<Infrastructure::TrackingSystem>()->update(nullptr);
    };
    runFrame(-20.0f);
    EXPECT_EQ(store->getValue<float>("dbLevel"), -20.0f);

    c.deactivateProviderByType(Type::AudioAnalysis);
    runFrame(-5.0f);
    c.activateProviderByType(Type::AudioAnalysis);
    EXPECT_EQ(c.getDataByType(Type::AudioAnalysis), store);
    EXPECT_EQ(store->getValue<float>("dbLevel"), -20.0f);

    // A frame without tracking data, as replayed or test frames are.
    struct OtherFrame final : Infrastructure::ITrackingFrame {
        std::int32_t getCameraType() const override { return 0; }
        std::size_t getFaceCount() const override { return 0; }
        std::optional<Infrastructure::ExpressionState> getExpression(std::size_t, std::int32_t) const override {
            return std::nullopt;
        }
    };
    OtherFrame other;
    s.scene->getSystem<Infrastructure::TrackingSystem>()->update(&other);
    c.update();
    s.scene->getSystem<Infrastructure::TrackingSystem>()->update(nullptr);
    c.update();
    EXPECT_EQ(store->getValue<float>("dbLevel"), -20.0f);
    runFrame(-7.5f);
    EXPECT_EQ(store->getValue<float>("dbLevel"), -7.5f);
}

// A copy starts with every kind inactive, whatever the source had enabled.
TEST(DataComponent, CopiesStartInactive) {
    SceneWithData s;
    for (const Kind& kind : kinds())
        s.component->activateProviderByString(kind.name);
    auto target = s.scene->addSceneObject("target");
    auto* copy = dynamic_cast<DataComponent*>(s.component->copy(target.get(), nullptr));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->getUid(), s.component->getUid());
    copy->awake();
    EXPECT_EQ(copy->getTrackingRequirement(), 0u);
    for (const Kind& kind : kinds())
        EXPECT_FALSE(copy->isProviderEnabled(*dataProviderTypeByName(kind.name))) << kind.name;
    EXPECT_EQ(s.component->getTrackingRequirement(), 0x3758b0u);
}

TEST(DataComponent, ScriptFace) {
    struct Case {
        const char* source;
        const char* result;
    };
    const std::vector<Case> cases{
        {"data().getData('Segmentation')", "ERROR: SegmentationProvider is not enabled in DataComponent\n"},
        {"data().getData('GeoData')", "null"},
        {"data().getData('Weather')", "null"},
        {"data().activateProviderWithCallback('DeviceMotion', function(d) {})",
         "ERROR: This provider does not support callback."},
        {"data().getData('DeviceMotion')", "null"},
        {"data().activateProviderWithCallback('Location', 3)", "ERROR: Argument 1: expected EventCallback"},
        {"data().activateProviderWithCallback('Location', function(d) {})", "undefined"},
        {"data().getData('Location').getTypeName()", "ScriptObject.ScriptObject"},
        {"data().getData('Location').isOfType('AbstractData')", "true"},
        {"data().activateProvider('AudioAnalysis')", "undefined"},
        {"data().getData('AudioAnalysis').getTypeName()", "GeneralDataStore"},
        {"data().getData('AudioAnalysis').putFloat('dbLevel', 1)", "ERROR: Cannot put value into immutable store."},
        {"data().deactivateProvider('AudioAnalysis')", "undefined"},
        {"data().getData('AudioAnalysis')", "ERROR: AudioAnalysisDataProvider is not enabled in DataComponent\n"},
        {"data().getData()", "ERROR: Wrong argument number count, expected 1, got 0"},
        {"data().isOfType('Component.DataComponent')", "true"},
    };
    SceneWithData s(25);
    for (const auto& test : cases)
        EXPECT_EQ(s.eval(test.source), test.result) << test.source;
    EXPECT_TRUE(s.component->isProviderEnabled(Type::Location));
    EXPECT_FALSE(s.component->isProviderEnabled(Type::DeviceMotion));
}

// Lenses below the internal level have no callback form; public lenses have no class.
TEST(DataComponent, ScriptMembersFollowTheLensLevel) {
    SceneWithData restricted(50);
    EXPECT_EQ(restricted.eval("typeof data().activateProviderWithCallback"), "undefined");
    EXPECT_EQ(restricted.eval("typeof data().activateProvider"), "function");
    SceneWithData publicLens(100);
    EXPECT_EQ(publicLens.eval("typeof data().getData"), "undefined");
}

// A provider that hands its data object to its callback on every update.
class PostingProvider final : public IDataProvider {
public:
    using IDataProvider::IDataProvider;
    void update(const BV::TrackingData*) override { postData(callback_, data_); }
    std::shared_ptr<AbstractData> getData() const override { return data_; }
    uint32_t getTrackingRequirement() const override { return 0; }
    using IDataProvider::enable;
    void enable(DataCallback callback) override { callback_ = std::move(callback); }

private:
    std::shared_ptr<AbstractData> data_ = std::make_shared<OpticalFlow>();
    DataCallback callback_;
};

std::shared_ptr<Scripting::ScriptCallback> scriptFunction(Scene& scene, Scene& owner, const char* source) {
    duk_context* context = scene.getScriptManager()->getEngine()->getContext();
    duk_eval_string(context, source);
    auto function = std::make_shared<Scripting::ScriptCallback>();
    function->function = std::make_shared<BV::JsRef>(context);
    function->scene = &owner;
    return function;
}

// The data object reaches the script function as its argument, with its class's
// prototype, at the scene's next pass over its callbacks and not before; a function whose
// script engine has gone is dropped.
TEST(DataComponent, DataCallbacksRunOnTheScenesQueue) {
    SceneWithData s;
    PostingProvider provider(s.scene.get());
    provider.enable(DataCallback::element_type::fromScript(Events::holdScriptFunction(
        scriptFunction(*s.scene, *s.scene, "(function (d) { global.received = d.isOfType('OpticalFlow'); })"))));
    provider.update(nullptr);
    EXPECT_EQ(s.eval("typeof global.received"), "undefined");
    s.scene->getEventManager()->runCallbacks();
    EXPECT_EQ(s.eval("global.received"), "true");

    PostingProvider orphan(s.scene.get());
    {
        SceneWithData gone;
        orphan.enable(DataCallback::element_type::fromScript(
            Events::holdScriptFunction(scriptFunction(*gone.scene, *s.scene, "(function (d) {})"))));
    }
    EXPECT_NO_THROW(orphan.update(nullptr));
    EXPECT_NO_THROW(s.scene->getEventManager()->runCallbacks());
}

}  // namespace

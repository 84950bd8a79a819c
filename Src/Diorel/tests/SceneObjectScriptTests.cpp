/*
 * Drives scene objects from script and checks what the bindings hand back: component lookup by
 * short or prefixed name, reparenting, state, copies, member visibility and the per-lens limit on
 * native objects. A fixture builds a root with one child and publishes both as global functions; a
 * test then evaluates source strings and compares the results as text, a thrown error reading as
 * "ERROR: " plus its message. Evaluations in one fixture share script globals and scene state, so
 * their order matters in several tests.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <duktape.h>

#include "Src/Diorel/Components/Visuals/RenderMeshVisual.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Duk/JavaScriptEngine.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"

using namespace BV::Diorel;

namespace {
struct ScriptedObjects {
    explicit ScriptedObjects(int32_t level = 0) : scene(Testing::makeScene(level)) {
        Testing::registerTestTypes();
        auto& binder = scene->getScriptManager()->getBinder();
        binder.beginClass<Testing::RecordingComponent, Component>("TestRecorder",
                                                                  Infrastructure::VisibilityLevel::PUBLIC);
        binder.endClass();
        root = scene->addSceneObject("root");
        child = scene->addSceneObject("child");
        child->setParent(root.get(), false);
        recorder = Testing::addRecorder(*child, "rec", log);
        // The getters capture this and read the member at call time, so the instance must stay at
        // its address while scripts run. As the fixture holds the pointers, child() still returns
        // its object after destroy().
        binder.addNativeFunction(
            "root", [this] { return root; }, Infrastructure::VisibilityLevel::PUBLIC);
        binder.addNativeFunction(
            "child", [this] { return child; }, Infrastructure::VisibilityLevel::PUBLIC);
    }
    std::string eval(const std::string& source) { return Testing::evalScript(*scene, source); }

    std::unique_ptr<Scene> scene;
    std::shared_ptr<Testing::RecordingComponent::Log> log = std::make_shared<Testing::RecordingComponent::Log>();
    std::shared_ptr<SceneObject> root, child;
    std::shared_ptr<Testing::RecordingComponent> recorder;
};
}  // namespace

TEST(SceneObjectScript, ComponentTypeNamesTakeThePrefixWhereScriptsOmitIt) {
    ScriptedObjects s;
    struct Case {
        const char* expression;
        const char* expected;
    };
    // Rows run in order on one scene. An empty name gives null from getComponent, but it counts
    // all components and can be used with an index; createComponent puts the prefix in front even
    // of the empty name. The last creation adds a second recorder, so the final row sees 2, and
    // the failed creations add none.
    const Case cases[] = {
        {"child().getComponent('TestRecorder') !== null", "true"},
        {"child().getComponent('Component.TestRecorder') !== null", "true"},
        {"child().getComponent('Component') !== null", "true"},
        {"child().getComponent('')", "null"},
        {"child().getComponents('TestRecorder').length", "1"},
        {"child().getComponentCount('')", "1"},
        {"child().getComponentCount('TestRecorder')", "1"},
        {"child().getFirstComponent('TestRecorder').getTypeName()", "Component.TestRecorder"},
        {"child().getFirstComponent('Camera')", "ERROR: No component at index: 0"},
        {"child().getComponentByIndex('', 1)", "ERROR: No component at index: 1"},
        {"child().createComponent('')", "ERROR: [Diorel] [diorel] Factory for type 'Component.' not found."},
        {"child().createComponent('TestRecorder').getTypeName()", "Component.TestRecorder"},
        {"child().getAllComponents().length", "2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(s.eval(c.expression), c.expected) << c.expression;
}

TEST(SceneObjectScript, ParentChangesKeepLocalOrWorldPose) {
    ScriptedObjects s;
    // Worked along x: root sits at 10 and child at local 1, so its world position is 11. Each step
    // starts from the pose the previous one left.
    s.root->getTransform()->setLocalPosition(glm::vec3(10, 0, 0));
    s.child->getTransform()->setLocalPosition(glm::vec3(1, 0, 0));
    EXPECT_EQ(s.eval("root().getParent()"), "null");
    EXPECT_EQ(s.eval("child().getParent().name"), "root");
    EXPECT_EQ(s.eval("(function(){ root().removeParent(); return root().hasParent(); })()"), "false")
        << "a root object stays as it is";
    // Detaching with the world pose kept turns local 1 into local 11, which the next step carries
    // back under root as world 21.
    EXPECT_EQ(s.eval("(function(){ child().removeParentPreserveWorldTransform(); "
                     "return child().getTransform().getWorldPosition().x; })()"),
              "11");
    EXPECT_EQ(
        s.eval("(function(){ child().setParent(root()); return child().getTransform().getWorldPosition().x; })()"),
        "21")
        << "setParent keeps the local values";
    EXPECT_EQ(s.eval("(function(){ child().removeParent(); return child().getTransform().getWorldPosition().x; })()"),
              "11");
    // The world position 11 is kept, so the local one becomes 11 - 10 = 1.
    EXPECT_EQ(s.eval("(function(){ child().setParentPreserveWorldTransform(root()); "
                     "return child().getTransform().getLocalPosition().x; })()"),
              "1");
    EXPECT_EQ(s.eval("(function(){ child().setParent(null); return child().hasParent(); })()"), "false");
    // The child was just detached, so root has no children and index 0 is already out of range.
    EXPECT_EQ(s.eval("root().getChild(0)"), "ERROR: getChild: index > children.size()");
}

TEST(SceneObjectScript, StateChecksLayersAndCopies) {
    ScriptedObjects s;
    EXPECT_EQ(s.eval("(function(){ child().layer = LayerSet.fromNumber(4); return child().getRenderLayer(); })()"),
              "4");
    EXPECT_EQ(s.eval("child().layer.toString()"), "4");
    EXPECT_EQ(s.eval("(function(){ child().layer = null; })()"),
              "ERROR: Argument 0: Value was null (native function expects reference)");
    EXPECT_EQ(s.eval("(function(){ child().enabled = false; return child().enabled; })()"), "false");

    EXPECT_EQ(s.eval("root().copyWholeHierarchy(child()).getComponentCount('')"), "1");
    EXPECT_EQ(s.eval("root().copySceneObject(child()).getChildrenCount()"), "0");
    EXPECT_EQ(s.eval("root().copyComponent(child().getFirstComponent('')).getSceneObject().name"), "root");
    // The original child, the hierarchy copy and the single-object copy make 3; copyComponent
    // added a component to root, not a child.
    EXPECT_EQ(s.eval("root().getChildrenCount()"), "3");
    EXPECT_EQ(s.eval("root().copyWholeHierarchy(null)"),
              "ERROR: SceneObject::copyWholeHierarchy: Scene object is null");

    // After destruction, name and enabled raise an error, while the child count, the parent check
    // and a second destroy() still answer: 0, false and undefined.
    s.child->destroy();
    EXPECT_EQ(s.eval("child().name"), "ERROR: SceneObject has been destroyed");
    EXPECT_EQ(s.eval("child().enabled"), "ERROR: SceneObject has been destroyed");
    EXPECT_EQ(s.eval("child().getChildrenCount() + ',' + child().hasParent()"), "0,false");
    EXPECT_EQ(s.eval("child().destroy()"), "undefined");
}

TEST(SceneObjectScript, VisibilityGatesTheInternalMembers) {
    // typeof on a member that the level hides gives "undefined" and raises nothing. The two gated
    // members are missing at 100 and present at 25, while copyWholeHierarchy can be seen at 100.
    ScriptedObjects publicLens(100);
    EXPECT_EQ(publicLens.eval("typeof root().removeParentPreserveWorldTransform"), "undefined");
    EXPECT_EQ(publicLens.eval("typeof root().copyWholeHierarchyAndAssets"), "undefined");
    EXPECT_EQ(publicLens.eval("typeof root().copyWholeHierarchy"), "function");
    ScriptedObjects internalLens(25);
    EXPECT_EQ(internalLens.eval("typeof root().removeParentPreserveWorldTransform"), "function");
    EXPECT_EQ(internalLens.eval("typeof root().copyWholeHierarchyAndAssets"), "function");
}

// What the scripts of a lens hold natively is bounded: past the lens's budget
// a creator or copy fails with a script error and the host goes on, what the
// lens frees makes room again, and a new lens starts with its whole budget. A
// copy is charged for all it would make before it makes any of it.
TEST(SceneObjectScript, NativeObjectsAndTextureMemoryAreBoundedPerLens) {
    struct Case {
        const char* make;
        std::size_t objects;  // what one make holds
        const char* release;  // drops the last made; collected right after
        const char* refusal;
    };
    // A copy is refused when the objects held plus its own charge exceed 4. Two copies of 2 fill
    // the budget; one copy of 3 leaves 1 free, too little for the next; one copy of 4 fills it at
    // once. Hence the differing "it holds" numbers in the messages.
    const Case cases[] = {
        {"scene.createSceneObject('o')", 1, "made.pop().destroy()",
         "RangeError: createSceneObject: the lens holds 4 native objects, the most it may hold"},
        {"child().createComponent('TestRecorder')", 1, "made.pop().destroy()",
         "RangeError: createComponent: the lens holds 4 native objects, the most it may hold"},
        // Three targets' worth of texture memory: the third is refused.
        {"scene.createRenderTargetTexture()", 1, "made.pop()", "RangeError: createRenderTargetTexture: 8294400 bytes"},
        // The source, its visual, its child; the material too when assets are copied.
        {"root().copySceneObject(source())", 2, "made.pop().destroy()",
         "RangeError: copySceneObject: 2 native objects would take the lens past its limit of 4 (it holds 4)"},
        {"root().copyWholeHierarchy(source())", 3, "made.pop().destroy()",
         "RangeError: copyWholeHierarchy: 3 native objects would take the lens past its limit of 4 (it holds 3)"},
        {"root().copyWholeHierarchyAndAssets(source())", 4, "made.pop().destroy()",
         "RangeError: copyWholeHierarchyAndAssets: 4 native objects would take the lens past its limit of 4 (it holds "
         "4)"},
        {"material().clone()", 1, "made.pop()",
         "RangeError: Material.clone: the lens holds 4 native objects, the most it may hold"},
        {"pass().clone()", 1, "made.pop()",
         "RangeError: Pass.clone: the lens holds 4 native objects, the most it may hold"},
    };
    // Makes the sources natively, which the budget does not count: a new lens that has them still
    // reads 0 below. The getters hold shared pointers by value, which keeps the sources alive
    // after this lambda returns.
    const auto publishSources = [](ScriptedObjects& s) {
        auto source = s.scene->addSceneObject("source");
        s.scene->addSceneObject("leaf")->setParent(source.get(), false);
        auto material = std::make_shared<Primitives::Material>(s.scene.get());
        auto visual = std::make_shared<Components::RenderMeshVisual>();
        source->addComponent(visual);
        visual->addMaterial(material);
        auto pass = std::make_shared<Primitives::Pass>(s.scene.get(), "shaders/a.glsl", false);
        auto& binder = s.scene->getScriptManager()->getBinder();
        using Infrastructure::VisibilityLevel::PUBLIC;
        binder.addNativeFunction(
            "source", [source] { return source; }, PUBLIC);
        binder.addNativeFunction(
            "material", [material] { return material; }, PUBLIC);
        binder.addNativeFunction(
            "pass", [pass] { return pass; }, PUBLIC);
    };
    // Tries 100 makes, far past the limit, and returns either "all made" or the number that
    // succeeded followed by the error, as in "4 RangeError: ...".
    const std::string fill =
        "(function() { try { for (var i = 0; i < 100; ++i) made.push(MAKE); return 'all made'; }"
        " catch (e) { return made.length + ' ' + e.name + ': ' + e.message; } })()";
    for (const Case& c : cases) {
        ScriptedObjects s;
        publishSources(s);
        auto& budget = s.scene->getScriptManager()->getEngine()->getInterruptContext().nativeBudget;
        budget.objectLimit = 4;
        // One byte short of three targets: two fit, and the third fails on bytes while the object
        // count is at 2 of 4.
        budget.textureByteLimit = 3 * dukglue::ScriptBudget::RENDER_TARGET_BYTES - 1;
        std::string make = fill;
        make.replace(make.find("MAKE"), 4, c.make);
        s.eval("made = []");
        const std::string rootChildren = s.eval("root().getChildrenCount()");
        const std::string refused = s.eval(make);
        // A mismatch skips the rest of the case, since the parsing below needs a leading number
        // and std::stoul would throw on "all made".
        if (refused.find(c.refusal) == std::string::npos) {
            ADD_FAILURE() << c.make << ": " << refused;
            continue;
        }
        const std::size_t held = std::stoul(refused.substr(0, refused.find(' ')));
        EXPECT_EQ(budget.objects(), held * c.objects) << c.make;
        // The child count must have grown by the copies that succeeded and no more; for
        // copySceneObject that is 1 + 2 = 3.
        if (std::string_view(c.make).starts_with("root().copy")) {
            EXPECT_EQ(s.eval("root().getChildrenCount()"), std::to_string(std::stoul(rootChildren) + held))
                << c.make << ": a refused copy leaves nothing made";
        }

        s.eval(c.release);
        // A forced collection makes sure that values the script has dropped are finalized before
        // the count is read.
        duk_gc(s.scene->getScriptManager()->getEngine()->getContext(), 0);
        EXPECT_EQ(budget.objects(), (held - 1) * c.objects) << c.make;
        // push returns the new length, so getting held back means that the freed place was filled
        // again.
        EXPECT_EQ(s.eval(std::string("made.push(") + c.make + ")"), std::to_string(held))
            << c.make << ": freed room is used again";
        EXPECT_EQ(s.eval(c.make).rfind("ERROR: ", 0), 0u) << c.make << ": full again";

        ScriptedObjects next;
        publishSources(next);
        EXPECT_EQ(next.scene->getScriptManager()->getEngine()->getInterruptContext().nativeBudget.objects(), 0u);
        EXPECT_EQ(next.eval(std::string(c.make) + " !== null"), "true") << c.make << ": a new lens starts at zero";
    }

    // A part taken out of a copy and kept goes on counting once the rest is destroyed.
    ScriptedObjects s;
    publishSources(s);
    const auto& budget = s.scene->getScriptManager()->getEngine()->getInterruptContext().nativeBudget;
    // The copy is charged 3: object, visual and leaf. Detaching the leaf first keeps destroy()
    // from reaching it, and the global kept holds it through the collection, so 1 remains.
    EXPECT_EQ(s.eval("(function(){ var copy = root().copyWholeHierarchy(source()); kept = copy.getChild(0);"
                     " kept.removeParent(); copy.destroy(); return kept.name; })()"),
              "leaf");
    duk_gc(s.scene->getScriptManager()->getEngine()->getContext(), 0);
    EXPECT_EQ(budget.objects(), 1u);
}

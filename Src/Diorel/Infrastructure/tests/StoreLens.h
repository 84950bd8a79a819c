#pragma once
// A lens scene over a temporary folder whose effect carries the test's delegates, turned
// on and off like the host does, with scripts evaluated in it.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Src/Common/PersistenceDelegate.h"
#include "Src/Diorel/Core/DiorelContext.h"
#include "Src/Diorel/Core/Events/EventManager.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/Effects/ComplexEffect.h"
#include "lenses/launchdata.pb.h"
#include "testing/base/TempFolder.h"
#include "Src/Diorel/tests/support/TestAudioProcessor.h"

namespace BV::Diorel::Testing {

// Keeps blobs by lens id; answers at once, when the test says, or never.
class FakePersistence final : public PersistenceDelegate {
public:
    enum class Answer { AtOnce, Later, Never };

    void getPersistentStore(const std::string& key, Common::Callable<void(const std::string&)> done) override {
        ++requests;
        if (answer == Answer::AtOnce)
            done(blobs[key]);
        else if (answer == Answer::Later)
            waiting.push_back({key, std::move(done)});
    }
    void savePersistentStore(const std::string& key, const std::vector<std::uint8_t>& bytes) override {
        ++saves;
        blobs[key] = std::string(bytes.begin(), bytes.end());
    }
    void answerWaiting() {
        auto calls = std::move(waiting);
        waiting.clear();
        for (auto& [key, done] : calls)
            done(blobs[key]);
    }

    Answer answer = Answer::AtOnce;
    std::unordered_map<std::string, std::string> blobs;
    std::vector<std::pair<std::string, Common::Callable<void(const std::string&)>>> waiting;
    int requests = 0;
    int saves = 0;
};

class StoreLens {
public:
    explicit StoreLens(EffectDelegates delegates = {}, std::string lensId = "store-lens")
        : effect_(withAudioProcessor(std::move(delegates))) {
        effect_.lensId = std::move(lensId);
        // The process-wide cache starts empty for every test, as after a lens switch.
        DiorelContext::current()->clearOnLensSwitch();
    }
    ~StoreLens() { scene.reset(); }

    // A new scene of the same lens (the old one goes first).
    Scene& open(const velmo::lenses::LaunchData* launch = nullptr, int32_t level = 0) {
        scene.reset();
        auto lens = LensContext::create(&effect_, folder.path());
        lens->visibility = level;
        if (launch)
            lens->launchMetadata = std::make_shared<velmo::lenses::LaunchData>(*launch);
        scene = std::make_unique<Scene>(lens);
        return *scene;
    }
    void turnOn() { scene->turnOn(); }
    void turnOff() { scene->turnOff(); }
    void runCallbacks() { scene->getEventManager()->runCallbacks(); }
    std::string eval(const std::string& source) { return evalScript(*scene, source); }
    // Statements run as one function body: the value it returns, as text.
    std::string run(const std::string& body) { return eval("(function () { " + body + " })()"); }
    ComplexEffect& effect() { return effect_; }

    QuorTesting::TempFolder folder;
    std::unique_ptr<Scene> scene;

private:
    ComplexEffect effect_;
};

}  // namespace BV::Diorel::Testing

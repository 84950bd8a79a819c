// The scene intelligence system through a lens script: scan subscriptions and their
// answers, the download allow-list and payload, downloaded files as textures, answers from
// the host's own thread, and what is held or dropped without a host.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Src/Common/UriDelegate.h"
#include "Src/Diorel/Infrastructure/SceneIntelligenceSystem.h"
#include "Src/Diorel/Infrastructure/tests/StoreLens.h"
#include "Src/Image/ImageFileWriter.h"
#include "Src/Diorel/tests/support/NoGpuBackend.h"
#include "testing/base/TempFolder.h"
#include "testing/engine/LogCapture.h"

using namespace BV::Diorel;
using BV::Diorel::Infrastructure::SceneIntelligenceSystem;
using BV::Diorel::Testing::StoreLens;

namespace {

// Records requests and sends none. Subscriptions go into the same list as plain requests, so tests
// count and index both together; unsubscribe is ignored.
class FakeHost final : public BV::UriDelegate {
public:
    void performRequest(const std::shared_ptr<BV::UriRequest>& request) override {
        const std::lock_guard lock(mutex);
        requests.push_back(request);
    }
    void unsubscribe(const std::string&) override {}
    std::string subscribe(const std::shared_ptr<BV::UriRequest>& request) override {
        performRequest(request);
        return "scan";
    }
    // Calls the request's callback directly, on the caller's thread, and may be used repeatedly
    // for one request. The request must have a callback, which the stop request does not.
    static void answer(const BV::UriRequest& request, uint32_t code, const std::string& body,
                       const std::string& message = "why") {
        BV::UriResponse response;
        response.code = code;
        response.message = message;
        response.payload = BV::UriData::copy(body.data(), body.size());
        (*request.callback)(std::move(response));
    }
    std::vector<std::string> uris() const {
        std::vector<std::string> out;
        for (const auto& request : requests)
            out.push_back(request->uri);
        return out;
    }
    // An empty payload may come with a null pointer, which std::string must not be built from, so
    // that case gives an empty string. An index past the end throws.
    std::string body(std::size_t index) const {
        const auto [data, size] = requests.at(index)->payload.getDataBuffer();
        return data ? std::string(data, size) : std::string();
    }

    std::mutex mutex;
    std::vector<std::shared_ptr<BV::UriRequest>> requests;
};

// No slash at the end, because tests append a path, a query or more host name to it.
constexpr const char* ORIGIN = "https://perception-cdn.quor.com";

struct ScanLens {
    explicit ScanLens(bool withHost = true) : lens(delegates(withHost)) {
        lens.open(nullptr, 25);
        // The helpers go on globalThis so that later eval strings can name them. Each adds a
        // tagged entry, for example "ok:one", which shows which callback ran and with what.
        lens.eval(
            "(globalThis.log = [], globalThis.ok = function (t) { log.push('ok:' + t); }, "
            "globalThis.ko = function (t) { log.push('ko:' + t); }, "
            "globalThis.tex = function (t) { log.push('tex:' + t.control.getTypeName()); })");
    }
    BV::EffectDelegates delegates(bool withHost) {
        BV::EffectDelegates d;
        if (withHost)
            d.uri = host;
        return d;
    }
    // Runs the callbacks twice, so work queued during the first round gets its turn too. splice(0)
    // empties the script's log, so each call returns only what came in since the last one.
    std::string log() {
        lens.runCallbacks();
        lens.runCallbacks();
        return lens.eval("log.splice(0).join('|')");
    }
    // Finds the system by its type among the scene's systems; a null pointer never comes back, as
    // the search throws when there is none.
    SceneIntelligenceSystem& system() {
        for (const auto& system : lens.scene->getSystems())
            if (auto* found = dynamic_cast<SceneIntelligenceSystem*>(system.get()))
                return *found;
        throw std::runtime_error("the scene has no scene intelligence system");
    }
    // The URL is pasted into a single-quoted script string, so backslash escapes in it are read by
    // the script engine, and an apostrophe would end the string.
    std::string request(const std::string& url) {
        return lens.eval("sceneIntelligenceSystem.requestTexture('" + url + "', tex, ko)");
    }

    Testing::NoGpuBackend backend;
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
    // Must stay below host: members are built in the order they are declared, and this one's
    // initializer calls delegates, which reads host.
    StoreLens lens;
};

}  // namespace

TEST(SceneIntelligenceSystem, ScansSubscribeWithTheirContextsUntilStopped) {
    ScanLens s;
    s.lens.eval("sceneIntelligenceSystem.stop()");
    EXPECT_TRUE(s.host->requests.empty()) << "nothing to stop";
    s.lens.eval("sceneIntelligenceSystem.startWithDefaultContext(ok, ko)");
    s.lens.eval("sceneIntelligenceSystem.start(['a', 'b'], ok, ko)");
    s.lens.eval("sceneIntelligenceSystem.start([''], ok, ko)");
    // Contexts cannot add query parameters of their own.
    s.lens.eval("sceneIntelligenceSystem.start(['a&b=c', 'd e'], ok, ko)");
    // The context 'a&b=c' becomes a%26b%3Dc and the space becomes %20, while the comma that
    // separates contexts stays as it is. A single empty context leaves the value empty.
    EXPECT_EQ(s.host->uris(),
              (std::vector<std::string>{"app://scan/start?contexts=giphy", "app://scan/start?contexts=a,b",
                                        "app://scan/start?contexts=", "app://scan/start?contexts=a%26b%3Dc,d%20e"}));
    EXPECT_EQ(s.host->requests[0]->method, "POST");
    EXPECT_EQ(s.host->requests[0]->kind, 4);

    // Copies the shared pointer, since later starts add to the list and could move its elements.
    const auto first = s.host->requests[0];
    for (const char* text : {"one", "two", "three"})
        FakeHost::answer(*first, 200, text);
    // A successful answer passes its body to the first callback; this one passes its message,
    // "busy", to the second. A scan goes on answering, so its callbacks are not released after the
    // first answer.
    FakeHost::answer(*first, 503, "", "busy");
    EXPECT_EQ(s.log(), "ok:one|ok:two|ok:three|ko:busy");

    // A new pair takes every later answer, the first subscription's too.
    s.lens.eval("sceneIntelligenceSystem.start([], function (t) { log.push('new:' + t); }, ko)");
    FakeHost::answer(*first, 200, "four");
    EXPECT_EQ(s.log(), "new:four");

    s.lens.eval("sceneIntelligenceSystem.stop()");
    s.lens.eval("sceneIntelligenceSystem.stop()");
    EXPECT_EQ(s.host->uris().back(), "app://scan/stop");
    // Five starts and one stop make six; the second stop finds no scan running and sends nothing.
    EXPECT_EQ(s.host->requests.size(), 6u) << "one stop request";
    EXPECT_EQ(s.host->requests.back()->callback, nullptr);
    FakeHost::answer(*first, 200, "late");
    EXPECT_EQ(s.log(), "") << "answers after stop reach no script";

    s.lens.eval("sceneIntelligenceSystem.startWithDefaultContext(ok, ko)");
    s.lens.scene.reset();
    EXPECT_EQ(s.host->uris().back(), "app://scan/stop") << "a scene that goes stops its scan";
}

TEST(SceneIntelligenceSystem, DownloadsOnlyFromAllowedOriginsWithTheirPayload) {
    ScanLens s;
    struct Case {
        std::string url;
        bool allowed;
    };
    const std::string origin = ORIGIN;
    // The origin has to match exactly, case and scheme included, and be followed by the end, '/',
    // '?' or '#'. A plain prefix test would also let through the rows that go on with ".evil.com"
    // or "x".
    const Case cases[] = {
        {origin, true},
        {origin + "/a.png", true},
        {origin + "?x=1", true},
        {origin + "#top", true},
        {origin + ".evil.com/a.png", false},
        {origin + "x/a.png", false},
        {"https://PERCEPTION-CDN.quor.com/a.png", false},
        {"http://perception-cdn.quor.com/a.png", false},
        {"https://perception-cdn.quor.co", false},
    };
    BV::Testing::LogCapture log;
    for (const Case& c : cases) {
        const std::string result = s.request(c.url);
        EXPECT_EQ(result, c.allowed ? "undefined" : "ERROR: Attempt to access unauthorized URL: " + c.url) << c.url;
    }
    EXPECT_EQ(log.count("unauthorized"), 0u) << "the refusal is thrown, not logged";
    // Four rows are allowed, each giving one request; the refused ones must never reach the host.
    ASSERT_EQ(s.host->requests.size(), 4u);
    EXPECT_EQ(s.host->requests[0]->uri, "app://file/download");
    EXPECT_EQ(s.host->requests[0]->kind, 1);
    // Index 1 is the second allowed row, "/a.png". 60 is the timeout when the script has set none.
    EXPECT_EQ(s.host->body(1), "{\"url\": \"" + origin + "/a.png\", \"timeout\": 60}");
    // The assignment evaluates to 5, and the new timeout applies to requests made after it, as the
    // next body shows.
    EXPECT_EQ(s.lens.eval("sceneIntelligenceSystem.textureRequestTimeoutSeconds = 5"), "5");
    // The script reads this text as /b"q.png with a bare quote, so the backslash in the expected
    // body comes from the JSON writing.
    s.request(origin + "/b\\\"q.png");
    EXPECT_EQ(s.host->body(4), "{\"url\": \"" + origin + "/b\\\"q.png\", \"timeout\": 5}");
    // Five requests were sent and none was answered, each holding a success and an error callback:
    // 5 * 2 = 10.
    EXPECT_EQ(s.system().pendingTextureCallbackCount(), 10u);
}

// Script strings reach the system in the engine's CESU-8: a character past 16 bits and a
// lone surrogate half still make a request, each written as a JSON string.
TEST(SceneIntelligenceSystem, UrlsWithCharactersOutsideUtf8MakeTheirPayload) {
    ScanLens s;
    const std::string origin = ORIGIN;
    // Each row pairs the script's spelling with the expected JSON. The halves D83D and DE00 join
    // into U+1F600, four bytes in UTF-8; a lone DE00 has no UTF-8 form and is written as an
    // escape. In the last row the tab and the backslash are escaped as well.
    const std::pair<std::string, std::string> cases[] = {
        {"/\\uD83D\\uDE00.gif", "/\xF0\x9F\x98\x80.gif"},
        {"/\\uDE00.gif", "/\\ude00.gif"},
        {"/a\\tb\\uDE00\\\\.gif", "/a\\tb\\ude00\\\\.gif"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& [script, written] = cases[i];
        EXPECT_EQ(s.request(origin + script), "undefined") << script;
        ASSERT_EQ(s.host->requests.size(), i + 1) << script;
        EXPECT_EQ(s.host->body(i), "{\"url\": \"" + origin + written + "\", \"timeout\": 60}") << script;
    }
    EXPECT_EQ(s.system().pendingTextureCallbackCount(), 2 * std::size(cases)) << "one pair per request sent";
}

TEST(SceneIntelligenceSystem, AnswersBecomeTexturesOrErrorsAndReleaseTheirCallbacks) {
    struct Case {
        uint32_t code;
        std::string body;
        const char* logged;
    };
    // The host's downloads: files the providers can open.
    QuorTesting::TempFolder downloads;
    // 4 by 4 pixels of 4 bytes each, 64 bytes in all, which makes the 16 bytes per row given
    // below.
    std::vector<unsigned char> pixels(4 * 4 * 4, 200);
    const BV::ImageFileWriter::Pixels image{pixels.data(), 4, 4, 16, BV::ImageFileWriter::PixelOrder::RGBA};
    ASSERT_TRUE(BV::ImageFileWriter::writePng(downloads.file("pic.png"), image, 1));
    // The same picture with its extension in capitals: the extension has to be recognised whatever
    // its case.
    ASSERT_TRUE(BV::ImageFileWriter::writePng(downloads.file("pic.PNG"), image, 1));
    ASSERT_TRUE(BV::ImageFileWriter::writeJpeg(downloads.file("pic.jpeg"), image, 90));
    // Not a real picture. The row only needs a provider chosen by the extension, and that one is
    // made without reading the content.
    downloads.write("anim.gif", "bytes");
    const auto answer = [&](const std::string& name) { return "{\"path\": \"" + downloads.file(name) + "\"}"; };
    // A dot in a folder name or at the very end gives no extension, and an answer without a path
    // or without valid JSON ends in the same error. With 404 the file exists but the code decides;
    // 199 lies just below the success codes.
    const Case cases[] = {
        {200, answer("pic.png"), "tex:Provider.FileTextureProvider"},
        {200, answer("pic.PNG"), "tex:Provider.FileTextureProvider"},
        {200, answer("pic.jpeg"), "tex:Provider.FileTextureProvider"},
        {200, answer("anim.gif"), "tex:Provider.VideoTextureProvider"},
        {200, answer("gone.png"), "ko:Failed to load texture!"},
        {200, R"({"path": "/tmp/x.y/noext"})", "ko:Failed to parse file extension!"},
        {200, R"({"path": "/tmp/x/name."})", "ko:Failed to parse file extension!"},
        {200, R"({"other": 1})", "ko:Failed to parse file extension!"},
        {200, "not json", "ko:Failed to parse file extension!"},
        {404, answer("pic.png"), "ko:Failed to load texture!"},
        {199, "", "ko:Failed to load texture!"},
    };
    for (const Case& c : cases) {
        // A new lens per row keeps the callback counts exact: 2 while waiting, 0 after the answer.
        ScanLens s;
        s.request(std::string(ORIGIN) + "/f");
        ASSERT_EQ(s.host->requests.size(), 1u);
        EXPECT_EQ(s.system().pendingTextureCallbackCount(), 2u);
        // The host answers on its own thread; the texture is made on the scene's.
        std::thread([&] { FakeHost::answer(*s.host->requests[0], c.code, c.body); }).join();
        EXPECT_EQ(s.system().pendingTextureCallbackCount(), 2u) << "nothing is made on the host's thread";
        EXPECT_EQ(s.log(), c.logged) << c.body;
        EXPECT_EQ(s.system().pendingTextureCallbackCount(), 0u) << "released after the one answer";
        FakeHost::answer(*s.host->requests[0], c.code, c.body);
        EXPECT_EQ(s.log(), "") << "a second answer finds nobody";
    }
    ScanLens late;
    late.request(std::string(ORIGIN) + "/f");
    // Keeps the request alive past the scene, so an answer can still arrive when the system is
    // gone. It must then do nothing.
    const auto request = late.host->requests[0];
    late.lens.scene.reset();
    FakeHost::answer(*request, 200, answer("pic.png"));
}

TEST(SceneIntelligenceSystem, WithoutAHostNothingIsSentAndDownloadsWaitForTheSystemsEnd) {
    ScanLens s(false);
    BV::Testing::LogCapture log;
    s.lens.eval("sceneIntelligenceSystem.start(['a'], ok, ko)");
    EXPECT_FALSE(s.system().isStarted());
    s.request(std::string(ORIGIN) + "/a.png");
    EXPECT_EQ(s.system().pendingTextureCallbackCount(), 2u) << "a dropped download's pair stays until the end";
    s.lens.eval("sceneIntelligenceSystem.stop()");
    // Three calls but two lines: start and the download each miss the host, while stop finds no
    // scan running and doesn't look for one.
    EXPECT_EQ(log.lines(), std::vector<std::string>(2, "No UriDelegate set or delegate deallocated"));
    EXPECT_EQ(s.log(), "");
}

TEST(SceneIntelligenceSystem, ScriptsOfLowerLevelsDoNotSeeIt) {
    ScanLens s;
    EXPECT_EQ(s.lens.eval("typeof sceneIntelligenceSystem.requestTexture"), "function");
    // Opens the same lens again with 100 instead of the 25 ScanLens uses; the global seen a line
    // earlier must then be gone.
    s.lens.open(nullptr, 100);
    EXPECT_EQ(s.lens.eval("typeof sceneIntelligenceSystem"), "undefined");
}

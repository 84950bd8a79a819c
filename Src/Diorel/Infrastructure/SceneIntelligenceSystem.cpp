/*
 * Runs two kinds of host requests for scripts: a scan that reports context text, and downloads
 * that become textures. Each request carries a handler that the host may call on its own thread;
 * the handler only queues the answer on a script function, and the real work happens when the
 * scene's thread runs that queue. The scan keeps one current pair of functions in members, so
 * start() replaces them and stop() clears them. Downloads keep their functions in two sets until
 * handleTexture() has answered, and the handlers refer to the system and to those functions
 * weakly.
 */
#include "Src/Diorel/Infrastructure/SceneIntelligenceSystem.h"

#include <duktape.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>

#include "Src/Common/DelegateSet.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/IO/FileInfo.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Primitives/AssetProviderMakers.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Duk/Glue/Readers.h"
#include "Src/Diorel/Scripting/ScriptCallbackReader.h"
#include "Src/Diorel/Scripting/Visibility.h"
#include "Src/Image/ImagePaths.h"

namespace BV::Diorel::Infrastructure {

namespace {
constexpr const char* NO_DELEGATE = "No UriDelegate set or delegate deallocated";
constexpr const char* SCAN_START = "app://scan/start";
constexpr const char* SCAN_STOP = "app://scan/stop";
constexpr const char* DOWNLOAD = "app://file/download";
constexpr const char* POST = "POST";
// The file's location kind: a path outside the lens.
constexpr std::int32_t ABSOLUTE_LOCATION = 2;

// Written without a closing slash, because isAllowedUrl() itself checks the character that follows
// the match.
constexpr std::array<std::string_view, 5> ALLOWED_ORIGINS = {
    "https://perception-cdn.quor.com",
    "https://storage.googleapis.com/quor-lens-storage",
    "https://media.quorgifs.com",
    "https://i.quorgifs.com",
    "https://storage.googleapis.com/quor-research-content",
};
// Entries must be lower case: handleTexture() lowers the file's extension before it searches here.
constexpr std::array<std::string_view, 3> IMAGE_EXTENSIONS = {"jpg", "jpeg", "png"};

bool isSuccess(std::uint32_t code) { return code >= 200 && code <= 299; }

// Works byte by byte, so "a b&c" becomes "a%20b%26c" and a two-byte UTF-8 letter becomes two
// escapes. The loop variable is unsigned because isalnum() is undefined for negative values and
// the shift below needs 0 to 255.
std::string percentEncoded(const std::string& text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

// The text is moved into the closure, since the push runs later than this call. It is pushed with
// its length, so zero bytes inside it survive. A null function is a normal case: stop() clears the
// scan's functions while answers may still be queued.
void postText(const Events::ScriptFunction& function, std::string text) {
    if (!function)
        return;
    try {
        Events::postToScript(function, [text = std::move(text)](duk_context* ctx) {
            duk_push_lstring(ctx, text.data(), text.size());
            return 1;
        });
    } catch (const std::bad_weak_ptr&) {
        BV_LOG_WARNING("SceneIntelligenceSystem: the script of an answer is gone\n");
    }
}

// A script's text as a JSON string. Scripts hand their strings over in CESU-8: surrogate
// pairs are joined into UTF-8 first, and a lone surrogate half is written as its \u escape
// (JSON can carry one, UTF-8 cannot), so no URL a script can make fails the payload. Bytes
// that are no UTF-8 at all (from a native caller) are written as U+FFFD.
std::string jsonString(const std::string& scriptText) {
    static constexpr char HEX[] = "0123456789abcdef";
    const std::string text = dukglue::detail::joinSurrogates(scriptText.data(), scriptText.size());
    // Reads past the end give 0, which is not a continuation byte. A sequence cut off at the end
    // of the text therefore fails the checks below without an out-of-range access.
    const auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    const auto continues = [&](std::size_t i) { return (byte(i) & 0xC0u) == 0x80u; };
    // Writes four hex digits, highest first: 0xD83D is taken apart by shifts of 12, 8, 4 and 0
    // into d, 8, 3, d.
    const auto escape = [](std::string& out, unsigned code) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4)
            out += HEX[(code >> shift) & 15u];
    };
    std::string out = "\"";
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned lead = byte(i);
        if (lead < 0x80) {
            switch (lead) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default:
                    if (lead < 0x20)
                        escape(out, lead);
                    else
                        out += static_cast<char>(lead);
            }
            ++i;
            continue;
        }
        // The size of a well-formed sequence starting at i, 0 when there is none.
        std::size_t size = 0;
        const unsigned second = byte(i + 1);
        // The bounds follow the definition of UTF-8. Leads C0 and C1, E0 with a second byte below
        // A0, and F0 with one below 90 would be overlong forms; F4 with one above 8F would pass
        // U+10FFFF. Surrogates, which start with ED, are let through here as three bytes and
        // sorted out next.
        if (lead >= 0xC2 && lead <= 0xDF && continues(i + 1))
            size = 2;
        else if (lead >= 0xE0 && lead <= 0xEF && continues(i + 1) && continues(i + 2) &&
                 (lead != 0xE0 || second >= 0xA0))
            size = 3;
        else if (lead >= 0xF0 && lead <= 0xF4 && continues(i + 1) && continues(i + 2) && continues(i + 3) &&
                 (lead != 0xF0 || second >= 0x90) && (lead != 0xF4 || second <= 0x8F))
            size = 4;
        if (size == 3 && lead == 0xED && second >= 0xA0) {
            // Rebuilds the code unit from its three bytes. For ED A0 BD, the second byte gives
            // 0x20 << 6 = 0x800 and the third gives 0x3D, which together with 0xD000 make 0xD83D.
            escape(out, 0xD000u | ((second & 0x3Fu) << 6) | (byte(i + 2) & 0x3Fu));
        } else if (size == 0) {
            out += "\xEF\xBF\xBD";
            // Steps over one byte only, so that a valid character right after a bad byte is still
            // found. A three-byte character cut to E2 82 therefore yields two replacement
            // characters.
            size = 1;
        } else {
            out.append(text, i, size);
        }
        i += size;
    }
    return out + '"';
}

// Copies by size, as the buffer need not end in a zero byte. A null buffer gives an empty string.
std::string payloadText(const UriResponse& response) {
    const auto [data, size] = response.payload.getDataBuffer();
    return data ? std::string(data, size) : std::string();
}
}  // namespace

SceneIntelligenceSystem::SceneIntelligenceSystem(Scene* scene)
    : scene_(scene), callbackHolder_(std::make_shared<SafeCallbackHolder>()) {}

SceneIntelligenceSystem::~SceneIntelligenceSystem() {
    // An exception leaving a destructor would end the program, so a failing stop request is only
    // logged. Answers still queued at this point can no longer lock the system and do nothing.
    try {
        stop();
    } catch (const std::exception& error) {
        BV_LOG_ERROR("SceneIntelligenceSystem: the scan could not be stopped: %s\n", error.what());
    }
}

// Looked up for each request and held only for its duration, so the host remains free to replace
// or release its delegate.
std::shared_ptr<UriDelegate> SceneIntelligenceSystem::delegate() const {
    const LensContext* lens = scene_ ? servicesOf(scene_)->getLensContext().get() : nullptr;
    return lens && lens->delegates ? lens->delegates->getUriDelegate().lock() : nullptr;
}

void SceneIntelligenceSystem::performRequest(const std::shared_ptr<UriRequest>& request) {
    if (auto host = delegate()) {
        host->performRequest(request);
        return;
    }
    BV_LOG_ERROR("%s", NO_DELEGATE);
}

bool SceneIntelligenceSystem::isAllowedUrl(std::string_view url) {
    return std::any_of(ALLOWED_ORIGINS.begin(), ALLOWED_ORIGINS.end(), [url](std::string_view origin) {
        // A matching prefix is not enough, because the name could go on: an origin followed by
        // '.', ':' or '-' is a different host, port or storage folder. The origin must be the
        // whole URL or be followed by a path, query or fragment. The comparison is case-sensitive.
        if (url.size() < origin.size() || url.substr(0, origin.size()) != origin)
            return false;
        if (url.size() == origin.size())
            return true;
        const char next = url[origin.size()];
        return next == '/' || next == '?' || next == '#';
    });
}

// The contexts "a" and "b c" give "?contexts=a,b%20c". The separating commas are added raw, while
// a comma inside a context becomes %2C, so the list can be split again without doubt. An empty
// list selects the built-in default, which startWithDefaultContext() relies on.
std::string SceneIntelligenceSystem::contextsQuery(const std::vector<std::string>& contexts) {
    if (contexts.empty())
        return "?contexts=giphy";
    std::string query = "?contexts=";
    for (std::size_t i = 0; i < contexts.size(); ++i) {
        if (i > 0)
            query += ',';
        // Scripts' contexts must not add query parameters of their own.
        query += percentEncoded(contexts[i]);
    }
    return query;
}

UriCallbackFn SceneIntelligenceSystem::getContextUriCallback(const LensContextCallback& onContext,
                                                             const LensContextCallback& onError) {
    contextCallback_ = onContext;
    errorCallback_ = onError;
    // The carrier queues answers to the scene's thread, where the system's callbacks of
    // that moment are read: a later start redirects them, a stop drops them.
    const LensContextCallback carrier = onContext ? onContext : onError;
    // The carrier is only the function whose queue brings the answer to the scene's thread; it
    // need not be the one that is finally called. With neither function given there is no queue,
    // and answers are dropped.
    return [system = weak_from_this(), carrier](UriResponse&& response) {
        if (!carrier)
            return;
        // The response is moved into a shared pointer, which keeps the closure cheap to copy and
        // lets the answer outlive the host's call.
        carrier->addCallback([system, answer = std::make_shared<UriResponse>(std::move(response))] {
            const auto self = system.lock();
            if (!self)
                return;
            if (isSuccess(answer->code))
                postText(self->contextCallback_, payloadText(*answer));
            else
                postText(self->errorCallback_, answer->message);
        });
    };
}

void SceneIntelligenceSystem::start(const std::vector<std::string>& contexts, const LensContextCallback& onContext,
                                    const LensContextCallback& onError) {
    // Building the handler already replaces the current functions, before the host is looked up.
    // From here on, answers of an earlier scan go to the new pair.
    UriCallbackFn handler = getContextUriCallback(onContext, onError);
    auto host = delegate();
    if (!host) {
        BV_LOG_ERROR("%s", NO_DELEGATE);
        return;
    }
    auto request = std::make_shared<UriRequest>(std::string(SCAN_START) + contextsQuery(contexts), POST,
                                                UriData::empty(), SceneIntelligenceConstants::SCAN_REQUEST_KIND,
                                                callbackHolder_->makeSafeCallback(std::move(handler)));
    (void)host->subscribe(request);
    // Set after the subscription went through, because stop() sends its request only when this is
    // true.
    started_ = true;
}

void SceneIntelligenceSystem::startWithDefaultContext(const LensContextCallback& onContext,
                                                      const LensContextCallback& onError) {
    start({}, onContext, onError);
}

void SceneIntelligenceSystem::stop() {
    if (!started_)
        return;
    // The request is built first, so a failure here leaves the scan's state as it was. The state
    // is then cleared before the host is called, so that a repeated stop(), the destructor's
    // included, sends nothing more.
    auto request = std::make_shared<UriRequest>(SCAN_STOP, POST, UriData::empty(),
                                                SceneIntelligenceConstants::SCAN_REQUEST_KIND, nullptr);
    contextCallback_ = nullptr;
    errorCallback_ = nullptr;
    started_ = false;
    performRequest(request);
}

UriCallbackFn SceneIntelligenceSystem::getTextureUriCallback(const TextureCallback& onTexture,
                                                             const LensContextCallback& onError) {
    // The sets own the functions while a download is open; the handler below holds them weakly. A
    // host that keeps its request for long thus does not keep a script's functions alive.
    textureCallbacks_.insert(onTexture);
    textureErrorCallbacks_.insert(onError);
    return [system = weak_from_this(), texture = std::weak_ptr(onTexture),
            error = std::weak_ptr(onError)](UriResponse&& response) {
        const auto onTexture = texture.lock();
        const auto onError = error.lock();
        if (!onTexture || !onError)
            return;
        // Textures are made on the scene's thread, never on the host's.
        onTexture->addCallback([system, texture, error, answer = std::make_shared<UriResponse>(std::move(response))] {
            // Locked a second time, since the system or either function may have gone between the
            // host's answer and this run.
            const auto self = system.lock();
            const auto onTexture = texture.lock();
            const auto onError = error.lock();
            if (self && onTexture && onError)
                self->handleTexture(onTexture, onError, *answer);
        });
    };
}

// Ends each download with a single outcome: the texture goes to onTexture, or one message goes to
// onError. Runs on the scene's thread, which the making of textures needs.
void SceneIntelligenceSystem::handleTexture(const TextureCallback& onTexture, const LensContextCallback& onError,
                                            const UriResponse& response) {
    if (!textureCallbacks_.count(onTexture))
        return;  // answered already
    if (!isSuccess(response.code)) {
        postText(onError, "Failed to load texture!");
    } else {
        std::string path;
        // Text that is not JSON gives a discarded value, for which is_object() is false. That
        // case, a missing "path" and a "path" that is not a string all leave the path empty,
        // without a throw.
        const auto json = nlohmann::json::parse(payloadText(response), nullptr, false);
        if (json.is_object()) {
            const auto found = json.find("path");
            if (found != json.end() && found->is_string())
                path = found->get<std::string>();
        }
        std::string extension = getPathExtension(path);
        // Makes "photo.JPG" match "jpg". The unsigned parameter keeps tolower() defined for bytes
        // above 127.
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::shared_ptr<Resources::TextureProvider> provider;
        if (extension.empty()) {
            postText(onError, "Failed to parse file extension!");
        } else {
            const IO::FileInfo info(path, "", ABSOLUTE_LOCATION);
            try {
                // An extension outside the image list is taken for a video: "png" makes a file
                // texture, "mp4" a looping video texture.
                if (std::find(IMAGE_EXTENSIONS.begin(), IMAGE_EXTENSIONS.end(), extension) != IMAGE_EXTENSIONS.end()) {
                    provider = Primitives::requireProviderMaker(Primitives::assetProviderMakers().fileTexture,
                                                                "file texture")(scene_, info, false);
                } else {
                    provider = Primitives::requireProviderMaker(Primitives::assetProviderMakers().loopingVideoTexture,
                                                                "video texture")(scene_, info);
                }
            } catch (const std::exception& error) {
                // The host's file is gone or unreadable: an error for the script, not a crash.
                BV_LOG_ERROR("SceneIntelligenceSystem: %s\n", error.what());
            }
        }
        // The extension is tested again because an empty one has already been reported above;
        // without the test the script would get two errors.
        if (!extension.empty() && !provider) {
            postText(onError, "Failed to load texture!");
        } else if (provider) {
            auto texture = std::make_shared<Primitives::Texture>(scene_, provider);
            try {
                // The closure owns the texture, which keeps it alive until the script's turn
                // comes.
                Events::postToScript(onTexture, [texture](duk_context* ctx) {
                    dukglue::detail::Pusher<std::shared_ptr<ScriptObject>>::push(ctx, texture);
                    return 1;
                });
            } catch (const std::bad_weak_ptr&) {
                BV_LOG_WARNING("SceneIntelligenceSystem: the script of a download is gone\n");
            }
        }
    }
    // Marks the download as answered, so a second answer stops at the check at the top. The
    // caller's locked pointers keep both functions valid through these lines.
    textureCallbacks_.erase(onTexture);
    textureErrorCallbacks_.erase(onError);
}

void SceneIntelligenceSystem::requestTexture(const std::string& url, const TextureCallback& onTexture,
                                             const LensContextCallback& onError) {
    // Refused before a function is registered or a request made, so the throw leaves nothing
    // behind.
    if (!isAllowedUrl(url))
        throw Exception("Attempt to access unauthorized URL: " + url);
    // Joined by hand, because jsonString() returns a finished literal with its quotes and escapes;
    // passing it through a JSON library would escape it a second time.
    const std::string body =
        "{\"url\": " + jsonString(url) + ", \"timeout\": " + std::to_string(textureRequestTimeoutSeconds_) + "}";
    UriCallbackFn handler = getTextureUriCallback(onTexture, onError);
    // body ends with this method while the request may live on, so the request needs its own copy
    // of the bytes.
    performRequest(std::make_shared<UriRequest>(DOWNLOAD, POST, UriData::copy(body.data(), body.size()),
                                                SceneIntelligenceConstants::DOWNLOAD_REQUEST_KIND,
                                                callbackHolder_->makeSafeCallback(std::move(handler))));
}

void SceneIntelligenceSystem::bindScript(Scripting::Binder& binder) {
    using VisibilityLevel::INTERNAL;
    using System = SceneIntelligenceSystem;
    using Function = std::shared_ptr<Scripting::ScriptCallback>;
    binder.beginClass<System, ScriptObject>("SceneIntelligenceSystem", INTERNAL);
    binder.addExternalMethod(
        "start",
        [](System& s, std::vector<std::string> contexts, Function onContext, Function onError) {
            // The script's functions are turned into held ones here, so the methods above deal
            // only with shared pointers that can be stored, compared and watched weakly.
            s.start(contexts, Events::holdScriptFunction(onContext), Events::holdScriptFunction(onError));
        },
        INTERNAL);
    binder.addExternalMethod(
        "startWithDefaultContext",
        [](System& s, Function onContext, Function onError) {
            s.startWithDefaultContext(Events::holdScriptFunction(onContext), Events::holdScriptFunction(onError));
        },
        INTERNAL);
    binder.addExternalMethod(
        "stop", [](System& s) { s.stop(); }, INTERNAL);
    binder.addExternalMethod(
        "requestTexture",
        [](System& s, std::string url, Function onTexture, Function onError) {
            s.requestTexture(url, Events::holdScriptFunction(onTexture), Events::holdScriptFunction(onError));
        },
        INTERNAL);
    // Read when a request's body is built, so a new value applies to later downloads and not to
    // those already sent.
    binder.addProperty("textureRequestTimeoutSeconds", &System::getTextureRequestTimeoutSeconds,
                       &System::setTextureRequestTimeoutSeconds, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Infrastructure

/*
 * Lets scripts drive the host's on-screen keyboard through URI requests. requestKeyboard stores
 * the options and opens a subscription, whose responses are queued on the scene's event manager
 * and reach handleReport, which calls the script callbacks held in the options. A non-empty
 * subscription id marks a running session: it blocks a second request and is required for moving
 * the selection. A report that the keyboard has closed, or finding no delegate when sending, ends
 * the session through reset.
 */
#include "Src/Diorel/Infrastructure/TextInputSystem.h"

#include <cmath>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "Src/Common/DelegateSet.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/UriDelegate.h"
#include "Src/Diorel/Core/Events/EventManager.h"
#include "Src/Diorel/Infrastructure/UriSystem.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptCallbackReader.h"
#include "Src/Diorel/Scripting/Visibility.h"

namespace BV::Diorel::Infrastructure {

namespace {
constexpr const char* NO_DELEGATE = "TextInputSystem: No UriDelegate set or delegate deallocated";
constexpr uint32_t OK = 200;
// Passed to onError when the host answers 200 but the body is not a JSON object.
constexpr int32_t INVALID_ANSWER = 500;

// Toward zero, saturating: the host's numbers are not trusted to fit.
int32_t truncated(double value) {
    // NaN fails both range comparisons below and would reach the cast, which is undefined for it.
    // Other examples: 3.9 gives 3, -3.9 gives -3, and 1e12 gives 2147483647.
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// A script's text may carry bytes that are no UTF-8 (a lone surrogate half): they are sent
// as U+FFFD rather than failing the request.
UriData bodyOf(const nlohmann::json& json) {
    const std::string text = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // Copied because the string is local and the request outlives this function.
    return UriData::copy(text.data(), text.size());
}
}  // namespace

TextInputSystem::TextInputSystem(Scene* scene)
    : scene_(scene), callbackHolder_(std::make_shared<SafeCallbackHolder>()) {}

// Sends nothing: reports still on their way find their safe callbacks dead.
TextInputSystem::~TextInputSystem() = default;

namespace {
// Host names of the types; throw for a value without one.
const char* keyboardTypeName(TextInputSystem::KeyboardType type) {
    using KeyboardType = TextInputSystem::KeyboardType;
    switch (type) {
        case KeyboardType::Text: return "Text";
        case KeyboardType::Num: return "Number";
        case KeyboardType::Phone: return "Phone";
        case KeyboardType::Url: return "Url";
    }
    // Reachable from scripts, since the property setters store any byte as the enum without
    // checking it.
    throw Exception("Unknown keyboard type " + std::to_string(static_cast<int>(type)));
}

const char* returnKeyTypeName(TextInputSystem::ReturnKeyType type) {
    using ReturnKeyType = TextInputSystem::ReturnKeyType;
    switch (type) {
        case ReturnKeyType::Done: return "Done";
        case ReturnKeyType::Go: return "Go";
        case ReturnKeyType::Next: return "Next";
        case ReturnKeyType::Return: return "Return";
        case ReturnKeyType::Search: return "Search";
        case ReturnKeyType::Send: return "Send";
    }
    throw Exception("Unknown return key type " + std::to_string(static_cast<int>(type)));
}
}  // namespace

// Gives the host delegate, or null when the scene, the lens, its delegates or the delegate itself
// is gone. In the null case the session has already been reset, so callers only have to skip their
// send.
std::shared_ptr<UriDelegate> TextInputSystem::delegateOrReset() {
    const auto& lens = scene_ ? servicesOf(scene_)->getLensContext() : nullptr;
    auto delegate = lens && lens->delegates ? lens->delegates->getUriDelegate().lock() : nullptr;
    if (!delegate) {
        BV_LOG_ERROR("%s", NO_DELEGATE);
        reset();
    }
    return delegate;
}

void TextInputSystem::requestKeyboard(const KeyboardOptions& options) {
    // While a session runs, a further request is ignored and the first one's options stay in
    // force.
    if (!subscriptionId_.empty())
        return;
    options_ = options;
    // The type names throw for an unknown value, so such a request fails here before anything is
    // sent.
    nlohmann::json body = {
        {"text", options.getInitialText()},
        {"start", truncated(options.getInitialSelectedRange().x)},
        {"end", truncated(options.getInitialSelectedRange().y)},
        {"keyboardType", keyboardTypeName(options.getKeyboardType())},
        {"returnKeyType", returnKeyTypeName(options.getReturnKeyType())},
    };
    auto callback = callbackHolder_->makeSafeCallback(makeRequestKeyboardUriCallback());
    auto request = std::make_shared<UriRequest>(REQUEST_KEYBOARD_URI, UriSystem::Post, bodyOf(body),
                                                UriRequestKind::LENS, std::move(callback));
    // Without a delegate the options stored above are dropped again and the id stays empty, so a
    // later call can try afresh.
    if (auto delegate = delegateOrReset())
        subscriptionId_ = delegate->subscribe(request);
}

// Only asks the host to close. The subscription stays until the host reports keyboardOpen as
// false, so the script still gets its state callback. The request is sent even when no session is
// running.
void TextInputSystem::dismissKeyboard() {
    auto request = std::make_shared<UriRequest>(DISMISS_KEYBOARD_URI, UriSystem::Post, UriData::empty(),
                                                UriRequestKind::LENS, nullptr);
    if (auto delegate = delegateOrReset())
        delegate->performRequest(request);
}

void TextInputSystem::setSelectedTextRange(glm::vec2 range) {
    // A selection has meaning only within a session, so the call does nothing before
    // requestKeyboard has subscribed or after a reset.
    if (subscriptionId_.empty())
        return;
    nlohmann::json body = {{"start", truncated(range.x)}, {"end", truncated(range.y)}};
    auto request =
        std::make_shared<UriRequest>(SELECTED_RANGE_URI, UriSystem::Post, bodyOf(body), UriRequestKind::LENS, nullptr);
    if (auto delegate = delegateOrReset())
        delegate->performRequest(request);
}

// Ends the session and drops the script callbacks with the options. Calling it without a session
// only restores default options.
void TextInputSystem::reset() {
    if (!subscriptionId_.empty()) {
        // The delegate is looked up directly here: delegateOrReset calls reset when there is none,
        // and the two would recurse without end.
        const auto& lens = scene_ ? servicesOf(scene_)->getLensContext() : nullptr;
        if (auto delegate = lens && lens->delegates ? lens->delegates->getUriDelegate().lock() : nullptr)
            delegate->unsubscribe(subscriptionId_);
    }
    // Cleared even when the delegate is gone and nothing could be unsubscribed, otherwise
    // requestKeyboard would stay blocked.
    subscriptionId_.clear();
    options_ = KeyboardOptions();
}

// Builds the response handler, which does no work itself but queues the report on the event
// manager. Both the system and the manager are held weakly, so a pending response keeps neither
// alive, and a report is dropped if either has gone by then.
UriCallbackFn TextInputSystem::makeRequestKeyboardUriCallback() {
    std::weak_ptr<Events::EventManager> manager;
    if (auto* events = scene_ ? servicesOf(scene_)->getEventManager() : nullptr)
        manager = events->weak_from_this();
    return [self = weak_from_this(), manager](UriResponse&& response) {
        const auto [data, size] = response.payload.getDataBuffer();
        // The bytes are copied because the queued callback may run after the response is
        // destroyed. A null buffer becomes an empty body, which handleReport treats as invalid
        // JSON.
        std::string body = data ? std::string(data, size) : std::string();
        if (auto events = manager.lock())
            events->addCallback([self, code = response.code, message = response.message, body = std::move(body)] {
                if (auto system = self.lock())
                    system->handleReport(code, message, body);
            });
    };
}

// Handles one host report: an error code, a keyboard state change or a text edit, checked in that
// order. Errors go to onError and leave the session open.
void TextInputSystem::handleReport(uint32_t code, const std::string& message, const std::string& body) {
    const auto onError = options_.getOnError();
    if (code != OK) {
        if (onError)
            (*onError)(static_cast<int32_t>(code), message);
        return;
    }
    // With exceptions turned off, malformed text parses to a discarded value. That is not an
    // object, so it takes the same path as a valid array or number.
    nlohmann::json report = nlohmann::json::parse(body, nullptr, false);
    if (!report.is_object()) {
        if (onError)
            (*onError)(INVALID_ANSWER, std::string("Invalid JSON response from client"));
        return;
    }
    // A state report is handled alone: any text in the same body is ignored.
    if (auto open = report.find("keyboardOpen"); open != report.end() && open->is_boolean()) {
        const bool isOpen = open->get<bool>();
        // Called before reset, which replaces the options that hold this callback. The
        // subscription id is still set during the call, so a requestKeyboard made inside it is
        // ignored.
        if (auto changed = options_.getOnKeyboardStateChanged())
            (*changed)(isOpen);
        if (!isOpen)
            reset();
        return;
    }
    // A report with neither a state nor a string text is dropped silently.
    auto text = report.find("text");
    if (text == report.end() || !text->is_string())
        return;
    const std::string typed = text->get<std::string>();
    // A missing or non-numeric position falls back to the end of the text: for "abc" without
    // "start" it is 3, while a "start" of 1.9 gives 1.
    const auto position = [&](const char* key) {
        auto found = report.find(key);
        return found != report.end() && found->is_number() ? truncated(found->get<double>())
                                                           : truncated(static_cast<double>(typed.size()));
    };
    // A flag that is missing or not a boolean counts as false.
    const auto flag = [&](const char* key) {
        auto found = report.find(key);
        return found != report.end() && found->is_boolean() && found->get<bool>();
    };
    const glm::vec2 range(static_cast<float>(position("start")), static_cast<float>(position("end")));
    // One report can both change the text and press return. The text goes first, so the script has
    // the final text when its return key callback runs.
    if (flag("shouldNotify"))
        if (auto changed = options_.getOnTextChanged())
            (*changed)(typed, range);
    // The options are read again here, so if the text callback led to a reset, the old return key
    // callback is not called.
    if (flag("done"))
        if (auto pressed = options_.getOnReturnKeyPressed())
            (*pressed)();
}

void TextInputSystem::bindScript(Scripting::Binder& binder) {
    using VisibilityLevel::INTERNAL;
    using Options = KeyboardOptions;
    using Function = std::shared_ptr<Scripting::ScriptCallback>;
    // Only functions: a callback once set stays until the options are replaced.
    const auto wrap = [](const Function& function, const char* property) {
        // Anything that yields no function throws with the property's name, such as
        // "KeyboardOptions.onError expects a function". A script therefore cannot clear a callback
        // by assigning null.
        auto held = Events::holdScriptFunction(function);
        if (!held)
            throw Exception(std::string("KeyboardOptions.") + property + " expects a function");
        return held;
    };
    // Null, not undefined, while none is set.
    const auto scriptOf = [](const auto& callback) -> std::optional<std::shared_ptr<JsRef>> {
        if (auto function = callback ? Events::scriptFunctionOf(callback->scriptFunction()) : nullptr)
            return function;
        return std::nullopt;
    };

    binder.beginScope("TextInputSystem", INTERNAL);
    binder.beginScope("ReturnKeyType", INTERNAL);
    // The names double as the host's names. Values 0 to 5 must all have one, since
    // returnKeyTypeName throws for a gap and binding would fail.
    for (int value = 0; value <= 5; ++value)
        binder.addEnumValue(returnKeyTypeName(static_cast<ReturnKeyType>(value)), value, INTERNAL);
    binder.endScope();
    // Written out rather than looped, because the script name "Num" differs from the host name
    // "Number".
    binder.beginScope("KeyboardType", INTERNAL);
    binder.addEnumValue("Text", 0, INTERNAL);
    binder.addEnumValue("Num", 1, INTERNAL);
    binder.addEnumValue("Phone", 2, INTERNAL);
    binder.addEnumValue("Url", 3, INTERNAL);
    binder.endScope();
    binder.beginClass<Options>("KeyboardOptions", INTERNAL);
    binder.addConstructor<Options>(INTERNAL);
    binder.addProperty(
        "initialText", [](Options& o) { return o.getInitialText(); },
        [](Options& o, std::string text) { o.setInitialText(text); }, INTERNAL);
    binder.addProperty(
        "initialSelectedRange", [](Options& o) { return o.getInitialSelectedRange(); },
        [](Options& o, glm::vec2 range) { o.setInitialSelectedRange(range); }, INTERNAL);
    // The low byte of the script's integer: ranges are checked by the request.
    binder.addProperty(
        "keyboardType", [](Options& o) { return static_cast<int32_t>(o.getKeyboardType()); },
        [](Options& o, int32_t type) { o.setKeyboardType(static_cast<KeyboardType>(static_cast<uint8_t>(type))); },
        INTERNAL);
    // Narrowed like the keyboard type: 261 is stored as 5, while 9 stays 9 and makes
    // requestKeyboard throw.
    binder.addProperty(
        "returnKeyType", [](Options& o) { return static_cast<int32_t>(o.getReturnKeyType()); },
        [](Options& o, int32_t type) { o.setReturnKeyType(static_cast<ReturnKeyType>(static_cast<uint8_t>(type))); },
        INTERNAL);
    // The four callback properties follow one pattern: the getter returns the script's own
    // function or null, and the setter checks the value through wrap before storing it.
    binder.addProperty(
        "onTextChanged", [scriptOf](Options& o) { return scriptOf(o.getOnTextChanged()); },
        [wrap](Options& o, Function f) {
            o.setOnTextChanged(Options::TextChanged::fromScript(wrap(f, "onTextChanged")));
        },
        INTERNAL);
    binder.addProperty(
        "onReturnKeyPressed", [scriptOf](Options& o) { return scriptOf(o.getOnReturnKeyPressed()); },
        [wrap](Options& o, Function f) {
            o.setOnReturnKeyPressed(Options::ReturnKeyPressed::fromScript(wrap(f, "onReturnKeyPressed")));
        },
        INTERNAL);
    binder.addProperty(
        "onKeyboardStateChanged", [scriptOf](Options& o) { return scriptOf(o.getOnKeyboardStateChanged()); },
        [wrap](Options& o, Function f) {
            o.setOnKeyboardStateChanged(Options::KeyboardStateChanged::fromScript(wrap(f, "onKeyboardStateChanged")));
        },
        INTERNAL);
    binder.addProperty(
        "onError", [scriptOf](Options& o) { return scriptOf(o.getOnError()); },
        [wrap](Options& o, Function f) { o.setOnError(Options::Error::fromScript(wrap(f, "onError"))); }, INTERNAL);
    binder.endClass();
    binder.endScope();

    using System = TextInputSystem;
    binder.beginClass<System, ScriptObject>("TextInputSystem", INTERNAL);
    binder.addExternalMethod(
        "requestKeyboard", [](System& s, Options options) { s.requestKeyboard(options); }, INTERNAL);
    binder.addExternalMethod(
        "dismissKeyboard", [](System& s) { s.dismissKeyboard(); }, INTERNAL);
    binder.addExternalMethod(
        "setSelectedTextRange", [](System& s, glm::vec2 range) { s.setSelectedTextRange(range); }, INTERNAL);
    binder.addExternalMethod(
        "setEditingPosition", [](System& s, int32_t position) { s.setEditingPosition(position); }, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Infrastructure

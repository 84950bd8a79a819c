#include "Src/BrevantTracking/IO/XmlSerializer.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Src/BrevantTracking/ComputationGraph/Builder.h"
#include "Src/BrevantTracking/Data/ObjectHelper.h"
#include "Src/BrevantTracking/Data/Registration.h"
#include "Src/BrevantTracking/IO/Base64Stream.h"
#include "Src/BrevantTracking/IO/BinaryFormatter.h"
#include "Src/BrevantTracking/IO/MemoryStream.h"
#include "Src/BrevantTracking/IO/ReadLimits.h"
#include "Src/BrevantTracking/IO/StreamWriter.h"

namespace BV::IO {

Property const XmlSerializer::DictionaryProperty =
    Detail::makeProperty<XmlSerializer, XmlSerializer::Dictionary>("Dictionary", PropertyFlags::INTERNAL);

namespace {

namespace XmlErrors {
constexpr char const* QUOTES = "A value holds both quote characters and cannot be written.";
constexpr char const* STRING_TEXT = "A String text holds \"<\" and cannot be written.";
constexpr char const* CLASS_NAME = "A class name cannot be written as an element name.";
}  // namespace XmlErrors

constexpr int END = -1;

bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(int c) { return c >= '0' && c <= '9'; }

std::string tagOf(Type const& type) {
    String className = type.getClassName();
    std::string_view name = className.view();
    if (name.substr(0, 4) == "BV::")
        name.remove_prefix(4);
    std::string tag;
    for (std::size_t i = 0; i < name.size(); ++i) {
        tag += name[i];
        if (name[i] == ':' && i + 1 < name.size() && name[i + 1] == ':')
            ++i;  // "::" is written as ":"
    }
    return tag;
}

Type typeOfTag(std::string_view tag) {
    std::string name;
    for (char c : tag) {
        name += c;
        if (c == ':')
            name += ':';
    }
    Type type = Type::fromName(name);
    return type.isNone() ? Type::fromName("BV::" + name) : type;
}

bool writesAsChild(Object const& owner, Property const& property) {
    Detail::PropertyBase* d = property.descriptor();
    return d->holdsObject() && !isInstance<String>(owner.getObjectValue(property));
}

std::string ownerPrefix(Object const& object, Property const& property) {
    Type owner = property.getOwnerType();
    if (owner == object.getType() || owner == Type::of<Object>())
        return {};
    return tagOf(owner);
}

std::string payloadText(Object const& object) {
    MemoryStream memory;
    Base64Stream base64(memory);
    BinaryFormatter formatter;
    Detail::DynamicView(object)->onSerialized(base64, formatter);
    base64.close();
    return std::string(reinterpret_cast<char const*>(memory.data()), memory.size());
}

class Writer {
public:
    Writer(BinaryStream& stream, bool dryRun) : out_(stream), dryRun_(dryRun) {}

    // Null when the document can be written, else the reason.
    char const* problem() const { return problem_; }

    void element(Object const& object, int n) {
        if (problem_)
            return;
        if (n > 2 * ReadLimits::MAX_NESTING) {
            problem_ = FormatterErrors::INVALID_FORMAT;  // a cycle or a tree no reader takes
            return;
        }
        tabs(n);
        if (object.isNone()) {
            text("<None/>");
            line();
            return;
        }
        Type type = object.getType();
        if (type.isNone()) {
            text("<Undefined/>");
            line();
            return;
        }
        std::string tag = tagOf(type);
        if (tag.find_first_of(" \t\n/>") != std::string::npos) {
            problem_ = XmlErrors::CLASS_NAME;  // a reader would end the element name there
            return;
        }
        text("<");
        text(tag);
        std::vector<Property> children;
        ObjectHelper::visitWith(object, [&](Object const& owner, Property const& property) {
            Detail::PropertyBase* d = property.descriptor();
            if (!(d->flags() & PropertyFlags::SERIALIZED))
                return true;
            if (writesAsChild(owner, property)) {
                children.push_back(property);
                return true;
            }
            // A value without a text form (a resource handle) is written empty; reading it
            // back stores the type's default.
            String value = owner.stringifyValue(property);
            std::string_view v = value.view();
            bool doubleQuote = v.find('"') != std::string_view::npos;
            if (doubleQuote && v.find('\'') != std::string_view::npos) {
                problem_ = XmlErrors::QUOTES;
                return false;
            }
            char quote = doubleQuote ? '\'' : '"';
            text(" ");
            std::string prefix = ownerPrefix(owner, property);
            if (!prefix.empty()) {
                text(prefix);
                text(".");
            }
            text(property.getName());
            text("=");
            text(std::string_view(&quote, 1));
            text(v);
            text(std::string_view(&quote, 1));
            return true;
        });
        bool isList = isInstance<List<Object>>(object);
        bool isString = isInstance<String>(object);
        std::string payload = payloadText(object);
        if (children.empty() && !isList && !isString && payload.empty()) {
            text("/>");
            line();
            return;
        }
        text(">");
        if (!isString)
            line();
        // Property elements must come before bare children, or the document does not read back.
        std::stable_partition(children.begin(), children.end(),
                              [](Property const& p) { return !p.hasFlag(PropertyFlags::CONTENT); });
        for (Property const& property : children) {
            Object value = object.getObjectValue(property);
            if (property.hasFlag(PropertyFlags::CONTENT)) {
                propertyValue(value, n + 1);
                continue;
            }
            std::string owner = ownerPrefix(object, property);
            tabs(n + 1);
            text("<" + owner + "." + std::string(property.getName()) + ">");
            line();
            propertyValue(value, n + 2);
            tabs(n + 1);
            text("</" + owner + "." + std::string(property.getName()) + ">");
            line();
        }
        if (isList) {
            List<Object> list = object_cast<List<Object>>(object);
            for (int i = 0; i < list.size(); ++i)
                element(list[i], n + 1);
        }
        if (!payload.empty()) {
            tabs(n + 1);
            text(payload);
            line();
        }
        if (isString) {
            std::string_view body = object_cast<String>(object).view();
            if (body.find('<') != std::string_view::npos)
                problem_ = XmlErrors::STRING_TEXT;
            text(body);
        } else {
            tabs(n);
        }
        text("</" + tag + ">");
        line();
    }

private:
    void propertyValue(Object const& value, int n) {
        if (isInstance<List<Object>>(value)) {
            List<Object> list = object_cast<List<Object>>(value);
            for (int i = 0; i < list.size(); ++i)
                element(list[i], n);
        } else {
            element(value, n);
        }
    }
    void tabs(int n) {
        for (int i = 0; i < n; ++i)
            text("\t");
    }
    void text(std::string_view t) {
        if (!dryRun_ && !problem_ && !t.empty())
            out_.write(String(t));
    }
    void line() {
        if (!dryRun_ && !problem_)
            out_.writeLine();
    }

    StreamWriter out_;
    bool dryRun_;
    char const* problem_ = nullptr;
};

class Reader {
public:
    Reader(XmlSerializer& serializer, BinaryStream& stream, XmlSerializer::Dictionary names)
        : serializer_(serializer), stream_(stream), names_(std::move(names)) {}

    bool element(Object& out, Type const& context);
    // Whether an element began and could not be read: the document then fails as a
    // whole, also where a list of elements would otherwise just end at it.
    bool broken() const { return broken_; }

private:
    int get() {
        if (!pushback_.empty()) {
            int c = pushback_.back();
            pushback_.pop_back();
            return c;
        }
        unsigned char byte;
        return stream_.readBuffer(&byte, 1, 1) == 1 ? byte : END;
    }
    int peek() {
        int c = get();
        unget(c);
        return c;
    }
    void unget(int c) {
        if (c != END)
            pushback_.push_back(c);
    }
    void unget(std::string_view word) {
        for (auto it = word.rbegin(); it != word.rend(); ++it)
            pushback_.push_back(static_cast<unsigned char>(*it));
    }
    void skipSpaces() {
        int c;
        while (isSpace(c = get())) {
        }
        unget(c);
    }
    bool expect(char wanted) {
        skipSpaces();
        int c = get();
        if (c == wanted)
            return true;
        unget(c);
        return false;
    }
    // Matches `word` exactly; on a mismatch the matched part is pushed back.
    bool match(std::string_view word) {
        for (std::size_t i = 0; i < word.size(); ++i) {
            int c = get();
            if (c != static_cast<unsigned char>(word[i])) {
                unget(c);
                unget(word.substr(0, i));
                return false;
            }
        }
        return true;
    }
    bool elementStart();
    std::string name() {
        std::string result;
        for (int c = get();; c = get()) {
            if (c == END || isSpace(c) || c == '/' || c == '>') {
                unget(c);
                return result;
            }
            result += static_cast<char>(c);
        }
    }
    std::string attributeName() {
        skipSpaces();
        int c = get();
        if (!isLetter(c) && c != '_') {
            unget(c);
            return {};
        }
        std::string result(1, static_cast<char>(c));
        for (c = get(); isLetter(c) || isDigit(c) || c == '.' || c == ':' || c == '_'; c = get())
            result += static_cast<char>(c);
        unget(c);
        return result;
    }
    Object attributeValue();
    bool attributes(Object& out, Type const& type, Type const& context, bool& contentSet, bool generic,
                    String& elementName);
    bool closingTag(std::string_view tag) {
        if (!expect('<') || !match("/"))
            return false;
        skipSpaces();
        if (!match(tag))
            return false;
        return expect('>');
    }
    bool elementAfterStart(Object& out, Type const& context);
    bool propertyValue(Object& owner, Property const& property);
    void listElements(List<Object>& list, Type const& context);
    bool generic(Dynamic& node);
    bool genericAfterStart(Dynamic& node);
    void remember(String const& name, Object const& object) {
        if (!name.empty())
            names_.emplace(name, object);
    }
    struct Nest {
        Reader& r;
        explicit Nest(Reader& reader) : r(reader) { ++r.depth_; }
        ~Nest() { --r.depth_; }
    };
    bool tooDeep() {
        if (depth_ < ReadLimits::MAX_NESTING)
            return false;
        serializer_.setInvalidFormatError();
        return true;
    }

    XmlSerializer& serializer_;
    BinaryStream& stream_;
    XmlSerializer::Dictionary names_;
    std::vector<int> pushback_;
    int depth_ = 0;
    bool broken_ = false;
};

bool Reader::elementStart() {
    for (;;) {
        // Skipped blanks go back when no element starts: they may be a String's text.
        std::string blanks;
        int c;
        while (isSpace(c = get()))
            blanks += static_cast<char>(c);
        if (c != '<') {
            unget(c);
            unget(blanks);
            return false;
        }
        c = get();
        if (c == '/') {
            unget(c);
            unget('<');
            unget(blanks);
            return false;
        }
        if (c != '!') {
            unget(c);
            return true;
        }
        unget(c);
        skipSpaces();
        if (!match("!--")) {
            unget('<');
            return false;
        }
        for (;;) {
            skipSpaces();
            if (match("-->"))
                break;
            if (get() == END)
                return false;
        }
    }
}

Object Reader::attributeValue() {
    skipSpaces();
    int quote = get();
    if (quote != '"' && quote != '\'') {
        unget(quote);
        return Object(None{});
    }
    int c;
    while ((c = get()) == ' ' || c == '\t') {
    }
    bool reference = false;
    if (c == '{') {
        reference = true;
        while ((c = get()) == ' ' || c == '\t') {
        }
    }
    if (c == '}')
        reference = false;
    else
        unget(c);
    std::string text;
    while ((c = get()) != quote && c != END)
        text += static_cast<char>(c);
    if (!reference)
        return String(text);
    if (!text.empty() && text.back() == '}')
        text.pop_back();
    auto found = names_.find(String(text));
    return found == names_.end() ? Object(None{}) : found->second;
}

bool Reader::attributes(Object& out, Type const& type, Type const& context, bool& contentSet, bool genericNode,
                        String& elementName) {
    for (;;) {
        std::string attribute = attributeName();
        if (attribute.empty())
            return true;
        if (!expect('='))
            return false;
        Object value = attributeValue();
        String text = object_cast<String>(value);
        if (genericNode) {
            Dynamic node = object_cast<Dynamic>(out);
            node.setValue(String(attribute), value);
            continue;
        }
        Property property;
        auto dot = attribute.find('.');
        if (dot == std::string::npos) {
            property = type.getProperty(attribute);
            if (!property)
                property = context.getAttachedProperty(attribute);
            if (!property)
                property = type.getAttachedProperty(attribute);
        } else {
            Type owner = typeOfTag(std::string_view(attribute).substr(0, dot));
            if (owner.isNone())
                return false;
            property = owner.getAttachedProperty(std::string_view(attribute).substr(dot + 1));
        }
        if (!property)
            continue;
        // Only an attribute spelled exactly "Name" names the element; an owner-prefixed one
        // is just a value.
        if (attribute == "Name" && !text.isNone())
            elementName = text;
        if (!text.isNone())
            out.parseValue(property, text);
        else
            out.setObjectValue(property, value);
        if (property.hasFlag(PropertyFlags::CONTENT))
            contentSet = true;
    }
}

bool Reader::element(Object& out, Type const& context) {
    Nest nest(*this);
    if (tooDeep() || !elementStart())
        return false;
    if (elementAfterStart(out, context))
        return true;
    broken_ = true;
    return false;
}

bool Reader::elementAfterStart(Object& out, Type const& context) {
    std::string tag = name();
    if (tag == "None") {  // what the writer writes for an absent value
        out = Object(None{});
        return expect('/') && match(">");
    }
    Type type = typeOfTag(tag);
    out = type.createInstance();
    if (out.isNone())
        return false;
    bool contentSet = false;
    String elementName;
    if (!attributes(out, type, context, contentSet, false, elementName))
        return false;
    skipSpaces();
    if (match("/>")) {
        // no children, no text, no payload
    } else {
        if (!expect('>'))
            return false;
        while (elementStart()) {
            std::string head;
            int next;
            while ((next = get()) != END && !isSpace(next) && next != '/' && next != '>' && next != '.')
                head += static_cast<char>(next);
            if (next != '.') {
                unget(next);
                unget(head);
                unget('<');
                break;
            }
            std::string propertyName = name();
            Type owner = head.empty() ? type : typeOfTag(head);
            if (owner.isNone() || !expect('>'))
                return false;
            Property property = owner.findProperty(propertyName);
            if (property) {
                propertyValue(out, property);
            } else {
                List<Object> discarded;  // a property element naming no property: its elements go
                listElements(discarded, type);
            }
            if (serializer_.hasLastError())
                return false;
            if (!expect('<') || !match("/"))
                return false;
            // "</", the owner as written, ".", the name and ">", blanks allowed between them
            skipSpaces();
            if (!match(head) || !expect('.'))
                return false;
            skipSpaces();
            if (!match(propertyName) || !expect('>'))
                return false;
            if (property.hasFlag(PropertyFlags::CONTENT))
                contentSet = true;
        }
        if (isInstance<List<Object>>(out)) {
            List<Object> list = object_cast<List<Object>>(out);
            listElements(list, type);
        } else if (!contentSet) {
            if (Property content = type.getContentProperty())
                propertyValue(out, content);
        }
        if (serializer_.hasLastError())
            return false;
        if (tag == "String") {
            std::string text;
            int c;
            while ((c = get()) != '<' && c != END)
                text += static_cast<char>(c);
            unget(c);
            if (isInstance<String>(out))
                Detail::ObjectDetails::fields<Detail::StringFields>(out).text = text;
        } else {
            skipSpaces();
            std::string text;
            int c;
            while ((c = get()) != '<' && c != END && !isSpace(c))
                text += static_cast<char>(c);
            unget(c);
            MemoryStream memory(text.data(), static_cast<int>(text.size()));
            Base64Stream base64(memory);
            BinaryFormatter formatter;
            if (!Detail::DynamicView(out)->onDeserialized(base64, formatter))
                return false;
        }
        if (!closingTag(tag))
            return false;
    }
    if (isInstance<Builder>(out)) {
        Polymorphic<Builder> builder(out);
        if (builder->getPlaceholder()) {
            out = builder->build();
            if (!elementName.empty() && !out.isNone())
                ObjectHelper::setName(out, elementName);
        }
    }
    remember(elementName, out);
    return true;
}

bool Reader::propertyValue(Object& owner, Property const& property) {
    Object instance = property.getValueType().createInstance();
    if (isInstance<List<Object>>(instance)) {
        List<Object> list = object_cast<List<Object>>(instance);
        listElements(list, owner.getType());
        owner.setObjectValue(property, list);
        return true;
    }
    if (isInstance<Dynamic>(instance)) {
        Dynamic node = object_cast<Dynamic>(instance);
        if (!generic(node))
            return false;
        owner.setObjectValue(property, node);
        return true;
    }
    Object value(None{});
    if (!element(value, owner.getType()))
        return false;
    owner.setObjectValue(property, value);
    return true;
}

void Reader::listElements(List<Object>& list, Type const& context) {
    bool dynamicList = isInstance<List<Dynamic>>(list);
    for (;;) {
        if (dynamicList) {
            Dynamic node;
            if (!generic(node))
                return;
            list.add(node);
        } else {
            Object item(None{});
            if (!element(item, context))
                return;
            list.add(item);
        }
    }
}

bool Reader::generic(Dynamic& node) {
    Nest nest(*this);
    if (tooDeep() || !elementStart())
        return false;
    if (genericAfterStart(node))
        return true;
    broken_ = true;
    return false;
}

bool Reader::genericAfterStart(Dynamic& node) {
    std::string tag = name();
    node.setName(String(tag));
    Object self = node;
    bool unused = false;
    String unnamed;  // a generic element's Name is one of its values, read below
    if (!attributes(self, Type::of<Dynamic>(), Type::of<Dynamic>(), unused, true, unnamed))
        return false;
    skipSpaces();
    if (!match("/>")) {
        if (!expect('>'))
            return false;
        for (;;) {
            Dynamic child;
            if (!generic(child))
                break;
            node.add(child);
        }
        if (serializer_.hasLastError() || !closingTag(tag))
            return false;
    }
    // The dynamic keeps its tag as its own name; only a Name attribute enters the name table.
    String elementName;
    if (node.tryGetValue(String("Name"), elementName) && !elementName.isNone())
        remember(elementName, node);
    return true;
}

}  // namespace

XmlSerializer::XmlSerializer() { Detail::ObjectDetails::setClass<XmlSerializer>(*this); }

void XmlSerializer::serialize(BinaryStream& stream, Object const& object) {
    clearLastError();
    BinaryStream nowhere;
    Writer check(nowhere, true);
    check.element(object, 0);
    if (check.problem()) {
        setLastError(check.problem());
        return;
    }
    Writer(stream, false).element(object, 0);
}

XmlSerializer::Dictionary& XmlSerializer::dictionary() {
    void* stored = getValuePtr(DictionaryProperty);
    if (!stored)
        stored = new (allocateValue(DictionaryProperty)) Dictionary();
    return *static_cast<Dictionary*>(stored);
}

Object XmlSerializer::deserialize(BinaryStream& stream) {
    clearLastError();
    Reader reader(*this, stream, dictionary());
    Object result(None{});
    if (!reader.element(result, Type::of<Object>()) || reader.broken())
        return Object(None{});
    return result;
}

void XmlSerializer::addParam(String const& name, Object const& object) { dictionary().emplace(name, object); }

Property XmlSerializer::parseProperty(String const& text) {
    std::string_view t = text.view();
    auto dot = t.find('.');
    if (t.empty() || dot == std::string_view::npos)
        return Property();
    Type owner = typeOfTag(t.substr(0, dot));
    return owner.isNone() ? Property() : owner.findProperty(t.substr(dot + 1));
}

}  // namespace BV::IO

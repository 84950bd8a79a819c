// Where an animated texture's frames, pages and groups come from: the packed-atlas
// description (JSON), the grid description (text), and the provider's own scene record.

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <set>
#include <sstream>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Resources/AnimatedTextureFileProvider.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Resources {

namespace {
namespace Keys {
// These names are the scene record format shared by read and write, so changing one cuts off
// records already saved.
constexpr Serialization::Key TYPE("type");
constexpr Serialization::Key VERSION("version");
constexpr Serialization::Key FILE_INFO("fileinfo");
constexpr Serialization::Key FILE_NAME("filename");
constexpr Serialization::Key REVERSED("isReversed");
constexpr Serialization::Key PING_PONG("isPingPong");
constexpr Serialization::Key AUTOPLAY("isAutoplay");
constexpr Serialization::Key TRACK("track");
constexpr Serialization::Key KEYFRAMES("keyframes");
constexpr Serialization::Key TIME("time");
constexpr Serialization::Key VALUE("value");
constexpr Serialization::Key FRAME_COUNT("frameCount");
constexpr Serialization::Key FRAMES("frames");
constexpr Serialization::Key TEXTURE_ID("textureId");
constexpr Serialization::Key SAMPLING_RECT("samplingRect");
constexpr Serialization::Key CLIPPING_RECT("clippingRect");
constexpr Serialization::Key UNTRIMMED_SIZE("untrimmedSize");
constexpr Serialization::Key ROTATED("rotated");
// Differs from FILE_NAME only in the capital N: "filename" is the description file of the whole
// texture, "fileName" the source image of one frame.
constexpr Serialization::Key FILE_NAME_OF_FRAME("fileName");
constexpr Serialization::Key ANIMATIONS("animations");
constexpr Serialization::Key ANIMATION_NAME("animationName");
constexpr Serialization::Key VAL("val");
constexpr Serialization::Key TEXTURE_UNITS("textureUnits");
}  // namespace Keys

// Strips blanks, tabs and line ends from both sides, so a line "page0.png\r\n" gives "page0.png".
// Text made only of such characters gives an empty string, which callers test for.
std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    // Cannot be npos here, since the search above has already found a character to keep.
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Trailing slashes go first, otherwise "atlas/" would give an empty name instead of "atlas". Both
// kinds of separator are recognised when the folder is cut off.
std::string baseName(std::string path) {
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder part with its separator, or nothing for a file at the root.
std::string folderPrefix(const std::string& path) {
    // "lens/anim/cat.json" gives "lens/anim/", ready to have a page name appended; "cat.json"
    // gives an empty string. A backslash separator is replaced by a slash.
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash) + "/";
}

// A frame or page number: truncated toward zero, checked against the 32-bit range first
// (the conversion is undefined outside it). Whether it names a frame or page is decided later.
int32_t asIndex(const nlohmann::json& value) {
    // 2.9 becomes 2 and -1 stays -1, which passes this check. The range test is written as a
    // negated "inside" test so that a NaN, for which both comparisons are false, is refused too.
    const double number = std::trunc(value.get<double>());
    if (!(number >= static_cast<double>(std::numeric_limits<int32_t>::min()) &&
          number <= static_cast<double>(std::numeric_limits<int32_t>::max())))
        throw Exception("AnimatedTextureFileProvider description is malformed: " + value.dump() +
                        " is no frame or page number");
    return static_cast<int32_t>(number);
}
}  // namespace

// Pages are ordinary file texture providers of the same scene; callers give them a file or a
// record before adding them to fileTextureProviders_.
std::shared_ptr<FileTextureProvider> AnimatedTextureFileProvider::newPage() {
    return std::make_shared<FileTextureProvider>(getScene());
}

// Fills frames_ and groups_ from the JSON text, then creates one page per image. Parsing stays
// inside one try block, so a missing key or a wrong type anywhere in the description ends as a
// single "malformed" exception. Nothing is rolled back on failure: frames and groups added before
// the error remain.
void AnimatedTextureFileProvider::loadFromTexturePackerFile(const IO::FileInfo& info) {
    const std::string text = readFile(info).readAllText();
    nlohmann::json root;
    std::vector<std::string> images;
    try {
        root = nlohmann::json::parse(text);
        // Only the last path component is kept, because pages are looked up next to the
        // description file: "build/out/a.png" named in "anim/cat.json" becomes "anim/a.png".
        for (const auto& image : root.at("images"))
            images.push_back(trim(baseName(image.get<std::string>())));
        const auto& frames = root.at("frames");
        frames_.reserve(frames.size());
        for (const auto& f : frames) {
            SpriteFrame frame;
            frame.fileName = f.at("name").get<std::string>();
            frame.rotated = f.at("rotated").get<bool>();
            frame.textureId = asIndex(f.at("texture"));
            const auto& s = f.at("samplingRect");
            frame.samplingRect = {s.at("x").get<float>(), s.at("y").get<float>(), s.at("width").get<float>(),
                                  s.at("height").get<float>()};
            const auto& size = f.at("sourceSize");
            frame.untrimmedSize = {size.at("width").get<float>(), size.at("height").get<float>()};
            const auto& c = f.at("clipping");
            // Clipping is stored as left, top, right and bottom edges, unlike samplingRect, which
            // is x, y, width and height. The two must not be filled in the same way.
            frame.clippingRect = {c.at("left").get<float>(), c.at("top").get<float>(), c.at("right").get<float>(),
                                  c.at("bottom").get<float>()};
            frames_.push_back(std::move(frame));
        }
        const auto& animations = root.at("animations");
        if (!animations.is_object())
            throw Exception("\"animations\" is not an object");
        // Names are gathered first so that groups are created in sorted order, whatever order the
        // object is walked in.
        std::set<std::string> names;
        for (auto it = animations.begin(); it != animations.end(); ++it)
            names.insert(it.key());
        for (const std::string& name : names) {
            // The names in the set are distinct, so this fires only when groups_ already held the
            // name before the call, for instance from an earlier load that was not cleared.
            if (groups_.contains(name))
                throw Exception("animation group dublicate");
            auto& group = groups_[name];
            int32_t k = 0;
            for (const auto& value : animations.at(name).at("frames")) {
                const int32_t index = asIndex(value);
                // The index is stored even when no such frame exists, so positions in the group
                // stay the same as in the file. Only an index within frames_ may touch a frame.
                group.push_back(index);
                if (index >= 0 && static_cast<std::size_t>(index) < frames_.size()) {
                    // A frame has room for one group and one position, so the last use wins. With
                    // the group [4, 2, 4], frame 4 ends with indexInGroup 2, and a later group
                    // that also uses it takes it over.
                    frames_[static_cast<std::size_t>(index)].animationName = name;
                    frames_[static_cast<std::size_t>(index)].indexInGroup = k;
                }
                ++k;
            }
        }
    } catch (const nlohmann::json::exception& error) {
        // Rethrown as the project's own exception type, keeping the parser's message. The
        // exceptions thrown directly above are not JSON exceptions and pass this handler by.
        throw Exception(std::string("AnimatedTextureFileProvider description is malformed: ") + error.what());
    }
    // Run only once groups_ is complete, since the current group is chosen from it.
    fixCurrentGroup();
    const std::string folder = folderPrefix(info.name);
    for (const std::string& name : images) {
        if (name.empty())
            continue;
        try {
            auto page = newPage();
            page->setFilename(folder + name);
            // Added after setFilename has succeeded, so an image that fails leaves no half-made
            // page in the list.
            fileTextureProviders_.push_back(std::move(page));
        } catch (const std::exception&) {
            throw Exception("Texture3D Couldn't load texture unit from file");
        }
    }
}

// Reads a text description in one forward pass: a header of key and value lines, then one line per
// page file, then frames computed as equal cells of those pages. The header loop must stop exactly
// where the names begin, because both parts are read from the same file position.
void AnimatedTextureFileProvider::loadFromFileT3D(const IO::FileInfo& info) {
    IO::File file = readFile(info);
    if (!file.isOpen())
        throw Exception("Texture3D couldn't create from file");
    if (BV_LOG_IS_ON(LogType::INFO))
        BV_LOG_INFO("CORE:[Animation] Start loading 3dtexture from file %s\n", info.name.c_str());
    std::map<std::string, std::string> header;
    // Ends at four distinct keys, whatever they are called. A repeated key overwrites its value
    // without counting, and a line with fewer than two tokens is passed over. An empty line ends
    // the header early, and the keys not seen then count as 0.
    while (header.size() < 4) {
        const std::string line = file.readLine();
        if (line.empty()) {
            BV_LOG_INFO("CORE:[Animation] WARNING not all keys were read\n");
            break;
        }
        std::vector<std::string> tokens;
        std::string token;
        // Splits at blanks, '=', ';' and newlines, dropping empty pieces: "frames = 12;" gives
        // "frames" and "12". Tokens after the second are ignored.
        for (char c : line) {
            if (c == ' ' || c == '=' || c == ';' || c == '\n') {
                if (!token.empty())
                    tokens.push_back(std::move(token));
                // Also needed after the move above, which leaves the token in an unspecified
                // state.
                token.clear();
            } else {
                token += c;
            }
        }
        if (!token.empty())
            tokens.push_back(std::move(token));
        if (tokens.size() >= 2)
            header[tokens[0]] = tokens[1];
    }
    // A missing key, text that is no number and a number too large for 64 bits all give 0, so the
    // checks below see plain integers. Digits followed by other text still count: "12abc" gives
    // 12.
    auto number = [&](const char* key) {
        int64_t value = 0;
        if (auto found = header.find(key); found != header.end()) {
            std::istringstream stream(found->second);
            if (!(stream >> value))
                value = 0;
        }
        return value;
    };
    const int64_t frames = number("frames"), rows = number("rows"), columns = number("columns"),
                  files = number("files");
    // Sizes a lens may declare: a grid of at most 4096 cells per page and 4096 pages.
    constexpr int64_t LIMIT = 4096;
    // Each bound before the product, which would overflow for huge rows or columns.
    if (rows < 0 || columns < 0 || files < 0 || frames < 0 || rows > LIMIT || columns > LIMIT ||
        rows * columns > LIMIT || files > LIMIT)
        throw Exception("Texture3D description declares an impossible grid");
    // With 2 rows, 4 columns and 2 files there are 16 cells, so 17 frames are refused. The check
    // also rules out zero rows or columns whenever there is a frame to build, which keeps the
    // divisions by cells, rows and columns below from dividing by zero.
    if (columns * rows * files < frames)
        throw Exception("Texture3D Number of frames are less than available frames in files");
    const std::string folder = folderPrefix(info.name);
    for (int64_t i = 0; i < files; ++i) {
        const std::string line = file.readLine();
        if (line.empty())
            throw Exception("Texture3D File names less then file number");
        const std::string name = trim(line);
        // A line of nothing but white space uses up one of the declared files but adds no page.
        if (name.empty())
            continue;
        try {
            auto page = newPage();
            // The page takes the description's root as well as its folder, so both are resolved
            // from the same place.
            page->setFileInfo(IO::FileInfo(folder + name, info.root, 0));
            fileTextureProviders_.push_back(std::move(page));
        } catch (const std::exception&) {
            throw Exception("Texture3D Couldn't load texture unit from file");
        }
    }
    // The grid format has no named animations, so all frames go into one group, in order, with
    // position equal to frame index.
    auto& group = groups_["default"];
    group.reserve(static_cast<std::size_t>(frames));
    frames_.reserve(static_cast<std::size_t>(frames));
    const int64_t cells = rows * columns;
    for (int64_t t = 0; t < frames; ++t) {
        // Frames fill a page row by row before moving to the next. With 2 rows and 4 columns there
        // are 8 cells; frame 13 lies on page 1, and 13 % 8 = 5 gives row 1, column 1. On a 256 by
        // 128 page its cell starts at (64, 64) and measures 64 by 64.
        const int64_t p = t / cells;
        // Fewer pages than declared is an error only when a frame needs one that is absent; pages
        // beyond the last frame are not looked at.
        if (p >= static_cast<int64_t>(fileTextureProviders_.size()))
            throw Exception("Not all files was loaded successfully");
        const int64_t w = fileTextureProviders_[static_cast<std::size_t>(p)]->getWidth();
        const int64_t h = fileTextureProviders_[static_cast<std::size_t>(p)]->getHeight();
        const int64_t r = (t % cells) / columns, c = (t % cells) % columns;
        SpriteFrame frame;
        // Multiplying before dividing spreads the rounding over the row. For a page 11 wide with 3
        // columns the cells start at 0, 3 and 7, each 3 wide; dividing first would put the last
        // one at 6.
        frame.samplingRect = {static_cast<float>(c * w / columns), static_cast<float>(r * h / rows),
                              static_cast<float>(w / columns), static_cast<float>(h / rows)};
        // Grid cells are not trimmed, so the clipping edges span the whole cell and untrimmedSize
        // equals the cell size.
        frame.clippingRect = {0.0f, 0.0f, static_cast<float>(w / columns), static_cast<float>(h / rows)};
        frame.untrimmedSize = {static_cast<float>(w / columns), static_cast<float>(h / rows)};
        frame.textureId = static_cast<int32_t>(p);
        frames_.push_back(std::move(frame));
        group.push_back(static_cast<int32_t>(t));
    }
    fixCurrentGroup();
}

// The order matters: the file info is set before loadAtlasInfo, and the playback flags, though
// read early, wait in locals until frames and track are in place. Autoplay comes last, since it
// starts playback with everything read before.
void AnimatedTextureFileProvider::read(Serialization::IDeserializationContext* context) {
    TextureProvider::read(context);
    // A record without a version counts as 0 and takes the legacy path.
    const int32_t version = context->readInt32(Keys::VERSION, 0);
    // The full file info wins when present. Otherwise a bare name is combined with the base
    // directory of the context.
    if (context->hasValue(Keys::FILE_INFO))
        setFileInfo(context->readFileInfo(Keys::FILE_INFO, IO::FileInfo()));
    else
        setFileInfo(IO::FileInfo(context->readFilename(Keys::FILE_NAME, ""), context->getBaseDirectoryPath(), 0));
    const bool reversed = context->readBool(Keys::REVERSED, false);
    const bool pingPong = context->readBool(Keys::PING_PONG, false);
    const bool autoplay = context->readBool(Keys::AUTOPLAY, false);
    if (version < 1)
        readFramesLegacy(context);
    else
        readFrames(context);
    try {
        // A failure is logged and swallowed, so one bad description does not stop the rest of the
        // scene from being read, and the flags below are still applied.
        loadAtlasInfo();
    } catch (const std::exception& error) {
        BV_LOG_ERROR("AnimatedTextureFileProvider: %s\n", error.what());
    }
    // Each playback flag is kept twice, in the provider, where write takes it from, and in
    // player_. Both have to be set together or the saved state and the playback drift apart.
    isReversed_ = reversed;
    player_->setReversed(reversed);
    isPingPong_ = pingPong;
    player_->setReversing(pingPong);
    isAutoplay_ = autoplay;
    if (autoplay) {
        load(LoadHint::Background);
        restartEndless();
    }
}

// Scene records before version 1: the keys only; the frames come from the description file.
void AnimatedTextureFileProvider::readFramesLegacy(Serialization::IDeserializationContext* context) {
    // Keyframes take precedence: when a record holds both forms, the track is not read. With
    // neither, track_ keeps what it had.
    if (context->hasValue(Keys::KEYFRAMES)) {
        std::vector<Key> keys;
        context->begin(Keys::KEYFRAMES);
        for (int32_t i = 0; i < context->getCount(); ++i) {
            context->begin(i);
            keys.push_back({context->readFloat(Keys::TIME), context->readInt32(Keys::VALUE)});
            context->end();
        }
        context->end();
        // Must come before setTimeValues, so that the track receives the adjusted list.
        fixupFirstKey(keys);
        track_->setTimeValues(keys);
    } else if (context->hasValue(Keys::TRACK)) {
        context->begin(Keys::TRACK);
        track_->read(context);
        context->end();
    }
}

// Scene records of version 1 on: the track, the frames, the groups and the pages.
void AnimatedTextureFileProvider::readFrames(Serialization::IDeserializationContext* context) {
    if (context->hasValue(Keys::TRACK)) {
        context->begin(Keys::TRACK);
        track_->read(context);
        context->end();
    }
    frames_.clear();
    // Reset before groups_ is emptied, so it cannot refer to a group that is gone; fixCurrentGroup
    // sets it again once the new groups are in.
    currentGroup_ = nullptr;
    groups_.clear();
    fileTextureProviders_.clear();
    // The stored count only sizes the reservation and is clamped to 0..65536, so a negative or
    // huge value cannot ask for absurd memory. The number of frames read comes from the array
    // itself.
    frames_.reserve(static_cast<std::size_t>(std::clamp(context->readInt32(Keys::FRAME_COUNT, 0), 0, 65536)));
    context->begin(Keys::FRAMES);
    for (int32_t i = 0; i < context->getCount(); ++i) {
        context->begin(i);
        SpriteFrame frame;
        frame.textureId = context->readInt32(Keys::TEXTURE_ID);
        frame.samplingRect = context->readVec4f(Keys::SAMPLING_RECT);
        frame.clippingRect = context->readVec4f(Keys::CLIPPING_RECT);
        frame.untrimmedSize = context->readVec2f(Keys::UNTRIMMED_SIZE);
        frame.rotated = context->readBool(Keys::ROTATED);
        frame.fileName = context->readString(Keys::FILE_NAME_OF_FRAME, "");
        frames_.push_back(std::move(frame));
        context->end();
    }
    context->end();
    context->begin(Keys::ANIMATIONS);
    for (int32_t i = 0; i < context->getCount(); ++i) {
        context->begin(i);
        const std::string name = context->readString(Keys::ANIMATION_NAME);
        // A name that occurs twice does not start over: its indices are appended to the group
        // already there.
        auto& group = groups_[name];
        context->begin(Keys::FRAMES);
        for (int32_t k = 0; k < context->getCount(); ++k) {
            context->begin(k);
            const int32_t index = context->readInt32(Keys::VAL);
            context->end();
            if (index >= 0 && static_cast<std::size_t>(index) < frames_.size()) {
                frames_[static_cast<std::size_t>(index)].animationName = name;
                // The group's size before the push is the position this index is about to take, so
                // the first gets 0. As in the JSON reader, a frame used several times keeps its
                // last position.
                frames_[static_cast<std::size_t>(index)].indexInGroup = static_cast<int32_t>(group.size());
            }
            group.push_back(index);
        }
        context->end();
        context->end();
    }
    context->end();
    if (context->hasValue(Keys::TEXTURE_UNITS)) {
        context->begin(Keys::TEXTURE_UNITS);
        for (int32_t i = 0; i < context->getCount(); ++i) {
            context->begin(i);
            auto page = newPage();
            // Each page reads its own nested record, so begin and end around it must stay paired
            // to bring the context back to this list.
            page->read(context);
            fileTextureProviders_.push_back(std::move(page));
            context->end();
        }
        context->end();
    }
    // Frames, groups and pages came from the record itself, so the atlas counts as loaded and
    // write is allowed. The check, the choice of group and the track update follow, as they work
    // on the finished lists.
    atlasLoaded_ = true;
    checkDescription();
    fixCurrentGroup();
    updateTrack();
}

// Writes the layout that readFrames reads, so the two must change together. It needs a loaded
// atlas, because a record saved without frames would be read back as a texture that has none.
void AnimatedTextureFileProvider::write(Serialization::ISerializationContext* context) {
    if (!atlasLoaded_)
        throw Exception("Trying to perform write before load");
    context->writeString(Keys::TYPE, typeNameString);
    // Sends read to readFrames rather than to the legacy branch.
    context->writeInt32(Keys::VERSION, 1);
    context->writeFileInfo(Keys::FILE_INFO, fileInfo_);
    context->writeFilename(Keys::FILE_NAME, fileInfo_.name);
    context->writeBool(Keys::REVERSED, isReversed_);
    context->writeBool(Keys::PING_PONG, isPingPong_);
    context->writeBool(Keys::AUTOPLAY, isAutoplay_);
    context->begin(Keys::TRACK);
    track_->write(context);
    context->end();
    context->writeInt32(Keys::FRAME_COUNT, static_cast<int32_t>(frames_.size()));
    context->begin(Keys::FRAMES);
    // The frame's animationName and indexInGroup are left out, because readFrames works them out
    // again from the groups.
    for (const SpriteFrame& frame : frames_) {
        context->begin();
        context->writeInt32(Keys::TEXTURE_ID, frame.textureId);
        context->writeVec4f(Keys::SAMPLING_RECT, frame.samplingRect);
        context->writeVec4f(Keys::CLIPPING_RECT, frame.clippingRect);
        context->writeVec2f(Keys::UNTRIMMED_SIZE, frame.untrimmedSize);
        context->writeBool(Keys::ROTATED, frame.rotated);
        context->writeString(Keys::FILE_NAME_OF_FRAME, frame.fileName);
        context->end();
    }
    context->end();
    context->begin(Keys::ANIMATIONS);
    for (const auto& [name, group] : groups_) {
        // An empty group is not saved, so it no longer exists after the record is read back.
        if (group.empty())
            continue;
        context->begin();
        context->writeString(Keys::ANIMATION_NAME, name);
        context->begin(Keys::FRAMES);
        for (int32_t index : group) {
            context->begin();
            context->writeInt32(Keys::VAL, index);
            context->end();
        }
        context->end();
        context->end();
    }
    context->end();
    context->begin(Keys::TEXTURE_UNITS);
    for (const auto& page : fileTextureProviders_) {
        if (!page)
            continue;
        context->begin();
        page->write(context);
        context->end();
    }
    context->end();
}

}  // namespace BV::Diorel::Resources

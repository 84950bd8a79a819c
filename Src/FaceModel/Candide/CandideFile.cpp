// Parsing of Candide-3 model files and the process-wide cache of parsed files.

#include "Src/FaceModel/Candide/Candide.h"
#include "Src/FaceModel/Candide/internal/CandideUnitReader.h"

#include "Src/Common/Exceptions.h"
#include "Src/Common/Log.h"
#include "Src/Common/NumericLocale.h"
#include "Src/Encryption/Cryptor.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

namespace BV {

namespace CandideUnitReader {

void refuse(const std::string& where, const std::string& what) { fail(where + " is invalid: " + what); }

// Accepts two forms. If the first token has no '#', it is the entry count itself and the name
// stays empty. Otherwise the rest of that line is the name and the count follows: "# Jaw" and then
// "12" gives the name "Jaw" when trimmed, and 12 entries. At the end of the file both outputs keep
// the caller's values.
void readNamedHeader(char* name, std::int32_t& entryCount, FILE* file, char* line, bool trimName) {
    char token[CandideConstants::LINE_BYTES] = {};
    if (std::fscanf(file, "%999s", token) != 1)
        return;
    if (!std::strchr(token, '#')) {
        (void)std::sscanf(token, "%d", &entryCount);
        return;
    }
    line[0] = '\0';
    // A failed read must leave an empty string here, since the name is measured with strlen below.
    if (!std::fgets(line, static_cast<int>(CandideConstants::LINE_BYTES), file))
        line[0] = '\0';
    const char* begin = line;
    std::size_t length = std::strlen(line);
    if (trimName) {
        while (length > 0 && std::isspace(static_cast<unsigned char>(line[length - 1])))
            --length;
        // begin and length move together, so begin + length still marks the trimmed end.
        while (length > 0 && std::isspace(static_cast<unsigned char>(*begin))) {
            ++begin;
            --length;
        }
    }
    // Leaves one byte for the terminator: a name of 40 characters keeps its first 31.
    length = std::min(length, CandideConstants::UNIT_NAME_BYTES - 1);
    std::memcpy(name, begin, length);
    name[length] = '\0';
    (void)std::fscanf(file, "%d", &entryCount);
}

}  // namespace CandideUnitReader

namespace {

using namespace CandideConstants;

std::mutex& cacheMutex() {
    // Built on first use, so a model loaded during static initialisation finds the mutex ready.
    static std::mutex mutex;
    return mutex;
}

// Closes the stream on every exit, including when a refusal throws. unique_ptr does not call it
// for a null pointer.
struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

// Returns the number that starts the next content line, or 0 if there is none, so a file that ends
// early yields empty sections. A negative number wraps to a huge count, which the capacity checks
// refuse.
std::size_t readCount(char* line, FILE* file) {
    // fgets leaves the buffer alone at the end of the file; without this reset the previous
    // section's text could be read again as a count.
    line[0] = '\0';
    Candide::skipCommentsInCandideFile(line, static_cast<int>(LINE_BYTES), file);
    std::size_t count = 0;
    if (std::sscanf(line, "%zu", &count) != 1)
        return 0;
    return count;
}

template <std::size_t N>
void readNamedUnit(CandideUnitInfo<N>& unit, FILE* file, char* line, bool trimName) {
    CandideUnitReader::readNamedHeader(unit.unitName, unit.entryCount, file, line, trimName);
}

std::string modelWhere(const std::string& path) { return "Candide model '" + path + "'"; }

// Must not return: callers go on to use the value they have just rejected as a size or an index.
[[noreturn]] void refuse(const std::string& path, const std::string& what) {
    CandideUnitReader::refuse(modelWhere(path), what);
}

template <std::size_t N>
void readEntries(CandideUnitInfo<N>& unit, FILE* file, std::size_t vertices, const std::string& path) {
    CandideUnitReader::readEntries(unit, file, vertices, modelWhere(path));
}

}  // namespace

// A '#' anywhere rejects the whole line, so "12 # vertices" is skipped as well. Blank lines are
// skipped too, which matters because fscanf leaves the newline after the last number it read.
void Candide::skipCommentsInCandideFile(char* line, int size, FILE* file) {
    while (std::fgets(line, size, file)) {
        bool content = false;
        bool comment = false;
        for (const char* c = line; *c; ++c) {
            if (*c == '#')
                comment = true;
            else if (!std::isspace(static_cast<unsigned char>(*c)))
                content = true;
        }
        // A last line without a newline sets end of file while being read, so it is returned even
        // if it is a comment; readCount then finds no number in it.
        if ((content && !comment) || std::feof(file))
            return;
    }
}

// Reads the sections in file order, checking each against the earlier ones: planes against
// vertices, skin planes against planes. A throw leaves this model and info half filled, so the
// caller has to discard both, as candideForFilePath does.
void Candide::_loadFromFile(const std::string& path, const std::shared_ptr<LoadedInfo>& info) {
    // The file's numbers have a decimal point whatever locale the host process chose.
    const NumericLocale::CInThisThread numbers;
    std::unique_ptr<FILE, FileCloser> stream(Cryptor::decryptFile(path.c_str()));
    if (!stream)
        throw FileNotFoundException("Candide", path);
    FILE* file = stream.get();
    char line[LINE_BYTES] = {};
    BV_LOG_INFO("Candide-3 start loading from the file %s\n", path.c_str());

    verticesCount = readCount(line, file);
    // Each count is checked before its loop because the loops write into fixed arrays.
    if (verticesCount > MAX_VERTICES)
        refuse(path, std::to_string(verticesCount) + " vertices");
    // Inverted extremes, so the first vertex replaces both corners. With no vertices they stay
    // inverted.
    bottomLeftCorner = {1e9f, 1e9f};
    topRightCorner = {-1e9f, -1e9f};
    for (std::size_t i = 0; i < verticesCount; ++i) {
        // Coordinates that cannot be read stay 0.
        glm::vec3 v{0.0f};
        (void)std::fscanf(file, "%f %f %f", &v.x, &v.y, &v.z);
        info->normalVertices[i] = v;
        // Starting all three stages at the neutral shape makes projections valid before any units
        // are set.
        shapedVertices[i] = shapedAndActionsVertices[i] = deformatedVertices[i] = v;
        bottomLeftCorner = glm::min(bottomLeftCorner, glm::vec2(v));
        topRightCorner = glm::max(topRightCorner, glm::vec2(v));
    }
    normalVertices = std::span<const glm::vec3>(info->normalVertices.data(), verticesCount);
    BV_LOG_INFO("All %zu vertices has been loaded\n", verticesCount);

    const std::size_t planes = readCount(line, file);
    if (planes > MAX_PLANES)
        refuse(path, std::to_string(planes) + " planes");
    for (std::size_t i = 0; i < planes; ++i) {
        (void)std::fscanf(file, "%d%d%d", &info->planeCorners[0][i], &info->planeCorners[1][i],
                          &info->planeCorners[2][i]);
        // Later code uses these corners as vertex indices without checking again. With 100
        // vertices, 99 is the last one accepted.
        for (const auto& corners : info->planeCorners)
            if (corners[i] < 0 || static_cast<std::size_t>(corners[i]) >= verticesCount)
                refuse(path, "plane " + std::to_string(i) + " names vertex " + std::to_string(corners[i]));
    }
    for (std::size_t c = 0; c < 3; ++c)
        planeCorners[c] = std::span<const std::int32_t>(info->planeCorners[c].data(), planes);
    BV_LOG_INFO("All %zu planes has been loaded\n", planes);

    const std::size_t actionUnits = readCount(line, file);
    if (actionUnits > MAX_ACTION_UNITS)
        refuse(path, std::to_string(actionUnits) + " action units");
    for (std::size_t u = 0; u < actionUnits; ++u) {
        CandideActionUnit unit{};
        (void)std::fscanf(file, " ");
        // %n stores a value only after '#' has matched, so consumed stays 0 when the unit starts
        // directly with its count.
        int consumed = 0;
        (void)std::fscanf(file, "#%n", &consumed);
        // From "#1 A Jaw more text" the number and "A" are skipped, "Jaw" becomes the name and
        // fgets drops "more text".
        if (consumed > 0) {
            (void)std::fscanf(file, "%*d %*s %31s ", unit.unitName);
            if (!std::fgets(line, static_cast<int>(LINE_BYTES), file))
                line[0] = '\0';
        }
        (void)std::fscanf(file, "%d", &unit.entryCount);
        readEntries(unit, file, verticesCount, path);
        (void)std::fscanf(file, "%lf%lf", &unit.extraValues[0], &unit.extraValues[1]);
        info->actionUnits[u] = unit;
    }
    actionUnitsInfo = std::span<const CandideActionUnit>(info->actionUnits.data(), actionUnits);
    BV_LOG_INFO("All %zu action units has been loaded\n", actionUnits);

    const std::size_t shapeUnits = readCount(line, file);
    if (shapeUnits > MAX_SHAPE_UNITS)
        refuse(path, std::to_string(shapeUnits) + " shape units");
    for (std::size_t u = 0; u < shapeUnits; ++u) {
        CandideShapeUnit unit{};
        // Shape unit names are not trimmed and keep the space after the '#' token and the line's
        // newline.
        readNamedUnit(unit, file, line, false);
        readEntries(unit, file, verticesCount, path);
        info->shapeUnits[u] = unit;
    }
    shapeUnitsInfo = std::span<const CandideShapeUnit>(info->shapeUnits.data(), shapeUnits);
    BV_LOG_INFO("All %zu shape units has been loaded\n", shapeUnits);

    // There is no capacity check because nothing is stored, but the units must still be read
    // through so that the stream stands at the bounds section.
    deformationUnitsCount = readCount(line, file);
    // Parsed and not kept; a count past the end of the file stops there.
    for (std::size_t u = 0; u < deformationUnitsCount && !std::feof(file); ++u) {
        auto unit = std::make_unique<CandideDeformationUnit>();
        readNamedUnit(*unit, file, line, true);
        readEntries(*unit, file, verticesCount, path);
    }
    BV_LOG_INFO("All %zu deformation units has been loaded\n", deformationUnitsCount);

    const std::size_t bounds = readCount(line, file);
    BV_LOG_INFO("Bounds count: %zu\n", bounds);
    if (bounds > MAX_VERTICES)
        refuse(path, std::to_string(bounds) + " bound vertices");
    for (std::size_t i = 0; i < bounds; ++i) {
        (void)std::fscanf(file, "%d", &info->boundIndices[i]);
        if (info->boundIndices[i] < 0 || static_cast<std::size_t>(info->boundIndices[i]) >= verticesCount)
            refuse(path, "bound vertex " + std::to_string(info->boundIndices[i]));
    }
    boundIndices = std::span<const std::int32_t>(info->boundIndices.data(), bounds);
    BV_LOG_INFO("All %zu bound vertex indexes has been loaded\n", bounds);

    const std::size_t skins = readCount(line, file);
    // The limit is the size of skinPlaneIndices, although its entries are plane numbers.
    if (skins > MAX_VERTICES)
        refuse(path, std::to_string(skins) + " skin planes");
    std::fill_n(info->skinPlanes.begin(), planes, std::uint8_t{0});
    for (std::size_t i = 0; i < skins; ++i) {
        std::int32_t& plane = info->skinPlaneIndices[i];
        (void)std::fscanf(file, "%d", &plane);
        if (plane < 0 || static_cast<std::size_t>(plane) >= planes)
            refuse(path, "skin plane " + std::to_string(plane));
        // The flags answer whether a plane is skin, while the index list keeps file order and
        // repeats: 2, 5, 2 gives three indices but two flags.
        info->skinPlanes[static_cast<std::size_t>(plane)] = 1;
    }
    skinPlanes = std::span<const std::uint8_t>(info->skinPlanes.data(), planes);
    skinPlaneIndices = std::span<const std::int32_t>(info->skinPlaneIndices.data(), skins);
    BV_LOG_INFO("All %zu skin planes indexes has been loaded\n", skins);
    BV_LOG_INFO("Candide-3 has been loaded successfully\n");

    std::vector<Edge> edges;
    edges.reserve(planes * 3);
    for (std::size_t i = 0; i < planes; ++i) {
        const std::int32_t a = info->planeCorners[0][i], b = info->planeCorners[1][i], c = info->planeCorners[2][i];
        // Storing the smaller vertex first makes an edge shared by two planes compare equal.
        // Planes (0, 1, 2) and (2, 1, 3) give six edges, of which (1, 2) occurs twice, so five
        // remain.
        edges.emplace_back(std::min(a, b), std::max(a, b));
        edges.emplace_back(std::min(a, c), std::max(a, c));
        edges.emplace_back(std::min(b, c), std::max(b, c));
    }
    // unique removes only neighbouring duplicates, so the sort has to come first.
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    if (edges.size() > MAX_EDGES)
        refuse(path, std::to_string(edges.size()) + " edges");
    std::copy(edges.begin(), edges.end(), info->edges.begin());
    planeEdges = std::span<const Edge>(info->edges.data(), edges.size());
    // From here the model itself keeps the arrays behind its spans alive.
    loaded_ = info;
}

// Returns the map without locking; the functions below take cacheMutex before using it.
std::map<std::string, Candide::CacheEntry>& Candide::getLoadedCandides() {
    static std::map<std::string, CacheEntry> loaded;
    return loaded;
}

std::shared_ptr<Candide> Candide::candideForFilePath(const std::string& path) {
    // Held during parsing too, so threads asking for the same path parse it once; requests for
    // other paths wait meanwhile.
    std::lock_guard<std::mutex> lock(cacheMutex());
    auto& cache = getLoadedCandides();
    auto found = cache.find(path);
    if (found != cache.end())
        return found->second.cachedCandide;
    // Must be false: loading the default here would come back into this function and lock the same
    // non-recursive mutex again.
    auto model = std::make_shared<Candide>(false);
    auto info = std::make_shared<LoadedInfo>();
    // The entry has no model until parsing succeeds, which the lock hides from other callers of
    // this function.
    auto entry = cache.emplace(path, CacheEntry{info, nullptr}).first;
    try {
        model->_loadFromFile(path, info);
    } catch (...) {
        // Removing the entry lets the next call try the file again instead of getting a null
        // model.
        cache.erase(entry);
        throw;
    }
    entry->second.cachedCandide = model;
    // Every caller gets this same object, so a change to its pose or units shows up in all later
    // copies made from it.
    return model;
}

std::shared_ptr<Candide> Candide::sharedCandideForFilePath(const std::string& path) { return candideForFilePath(path); }

// Drops only the cache's own references. The next request for a path parses the file again and
// returns a different object from the one earlier callers hold.
void Candide::purgeLoadedCandides() {
    std::lock_guard<std::mutex> lock(cacheMutex());
    getLoadedCandides().clear();
}

}  // namespace BV

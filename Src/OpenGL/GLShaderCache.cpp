/*
 * Turns shader source text into linked GL programs and shares each one through an in-memory cache.
 * A request is first looked up by the hash of its raw text; on a miss the text is preprocessed
 * once per stage and looked up again by the hash of the two results, and after a second miss both
 * stages are compiled and linked. The finished object is made by an installed factory and stored
 * under both keys. Compile and link failures surface as exceptions carrying the driver's log, with
 * compile errors quoting nearby source lines. The factory has to be installed before the first
 * request that misses the raw key.
 */
#include "Src/OpenGL/GLShaderCache.h"

#include "Src/Common/Exceptions.h"
#include "Src/Common/LibraryStartUp.h"
#include "Src/Common/Profiling/ProfilingFilter.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/Common/TimeMachine.h"
#include "Src/OpenGL/internal/GLInfoLog.h"
#include "Src/OpenGL/GLRenderContext.h"
#include "Src/OpenGL/internal/GLSLPreprocessor.h"

#include <epoxy/gl.h>

#include <atomic>
#include <cctype>
#include <cstring>

namespace BV {

namespace {

// Profiling scope names as recorded sessions have always carried them.
namespace ScopeNames {
constexpr char COMPILE_NEW_PROGRAM[] =
    "uint32_t BV::GLShaderCache::compileNewProgram(const BV::GLShaderCache::ShaderSourceContainer *const)";
constexpr char CREATE_SHADER[] = "uint32_t BV::GLShaderCache::createShader(const std::string_view &, const uint32_t)";
constexpr char GET_INTERNAL[] = "GLShaderCache::SharedGLShader BV::GLShaderCache::getInternal(const std::string &)";
}  // namespace ScopeNames

// Shared by all caches in the process. Only the pointer is held, so a factory must stay alive for
// as long as it is installed.
std::atomic<const GLShaderCache::IProgramFactory*> installedFactory{nullptr};

const GLShaderCache::IProgramFactory& programFactory() {
    if (const GLShaderCache::IProgramFactory* factory = installedFactory.load())
        return *factory;
    StartUp::requireInitialised("vistrel_rendering", "A linked GL program");
    throw Exception("A linked GL program needs a program factory, and the OpenGL render back end installed none");
}

// The order of the arguments matters: combine(0, 1) gives 0x9e3779ba, while combine(1, 0) gives
// 0x9e3779f8. Swapped words or swapped stages therefore change the hash.
std::uint64_t combine(std::uint64_t seed, std::uint64_t value) {
    return seed ^ (value + 0x9e3779b9ull + (seed << 6) + (seed >> 2));
}

// Builds the word byte by byte, so the result depends neither on the host's byte order nor on
// alignment: bytes 01 02 give 0x0201. The count must not exceed 8, and 0 gives 0. The cast to
// unsigned char keeps bytes from 0x80 up from spreading their sign over the higher bits.
std::uint64_t readLittleEndian(const char* bytes, std::size_t count) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < count; ++i)
        word |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    return word;
}

double secondsNow() { return TimeMachine::_getAbsoluteTime(); }

// Skips white space, then reads a decimal integer; false (value left) when none.
bool readInteger(std::string_view& text, long& value) {
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    std::size_t digitsStart = at;
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        ++at;
    std::size_t digits = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])))
        ++at;
    // A lone sign is not a number, and the text is left unconsumed.
    if (at == digits)
        return false;
    long parsed = 0;
    // Accumulation stops at nine digits, so the value stays at or below 999999999 and fits a
    // 32-bit long. The remaining digits are still consumed: 1234567890 reads as 123456789.
    for (std::size_t i = digits; i < at && parsed < 100000000; ++i)
        parsed = parsed * 10 + (text[i] - '0');
    value = text[digitsStart] == '-' ? -parsed : parsed;
    text.remove_prefix(at);
    return true;
}

// Drops everything up to and including the first c; without one the text stays as it was.
bool skipThrough(std::string_view& text, char c) {
    const std::size_t at = text.find(c);
    if (at == std::string_view::npos)
        return false;
    text.remove_prefix(at + 1);
    return true;
}

}  // namespace

// The key is computed before the text is moved away because rawKey is declared ahead of source.
// Swapping those two members would hash a moved-from string.
GLShaderCache::ShaderSourceContainer::ShaderSourceContainer(std::string text)
    : rawKey(rawKeyOf(text)), source(std::move(text)) {}

GLShaderCache::GLShaderCache(GLRenderContext* context)
    : renderContext_(context), programs_(std::make_unique<RuntimeCache>(CAPACITY, false)) {
    if (!context)
        fail("context cannot be nullptr");
}

GLShaderCache::~GLShaderCache() = default;

// Mixes eight bytes at a time, then the rest padded with zero bytes, then the length. A 20-byte
// text gives two full words, a 4-byte tail and the number 20. The length tells apart texts whose
// tails differ only in trailing zero bytes.
std::uint64_t GLShaderCache::textHash(std::string_view text) {
    std::uint64_t seed = 0;
    const std::size_t whole = text.size() / 8 * 8;
    for (std::size_t at = 0; at < whole; at += 8)
        seed = combine(seed, readLittleEndian(text.data() + at, 8));
    seed = combine(seed, readLittleEndian(text.data() + whole, text.size() - whole));
    return combine(seed, text.size());
}

// Raw and program keys live in the same cache. Each carries a length beside its hash, and both
// must match.
GLShaderCache::CacheKey GLShaderCache::rawKeyOf(std::string_view source) {
    return {textHash(source) ^ 1u, source.size()};
}

GLShaderCache::CacheKey GLShaderCache::programKeyOf(std::string_view vertexSource, std::string_view fragmentSource) {
    return {combine(textHash(vertexSource), textHash(fragmentSource)), vertexSource.size() + fragmentSource.size()};
}

// The numbers are joined in decimal: hash 12 and length 345 give "1234564.glsl".
std::string GLShaderCache::binaryFileName(const CacheKey& key) {
    return std::to_string(key.hash) + std::to_string(key.length) + "64.glsl";
}

// The size test comes first so that the header reads stay in bounds; a file of 24 bytes or fewer
// is refused. The word at offset 16 must equal the size of the whole file, header included, so a
// truncated file fails.
bool GLShaderCache::isAcceptableBinaryFile(const std::vector<std::uint8_t>& bytes) {
    constexpr std::size_t HEADER_SIZE = 24;
    if (bytes.size() <= HEADER_SIZE)
        return false;
    auto word = [&bytes](std::size_t offset) {
        return readLittleEndian(reinterpret_cast<const char*>(bytes.data()) + offset, 8);
    };
    return word(0) == 1 && word(16) == bytes.size();
}

void GLShaderCache::registerProgramFactory(const IProgramFactory* factory) { installedFactory.store(factory); }

// A raw-key hit returns the program without binding it, whereas a miss returns it bound by
// createNewShader. A caller that needs it current must not rely on this call for that.
GLShaderCache::SharedGLShader GLShaderCache::getInternal(const std::string& source) {
    ProfilingMarkerScope scope(ProfilingFilter::NativeCPU->isEnabled(), ScopeNames::GET_INTERNAL);
    scope.begin();
    const double start = secondsNow();
    ShaderSourceContainer container(source);
    SharedGLShader result = programs_->get(container.rawKey);
    if (result) {
        ++memoryHitCount;
    } else {
        // The preprocessor comes from the current context, not from renderContext_, so a miss
        // needs a current context.
        GLSLPreprocessor* preprocessor = GLRenderContext::getCurrent()->getGLSLPreprocessor();
        mAssert(!container.preprocessed, "");
        container.preprocessed = true;
        container.vertexSource = preprocessor->preprocessShader(source, {{"VERTEX_SHADER", 1}}, false);
        container.fragmentSource = preprocessor->preprocessShader(source, {{"FRAGMENT_SHADER", 1}}, false);
        container.programKey = programKeyOf(container.vertexSource, container.fragmentSource);
        result = createNewShader(&container);
    }
    // Reached only on success; a request that throws adds no time.
    totalGetTime += secondsNow() - start;
    return result;
}

// With the raw-key hit in getInternal, a successful request raises exactly one of memoryHitCount,
// binaryLoadCount and compiledCount.
GLShaderCache::SharedGLShader GLShaderCache::createNewShader(const ShaderSourceContainer* container) {
    // Fetched first, so that a missing factory throws before any GL object exists.
    const IProgramFactory& factory = programFactory();
    SharedGLShader shader = programs_->get(container->programKey);
    if (shader) {
        ++memoryHitCount;
    } else {
        std::uint32_t program = tryGetFromBinary(container->programKey);
        if (program != 0) {
            ++binaryLoadCount;
        } else {
            program = compileNewProgram(container);
            mAssert(program != 0, "");
            saveProgramBinary(program, container->programKey);
        }
        // From here the shader object owns the program and deletes it with its last holder.
        shader = factory.make(program);
        mAssert(factory.programOf(*shader) == program, "");
        programs_->putInternal(container->programKey, SharedGLShader(shader));
    }
    // Done for a program-key hit too, so the same text is answered by the first look-up next time.
    programs_->putInternal(container->rawKey, SharedGLShader(shader));
    // A newly made object is already bound; one found by its program key may not be.
    factory.bind(*shader);
    return shader;
}

std::uint32_t GLShaderCache::tryGetFromBinary(const CacheKey&) const {
    // The cache-file hook refuses on this platform, so the binary cache stays off.
    if (binaryCacheMode_ == 0)
        return 0;
    return 0;
}

void GLShaderCache::saveProgramBinary(std::uint32_t, const CacheKey&) const {
    if (binaryCacheMode_ == 0)
        return;
}

std::uint32_t GLShaderCache::compileNewProgram(const ShaderSourceContainer* container) {
    ProfilingMarkerScope scope(ProfilingFilter::NativeCPU->isEnabled(), ScopeNames::COMPILE_NEW_PROGRAM);
    scope.begin();
    const std::uint32_t vertex = createShader(container->vertexSource, GL_VERTEX_SHADER);
    mAssert(vertex != 0, "");
    std::uint32_t fragment = 0;
    // Until linking takes over both shaders, the vertex shader belongs to this method and must be
    // deleted if the fragment stage fails.
    try {
        fragment = createShader(container->fragmentSource, GL_FRAGMENT_SHADER);
    } catch (...) {
        glDeleteShader(vertex);
        throw;
    }
    mAssert(fragment != 0, "");
    const std::uint32_t program = createProgramWithShaders(vertex, fragment);
    mAssert(program != 0, "");
    ++compiledCount;
    return program;
}

std::uint32_t GLShaderCache::createShader(std::string_view source, std::uint32_t type) {
    ProfilingMarkerScope scope(ProfilingFilter::NativeCPU->isEnabled(), ScopeNames::CREATE_SHADER);
    scope.begin();
    const std::uint32_t shader = renderContext_->createShader(type);
    // The view need not end in a null character, so explicit lengths are passed. The second string
    // ends the last source line with a newline.
    const GLchar* strings[] = {source.data(), "\n"};
    const GLint lengths[] = {static_cast<GLint>(source.size()), 1};
    glShaderSource(shader, 2, strings, lengths);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled == GL_TRUE)
        return shader;
    // The log has to be read before the shader is deleted.
    const std::string log = getLog(shader);
    glDeleteShader(shader);
    const char* stage = nullptr;
    if (type == GL_FRAGMENT_SHADER)
        stage = "Fragment";
    else if (type == GL_VERTEX_SHADER)
        stage = "Vertex";
    else
        mAssert(false, "Unrecognized shader type.");
    const std::string message =
        std::string(stage ? stage : "") + " Shader build error: " + parseCompilerError(source, log) + "\n";
    throw Diorel::ShaderException(message);
}

// Takes over both shaders and deletes them whether or not the link succeeds. Detaching first lets
// GL free them at once instead of when the program goes.
std::uint32_t GLShaderCache::createProgramWithShaders(std::uint32_t vertexShader, std::uint32_t fragmentShader) const {
    const std::uint32_t program = renderContext_->createProgram();
    glAttachShader(program, vertexShader);
    glAttachShader(program, fragmentShader);
    // The hint takes effect at the next link, so it must precede glLinkProgram.
    if (binaryCacheMode_ == 1)
        glProgramParameteri(program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
    glLinkProgram(program);
    glDetachShader(program, vertexShader);
    glDetachShader(program, fragmentShader);
    glDeleteShader(vertexShader);
    glDeleteShader(fragmentShader);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked == GL_TRUE)
        return program;
    const std::string message = "Shader linking failed: " + getLog(program);
    // GL may hand out a deleted name again; a stale entry in the state cache would make the new
    // program look current already.
    if (renderContext_->currentProgram == program)
        renderContext_->currentProgram = GLState::UNKNOWN;
    glDeleteProgram(program);
    throw Diorel::ShaderException(message);
}

std::string GLShaderCache::getLog(std::uint32_t object) const {
    std::optional<std::string> log = OpenGL::readInfoLog(object);
    if (!log)
        throw Diorel::DiorelException("Not a shader or a program");
    return std::move(*log);
}

std::string GLShaderCache::parseCompilerError(std::string_view source, std::string_view log) const {
    std::string result;
    std::vector<std::string_view> sourceLines;
    for (std::size_t start = 0; start <= source.size();) {
        std::size_t end = source.find('\n', start);
        if (end == std::string_view::npos) {
            // A final newline adds no extra empty line, while empty lines inside the text are kept
            // so that index plus one stays the line number.
            if (start < source.size())
                sourceLines.push_back(source.substr(start));
            break;
        }
        sourceLines.push_back(source.substr(start, end - start));
        start = end + 1;
    }
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find('\n', start);
        if (end == std::string_view::npos)
            end = log.size();
        const std::string_view line = log.substr(start, end - start);
        start = end + 1;
        if (line.empty())
            continue;
        long stringIndex = 0, lineNumber = 0;
        std::string_view rest = line;
        if (line.rfind("ERROR", 0) == 0 || line.rfind("WARNING", 0) == 0) {
            if (skipThrough(rest, ':') && readInteger(rest, stringIndex) && skipThrough(rest, ':'))
                readInteger(rest, lineNumber);
        } else if (line.front() == '(') {
            // This form has the line number first and the string index second, the reverse of the
            // other two.
            if (skipThrough(rest, '(') && readInteger(rest, lineNumber) && skipThrough(rest, ':'))
                readInteger(rest, stringIndex);
        } else {
            if (readInteger(rest, stringIndex) && skipThrough(rest, ':'))
                readInteger(rest, lineNumber);
        }
        // Zero means no line number was found, and the message is copied without an excerpt.
        if (lineNumber > 0) {
            result += '\n';
            for (std::size_t i = 0; i < sourceLines.size(); ++i) {
                const long number = static_cast<long>(i) + 1;
                if (number - lineNumber <= 2 && lineNumber - number <= 2) {
                    result += std::to_string(number);
                    result += ": ";
                    result += sourceLines[i];
                    result += '\n';
                }
            }
        }
        result += line;
        result += '\n';
    }
    return result;
}

}  // namespace BV

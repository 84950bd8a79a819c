/*
 * Decodes JPEG through libjpeg in two calls that share state_. readHeader builds the state,
 * connects it to memory or a file and parses up to the image data; readPixels continues from that
 * position and then drops the state, so each decode needs a fresh readHeader. The source callbacks
 * feed libjpeg and answer FALSE at the end of input, which suspends the libjpeg call. Fatal errors
 * come back by a long jump into the guarded functions, and both cases end as a false return.
 */
#include "Src/Image/IO/internal/ImageDecoderJPEG.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Image/Formats/ColorSpace.h"

namespace BV::ImageIO {

namespace {
constexpr std::size_t FILE_BUFFER_SIZE = 65536;
}

// libjpeg keeps pointers to several of these members, and client_data points at the whole, so a
// State must stay at one address from readHeader to its destruction.
struct DecoderJPEG::State {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errorManager{};
    std::jmp_buf jump{};
    jpeg_source_mgr source{};
    IO::IInputFile* file = nullptr;
    std::vector<std::uint8_t> fileBuffer;
    bool created = false;

    ~State() {
        if (created)
            jpeg_destroy_decompress(&cinfo);
    }
};

namespace {

using State = DecoderJPEG::State;

State* stateOf(j_decompress_ptr cinfo) { return static_cast<State*>(cinfo->client_data); }

// libjpeg requires that this handler not return. The jump buffer must belong to a guarded function
// that is still running, so each of them calls setjmp itself.
[[noreturn]] void onErrorExit(j_common_ptr cinfo) {
    if (brevantLogLevel & LogType::DEBUG)
        BVLogF(true, LogType::DEBUG, __FILE__, __func__, __LINE__, "Error decoding JPEG!\n");
    std::longjmp(static_cast<State*>(cinfo->client_data)->jump, 1);
}

void initSource(j_decompress_ptr) {}
void termSource(j_decompress_ptr) {}

// Memory: everything is in the buffer from the start; there is never more.
boolean fillFromMemory(j_decompress_ptr) { return FALSE; }

void skipInMemory(j_decompress_ptr cinfo, long count) {
    if (count <= 0)
        return;
    auto* src = cinfo->src;
    // Clamping stops at the end of the data: a skip of 80 with 50 bytes left consumes 50, and the
    // next read finds no more in fillFromMemory.
    const std::size_t skip = std::min<std::size_t>(static_cast<std::size_t>(count), src->bytes_in_buffer);
    src->next_input_byte += skip;
    src->bytes_in_buffer -= skip;
}

boolean fillFromFile(j_decompress_ptr cinfo) {
    State* state = stateOf(cinfo);
    const std::size_t got = state->file->read(state->fileBuffer.data(), state->fileBuffer.size());
    if (got == 0)
        return FALSE;
    cinfo->src->next_input_byte = state->fileBuffer.data();
    cinfo->src->bytes_in_buffer = got;
    return TRUE;
}

void skipInFile(j_decompress_ptr cinfo, long count) {
    if (count <= 0)
        return;
    auto* src = cinfo->src;
    std::size_t rest = static_cast<std::size_t>(count);
    // A skip of 1000 with 300 bytes buffered uses up those 300 and seeks over 700; the empty
    // buffer then makes libjpeg call fillFromFile.
    const std::size_t buffered = std::min(rest, src->bytes_in_buffer);
    src->next_input_byte += buffered;
    src->bytes_in_buffer -= buffered;
    rest -= buffered;
    if (rest > 0)
        stateOf(cinfo)->file->seekForward(rest);
}

// The libjpeg calls live in frames that hold nothing with a destructor, so the
// long jump of the error handler skips no C++ clean-up.
bool readHeaderGuarded(State& s) {
    if (setjmp(s.jump))
        return false;
    // This call clears the struct except for err and client_data, so marker saving and src are set
    // after it. created follows it too, so the destructor destroys only what was set up.
    jpeg_create_decompress(&s.cinfo);
    s.created = true;
    jpeg_save_markers(&s.cinfo, JPEG_COM, 0xFFFF);
    s.cinfo.src = &s.source;
    return jpeg_read_header(&s.cinfo, TRUE) == JPEG_HEADER_OK;
}

bool decodeGuarded(State& s, J_COLOR_SPACE outSpace, const DecodeTarget& target) {
    if (setjmp(s.jump))
        return false;
    s.cinfo.out_color_space = outSpace;
    if (!jpeg_start_decompress(&s.cinfo))
        return false;
    // The rows must fit what the loader allocated from the header.
    const std::size_t rowBytes = static_cast<std::size_t>(s.cinfo.output_width) * s.cinfo.output_components;
    // An RGB row 100 pixels wide needs 300 bytes; a longer bytesPerRow is accepted and its padding
    // is not written.
    if (s.cinfo.output_width != static_cast<JDIMENSION>(target.width) ||
        s.cinfo.output_height != static_cast<JDIMENSION>(target.height) || rowBytes > target.bytesPerRow)
        return false;
    while (s.cinfo.output_scanline < s.cinfo.output_height) {
        JSAMPROW row = target.data + static_cast<std::size_t>(s.cinfo.output_scanline) * target.bytesPerRow;
        // Zero rows means the input ran out; the loop must stop, since output_scanline would no
        // longer advance.
        if (jpeg_read_scanlines(&s.cinfo, &row, 1) == 0) {
            if (brevantLogLevel & LogType::ERROR)
                BVLogF(true, LogType::ERROR, __FILE__, __func__, __LINE__, "Error reading JPEG: readLines == 0!");
            break;
        }
    }
    const bool complete = s.cinfo.output_scanline == s.cinfo.output_height;
    // Finishing before all rows are read is an error in libjpeg, so a partial image skips this and
    // returns false.
    if (complete)
        jpeg_finish_decompress(&s.cinfo);
    return complete;
}

std::string trimmed(const std::string& text) {
    const char* blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

// Only the first colon separates: "a: b:c" gives "a" and "b:c", while "a" and "a:" both give "a"
// and "true".
std::pair<std::string, std::string> jpegCommentToMetadata(const std::string& comment) {
    const auto colon = comment.find(':');
    if (colon == std::string::npos)
        return {trimmed(comment), "true"};
    std::string value = trimmed(comment.substr(colon + 1));
    return {trimmed(comment.substr(0, colon)), value.empty() ? "true" : value};
}

DecoderJPEG::DecoderJPEG() = default;
DecoderJPEG::~DecoderJPEG() = default;

std::unique_ptr<Decoder> DecoderJPEG::newInstance() const { return std::make_unique<DecoderJPEG>(); }

const std::vector<std::uint8_t>& DecoderJPEG::getFormatSignature() const {
    static const std::vector<std::uint8_t> SIGNATURE = {0xFF, 0xD8, 0xFF};
    return SIGNATURE;
}

const std::vector<std::string>& DecoderJPEG::getFileNameExtensions() const {
    static const std::vector<std::string> EXTENSIONS = {"jpg", "jpeg"};
    return EXTENSIONS;
}

void DecoderJPEG::close(bool releaseSource) {
    // The state goes first because it holds a raw pointer to the file.
    state_.reset();
    if (releaseSource)
        releaseFileSource();
}

bool DecoderJPEG::readHeader(HeaderInfo& header) {
    state_ = std::make_unique<State>();
    State& s = *state_;
    // err and client_data must be in place before jpeg_create_decompress, which can already fail
    // and call onErrorExit.
    s.cinfo.err = jpeg_std_error(&s.errorManager);
    s.errorManager.error_exit = onErrorExit;
    s.cinfo.client_data = &s;
    s.source.init_source = initSource;
    s.source.term_source = termSource;
    s.source.resync_to_restart = jpeg_resync_to_restart;
    if (!sourceBytes_.empty()) {
        // libjpeg reads straight from sourceBytes_, so the bytes must stay unchanged until
        // readPixels is done.
        s.source.next_input_byte = sourceBytes_.data();
        s.source.bytes_in_buffer = sourceBytes_.size();
        s.source.fill_input_buffer = fillFromMemory;
        s.source.skip_input_data = skipInMemory;
    } else {
        s.file = openFileSource();
        if (s.file == nullptr) {
            state_.reset();
            return false;
        }
        s.file->rewind();
        s.fileBuffer.resize(FILE_BUFFER_SIZE);
        s.source.fill_input_buffer = fillFromFile;
        s.source.skip_input_data = skipInFile;
    }
    if (!readHeaderGuarded(s)) {
        state_.reset();
        releaseFileSource();
        return false;
    }
    header.width = s.cinfo.image_width;
    header.height = s.cinfo.image_height;
    header.sourceFormat = SourceFormat::Jpeg;
    header.format = (s.cinfo.num_components < 2 && !forceRGB) ? ColorSpace::Grayscale : ColorSpace::RGB;
    for (jpeg_saved_marker_ptr marker = s.cinfo.marker_list; marker != nullptr; marker = marker->next) {
        if (marker->marker != JPEG_COM || marker->data_length == 0)
            continue;
        auto [key, value] =
            jpegCommentToMetadata(std::string(reinterpret_cast<const char*>(marker->data), marker->data_length));
        // A repeated key keeps the value of the last comment.
        header.metadata[key] = value;
    }
    return true;
}

bool DecoderJPEG::readData(GPUUploadableImage* target) { return readPixels(targetOf(target)); }

bool DecoderJPEG::readPixels(const DecodeTarget& target) {
    if (!state_)
        return false;
    bool ok = false;
    if (!target.compressed && target.data != nullptr && target.width > 0 && target.height > 0) {
        // Asserts "Undefined colorspace" for values outside the enumeration.
        const int channels = bytesPerPixelOfColorSpace(target.colorSpace);
        const auto value = static_cast<std::int32_t>(target.colorSpace);
        // The mask has bits 0 to 5, 11, 12 and 14 set, so value 11 selects RGB and value 6 grey;
        // the range test keeps the shift valid.
        const bool rgb = value >= 0 && value <= 14 && ((0x583F >> value) & 1) != 0;
        // Grey output writes one byte a pixel, RGB three: the target must hold that.
        if (channels >= (rgb ? 3 : 1))
            ok = decodeGuarded(*state_, rgb ? JCS_RGB : JCS_GRAYSCALE, target);
    }
    state_.reset();
    releaseFileSource();
    return ok;
}

}  // namespace BV::ImageIO

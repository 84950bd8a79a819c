/*
 * Writes a frame to a PNG file through libpng, and tests whether a folder takes new files.
 * writePng needs packed rows that fill the picture exactly. libpng reports its errors by a jump
 * back into the function, so the cleanup for them sits where that jump lands.
 */
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "tools/camera-host/CameraHost.h"

namespace QuorCameraHost {

bool writePng(const std::string& path, const Frame& frame) {
    // The rows below are addressed by width and height alone, so a shorter buffer would be read
    // past its end.
    if (frame.rgb.size() != frame.width * frame.height * 3 || frame.rgb.empty())
        return false;
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // With no error handlers given, a failing libpng call below jumps back here with a nonzero
    // value. `file` was made before this point, so its destructor still closes it on this return.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, png_uint_32(frame.width), png_uint_32(frame.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (size_t y = 0; y < frame.height; ++y)
        png_write_row(png, const_cast<png_bytep>(frame.rgb.data() + y * frame.width * 3));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// A probe file, not access(): the folder's mode says nothing for root, nor for a
// read-only file system.
bool pngFolderWritable(const std::string& folder, std::string& error) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        error = folder + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = folder + " is not a folder";
        return false;
    }
    // mkstemp replaces the X's in place, so `probe` then holds the real name that unlink needs.
    std::string probe = folder + "/.camera-host-XXXXXX";
    int fd = ::mkstemp(probe.data());
    if (fd < 0) {
        error = "cannot write into " + folder + ": " + std::strerror(errno);
        return false;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

}  // namespace QuorCameraHost

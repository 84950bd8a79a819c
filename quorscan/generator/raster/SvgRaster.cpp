/*
 * Converts between SVG text, PNG files and straight RGBA pixels by way of cairo surfaces. Cairo
 * keeps each pixel as a 32-bit word with alpha in the top byte and colours premultiplied by it, so
 * reading a surface divides the alpha out and writing a PNG multiplies it back in. Rendering and
 * PNG reading share the same conversion. Surfaces and contexts are released by their owners, while
 * the librsvg handle and errors are released by hand on each path.
 */
#include "quorscan/generator/raster/SvgRaster.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <memory>
#include <stdexcept>

namespace quorscan::raster {

namespace {

struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
    void operator()(cairo_t* context) const { cairo_destroy(context); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

// Borrows the surface and copies its pixels out, so the image stays valid after the surface is
// gone.
RgbaImage imageOf(cairo_surface_t* surface) {
    // Finishes pending drawing before the memory is read directly.
    cairo_surface_flush(surface);
    RgbaImage image;
    image.width = cairo_image_surface_get_width(surface);
    image.height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height * 4);
    for (int y = 0; y < image.height; ++y) {
        // Rows are stride bytes apart, which may be more than width * 4; the copy drops that
        // padding.
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < image.width; ++x) {
            const std::uint32_t argb = row[x];
            const std::uint32_t a = argb >> 24;
            std::uint8_t* out = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
            for (int c = 0; c < 3; ++c) {
                const std::uint32_t premultiplied = (argb >> (16 - 8 * c)) & 0xFFu;
                // Undoes the premultiplication, rounding to nearest: alpha 128 with stored 64
                // gives (64 * 255 + 64) / 128 = 128. Alpha 0 would divide by zero and holds no
                // colour, so it becomes black.
                out[c] = static_cast<std::uint8_t>(a ? (premultiplied * 255 + a / 2) / a : 0);
            }
            out[3] = static_cast<std::uint8_t>(a);
        }
    }
    return image;
}

}  // namespace

RgbaImage rasteriseSvg(const std::string& svg, std::uint32_t backgroundArgb) {
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
    if (!handle) {
        // Copied before the error is freed, since the text belongs to it.
        const std::string message = error ? error->message : "unreadable SVG";
        if (error)
            g_error_free(error);
        throw std::runtime_error(message);
    }
    gdouble width = 0.0;
    gdouble height = 0.0;
    // Fails for a document whose width and height do not resolve to pixels, such as percentages.
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height)) {
        g_object_unref(handle);
        throw std::runtime_error("SVG document without a pixel size");
    }
    // A fractional size is cut down: 320.9 gives 320 pixels.
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height)));
    Context context(cairo_create(surface.get()));
    // The background goes down first, so areas the document leaves transparent show it. Cairo
    // takes straight components from 0 to 1 here and premultiplies them itself.
    cairo_set_source_rgba(context.get(), ((backgroundArgb >> 16) & 0xFF) / 255.0,
                          ((backgroundArgb >> 8) & 0xFF) / 255.0, (backgroundArgb & 0xFF) / 255.0,
                          (backgroundArgb >> 24) / 255.0);
    cairo_paint(context.get());
    // A viewport of the document's own size draws it unscaled.
    const RsvgRectangle viewport{0.0, 0.0, width, height};
    const gboolean drawn = rsvg_handle_render_document(handle, context.get(), &viewport, &error);
    g_object_unref(handle);
    if (!drawn) {
        const std::string message = error ? error->message : "SVG document not drawn";
        if (error)
            g_error_free(error);
        throw std::runtime_error(message);
    }
    return imageOf(surface.get());
}

bool writePng(const RgbaImage& image, const std::string& path) {
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height));
    const int stride = cairo_image_surface_get_stride(surface.get());
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    for (int y = 0; y < image.height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* p = image.at(x, y);
            const std::uint32_t a = p[3];
            // Adding 127 rounds to nearest: 128 at alpha 128 is stored as 64, which reads back as
            // 128. At low alpha several straight values share one stored value, so a round trip
            // can change colours slightly.
            auto premultiply = [a](std::uint32_t v) { return (v * a + 127) / 255; };
            row[x] = (a << 24) | (premultiply(p[0]) << 16) | (premultiply(p[1]) << 8) | premultiply(p[2]);
        }
    }
    // Tells cairo that the pixels were changed behind its back, before it reads them for the file.
    cairo_surface_mark_dirty(surface.get());
    return cairo_surface_write_to_png(surface.get(), path.c_str()) == CAIRO_STATUS_SUCCESS;
}

RgbaImage readPng(const std::string& path) {
    // On failure cairo returns a surface in an error state rather than null, so the status is what
    // tells.
    Surface surface(cairo_image_surface_create_from_png(path.c_str()));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return {};
    // The conversion reads 32-bit words; other formats, such as 8-bit alpha, have a different
    // pixel layout and are refused with an empty image.
    if (cairo_image_surface_get_format(surface.get()) != CAIRO_FORMAT_ARGB32 &&
        cairo_image_surface_get_format(surface.get()) != CAIRO_FORMAT_RGB24)
        return {};
    return imageOf(surface.get());
}

}  // namespace quorscan::raster

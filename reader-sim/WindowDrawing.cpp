#include "WindowDrawing.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace ridgemark::readersim {

namespace {

constexpr unsigned kLargestWindowSide = 4096;
constexpr int kFrames = 4;

struct ConnectionCloser {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionCloser>;

// Whether a checked request went through; its error, if any, is dropped.
bool succeeded(xcb_connection_t* connection, xcb_void_cookie_t request)
{
    xcb_generic_error_t* error = xcb_request_check(connection, request);
    std::free(error);
    return error == nullptr;
}

template <typename Reply>
using ReplyPointer = std::unique_ptr<Reply, decltype(&std::free)>;

struct Target {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t depth = 0;
    std::uint32_t redMask = 0, greenMask = 0, blueMask = 0;
    bool bigEndian = false;
};

// What the window is and how its pixels are laid out; false for anything we cannot draw.
bool describe(xcb_connection_t* connection, xcb_window_t window, Target& target)
{
    xcb_generic_error_t* error = nullptr;
    ReplyPointer<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), &error), &std::free);
    std::free(error);
    if (!geometry || geometry->width == 0 || geometry->height == 0 || geometry->width > kLargestWindowSide ||
        geometry->height > kLargestWindowSide)
        return false;
    error = nullptr;
    ReplyPointer<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), &error), &std::free);
    std::free(error);
    if (!attributes || attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT)
        return false;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    // 32 bits per pixel is what every true-colour X server uses for depths 24 and 32.
    bool thirtyTwoBits = false;
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats))
        if (formats.data->depth == geometry->depth && formats.data->bits_per_pixel == 32)
            thirtyTwoBits = true;
    if (!thirtyTwoBits)
        return false;
    for (auto screens = xcb_setup_roots_iterator(setup); screens.rem; xcb_screen_next(&screens))
        for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem; xcb_depth_next(&depths))
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals))
                if (visuals.data->visual_id == attributes->visual && visuals.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) {
                    target = {geometry->width, geometry->height, geometry->depth, visuals.data->red_mask,
                              visuals.data->green_mask, visuals.data->blue_mask,
                              setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST};
                    return true;
                }
    return false;
}

std::uint32_t scaled(std::uint32_t grey, std::uint32_t mask)
{
    if (mask == 0)
        return 0;
    const int shift = __builtin_ctz(mask);
    const std::uint32_t top = mask >> shift;
    return ((grey * top + 127) / 255) << shift;
}

// The grey value of each of the window's pixels in one frame: the image fitted into the
// window, keeping its proportions, on the panel's grey; darker as the finger settles.
void frameValues(const Target& target, const std::uint8_t* grey, unsigned width, unsigned height, float strength,
                 std::vector<std::uint8_t>& pixels)
{
    const double scale = std::min(double(target.width) / width, double(target.height) / height);
    const unsigned shownWidth = std::max(1u, unsigned(width * scale)), shownHeight = std::max(1u, unsigned(height * scale));
    const unsigned left = (target.width - shownWidth) / 2, top = (target.height - shownHeight) / 2;
    const std::size_t rowBytes = std::size_t(target.width) * 4;
    for (unsigned y = 0; y < target.height; ++y)
        for (unsigned x = 0; x < target.width; ++x) {
            std::uint32_t value = 212;
            if (x >= left && x < left + shownWidth && y >= top && y < top + shownHeight) {
                const unsigned sx = std::min(width - 1, unsigned((x - left) / scale));
                const unsigned sy = std::min(height - 1, unsigned((y - top) / scale));
                value = std::uint32_t(255 - strength * float(255 - grey[std::size_t(sy) * width + sx]));
            }
            const std::uint32_t pixel =
                scaled(value, target.redMask) | scaled(value, target.greenMask) | scaled(value, target.blueMask);
            std::uint8_t* out = pixels.data() + std::size_t(y) * rowBytes + std::size_t(x) * 4;
            for (int b = 0; b < 4; ++b)
                out[b] = std::uint8_t(pixel >> (8 * (target.bigEndian ? 3 - b : b)));
        }
}

}  // namespace

// The connection to the display, kept while the picture is shown (the server removes a
// client's windows when it goes), and the window that shows the picture.
struct LiveImageDisplay::Display {
    Connection connection;
    xcb_window_t picture = 0;

    xcb_connection_t* get() const { return connection.get(); }
    // Takes the picture shown before off the screen (its window may have gone with the
    // program's window already).
    void removePicture()
    {
        if (picture != 0)
            succeeded(get(), xcb_destroy_window_checked(get(), picture));
        picture = 0;
    }
    bool draw(xcb_window_t window, const std::uint8_t* grey, unsigned width, unsigned height);
};

LiveImageDisplay::LiveImageDisplay() = default;
LiveImageDisplay::~LiveImageDisplay() = default;

bool LiveImageDisplay::show(std::uint32_t window, const std::uint8_t* grey, unsigned width, unsigned height)
{
    const char* display = std::getenv("DISPLAY");
    if (window == 0 || !display || !*display || !grey || width == 0 || height == 0)
        return false;
    if (!display_ || xcb_connection_has_error(display_->get())) {
        display_.reset();
        int screen = 0;
        Connection connection(xcb_connect(nullptr, &screen));
        if (!connection || xcb_connection_has_error(connection.get()))
            return false;
        display_ = std::make_unique<Display>(Display{std::move(connection)});
    }
    display_->removePicture();
    const bool drawn = display_->draw(window, grey, width, height);
    if (!drawn)
        display_->removePicture();
    xcb_flush(display_->get());
    return drawn;
}

bool LiveImageDisplay::Display::draw(xcb_window_t window, const std::uint8_t* grey, unsigned width, unsigned height)
{
    xcb_connection_t* c = get();
    Target target;
    if (!describe(c, window, target))
        return false;
    // The picture's window: a child of the program's window covering all of it, of its
    // depth and visual, that takes no input (so clicks reach the program's window).
    picture = xcb_generate_id(c);
    if (!succeeded(c, xcb_create_window_checked(c, XCB_COPY_FROM_PARENT, picture, window, 0, 0, target.width,
                                                target.height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                                                XCB_COPY_FROM_PARENT, 0, nullptr))) {
        picture = 0;
        return false;
    }
    const xcb_pixmap_t frame = xcb_generate_id(c);
    if (!succeeded(c, xcb_create_pixmap_checked(c, target.depth, frame, picture, target.width, target.height)))
        return false;
    const xcb_gcontext_t gc = xcb_generate_id(c);
    if (!succeeded(c, xcb_create_gc_checked(c, gc, frame, 0, nullptr))) {
        xcb_free_pixmap(c, frame);
        return false;
    }

    const std::uint32_t maxRequestBytes = xcb_get_maximum_request_length(c) * 4;
    const std::uint32_t rowBytes = std::uint32_t(target.width) * 4;
    const unsigned rowsPerRequest = std::max(1u, unsigned((maxRequestBytes - 64) / rowBytes));
    std::vector<std::uint8_t> pixels(std::size_t(rowBytes) * target.height);
    bool drawn = true;
    for (int frameNumber = 1; frameNumber <= kFrames && drawn; ++frameNumber) {
        frameValues(target, grey, width, height, float(frameNumber) / kFrames, pixels);
        for (unsigned y = 0; y < target.height && drawn; y += rowsPerRequest) {
            const unsigned rows = std::min(rowsPerRequest, unsigned(target.height - y));
            drawn = succeeded(c, xcb_put_image_checked(c, XCB_IMAGE_FORMAT_Z_PIXMAP, frame, gc, target.width,
                                                       std::uint16_t(rows), 0, std::int16_t(y), 0, target.depth,
                                                       rows * rowBytes, pixels.data() + std::size_t(y) * rowBytes));
        }
        // The frame becomes the window's background (set again each time: a server may have
        // copied the pixmap), and the window is painted with it.
        drawn = drawn && succeeded(c, xcb_change_window_attributes_checked(c, picture, XCB_CW_BACK_PIXMAP, &frame));
        if (drawn && frameNumber == 1)
            drawn = succeeded(c, xcb_map_window_checked(c, picture));
        drawn = drawn && succeeded(c, xcb_clear_area_checked(c, 0, picture, 0, 0, 0, 0));  // the window went meanwhile?
        xcb_flush(c);
        if (drawn && frameNumber < kFrames)
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    // The window keeps the last frame as its background.
    xcb_free_gc(c, gc);
    xcb_free_pixmap(c, frame);
    return drawn;
}

}  // namespace ridgemark::readersim

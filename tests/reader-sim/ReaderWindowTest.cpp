// Capture into a real X window (run under xvfb-run): the reader draws the finger into the
// window the program names, and a window id that is no window costs nothing.

#include "ReaderSession.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace ridgemark;
using namespace ridgemark::testing;

namespace {

struct Display {
    Display()
    {
        if (const char* name = std::getenv("DISPLAY"); name && *name)
            connection = xcb_connect(nullptr, nullptr);
    }
    ~Display()
    {
        if (connection)
            xcb_disconnect(connection);
    }
    bool usable() const { return connection && !xcb_connection_has_error(connection); }
    xcb_connection_t* connection = nullptr;
};

// A top-level window of one colour, mapped and shown by the time this returns.
xcb_window_t mappedWindow(xcb_connection_t* c, std::int16_t x, std::int16_t y, std::uint16_t width,
                          std::uint16_t height, std::uint32_t pixel)
{
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t values[] = {pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, x, y, width, height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    xcb_map_window(c, window);
    xcb_flush(c);
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        const bool mapped = (event->response_type & 0x7F) == XCB_MAP_NOTIFY;
        std::free(event);
        if (mapped)
            break;
    }
    return window;
}

// A mapped window of the finger panel's size, as the program's panel would be.
xcb_window_t panelWindow(xcb_connection_t* c)
{
    return mappedWindow(c, 0, 0, 97, 105, xcb_setup_roots_iterator(xcb_get_setup(c)).data->white_pixel);
}

// A window over the panel's left part, mapped and gone again, as a dialog comes and goes.
void coverAndUncover(xcb_connection_t* c)
{
    const xcb_window_t cover =
        mappedWindow(c, 0, 20, 60, 200, xcb_setup_roots_iterator(xcb_get_setup(c)).data->black_pixel);
    xcb_destroy_window(c, cover);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // the server has done it all
}

std::vector<std::uint8_t> pixelsOf(xcb_connection_t* c, xcb_window_t window)
{
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
        xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, 97, 105, ~0u), nullptr), &std::free);
    if (!image)
        return {};
    const std::uint8_t* pixels = xcb_get_image_data(image.get());
    return {pixels, pixels + xcb_get_image_data_length(image.get())};
}

NBioAPI_RETURN captureInto(ReaderSession& session, NBioAPI_WINDOW window)
{
    session.bsp().NBioAPI_OpenDevice(NBioAPI_DEVICE_AUTO);
    CaptureWindowOptions options{};
    options.WindowStyle = NBioAPI_WINDOW_STYLE_PANEL;
    options.FingerWindow = window;
    NBioAPI_FIR_HANDLE fir = 0, audit = 0;
    const NBioAPI_RETURN result =
        session.bsp().NBioAPI_Capture(&fir, NBioAPI_PURPOSE_VERIFY, NBioAPI_TIMEOUT_MS, &audit, &options);
    session.bsp().NBioAPI_CloseDevice(NBioAPI_DEVICE_AUTO);
    return result;
}

TEST(ReaderWindow, CaptureDrawsTheFingerIntoTheNamedWindow)
{
    Display display;
    if (!display.usable())
        GTEST_SKIP() << "no X display";
    xcb_connection_t* c = display.connection;
    const xcb_window_t window = panelWindow(c);
    ReaderSession session({.script = "jack"});
    ASSERT_EQ(captureInto(session, window), 0u);
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
        xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, 97, 105, ~0u), nullptr), &std::free);
    ASSERT_TRUE(image);
    const std::uint8_t* pixels = xcb_get_image_data(image.get());
    const int length = xcb_get_image_data_length(image.get());
    ASSERT_GT(length, 0);
    // Ridges and valleys: dark and light pixels, where a white window was.
    const auto [darkest, lightest] = std::minmax_element(pixels, pixels + length);
    EXPECT_LT(*darkest, 110);
    EXPECT_GT(*lightest, 170);
}

TEST(ReaderWindow, TheFingerIsDrawnAgainWhenTheWindowIsUncovered)
{
    Display display;
    if (!display.usable())
        GTEST_SKIP() << "no X display";
    xcb_connection_t* c = display.connection;
    const xcb_window_t window = panelWindow(c);
    const std::vector<std::uint8_t> blank = pixelsOf(c, window);
    ReaderSession session({.script = "jack"});
    ASSERT_EQ(captureInto(session, window), 0u);
    const std::vector<std::uint8_t> drawn = pixelsOf(c, window);
    ASSERT_FALSE(drawn.empty());
    ASSERT_NE(drawn, blank);
    coverAndUncover(c);
    EXPECT_EQ(pixelsOf(c, window), drawn);
}

TEST(ReaderWindow, AWindowIdThatIsNoWindowIsLeftAloneAndTheCaptureSucceeds)
{
    Display display;
    if (!display.usable())
        GTEST_SKIP() << "no X display";
    ReaderSession session({.script = "kate kate"});
    EXPECT_EQ(captureInto(session, 0x7FFFFFF0), 0u);
    EXPECT_EQ(captureInto(session, xcb_setup_roots_iterator(xcb_get_setup(display.connection)).data->root + 1), 0u);
}

}  // namespace

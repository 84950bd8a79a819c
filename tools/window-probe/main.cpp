// window-probe: looks at a program's top-level window on the X display, as a
// user would: whether it is shown, what its middle shows, and closing it.
//
//   window-probe --title TITLE [--png FILE] [--close] [--wait-ms T] [--hidden] [--marker]
//                [--until-marker [--launched-at NS]] [--click X,Y] [--area X,Y,W,H]
//   window-probe --list
//
// Waits up to T ms (default 30000) for a shown top-level window of that title
// (--hidden: for none to be shown), prints its size and middle pixel, saves its
// picture as PNG on request, and with --close asks it to close the way a
// window manager does (WM_DELETE_WINDOW), again every 2 s while it still shows,
// until it no longer shows or T ms more passed. Exit status 0 when the wait succeeded.
// --list prints every shown top-level window, bottom to top. --marker looks for
// the demonstration lens's magenta square anywhere in the window (the preview is
// not at the window's middle) and fails when it is not there.
//
// For timing what a user waits for: --until-marker polls the window until the marker
// shows and prints how long after the window was shown it came (with --launched-at NS,
// the launch's wall-clock time in ns since the epoch, also both times since the launch,
// which this probe's own start comes after); --click X,Y clicks
// the window's point X,Y (XTEST, as a user's mouse), prints when on the monotonic clock,
// and polls until the marker is gone, printing the time from the click to the first
// picture without it. --area
// limits the search for the marker to that rectangle of the window (the preview).
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QImage>
#include <QRect>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace {

struct Free {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <class T>
using Reply = std::unique_ptr<T, Free>;

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::string textProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property) {
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr));
    if (!reply || reply->format != 8)
        return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       xcb_get_property_value_length(reply.get()));
}

// The shown top-level window of that title (WM_NAME or _NET_WM_NAME), if any.
std::optional<xcb_window_t> findShown(xcb_connection_t* connection, xcb_window_t root, const std::string& title) {
    const xcb_atom_t netName = atom(connection, "_NET_WM_NAME");
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
    if (!tree)
        return std::nullopt;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, children[i]), nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        if (textProperty(connection, children[i], XCB_ATOM_WM_NAME) == title ||
            textProperty(connection, children[i], netName) == title)
            return children[i];
    }
    return std::nullopt;
}

void listShown(xcb_connection_t* connection, xcb_window_t root) {
    const xcb_atom_t netName = atom(connection, "_NET_WM_NAME");
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
    if (!tree)
        return;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, children[i]), nullptr));
        Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, children[i]), nullptr));
        if (!attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        std::string name = textProperty(connection, children[i], netName);
        if (name.empty())
            name = textProperty(connection, children[i], XCB_ATOM_WM_NAME);
        const std::string windowClass = textProperty(connection, children[i], XCB_ATOM_WM_CLASS);
        std::printf("0x%08x %dx%d at %d,%d%s \"%s\" class \"%s\"\n", children[i], geometry->width, geometry->height,
                    geometry->x, geometry->y, attributes->override_redirect ? " override-redirect" : "", name.c_str(),
                    windowClass.c_str());
    }
}

QImage grab(xcb_connection_t* connection, xcb_window_t window, int width, int height) {
    Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
        connection, xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, width, height, ~0U), nullptr));
    // Depth 24 in 32-bit pixels: the server's byte order is the machine's here.
    if (!reply || reply->depth != 24 || xcb_get_image_data_length(reply.get()) < width * height * 4)
        return {};
    QImage image(xcb_get_image_data(reply.get()), width, height, width * 4, QImage::Format_RGB32);
    return image.copy();
}

struct MarkerSeen {
    long count = 0;
    long x = 0, y = 0;
};

// The marker's pixels: magenta, allowing for scaling's blend at its edges.
// Only inside `area` when it is valid (the preview, not the lens tiles that show the marker too).
MarkerSeen findMarker(const QImage& picture, const QRect& area) {
    MarkerSeen seen;
    const QRect searched = area.isValid() ? area.intersected(picture.rect()) : picture.rect();
    for (int y = searched.top(); y <= searched.bottom(); ++y)
        for (int x = searched.left(); x <= searched.right(); ++x) {
            const QRgb p = picture.pixel(x, y);
            if (qRed(p) > 224 && qGreen(p) < 32 && qBlue(p) > 224) {
                ++seen.count;
                seen.x += x;
                seen.y += y;
            }
        }
    if (seen.count > 0) {
        seen.x /= seen.count;
        seen.y /= seen.count;
    }
    return seen;
}

// A marker this large shows; fewer pixels are a tile's picture or the blend of an edge.
constexpr long MARKER_PIXELS = 16;

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// From a wall-clock time another program took (ns since the epoch) until now.
double millisecondsSinceLaunch(long long launchedAtNs) {
    const auto now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return static_cast<double>(now - launchedAtNs) / 1e6;
}

// Grabs the window until `done` holds for its picture or the deadline passes.
bool pollPicture(xcb_connection_t* connection, xcb_window_t window, std::chrono::steady_clock::time_point deadline,
                 const std::function<bool(const QImage&)>& done) {
    while (std::chrono::steady_clock::now() < deadline) {
        Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
        if (!geometry)
            return false;
        const QImage picture = grab(connection, window, geometry->width, geometry->height);
        if (!picture.isNull() && done(picture))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

void click(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window, int x, int y) {
    Reply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
        connection,
        xcb_translate_coordinates(connection, window, root, static_cast<int16_t>(x), static_cast<int16_t>(y)),
        nullptr));
    if (!at)
        return;
    xcb_test_fake_input(connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, at->dst_x, at->dst_y, 0);
    xcb_test_fake_input(connection, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_test_fake_input(connection, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_flush(connection);
}

// False when the server refused the request (the window is gone).
bool askToClose(xcb_connection_t* connection, xcb_window_t window) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom(connection, "WM_PROTOCOLS");
    message.data.data32[0] = atom(connection, "WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    Reply<xcb_generic_error_t> error(
        xcb_request_check(connection, xcb_send_event_checked(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                                             reinterpret_cast<const char*>(&message))));
    return !error;
}

// A window manager's close request, repeated every CLOSE_RETRY_MS while the window
// still shows (as a user clicks the close button again): on a private Xvfb a request
// now and then never reaches the program, which answers the next at once.
constexpr int CLOSE_RETRY_MS = 2000;

// Asks until the window no longer shows or the deadline passes; true when it went.
bool closeWindow(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window, const std::string& title,
                 std::chrono::steady_clock::time_point deadline) {
    int requests = 0;
    auto asked = std::chrono::steady_clock::now();
    bool gone = !askToClose(connection, window);
    ++requests;
    while (!gone && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        gone = findShown(connection, root, title) != window;
        if (!gone && std::chrono::steady_clock::now() - asked >= std::chrono::milliseconds(CLOSE_RETRY_MS)) {
            gone = !askToClose(connection, window);
            ++requests;
            asked = std::chrono::steady_clock::now();
        }
    }
    std::printf(
        gone ? "the window closed after %d close request%s\n" : "the window still shows after %d close request%s\n",
        requests, requests == 1 ? "" : "s");
    return gone;
}

int usage() {
    std::fprintf(stderr,
                 "usage: window-probe --title TITLE [--png FILE] [--close] [--wait-ms T] [--hidden] [--marker] "
                 "[--until-marker [--launched-at NS]] [--click X,Y] [--area X,Y,W,H] | --list\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string title, png;
    bool marker = false, untilMarker = false;
    std::optional<std::pair<int, int>> clickAt;
    QRect area;
    bool close = false, hidden = false, list = false;
    long waitMs = 30000;
    std::optional<long long> launchedAtNs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--title" && i + 1 < argc)
            title = argv[++i];
        else if (arg == "--png" && i + 1 < argc)
            png = argv[++i];
        else if (arg == "--wait-ms" && i + 1 < argc)
            waitMs = std::strtol(argv[++i], nullptr, 10);
        else if (arg == "--close")
            close = true;
        else if (arg == "--marker")
            marker = true;
        else if (arg == "--until-marker")
            untilMarker = true;
        else if (arg == "--launched-at" && i + 1 < argc)
            launchedAtNs = std::strtoll(argv[++i], nullptr, 10);
        else if (arg == "--click" && i + 1 < argc) {
            int x = 0, y = 0;
            if (std::sscanf(argv[++i], "%d,%d", &x, &y) != 2)
                return usage();
            clickAt = std::make_pair(x, y);
        } else if (arg == "--area" && i + 1 < argc) {
            int x = 0, y = 0, w = 0, h = 0;
            if (std::sscanf(argv[++i], "%d,%d,%d,%d", &x, &y, &w, &h) != 4 || w <= 0 || h <= 0)
                return usage();
            area = QRect(x, y, w, h);
        } else if (arg == "--hidden")
            hidden = true;
        else if (arg == "--list")
            list = true;
        else
            return usage();
    }
    if ((title.empty() && !list) || waitMs < 0)
        return usage();
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "window-probe: no X display\n");
        xcb_disconnect(connection);
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    if (list) {
        listShown(connection, root);
        xcb_disconnect(connection);
        return 0;
    }
    const auto started = std::chrono::steady_clock::now();
    const auto deadline = started + std::chrono::milliseconds(waitMs);
    std::optional<xcb_window_t> window = findShown(connection, root, title);
    while ((hidden ? window.has_value() : !window.has_value()) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(untilMarker ? 5 : 100));
        window = findShown(connection, root, title);
    }
    int status = 0;
    if (window && !hidden && untilMarker) {
        const auto shown = std::chrono::steady_clock::now();
        std::printf("the window was shown %.0f ms after the probe started\n", millisecondsSince(started));
        if (launchedAtNs)
            std::printf("the window was shown %.0f ms after the launch\n", millisecondsSinceLaunch(*launchedAtNs));
        if (pollPicture(connection, *window, deadline,
                        [&area](const QImage& picture) { return findMarker(picture, area).count >= MARKER_PIXELS; })) {
            std::printf("the lens's marker showed %.0f ms after the window was found shown\n",
                        millisecondsSince(shown));
            if (launchedAtNs)
                std::printf("the lens's marker showed %.0f ms after the launch\n",
                            millisecondsSinceLaunch(*launchedAtNs));
        } else {
            std::printf("the lens's marker did not show\n");
            status = 1;
        }
    }
    if (window && !hidden && clickAt) {
        click(connection, root, *window, clickAt->first, clickAt->second);
        const auto clicked = std::chrono::steady_clock::now();
        // On the clock every process shares, for a camera host that measures the switch around it.
        std::printf("clicked at %lld ns on the monotonic clock\n",
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::nanoseconds>(clicked.time_since_epoch()).count()));
        std::fflush(stdout);
        if (pollPicture(connection, *window, deadline,
                        [&area](const QImage& picture) { return findMarker(picture, area).count < MARKER_PIXELS; })) {
            std::printf("the marker was gone %.0f ms after the click at %d,%d\n", millisecondsSince(clicked),
                        clickAt->first, clickAt->second);
        } else {
            std::printf("the marker still showed after the click at %d,%d\n", clickAt->first, clickAt->second);
            status = 1;
        }
    }
    if (hidden) {
        std::printf(window ? "window \"%s\" is still shown\n" : "window \"%s\" is not shown\n", title.c_str());
        status = window ? 1 : 0;
    } else if (!window) {
        std::printf("window \"%s\" is not shown\n", title.c_str());
        status = 1;
    } else {
        Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, *window), nullptr));
        const QImage picture = geometry ? grab(connection, *window, geometry->width, geometry->height) : QImage();
        if (picture.isNull()) {
            std::printf("window \"%s\" is shown but its picture could not be read\n", title.c_str());
            status = 1;
        } else {
            const QRgb middle = picture.pixel(picture.width() / 2, picture.height() / 2);
            std::printf("window \"%s\" %dx%d, middle pixel #%02x%02x%02x\n", title.c_str(), picture.width(),
                        picture.height(), qRed(middle), qGreen(middle), qBlue(middle));
            if (marker) {
                const MarkerSeen seen = findMarker(picture, area);
                if (seen.count >= MARKER_PIXELS)
                    std::printf("the lens's marker shows around %ld,%ld (%ld pixels)\n", seen.x, seen.y, seen.count);
                else
                    std::printf("the lens's marker does not show\n");
                status = seen.count >= MARKER_PIXELS ? 0 : 1;
            }
            if (!png.empty() && !picture.save(QString::fromLocal8Bit(png.c_str()), "PNG"))
                status = 1;
            if (close && !closeWindow(connection, root, *window, title,
                                      std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs)))
                status = 1;
        }
    }
    std::fflush(stdout);
    xcb_disconnect(connection);
    return status;
}

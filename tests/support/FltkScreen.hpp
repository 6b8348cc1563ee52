#pragma once
// Driving FLTK windows in tests under Xvfb: real clicks through FLTK's own hit testing, real key
// strokes through the X server (XTest: link X11::Xtst), PNG screenshots into $ZEMBROL_SCREENSHOT_DIR
// (of the window alone, or framed by the window manager when xvfb-test.sh --wm runs one), and what the
// window manager offers for a window. Include after <gtest/gtest.h>: X11's headers define macros
// (None, Bool) that break it.
#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <png.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

namespace zembrol::screen {

inline std::string ShotPath(const std::string& name) {
    const char* dir = std::getenv("ZEMBROL_SCREENSHOT_DIR");
    return std::string(dir != nullptr ? dir : ".") + "/" + name;
}

inline bool WritePng(const std::string& path, const unsigned char* rgb, int w, int h) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) png_write_row(png, const_cast<png_bytep>(rgb + 3 * w * y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return true;
}

// Xvfb has no window manager: hand the window the keyboard focus ourselves and let pending expose and
// focus events be handled, so that what is drawn does not depend on timing.
inline void Settle(Fl_Window& window) {
    XSetInputFocus(fl_display, fl_xid(&window), RevertToParent, CurrentTime);
    for (int i = 0; i < 3; ++i) {
        XSync(fl_display, False);
        Fl::wait(0.02);
    }
    Fl::flush();
    XSync(fl_display, False);
}

/// Writes the window's pixels to ShotPath(name); false when they could not be read or written.
inline bool Screenshot(Fl_Window& window, const std::string& name) {
    Settle(window);
    window.make_current();
    unsigned char* rgb = fl_read_image(nullptr, 0, 0, window.w(), window.h());
    if (rgb == nullptr) return false;
    const bool written = WritePng(ShotPath(name), rgb, window.w(), window.h());
    delete[] rgb;
    return written;
}

// A real mouse event: FLTK's own hit testing picks the widget under the window-relative point.
inline void Press(Fl_Window& window, int event, int x, int y, int button, int clicks = 0) {
    Fl::e_x = x;
    Fl::e_y = y;
    Fl::e_x_root = window.x() + x;
    Fl::e_y_root = window.y() + y;
    Fl::e_keysym = FL_Button + button;
    Fl::e_state = event == FL_RELEASE ? 0 : FL_BUTTON(button);
    Fl::e_clicks = clicks;
    Fl::e_is_click = 1;
    Fl::handle(event, &window);
}

inline void ClickAt(Fl_Window& window, int x, int y, int button = FL_LEFT_MOUSE, int clicks = 0) {
    Press(window, FL_PUSH, x, y, button, clicks);
    Press(window, FL_RELEASE, x, y, button, clicks);
}

/// A key stroke as from the keyboard (an X keysym such as XK_Tab or XK_Return, Shift held down when
/// asked): the X server delivers it to the window with the input focus, which is `window` after
/// Settle, and FLTK handles it before this returns.
inline void Stroke(Fl_Window& window, KeySym key, bool shift = false) {
    Settle(window);
    const KeyCode shiftCode = XKeysymToKeycode(fl_display, XK_Shift_L);
    const KeyCode code = XKeysymToKeycode(fl_display, key);
    if (shift) XTestFakeKeyEvent(fl_display, shiftCode, True, CurrentTime);
    XTestFakeKeyEvent(fl_display, code, True, CurrentTime);
    XTestFakeKeyEvent(fl_display, code, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(fl_display, shiftCode, False, CurrentTime);
    XSync(fl_display, False);
    Fl::check();
}

/// A key stroke with modifiers held down, pressed in order and released in reverse: StrokeWith(window,
/// XK_z, {XK_Control_L, XK_Shift_L}) is Ctrl+Shift+Z.
inline void StrokeWith(Fl_Window& window, KeySym key, std::initializer_list<KeySym> modifiers) {
    Settle(window);
    std::vector<KeyCode> held;
    for (KeySym modifier : modifiers) held.push_back(XKeysymToKeycode(fl_display, modifier));
    for (KeyCode code : held) XTestFakeKeyEvent(fl_display, code, True, CurrentTime);
    const KeyCode code = XKeysymToKeycode(fl_display, key);
    XTestFakeKeyEvent(fl_display, code, True, CurrentTime);
    XTestFakeKeyEvent(fl_display, code, False, CurrentTime);
    for (auto it = held.rbegin(); it != held.rend(); ++it)
        XTestFakeKeyEvent(fl_display, *it, False, CurrentTime);
    XSync(fl_display, False);
    Fl::check();
}

/// An RGB picture, row by row.
struct Picture {
    std::vector<unsigned char> rgb;
    int w = 0, h = 0;
};

/// Reads a PNG as 8-bit RGB; an empty picture when it cannot.
inline Picture ReadPng(const std::string& path) {
    Picture picture;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return picture;
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return picture;
    }
    picture.rgb = std::move(rgb);
    picture.w = static_cast<int>(image.width);
    picture.h = static_cast<int>(image.height);
    return picture;
}

/// Whether the tests run with a window manager (xvfb-test.sh --wm sets ZEMBROL_TEST_WM).
inline bool WindowManagerExpected() {
    return std::getenv("ZEMBROL_TEST_WM") != nullptr;
}

/// The names in a window property that is a list of atoms, such as _NET_WM_ALLOWED_ACTIONS.
inline std::vector<std::string> AtomNames(Fl_Window& window, const char* property) {
    std::vector<std::string> names;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(fl_display, fl_xid(&window), XInternAtom(fl_display, property, False), 0, 256,
                           False, XA_ATOM, &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i) {
            char* name = XGetAtomName(fl_display, atoms[i]);
            names.emplace_back(name != nullptr ? name : "");
            XFree(name);
        }
        XFree(data);
    }
    return names;
}

/// Waits up to 30 s until the window manager has framed the window (it sets _NET_FRAME_EXTENTS): on
/// a machine loaded by other work the window manager may take its time.
inline bool WaitUntilFramed(Fl_Window& window) {
    const Atom extents = XInternAtom(fl_display, "_NET_FRAME_EXTENTS", False);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(fl_display, fl_xid(&window), extents, 0, 4, False, XA_CARDINAL, &type, &format,
                               &count, &after, &data) == Success &&
            data != nullptr) {
            XFree(data);
            if (count == 4) {
                Settle(window);
                Fl::wait(0.1);  // the frame's own drawing
                Settle(window);
                return true;
            }
        }
        Fl::wait(0.02);
    }
    return false;
}

/// The window as the screen shows it, with the window manager's frame (the window's ancestor just
/// below the root); an empty picture when it cannot be read.
inline Picture FramedPicture(Fl_Window& window) {
    Picture picture;
    Window frame = fl_xid(&window), root = 0, parent = 0;
    for (;;) {
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(fl_display, frame, &root, &parent, &children, &count) == 0) return picture;
        if (children != nullptr) XFree(children);
        if (parent == root || parent == 0) break;
        frame = parent;
    }
    XWindowAttributes a;
    if (XGetWindowAttributes(fl_display, frame, &a) == 0) return picture;
    const int w = a.width + 2 * a.border_width, h = a.height + 2 * a.border_width;
    XImage* image = XGetImage(fl_display, root, a.x, a.y, static_cast<unsigned>(w), static_cast<unsigned>(h),
                              AllPlanes, ZPixmap);
    if (image == nullptr) return picture;
    picture.w = w;
    picture.h = h;
    picture.rgb.resize(static_cast<std::size_t>(3 * w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            unsigned char* p = &picture.rgb[static_cast<std::size_t>(3 * (y * w + x))];
            p[0] = static_cast<unsigned char>((pixel & image->red_mask) >> 16);
            p[1] = static_cast<unsigned char>((pixel & image->green_mask) >> 8);
            p[2] = static_cast<unsigned char>(pixel & image->blue_mask);
        }
    XDestroyImage(image);
    return picture;
}

}  // namespace zembrol::screen

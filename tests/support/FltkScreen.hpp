#pragma once
// Driving FLTK windows in tests under Xvfb: real clicks through FLTK's own hit testing, real key
// strokes through the X server (XTest: link X11::Xtst), and PNG screenshots into
// $ZEMBROL_SCREENSHOT_DIR. Include after <gtest/gtest.h>: X11's headers define macros (None, Bool)
// that break it.
#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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

}  // namespace zembrol::screen

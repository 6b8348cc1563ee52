#include "tools/zembrol-designer/FormCanvas.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Image.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace zembrol::designer {

namespace {
constexpr int kNameGap = 2;  // between the square and the name under it
constexpr int kHandle = 5;   // the selection's corner marks
}  // namespace

TFormCanvas::TFormCanvas(int x, int y, int w, int h, TDesignDocument& doc)
    : Fl_Widget(x, y, w, h), FDoc(doc) {
    box(FL_FLAT_BOX);  // the scrolled view around it has the frame
    color(FL_BACKGROUND_COLOR);
}

void TFormCanvas::draw() {
    draw_box();
    fl_push_clip(x() + 2, y() + 2, w() - 4, h() - 4);
    // A large form is mostly out of view: the dots of the part shown only.
    int vx = 0, vy = 0, vw = 0, vh = 0;
    fl_clip_box(x(), y(), w(), h(), vx, vy, vw, vh);
    fl_color(fl_darker(FL_BACKGROUND_COLOR));
    const int firstX = std::max(kGrid, (vx - x()) / kGrid * kGrid);
    const int firstY = std::max(kGrid, (vy - y()) / kGrid * kGrid);
    for (int gy = firstY; gy < std::min(h(), vy - y() + vh + kGrid); gy += kGrid)
        for (int gx = firstX; gx < std::min(w(), vx - x() + vw + kGrid); gx += kGrid)
            fl_point(x() + gx, y() + gy);

    fl_font(FL_HELVETICA, 11);
    for (int i = 0; i < FDoc.ComponentCount(); ++i) {
        TComponent& component = *FDoc.Components(i);
        const DesignPosition p = FDoc.PositionOf(component);
        const int cx = x() + p.left, cy = y() + p.top;
        const int cw = TDesignDocument::kCellWidth, ch = TDesignDocument::kCellHeight;
        fl_draw_box(FL_UP_BOX, cx, cy, cw, ch, FL_BACKGROUND_COLOR);
        Fl_Image* picture = PictureOf ? PictureOf(FDoc.ClassNameOf(component)) : nullptr;
        if (picture != nullptr) {
            picture->draw(cx + (cw - picture->w()) / 2, cy + (ch - picture->h()) / 2);
        } else {
            fl_color(FL_FOREGROUND_COLOR);
            fl_draw("?", cx, cy, cw, ch, FL_ALIGN_CENTER);
        }
        const bool selected = FDoc.IsSelected(component);
        const char* name = component.Name().c_str();
        const int nameWidth = static_cast<int>(fl_width(name)) + 4;
        const int nx = cx + cw / 2 - nameWidth / 2, ny = cy + ch + kNameGap;
        if (selected) {
            fl_rectf(nx, ny, nameWidth, fl_height(), FL_SELECTION_COLOR);
            fl_color(fl_contrast(FL_FOREGROUND_COLOR, FL_SELECTION_COLOR));
        } else {
            fl_color(FL_FOREGROUND_COLOR);
        }
        fl_draw(name, nx, ny, nameWidth, fl_height(), FL_ALIGN_CENTER);
        if (selected) {
            fl_color(FL_BLACK);
            for (int hx : {cx - 2, cx + cw - kHandle + 2})
                for (int hy : {cy - 2, cy + ch - kHandle + 2}) fl_rectf(hx, hy, kHandle, kHandle);
        }
    }
    if (FBanding) {
        fl_color(FL_FOREGROUND_COLOR);
        fl_line_style(FL_DOT);
        fl_rect(x() + std::min(FBandX, FBandToX), y() + std::min(FBandY, FBandToY),
                std::abs(FBandToX - FBandX) + 1, std::abs(FBandToY - FBandY) + 1);
        fl_line_style(0);
    }
    fl_pop_clip();
}

DesignPosition TFormCanvas::Snapped(DesignPosition p) {
    // Ctrl, which window managers leave to the window (Alt+drag moves the window in most of them);
    // Alt still counts where it gets through.
    if (Fl::event_ctrl() || Fl::event_alt()) return p;
    auto round = [](int v) {
        return v >= 0 ? (v + kGrid / 2) / kGrid * kGrid : -((-v + kGrid / 2) / kGrid * kGrid);
    };
    return {round(p.left), round(p.top)};
}

int TFormCanvas::handle(int event) {
    switch (event) {
        case FL_FOCUS:
        case FL_UNFOCUS:
            return 1;
        case FL_PUSH: {
            // Focus first: an edited property row commits its text as it loses the focus.
            take_focus();
            const int fx = FormX(Fl::event_x()), fy = FormY(Fl::event_y());
            if (std::exchange(FDragging, nullptr) != nullptr) FDoc.EndStep();  // a release went missing
            const std::string armed = ArmedClass ? ArmedClass() : std::string();
            if (Fl::event_button() == FL_LEFT_MOUSE && !armed.empty()) {
                FDoc.Place(armed, Snapped({fx - TDesignDocument::kCellWidth / 2,
                                           fy - TDesignDocument::kCellHeight / 2}));
                if (OnPlaced) OnPlaced();
                return 1;
            }
            TComponent* hit = FDoc.ComponentAt(fx, fy);
            const bool left = Fl::event_button() == FL_LEFT_MOUSE;
            if (left && hit == nullptr) {  // a rubber band from here
                FBanding = true;
                FBandAdds = Fl::event_shift() != 0;
                FBandX = FBandToX = fx;
                FBandY = FBandToY = fy;
                if (!FBandAdds) FDoc.Select(nullptr);
                return 1;
            }
            if (left && Fl::event_shift() && Fl::event_clicks() == 0) {
                FDoc.ToggleSelected(*hit);
                return 1;
            }
            if (hit == nullptr || !left || Fl::event_clicks() > 0 || !FDoc.IsSelected(*hit)) FDoc.Select(hit);
            if (hit == nullptr) {
                FPendingFormMenu = Fl::event_button() == FL_RIGHT_MOUSE;
                return 1;
            }
            // The menu and the editor open when the button is released: a window opened inside the
            // press would see the rest of the click as its own.
            if (Fl::event_button() == FL_RIGHT_MOUSE) {
                FPendingMenu = hit;
                return 1;
            }
            if (!left) return 1;
            if (Fl::event_clicks() > 0) {
                Fl::event_clicks(0);  // a third click is no second double click
                FPendingEdit = hit;
                return 1;
            }
            const DesignPosition p = FDoc.PositionOf(*hit);
            FDragging = hit;
            FDragMoved = false;
            FDoc.BeginStep();  // the whole drag is one step
            FDragDx = fx - p.left;
            FDragDy = fy - p.top;
            return 1;
        }
        case FL_DRAG:
            if (FBanding) {
                FBandToX = FormX(Fl::event_x());
                FBandToY = FormY(Fl::event_y());
                redraw();
            } else if (FDragging != nullptr && FDoc.IsSelected(*FDragging)) {
                // The component under the mouse snaps; the rest of the selection keeps its distance.
                const DesignPosition to =
                    Snapped({FormX(Fl::event_x()) - FDragDx, FormY(Fl::event_y()) - FDragDy});
                const DesignPosition at = FDoc.PositionOf(*FDragging);
                if (to != at) FDragMoved = true;
                FDoc.MoveSelection(to.left - at.left, to.top - at.top);
            }
            return 1;
        case FL_RELEASE: {
            if (TComponent* dragged = std::exchange(FDragging, nullptr)) {
                FDoc.EndStep();
                // A click without a drag on one of several selected components selects it alone.
                if (!FDragMoved && FDoc.IsSelected(*dragged)) FDoc.Select(dragged);
            }
            if (std::exchange(FBanding, false)) {
                FDoc.SelectArea(FBandX, FBandY, FormX(Fl::event_x()), FormY(Fl::event_y()), FBandAdds);
                redraw();
            }
            TComponent* menu = std::exchange(FPendingMenu, nullptr);
            TComponent* edit = std::exchange(FPendingEdit, nullptr);
            if (std::exchange(FPendingFormMenu, false) && OnFormMenu)
                OnFormMenu(Fl::event_x(), Fl::event_y());
            if (menu != nullptr && menu == FDoc.Selected() && OnContextMenu)
                OnContextMenu(*menu, Fl::event_x(), Fl::event_y());
            if (edit != nullptr && edit == FDoc.Selected() && OnEdit) OnEdit(*edit);
            return 1;
        }
        case FL_KEYBOARD: {
            const bool selected = !FDoc.Selection().empty();
            const int key = Fl::event_key();
            if ((key == FL_Delete || key == FL_BackSpace) && selected) {
                if (OnDeleteSelection) OnDeleteSelection();
                return 1;
            }
            if (selected && (key == FL_Left || key == FL_Right || key == FL_Up || key == FL_Down)) {
                const int step = Fl::event_shift() ? kGrid : 1;
                FDoc.Nudge(key == FL_Left    ? -step
                           : key == FL_Right ? step
                                             : 0,
                           key == FL_Up     ? -step
                           : key == FL_Down ? step
                                            : 0);
                return 1;
            }
            return 0;
        }
        default:
            return Fl_Widget::handle(event);
    }
}

}  // namespace zembrol::designer

#pragma once
/// The designed form on screen: a grid of dots with each component drawn as its palette picture in a
/// raised square and its name below, at its design position. Left click selects (and drags the
/// selection); Shift+click adds a component to the selection or takes it out; a drag from an empty
/// spot draws a rubber band that selects what it meets (with Shift: adds it). With a palette class
/// armed a click places one there (centred on the click). Placing and dragging snap the component's
/// corner to the grid; with Ctrl held they go exactly where the mouse is (Alt too, where the window
/// manager leaves it to the window). A double click runs the
/// component's Edit; a right click selects and opens the context menu; Delete removes the selection,
/// the arrow keys nudge it (Shift: by the grid), Escape disarms the palette.
#include <FL/Fl_Widget.H>

#include <functional>
#include <string>

#include "tools/zembrol-designer/DesignDocument.hpp"

class Fl_Image;

namespace zembrol::designer {

class TFormCanvas : public Fl_Widget {
public:
    static constexpr int kGrid = 8;

    TFormCanvas(int x, int y, int w, int h, TDesignDocument& doc);

    /// The picture drawn for a component of the class; nullptr: a plain square with the class name.
    std::function<Fl_Image*(const std::string& className)> PictureOf;
    /// The class a click places, or empty; cleared after placing (OnPlaced runs).
    std::function<std::string()> ArmedClass;
    std::function<void()> OnPlaced;
    /// Right click on a component (already selected), at window-relative x, y.
    std::function<void(TComponent& component, int x, int y)> OnContextMenu;
    /// Right click on an empty spot of the form (the selection cleared), at window-relative x, y.
    std::function<void(int x, int y)> OnFormMenu;
    /// A double click on a component.
    std::function<void(TComponent& component)> OnEdit;
    /// Delete key with a selection.
    std::function<void()> OnDeleteSelection;

    /// Converts between the canvas's form coordinates and the window's.
    int FormX(int windowX) const { return windowX - x(); }
    int FormY(int windowY) const { return windowY - y(); }

    void draw() override;
    int handle(int event) override;

private:
    /// The position nearest `p` on the grid, or `p` itself with Ctrl (or Alt) held.
    static DesignPosition Snapped(DesignPosition p);

    TDesignDocument& FDoc;
    TComponent* FDragging = nullptr;
    bool FDragMoved = false;
    bool FBanding = false;  // a rubber band is drawn from FBandX, FBandY to the mouse
    bool FBandAdds = false;
    int FBandX = 0, FBandY = 0, FBandToX = 0, FBandToY = 0;
    TComponent* FPendingMenu = nullptr;  // pressed with the right button: its menu opens on release
    bool FPendingFormMenu = false;       // the same on an empty spot
    TComponent* FPendingEdit = nullptr;  // double-clicked: its editor opens on release
    int FDragDx = 0, FDragDy = 0;
};

}  // namespace zembrol::designer

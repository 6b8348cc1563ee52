#include "tools/zembrol-designer/DesignerWindow.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Tabs.H>
#include <FL/fl_ask.H>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>

#include "tools/zembrol-designer/FormCanvas.hpp"
#include "tools/zembrol-designer/PackageLoader.hpp"
#include "tools/zembrol-designer/PreviewWindow.hpp"
#include "tools/zembrol-designer/PropertyList.hpp"

namespace zembrol::designer {

namespace {

constexpr int kWidth = 900, kHeight = 560;
constexpr int kMenuHeight = 25;
constexpr int kPaletteTop = kMenuHeight + 2, kPaletteHeight = 66, kTabHeight = 22;
constexpr int kButtonSize = 34;
constexpr int kPanelTop = kPaletteTop + kPaletteHeight + 2;
constexpr int kCaptionHeight = 20;
constexpr int kListWidth = 350;
constexpr int kStatusHeight = 22;
constexpr const char* kRecentMenu = "&File/Open &Recent";

}  // namespace

TDesignerWindow::TDesignerWindow(TDesignDocument& doc, const TPackageLoader& packages)
    : Fl_Double_Window(kWidth, kHeight), FDoc(doc) {
    PopupMenu = [](const Fl_Menu_Item* items, int x, int y) { return items->popup(x, y); };
    AskSave = [](const std::string& question) {
        return fl_choice("%s", "Cancel", "Save", "Discard", question.c_str());
    };
    Alert = [](const std::string& message) { fl_alert("%s", message.c_str()); };
    AskRestore = [](const std::string& question) {
        return fl_choice("%s", "Discard", "Restore", nullptr, question.c_str()) == 1;
    };
    Confirm = [](const std::string& question) {
        return fl_choice("%s", "Cancel", "Overwrite", nullptr, question.c_str()) == 1;
    };
    ChooseFile = [](const std::string& title, bool saving) -> std::string {
        Fl_Native_File_Chooser chooser;
        chooser.title(title.c_str());
        chooser.type(saving ? Fl_Native_File_Chooser::BROWSE_SAVE_FILE : Fl_Native_File_Chooser::BROWSE_FILE);
        chooser.filter("Form files\t*.zfm\nAll files\t*");
        if (saving)
            chooser.options(Fl_Native_File_Chooser::SAVEAS_CONFIRM | Fl_Native_File_Chooser::NEW_FOLDER);
        if (chooser.show() != 0 || chooser.filename() == nullptr) return {};
        return chooser.filename();
    };
    AskText = [](const std::string& prompt, const std::string& value) -> std::optional<std::string> {
        const char* text = fl_input("%s", value.c_str(), prompt.c_str());
        if (text == nullptr) return std::nullopt;
        return std::string(text);
    };
    fl_message_title_default("Zembrol Designer");
    // FLTK's own file chooser: it opens at the mouse, kept inside that screen, where GTK's is
    // placed by rules of its own and may reach past the screen's edge.
    Fl::option(Fl::OPTION_FNFC_USES_GTK, false);

    FMenu = new Fl_Menu_Bar(0, 0, kWidth, kMenuHeight);
    FMenu->add(
        "&File/&New", FL_CTRL + 'n', [](Fl_Widget*, void* w) { static_cast<TDesignerWindow*>(w)->NewForm(); },
        this);
    FMenu->add(
        "&File/&Open...", FL_CTRL + 'o',
        [](Fl_Widget*, void* w) { static_cast<TDesignerWindow*>(w)->OpenForm(""); }, this);
    FMenu->add(kRecentMenu, 0, nullptr, nullptr, FL_SUBMENU);
    FMenu->add(
        "&File/&Save", FL_CTRL + 's',
        [](Fl_Widget*, void* w) { static_cast<TDesignerWindow*>(w)->SaveForm(); }, this);
    FMenu->add(
        "&File/Save &As...", FL_CTRL + FL_SHIFT + 's',
        [](Fl_Widget*, void* w) { static_cast<TDesignerWindow*>(w)->SaveFormAs(""); }, this, FL_MENU_DIVIDER);
    FMenu->add(
        "&File/&Quit", FL_CTRL + 'q', [](Fl_Widget*, void* w) { static_cast<TDesignerWindow*>(w)->Quit(); },
        this);
    FMenu->add(
        "&Edit/&Undo", FL_CTRL + 'z', [](Fl_Widget*, void* w) { static_cast<TDesignerWindow*>(w)->Undo(); },
        this);
    // Ctrl+Y redoes as well (handle): a menu item takes one shortcut.
    FMenu->add(
        "&Edit/&Redo", FL_CTRL + FL_SHIFT + 'z',
        [](Fl_Widget*, void* w) { static_cast<TDesignerWindow*>(w)->Redo(); }, this, FL_MENU_DIVIDER);
    FMenu->add(
        "&Edit/&Rename...", FL_F + 2,
        [](Fl_Widget*, void* w) {
            auto* self = static_cast<TDesignerWindow*>(w);
            if (TComponent* c = self->FDoc.Selected()) self->RenameComponent(*c);
        },
        this);
    FMenu->add(
        "&Edit/&Delete", 0, [](Fl_Widget*, void* w) { static_cast<TDesignerWindow*>(w)->DeleteSelection(); },
        this, FL_MENU_DIVIDER);
    FMenu->add(
        "&Edit/Cu&t", FL_CTRL + 'x', [](Fl_Widget*, void* w) { static_cast<TDesignerWindow*>(w)->Cut(); },
        this);
    FMenu->add(
        "&Edit/&Copy", FL_CTRL + 'c', [](Fl_Widget*, void* w) { static_cast<TDesignerWindow*>(w)->Copy(); },
        this);
    FMenu->add(
        "&Edit/&Paste", FL_CTRL + 'v', [](Fl_Widget*, void* w) { static_cast<TDesignerWindow*>(w)->Paste(); },
        this);
    FMenu->add(
        "&Edit/Select &All", FL_CTRL + 'a',
        [](Fl_Widget*, void* w) { static_cast<TDesignerWindow*>(w)->FDoc.SelectAll(); }, this,
        FL_MENU_DIVIDER);
    FMenu->add(
        "&Edit/A&lign/&Left Edges", 0,
        [](Fl_Widget*, void* w) { static_cast<TDesignerWindow*>(w)->FDoc.AlignLeft(); }, this);
    FMenu->add(
        "&Edit/A&lign/&Top Edges", 0,
        [](Fl_Widget*, void* w) { static_cast<TDesignerWindow*>(w)->FDoc.AlignTop(); }, this);
    FMenu->add(
        "&Edit/A&lign/To &Grid", 0,
        [](Fl_Widget*, void* w) { static_cast<TDesignerWindow*>(w)->FDoc.AlignToGrid(TFormCanvas::kGrid); },
        this);
    FMenu->add(
        "&Help/&About...", 0,
        [](Fl_Widget*, void*) {
            fl_message(
                "Zembrol Designer %s\n\nPlace the package's components on a form, edit them with "
                "their editors (right click, double click) or in the property list, and save the "
                "form for 'zembrol lowpass|kalman --form FILE'.",
                ZEMBROL_DESIGNER_VERSION);
        },
        this);

    FPalette = new Fl_Tabs(0, kPaletteTop, kWidth, kPaletteHeight);
    BuildPalette(packages);
    FPalette->end();

    auto* listCaption = new Fl_Box(0, kPanelTop, kListWidth, kCaptionHeight, "Properties");
    listCaption->box(FL_FLAT_BOX);
    listCaption->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    listCaption->labelfont(FL_HELVETICA_BOLD);
    listCaption->labelsize(12);
    const int panelHeight = kHeight - kPanelTop - kCaptionHeight - kStatusHeight;
    FProperties = new TPropertyList(0, kPanelTop + kCaptionHeight, kListWidth, panelHeight, FDoc);
    FProperties->OnError = [this](const std::string& message) { Alert(message); };

    FFormCaption = new Fl_Box(kListWidth + 2, kPanelTop, kWidth - kListWidth - 2, kCaptionHeight);
    FFormCaption->box(FL_FLAT_BOX);
    FFormCaption->color(fl_rgb_color(0, 0, 128));
    FFormCaption->labelcolor(FL_WHITE);
    FFormCaption->labelfont(FL_HELVETICA_BOLD);
    FFormCaption->labelsize(12);
    FFormCaption->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    // The form scrolls: it is as large as what it holds (FitCanvas), however far that lies.
    FCanvasScroll =
        new Fl_Scroll(kListWidth + 2, kPanelTop + kCaptionHeight, kWidth - kListWidth - 2, panelHeight);
    FCanvasScroll->box(FL_DOWN_BOX);
    // Inside the frame: the view is the frame's inside.
    FCanvas = new TFormCanvas(
        FCanvasScroll->x() + Fl::box_dx(FL_DOWN_BOX), FCanvasScroll->y() + Fl::box_dy(FL_DOWN_BOX),
        FCanvasScroll->w() - Fl::box_dw(FL_DOWN_BOX), FCanvasScroll->h() - Fl::box_dh(FL_DOWN_BOX), FDoc);
    FCanvasScroll->end();
    FCanvas->PictureOf = [this](const std::string& className) { return PictureOf(className); };
    FCanvas->ArmedClass = [this] { return FArmed; };
    FCanvas->OnPlaced = [this] { Arm(""); };
    FCanvas->OnContextMenu = [this](TComponent& c, int x, int y) { ShowContextMenu(c, x, y); };
    FCanvas->OnFormMenu = [this](int x, int y) { ShowFormMenu(x, y); };
    FCanvas->OnEdit = [this](TComponent& c) { EditComponent(c); };
    FCanvas->OnDeleteSelection = [this] { DeleteSelection(); };

    FStatus = new Fl_Box(0, kHeight - kStatusHeight, kWidth, kStatusHeight);
    FStatus->box(FL_THIN_DOWN_BOX);
    FStatus->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    FStatus->labelsize(12);
    end();
    resizable(FCanvasScroll);
    size_range(kMinWidth, kMinHeight);
    // The keys edit the form from the start (Ctrl+A, Delete), not the first row of the list.
    FCanvas->take_focus();
    callback(&TDesignerWindow::CloseCallback, this);

    UpdateRecentMenu();
    FDoc.OnChange = [this] { DocumentChanged(); };
    DocumentChanged();
}

TDesignerWindow::~TDesignerWindow() {
    Fl::remove_timeout(&TDesignerWindow::RecoveryTimer, this);
    FDoc.OnChange = nullptr;
}

void TDesignerWindow::BuildPalette(const TPackageLoader& packages) {
    for (const platform::TPalettePage& page : platform::PalettePages()) {
        auto* group = new Fl_Group(0, kPaletteTop + kTabHeight, kWidth, kPaletteHeight - kTabHeight);
        group->copy_label(page.name.c_str());
        group->box(FL_UP_BOX);
        int x = 6;
        for (const platform::TComponentClass& c : page.classes) {
            auto entry = std::make_unique<PaletteEntry>();
            entry->className = c.name;
            auto* button = new Fl_Button(x, kPaletteTop + kTabHeight + 4, kButtonSize, kButtonSize);
            entry->button = button;
            button->type(FL_TOGGLE_BUTTON);
            button->clear_visible_focus();  // a focus frame would look like a pressed button
            button->tooltip(entry->className.c_str());
            if (const ZembrolResource* bitmap = packages.PaletteBitmap(c.name)) {
                try {
                    entry->picture = DecodeBitmap4(bitmap->data, bitmap->size);
                    entry->image = std::make_unique<Fl_RGB_Image>(
                        entry->picture.rgb.data(), entry->picture.width, entry->picture.height, 3);
                    button->image(entry->image.get());
                } catch (const EBitmapError&) {
                    button->copy_label(c.name.c_str());  // a picture that does not decode: the name
                }
            } else {
                button->copy_label(c.name.substr(0, 3).c_str());
            }
            entry->window = this;
            button->callback(
                [](Fl_Widget*, void* data) {
                    auto* e = static_cast<PaletteEntry*>(data);
                    e->window->Arm(e->window->FArmed == e->className ? std::string() : e->className);
                },
                entry.get());
            FEntries.push_back(std::move(entry));
            x += kButtonSize + 2;
        }
        group->end();
    }
}

Fl_Image* TDesignerWindow::PictureOf(const std::string& className) const {
    for (const auto& e : FEntries)
        if (e->className == className) return e->image.get();
    return nullptr;
}

Fl_Button* TDesignerWindow::PaletteButton(const std::string& className) const {
    for (const auto& e : FEntries)
        if (e->className == className) return e->button;
    return nullptr;
}

void TDesignerWindow::Arm(const std::string& className) {
    FArmed = className;
    for (const auto& e : FEntries) e->button->value(e->className == FArmed ? 1 : 0);
    ShowSelectionStatus();
}

void TDesignerWindow::ShowSelectionStatus() {
    if (!FArmed.empty()) {
        SetStatus("Click on the form to place a " + FArmed +
                  " (with Ctrl held: off the grid, where you click).");
    } else if (const TComponent* selected = FDoc.Selected()) {
        SetStatus(selected->Name() + ": " + FDoc.ClassNameOf(*selected) +
                  " - right click for its editor, double click to edit, drag to move (Ctrl: off the grid), "
                  "Delete to remove.");
    } else if (const std::size_t n = FDoc.Selection().size(); n > 1) {
        SetStatus(std::to_string(n) +
                  " components selected - drag or use the arrow keys to move them (Ctrl: off the grid), "
                  "Delete to remove, Edit > Align to line them up; the list edits what they share.");
    } else {
        SetStatus(FDoc.ComponentCount() == 0
                      ? "Pick a component on the palette, then click on the form to place it."
                      : std::string());
    }
}

void TDesignerWindow::SetStatus(std::string text) {
    FStatusText = std::move(text);
    FStatus->label(FStatusText.c_str());
    FStatus->redraw();
}

void TDesignerWindow::RecoveryTimer(void* self) {
    auto* window = static_cast<TDesignerWindow*>(self);
    window->FRecoveryScheduled = false;
    try {
        window->FDoc.WriteRecovery();
    } catch (const std::exception& e) {
        window->SetStatus(std::string("No recovery copy: ") + e.what());
    }
}

void TDesignerWindow::OfferRecovery(const std::string& copy, const std::string& what) {
    std::error_code error;
    if (copy.empty() || !std::filesystem::exists(copy, error)) return;
    if (AskRestore("The designer ended without saving " + what + ": a recovery copy of it was kept (" + copy +
                   "). Restore it?")) {
        try {
            FDoc.Recover(copy);
        } catch (const std::exception& e) {
            Alert(std::string("The recovery copy does not read: ") + e.what());
            return;  // kept, for whoever wants to look at it
        }
    }
    std::filesystem::remove(copy, error);  // restored into this form, whose own copy follows, or declined
}

void TDesignerWindow::OfferUntitledRecovery() {
    const std::vector<std::string> copies = TDesignDocument::OrphanedUntitledCopies();
    if (!copies.empty()) OfferRecovery(copies.front(), "a new form");
}

void TDesignerWindow::DocumentChanged() {
    // Within kRecoveryDelay of the first unsaved change, a copy that a crash leaves behind.
    if (FDoc.IsModified() && !FRecoveryScheduled) {
        FRecoveryScheduled = true;
        Fl::add_timeout(kRecoveryDelay, &TDesignerWindow::RecoveryTimer, this);
    } else if (!FDoc.IsModified()) {
        FDoc.RemoveRecovery();
    }
    for (const std::unique_ptr<TPreviewWindow>& preview : FPreviews)
        if (preview->Component() != nullptr) preview->DocumentChanged();
    FTitle = FDoc.Title();
    label(FTitle.c_str());
    FFormCaptionText = FDoc.Root().Name() + ": " + FDoc.ClassNameOf(FDoc.Root());
    FFormCaption->label(FFormCaptionText.c_str());
    FFormCaption->redraw();
    FProperties->ShowSelection(FDoc.Selection());
    ShowSelectionStatus();
    UpdateMenus();
    FitCanvas();
    FCanvas->redraw();
}

void TDesignerWindow::FitCanvas() {
    // Room for the farthest cell and its name, and never less than the view.
    int right = 0, bottom = 0;
    for (int i = 0; i < FDoc.ComponentCount(); ++i) {
        const DesignPosition p = FDoc.PositionOf(*FDoc.Components(i));
        const int name =
            static_cast<int>(FDoc.Components(i)->Name().size()) * TDesignDocument::kNameCharWidth;
        right = std::max(right, p.left + std::max(TDesignDocument::kCellWidth, name / 2 + 14) + 16);
        bottom = std::max(bottom, p.top + TDesignDocument::kCellHeight + TDesignDocument::kNameHeight + 16);
    }
    const int bar = Fl::scrollbar_size();
    const int viewW = FCanvasScroll->w() - Fl::box_dw(FCanvasScroll->box());
    const int viewH = FCanvasScroll->h() - Fl::box_dh(FCanvasScroll->box());
    // Each scroll bar takes room from the other direction.
    const bool across = right > viewW, down = bottom > viewH;
    const int w = std::max(right, viewW - (down ? bar : 0));
    const int h = std::max(bottom, viewH - (across ? bar : 0));
    if (w != FCanvas->w() || h != FCanvas->h()) {
        FCanvas->resize(FCanvas->x(), FCanvas->y(), w, h);
        // A form that shrank is not left scrolled past its end.
        const int maxX = std::max(0, w - (viewW - (down ? bar : 0)));
        const int maxY = std::max(0, h - (viewH - (across ? bar : 0)));
        if (FCanvasScroll->xposition() > maxX || FCanvasScroll->yposition() > maxY)
            FCanvasScroll->scroll_to(std::min(FCanvasScroll->xposition(), maxX),
                                     std::min(FCanvasScroll->yposition(), maxY));
        FCanvasScroll->redraw();
    }
}

void TDesignerWindow::resize(int x, int y, int w, int h) {
    // The size hints keep a window manager's resizing above the minimum, but not every window
    // manager honours them for every request: below it the panes would lie over one another.
    Fl_Double_Window::resize(x, y, std::max(w, kMinWidth), std::max(h, kMinHeight));
    FitCanvas();
}

void TDesignerWindow::ShowNotices() {
    const std::vector<std::string> notices = FDoc.TakeNotices();
    if (!notices.empty()) SetStatus(notices.front());
}

void TDesignerWindow::UpdateMenus() {
    // Found by path: the indices move as Open Recent's list changes.
    auto enable = [this](const char* path, bool on) {
        const int index = FMenu->find_index(path);
        if (index < 0) return;
        const int flags = FMenu->mode(index);
        FMenu->mode(index, on ? flags & ~FL_MENU_INACTIVE : flags | FL_MENU_INACTIVE);
    };
    enable("&Edit/&Undo", FDoc.CanUndo());
    enable("&Edit/&Redo", FDoc.CanRedo());
}

void TDesignerWindow::Undo() {
    try {
        FDoc.Undo();
    } catch (const std::exception& e) {
        Alert(e.what());
    }
}

void TDesignerWindow::Redo() {
    try {
        FDoc.Redo();
    } catch (const std::exception& e) {
        Alert(e.what());
    }
}

int TDesignerWindow::handle(int event) {
    if (event == FL_PASTE) {
        PasteText(std::string(Fl::event_text(), static_cast<std::size_t>(Fl::event_length())));
        return 1;
    }
    if (event == FL_SHORTCUT && Fl::event_state(FL_CTRL) && !Fl::event_state(FL_SHIFT | FL_ALT) &&
        Fl::event_key() == 'y') {
        Redo();
        return 1;
    }
    return Fl_Double_Window::handle(event);
}

void TDesignerWindow::ShowFormMenu(int x, int y) {
    const Fl_Menu_Item items[] = {{"Paste", 0, nullptr, nullptr, 0, 0, 0, 0, 0},
                                  {"Select All", 0, nullptr, nullptr, 0, 0, 0, 0, 0},
                                  {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0}};
    const Fl_Menu_Item* picked = PopupMenu(items, x, y);
    if (picked == &items[0]) Paste();
    if (picked == &items[1]) FDoc.SelectAll();
}

void TDesignerWindow::ShowContextMenu(TComponent& component, int x, int y) {
    enum : std::intptr_t { kRename = -1, kDelete = -2, kPreview = -3, kCut = -4, kCopy = -5, kPaste = -6 };
    const std::vector<std::string> verbs = FDoc.Verbs(component);
    std::vector<Fl_Menu_Item> items;
    for (std::size_t i = 0; i < verbs.size(); ++i)
        items.push_back({verbs[i].c_str(), 0, nullptr, reinterpret_cast<void*>(static_cast<std::intptr_t>(i)),
                         i + 1 == verbs.size() ? FL_MENU_DIVIDER : 0, 0, 0, 0, 0});
    if (TPreviewWindow::CanPreview(FDoc.ClassNameOf(component)))
        items.push_back({"Preview", 0, nullptr, reinterpret_cast<void*>(kPreview), 0, 0, 0, 0, 0});
    items.push_back({"Rename...", 0, nullptr, reinterpret_cast<void*>(kRename), 0, 0, 0, 0, 0});
    items.push_back({"Delete", 0, nullptr, reinterpret_cast<void*>(kDelete), FL_MENU_DIVIDER, 0, 0, 0, 0});
    items.push_back({"Cut", 0, nullptr, reinterpret_cast<void*>(kCut), 0, 0, 0, 0, 0});
    items.push_back({"Copy", 0, nullptr, reinterpret_cast<void*>(kCopy), 0, 0, 0, 0, 0});
    items.push_back({"Paste", 0, nullptr, reinterpret_cast<void*>(kPaste), 0, 0, 0, 0, 0});
    items.push_back({nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0});
    const Fl_Menu_Item* picked = PopupMenu(items.data(), x, y);
    if (picked == nullptr) return;
    const auto choice = reinterpret_cast<std::intptr_t>(picked->user_data());
    if (choice == kPreview) {
        PreviewComponent(component);
    } else if (choice == kRename) {
        RenameComponent(component);
    } else if (choice == kDelete) {
        DeleteComponent(component);
    } else if (choice == kCut) {
        Cut();
    } else if (choice == kCopy) {
        Copy();
    } else if (choice == kPaste) {
        Paste();
    } else {
        RunVerb(component, static_cast<int>(choice));
    }
}

void TDesignerWindow::RunVerb(TComponent& component, int index) {
    try {
        FDoc.ExecuteVerb(component, index);
    } catch (const std::exception& e) {
        Alert(e.what());
    }
}

void TDesignerWindow::EditComponent(TComponent& component) {
    try {
        FDoc.Edit(component);
    } catch (const std::exception& e) {
        Alert(e.what());
    }
}

void TDesignerWindow::DeleteComponent(TComponent& component) {
    FDoc.Delete(component);
}

TPreviewWindow* TDesignerWindow::PreviewComponent(TComponent& component) {
    if (!TPreviewWindow::CanPreview(FDoc.ClassNameOf(component))) return nullptr;
    std::erase_if(FPreviews, [](const std::unique_ptr<TPreviewWindow>& p) {
        return p->Component() == nullptr && !p->Running();
    });
    for (const std::unique_ptr<TPreviewWindow>& preview : FPreviews)
        if (preview->Component() == &component) {
            preview->show();  // raises a shown one
            return preview.get();
        }
    // Made outside any group, so that it is a top-level window and not a part of this one.
    Fl_Group* const current = Fl_Group::current();
    Fl_Group::current(nullptr);
    FPreviews.push_back(std::make_unique<TPreviewWindow>(FDoc, component));
    Fl_Group::current(current);
    FPreviews.back()->show();
    return FPreviews.back().get();
}

void TDesignerWindow::DeleteSelection() {
    FDoc.DeleteSelection();
}

void TDesignerWindow::Copy() {
    const std::string text = FDoc.CopyText();
    if (text.empty()) return;
    Fl::copy(text.c_str(), static_cast<int>(text.size()), 1);
}

void TDesignerWindow::Cut() {
    Copy();
    FDoc.DeleteSelection();
}

void TDesignerWindow::Paste() {
    // The text arrives as an FL_PASTE event (handle), at once when the clipboard is ours.
    Fl::paste(*this, 1);
}

void TDesignerWindow::PasteText(const std::string& text) {
    try {
        FDoc.Paste(text);
    } catch (const std::exception& e) {
        Alert(std::string("Cannot paste: ") + e.what());
        return;
    }
    ShowNotices();
}

void TDesignerWindow::RenameComponent(TComponent& component) {
    const std::optional<std::string> name =
        AskText("New name of " + component.Name() + ":", component.Name());
    if (!name) return;
    try {
        FDoc.Rename(component, *name);
    } catch (const std::exception& e) {
        Alert(e.what());
    }
}

bool TDesignerWindow::ConfirmDiscard() {
    if (!FDoc.IsModified()) return true;
    const std::string name = FDoc.FileName().empty()
                                 ? FDoc.Root().Name()
                                 : std::filesystem::path(FDoc.FileName()).filename().string();
    switch (AskSave("The form " + name + " has unsaved changes. Save them?")) {
        case 1:
            return SaveForm();
        case 2:
            return true;
        default:
            return false;
    }
}

bool TDesignerWindow::NewForm() {
    if (!ConfirmDiscard()) return false;
    Arm("");
    FDoc.New();
    return true;
}

bool TDesignerWindow::OpenForm(const std::string& fileName) {
    if (!ConfirmDiscard()) return false;
    const std::string file = fileName.empty() ? ChooseFile("Open form", false) : fileName;
    if (file.empty()) return false;
    try {
        FDoc.Open(file);
    } catch (const std::exception& e) {
        Alert(e.what());
        return false;
    }
    FRecent.Add(file);
    UpdateRecentMenu();
    Arm("");
    ShowNotices();
    const std::string name = std::filesystem::path(file).filename().string();
    if (const std::optional<long> holder = FDoc.HeldElsewhere())
        Alert(name + " is already open in another designer" +
              (*holder > 0 ? " (process " + std::to_string(*holder) + ")" : std::string()) +
              ": saving here overwrites what is saved there, and the other way round.");
    // Only a copy no living designer writes: the newest (older ones are offered the next time).
    const std::vector<std::string> copies = FDoc.OrphanedCopies();
    if (!copies.empty()) OfferRecovery(copies.front(), name);
    return true;
}

bool TDesignerWindow::OpenRecent(std::size_t index) {
    if (index >= FRecent.Files().size()) return false;
    const std::string file = FRecent.Files()[index];
    if (!std::filesystem::exists(file)) {
        if (!ConfirmDiscard()) return false;
        Alert("The form " + file + " is no longer there.");
        FRecent.Remove(file);
        UpdateRecentMenu();
        return false;
    }
    return OpenForm(file);
}

void TDesignerWindow::UpdateRecentMenu() {
    const int submenu = FMenu->find_index(kRecentMenu);
    if (submenu < 0) return;
    FMenu->clear_submenu(submenu);
    const std::vector<std::string>& files = FRecent.Files();
    auto pick = [](Fl_Widget* menu, void* index) {
        static_cast<TDesignerWindow*>(menu->window())->OpenRecent(reinterpret_cast<std::uintptr_t>(index));
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        // '/' would open a submenu, '&' mark a shortcut letter, '\\' escape: written out.
        std::string label = "&";
        label += std::to_string(i + 1);
        label += ' ';
        for (char c : files[i]) {
            if (c == '/' || c == '\\') label += '\\';
            if (c == '&') label += '&';
            label += c;
        }
        FMenu->add((std::string(kRecentMenu) + "/" + label).c_str(), 0, pick,
                   reinterpret_cast<void*>(static_cast<std::uintptr_t>(i)));
    }
    if (files.empty())
        FMenu->add((std::string(kRecentMenu) + "/(none)").c_str(), 0, nullptr, nullptr, FL_MENU_INACTIVE);
}

bool TDesignerWindow::SaveForm() {
    if (FDoc.FileName().empty()) return SaveFormAs("");
    if (FDoc.ChangedOnDisk() &&
        !Confirm("The file " + FDoc.FileName() +
                 " was changed by another program since it was opened here. Overwrite it with this form?"))
        return false;
    try {
        FDoc.Save();
    } catch (const std::exception& e) {
        Alert(e.what());
        return false;
    }
    return true;
}

bool TDesignerWindow::SaveFormAs(const std::string& fileName) {
    std::string file = fileName.empty() ? ChooseFile("Save form as", true) : fileName;
    if (file.empty()) return false;
    if (!std::filesystem::path(file).has_extension()) file += ".zfm";
    try {
        FDoc.SaveAs(file);
    } catch (const std::exception& e) {
        Alert(e.what());
        return false;
    }
    FRecent.Add(file);
    UpdateRecentMenu();
    return true;
}

bool TDesignerWindow::Quit() {
    if (!ConfirmDiscard()) return false;
    FDoc.RemoveRecovery();  // a clean end: nothing to recover
    // The previews are windows of their own: Fl::run would go on for them. A run in progress (this
    // may be inside its yield) stops at its next report, so that the program ends then and there.
    for (const std::unique_ptr<TPreviewWindow>& preview : FPreviews) preview->Stop();
    hide();
    return true;
}

void TDesignerWindow::CloseCallback(Fl_Widget*, void* self) {
    auto* window = static_cast<TDesignerWindow*>(self);
    // Escape disarms the palette; only the close box and Quit end the designer.
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) {
        window->Arm("");
        return;
    }
    window->Quit();
}

}  // namespace zembrol::designer

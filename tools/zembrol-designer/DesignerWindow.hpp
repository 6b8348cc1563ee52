#pragma once
/// The designer's main window: File / Edit / Help menus, the palette (one tab per registered page,
/// one button per class with its picture and the class name as tooltip), the property list and the
/// designed form. All the editing goes through TDesignDocument; this class only draws it and turns
/// clicks into its calls.
///
/// The window title is the document's (file name, " *" while modified). Closing the window, New,
/// Open and Quit ask before they drop unsaved changes: Save, Discard or Cancel.
///
/// The interactions that open a window of their own (the context menu, a question, a message, a file
/// chooser) go through the replaceable functions below, so that a test can answer them; by default
/// they are FLTK's popup menu, fl_choice, fl_alert and Fl_Native_File_Chooser.
#include <FL/Fl_Double_Window.H>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/zembrol-designer/DesignDocument.hpp"
#include "tools/zembrol-designer/PaletteBitmap.hpp"
#include "tools/zembrol-designer/RecentFiles.hpp"

class Fl_Box;
class Fl_Button;
class Fl_Image;
class Fl_Menu_Bar;
class Fl_Menu_Item;
class Fl_RGB_Image;
class Fl_Scroll;
class Fl_Tabs;

namespace zembrol::designer {

class TFormCanvas;
class TPackageLoader;
class TPreviewWindow;
class TPropertyList;

class TDesignerWindow : public Fl_Double_Window {
public:
    TDesignerWindow(TDesignDocument& doc, const TPackageLoader& packages);
    /// Below this size the panes would not fit beside one another.
    static constexpr int kMinWidth = 600, kMinHeight = 400;
    ~TDesignerWindow() override;

    //==== what a user does through the menus ====================================
    /// Each asks first when the form has unsaved changes; false when the user cancelled or a save failed.
    bool NewForm();
    bool OpenForm(const std::string& fileName);  // empty: ask for a file
    /// At the start without a form: offers the newest recovery copy of a new form whose designer
    /// ended without saving it. (Opening a form offers the copy beside it.)
    void OfferUntitledRecovery();
    /// Seconds from the first unsaved change to the recovery copy.
    static constexpr double kRecoveryDelay = 2.0;
    /// File ▸ Open Recent: the index-th of the list (a file that is gone is reported and dropped).
    bool OpenRecent(std::size_t index);
    const TRecentFiles& Recent() const { return FRecent; }
    /// Save As when the form has no file; asks before overwriting a file another program changed.
    bool SaveForm();
    bool SaveFormAs(const std::string& fileName);  // empty: ask for a file
    /// Asks about unsaved changes, then hides the window; false when the user kept it open.
    bool Quit();
    /// Save / Discard / Cancel when modified: true when the changes may go (saved or discarded).
    bool ConfirmDiscard();

    /// Edit/Undo and Edit/Redo (Ctrl+Z; Ctrl+Shift+Z or Ctrl+Y); errors go to Alert.
    void Undo();
    void Redo();
    void RunVerb(TComponent& component, int index);  // errors go to Alert
    void EditComponent(TComponent& component);
    void DeleteComponent(TComponent& component);
    void DeleteSelection();
    /// Edit/Cut, Copy, Paste: the selection as form text on the system clipboard (Ctrl+X, Ctrl+C),
    /// the clipboard's form text added to the form (Ctrl+V). Text that is not form text is refused
    /// through Alert with the reader's message.
    void Cut();
    void Copy();
    void Paste();
    void PasteText(const std::string& text);      // what Paste does with the clipboard's text
    void RenameComponent(TComponent& component);  // asks for the name (fl_input)
    /// Opens (or raises) the preview window of a component; nullptr for a class it cannot show.
    TPreviewWindow* PreviewComponent(TComponent& component);
    /// Arms a palette button: the next click on the form places one of its class. Empty disarms.
    void Arm(const std::string& className);
    const std::string& Armed() const { return FArmed; }

    //==== replaceable interactions ==============================================
    /// Shows the menu at window-relative x, y and returns the picked item or nullptr.
    std::function<const Fl_Menu_Item*(const Fl_Menu_Item* items, int x, int y)> PopupMenu;
    /// The unsaved-changes question: 0 Cancel, 1 Save, 2 Discard.
    std::function<int(const std::string& question)> AskSave;
    std::function<void(const std::string& message)> Alert;
    /// Restore a recovery copy (true) or discard it.
    std::function<bool(const std::string& question)> AskRestore;
    /// A yes-or-no question (overwrite a file changed on disk): true for yes.
    std::function<bool(const std::string& question)> Confirm;
    /// A file name from the user; empty when cancelled.
    std::function<std::string(const std::string& title, bool saving)> ChooseFile;
    /// A new name; nullopt when cancelled.
    std::function<std::optional<std::string>(const std::string& prompt, const std::string& value)> AskText;

    //==== parts, for tests ======================================================
    TFormCanvas& Canvas() const { return *FCanvas; }
    TPropertyList& PropertyList() const { return *FProperties; }
    Fl_Tabs& Palette() const { return *FPalette; }
    /// The palette button of a class, or nullptr.
    Fl_Button* PaletteButton(const std::string& className) const;
    Fl_Menu_Bar& MenuBar() const { return *FMenu; }
    const std::string& StatusText() const { return FStatusText; }

    int handle(int event) override;
    void resize(int x, int y, int w, int h) override;
    /// The scrolled view of the form, for tests.
    Fl_Scroll& CanvasScroll() const { return *FCanvasScroll; }

private:
    void UpdateMenus();
    void UpdateRecentMenu();
    void OfferRecovery(const std::string& copy, const std::string& what);
    static void RecoveryTimer(void* self);  // Undo and Redo are active when there is a step to take
    void BuildPalette(const TPackageLoader& packages);
    void DocumentChanged();
    void ShowContextMenu(TComponent& component, int x, int y);
    void ShowFormMenu(int x, int y);  // a right click beside the components
    void SetStatus(std::string text);
    void ShowSelectionStatus();
    void FitCanvas();    // the canvas as large as the form's extent, at least the view
    void ShowNotices();  // what the document changed of what it read, in the status line
    Fl_Image* PictureOf(const std::string& className) const;
    static void CloseCallback(Fl_Widget* widget, void* self);

    TDesignDocument& FDoc;
    Fl_Menu_Bar* FMenu;
    Fl_Tabs* FPalette;
    TPropertyList* FProperties;
    Fl_Scroll* FCanvasScroll;
    TFormCanvas* FCanvas;
    Fl_Box* FFormCaption;
    Fl_Box* FStatus;
    std::string FTitle;
    std::string FFormCaptionText;
    std::string FStatusText;
    std::string FArmed;
    struct PaletteEntry {
        TDesignerWindow* window;
        std::string className;
        Fl_Button* button;
        TRgbPicture picture;
        std::unique_ptr<Fl_RGB_Image> image;
    };
    std::vector<std::unique_ptr<PaletteEntry>> FEntries;
    // Open previews, told of every change. One whose component left the form is only hidden: it may
    // be inside its own run's yield when that happens, so it is deleted later, when idle.
    std::vector<std::unique_ptr<TPreviewWindow>> FPreviews;
    TRecentFiles FRecent{TRecentFiles::DefaultPath()};
    bool FRecoveryScheduled = false;
};

}  // namespace zembrol::designer

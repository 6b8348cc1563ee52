#pragma once
/// The form being designed, apart from any drawing: its root and components, their design
/// positions, the selection, the modified mark and the file it belongs to. The window draws it and
/// turns a user's actions into these calls; tests make them directly.
///
///     TDesignDocument doc(PalettePages());          // the classes it may place and read
///     TComponent* filter = doc.Place("TLowPassFilter", {40, 32});   // named LowPassFilter1
///     doc.SetPropertyText(*filter, "BandWidth", "2");               // stored 1: reads back "1.0"
///     doc.SaveAs("settings.zfm");
///
/// Names: placing names a component after its class without the leading T plus the first number
/// from 1 that no component of the form (nor the form itself) carries. Names compare without regard
/// to case, as the framework's do, so "lowpassfilter1" is taken once LowPassFilter1 exists. A new
/// form is a TDataModule named Form1.
///
/// The modified mark is set by every change made here and by the component editors' Modified() (the
/// document is their designer); New, Open and Save clear it. OnChange runs after each change, so a
/// window can redraw and retitle itself.
///
/// Undo: every change is a step that Undo takes back and Redo makes again, without limit while the
/// form is open; New and Open start afresh. A step is the form as its file would hold it (the text
/// FormText returns) together with the selection, so undoing restores every property, position,
/// name and kept handler name at once. A step that kept the same components (a move, a rename, a
/// property, a dialog) is undone on those very components; one that placed, deleted or pasted
/// builds the form anew from the text, and pointers to its components do not survive it. A change that leaves
/// the text as it was is no step. The modified mark is whether the text differs from the one last opened or
/// saved: undoing back to it clears the mark.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/ClassRegistry.hpp"
#include "platform/FormFile.hpp"
#include "platform/designintf/DesignIntf.hpp"

namespace zembrol::designer {

using platform::DesignPosition;
using platform::TComponent;

/// One row of the property list: a published property of the shown component and its stored value.
struct TPropertyRow {
    std::string name;
    platform::PropertyType type;
    std::string value;               // as the user reads and types it (see PropertyText)
    std::vector<std::string> items;  // the choices of an Enumeration or Boolean; empty otherwise
    bool editable;                   // false for read-only properties and events (the designer has no code)
};

class TDesignDocument : public platform::IFormDesigner {
public:
    //==== construction ==========================================================
    /// The placeable classes are those of the palette pages that publish a table; the root class is
    /// TDataModule. Starts with a new form.
    explicit TDesignDocument(const std::vector<platform::TPalettePage>& pages);
    ~TDesignDocument() override;

    //==== the form ==============================================================
    TComponent& Root() const { return *FRoot; }
    int ComponentCount() const { return FRoot->ComponentCount(); }
    TComponent* Components(int index) const { return FRoot->Components(index); }
    const platform::ClassRegistry& Classes() const { return FClasses; }
    /// The class name of a component of the form ("TLowPassFilter").
    std::string ClassNameOf(const TComponent& component) const;
    /// Where it is drawn; every component of the form has a position.
    DesignPosition PositionOf(const TComponent& component) const;

    //==== the file ==============================================================
    /// Empty for a new form that was never saved.
    const std::string& FileName() const { return FFileName; }
    bool IsModified() const { return FStepChanged || FCurrent.text != FSavedText; }
    /// "settings.zfm - Zembrol Designer", "settings.zfm * - Zembrol Designer" while modified,
    /// "Untitled" for a form without a file.
    std::string Title() const;

    void New();
    /// Reads the form (components, properties, design positions); components without a stored
    /// position are laid out in rows under those that have one, their columns as wide as their
    /// names. A position off the form is moved onto it: the form then shows modified and
    /// TakeNotices says what moved. A bad file throws EFormError and leaves the document unchanged.
    /// The designer runs no code of the form, so event handlers stay unbound: their names are kept
    /// as read, shown read-only in the property list and written back on Save.
    void Open(const std::string& fileName);
    /// Saves to FileName(); throws std::logic_error when it has none. Errors of the form-file layer
    /// pass through and leave the mark set.
    void Save();
    void SaveAs(const std::string& fileName);
    /// What the last Open or Paste changed of what it read (positions off the form), for the user;
    /// taken once.
    std::vector<std::string> TakeNotices() { return std::exchange(FNotices, {}); }
    /// Whether another program changed the file since it was opened or last saved here (it was
    /// replaced, or its size or modification time differ), so that a save would overwrite that
    /// change. A file that is gone counts as unchanged: saving writes it again.
    bool ChangedOnDisk() const;

    //==== the recovery copy =====================================================
    /// Where the form's recovery copy goes: beside its file (".settings.zfm.recovery" for
    /// settings.zfm), for a new form in the state directory ($XDG_STATE_HOME/zembrol, or
    /// ~/.local/state/zembrol) as "untitled-PID.zfm", PID this process's. Empty when there is no
    /// such directory. A file that another designer has open keeps that designer's copy: this one's
    /// goes beside it as ".settings.zfm.recovery-PID".
    std::string RecoveryPath() const;
    static std::string RecoveryPathOf(const std::string& fileName);
    /// The recovery copies of the open file that no living designer writes: the plain one unless
    /// another designer holds the file, and those of designers (by PID) that are gone. Newest first.
    std::vector<std::string> OrphanedCopies() const;

    //==== one designer per file =================================================
    /// A document holds its file while it has it open: a lock (".settings.zfm.lock", flock, with the
    /// holder's PID in it) that the system lets go when the process ends in any way. The process
    /// that holds the file another document of this process or of another one opened first, or
    /// nullopt when this document holds it (or no lock could be made: the folder is read-only).
    std::optional<long> HeldElsewhere() const;
    static std::string StateDirectory();
    /// While the form has unsaved changes, writes the copy (atomically: a temporary file renamed
    /// over it); without them, removes it. Errors throw EFormError and leave any older copy.
    void WriteRecovery();
    /// Removes the copy this document wrote (Save, Open, New and the destructor do too).
    void RemoveRecovery();
    /// Puts the text of a recovery copy in place of the form as one step: the file name and the
    /// saved state stay (Undo goes back to the file as saved), so the form shows modified. A text
    /// that does not read throws EFormError and changes nothing.
    void Recover(const std::string& recoveryFile);
    /// Recovery copies of new forms that no running designer writes any more, newest first.
    static std::vector<std::string> OrphanedUntitledCopies();

    //==== editing ===============================================================
    /// The first free name for a new component of the class: "LowPassFilter1", "KalmanFiltering2".
    std::string FreeName(const std::string& className) const;
    /// Places a new component of a palette class at `position` (its top-left corner), names it,
    /// selects it. Throws std::invalid_argument for a class the palette does not offer.
    TComponent* Place(const std::string& className, DesignPosition position);
    /// Positions are kept within 0 .. kMaxPosition on both axes.
    void Move(TComponent& component, DesignPosition position);
    /// Throws std::invalid_argument (and renames nothing) for a name that is no identifier or is
    /// taken by another component or the form. Works on the root too.
    void Rename(TComponent& component, const std::string& name);
    void Delete(TComponent& component);

    //==== the selection =========================================================
    /// The one selected component; nullptr when none or several are (the property list then shows
    /// the form).
    TComponent* Selected() const { return FSelection.size() == 1 ? FSelection.front() : nullptr; }
    /// The selected components in form order.
    std::vector<TComponent*> Selection() const;
    bool IsSelected(const TComponent& component) const;
    void Select(TComponent* component);          // that one alone; nullptr: nothing
    void ToggleSelected(TComponent& component);  // Shift+click
    void SelectAll();
    /// The components whose cells meet the rectangle between the two corners (a rubber band);
    /// `add` keeps what was selected before.
    void SelectArea(int x1, int y1, int x2, int y2, bool add);
    /// Moves every selected component by dx, dy as a group: the move is cut short at the edges of
    /// the form so that the group keeps its shape.
    void MoveSelection(int dx, int dy);
    void DeleteSelection();  // one step
    /// One step each: the selection's left or top edges lined up with the leftmost / topmost one,
    /// or each position rounded to the nearest multiple of `grid`.
    void AlignLeft();
    void AlignTop();
    void AlignToGrid(int grid);

    //==== the clipboard =========================================================
    /// The selected components as form text, each `object Name: TClass` ... `end` exactly as the
    /// form file holds it (properties, kept handler names, design position), unindented, in form
    /// order; empty when nothing is selected.
    std::string CopyText() const;
    /// Adds the components of a form text: such a text, or a whole form file (its components are
    /// taken). The text is read as a form file is, and a text the reader refuses throws its
    /// EFormError (file "clipboard", the line of the text) with nothing pasted. A component whose
    /// name is taken gets the first free name of its class; the pasted components land 16 px right
    /// and down from where the text puts them (further while that is where a component of the form
    /// already is), become the selection and are one step. Returns them; empty for a text without
    /// components.
    std::vector<TComponent*> Paste(std::string_view text);

    //==== what the drawing needs: one cell per component ========================
    static constexpr int kCellWidth = 28;  // the raised square around the 24 x 24 picture
    static constexpr int kCellHeight = 28;
    static constexpr int kMaxPosition = 4000;
    /// The name under a cell, as the canvas draws it: at most this many pixels a byte, this high.
    static constexpr int kNameCharWidth = 7;
    static constexpr int kNameHeight = 14;
    /// Components laid out in rows (Open, Paste) wrap before this width.
    static constexpr int kLayoutWidth = 540;
    /// The topmost component whose cell holds the point, or nullptr.
    TComponent* ComponentAt(int x, int y) const;

    //==== properties ============================================================
    /// The published properties of `component` in published order (Name first).
    std::vector<TPropertyRow> Properties(const TComponent& component) const;
    /// Writes the text through the property's writer (Name through Rename) and returns the value read
    /// back, i.e. the stored one: "2" typed into BandWidth shows "1.0". Throws EConvertError for a text
    /// that is not a number, std::invalid_argument for an unknown, read-only or event property or a bad
    /// name, EPropertyError for a value the property refuses.
    std::string SetPropertyText(TComponent& component, const std::string& property, const std::string& text);
    /// What several components share, for the property list while they are selected: the editable
    /// properties of the first one's class that each of them publishes with the same type (and the
    /// same members), Name left out, in the first one's published order; a value they differ in
    /// shows as "".
    std::vector<TPropertyRow> SharedProperties(const std::vector<TComponent*>& components) const;
    /// Writes the text into the property of each of them, as SetPropertyText does for one, as one
    /// step. A text one of them refuses throws that error and leaves every one of them as it was.
    void SetSharedPropertyText(const std::vector<TComponent*>& components, const std::string& property,
                               const std::string& text);
    /// The stored value as the property list shows it: numbers as the form file writes them (shortest
    /// text that reads back to the same double), Booleans and members by name, events by handler name.
    static std::string PropertyText(const platform::FormValue& value);

    //==== component editors =====================================================
    std::vector<std::string> Verbs(TComponent& component);
    /// Runs the verb through the component's editor (the editor calls Modified() on a change). Errors
    /// of the editor (a text that did not convert) pass through; should the component have changed all
    /// the same, the form is marked modified first.
    void ExecuteVerb(TComponent& component, int index);
    /// A double click: the editor's Edit.
    void Edit(TComponent& component);

    //==== IFormDesigner =========================================================
    void Modified() override;

    //==== undo ================================================================
    bool CanUndo() const { return FStepDepth == 0 && !FUndo.empty(); }
    bool CanRedo() const { return FStepDepth == 0 && !FRedo.empty(); }
    /// Take back the last step / make the last undone one again; false when there is none (or a
    /// step is still open: nothing is undone in the middle of a drag).
    bool Undo();
    bool Redo();
    /// Changes between BeginStep and the matching EndStep are one step: a drag, an editor's dialog.
    /// Steps nest; the outermost EndStep records.
    void BeginStep();
    void EndStep();
    /// Moves the selection by dx, dy (the arrow keys), as MoveSelection. Nudges that follow one another with
    /// nothing else between them (no other change, no other selection, no Undo) are one step.
    void Nudge(int dx, int dy);
    /// The form as Save writes it, design positions and kept handler names included.
    std::string FormText() const;

    std::function<void()> OnChange;

private:
    /// What undo keeps: the form text and the names of the selected components.
    struct TState {
        std::string text;
        std::vector<std::string> selection;
    };
    /// A form read from a text, not yet the document's.
    struct TLoaded {
        std::unique_ptr<TComponent> root;
        std::map<const TComponent*, DesignPosition> positions;
        std::map<const TComponent*, std::vector<platform::FormProperty>> handlers;
        std::vector<std::string> notices;  // what reading changed (KeepOnTheForm)
    };
    /// Gives the components without a position one (see Open).
    static void LayOut(const std::vector<const TComponent*>& components,
                       std::map<const TComponent*, DesignPosition>& positions);
    /// Positions outside 0 .. kMaxPosition are moved onto the form; a notice names what moved.
    static void KeepOnTheForm(std::map<const TComponent*, DesignPosition>& positions,
                              const std::vector<const TComponent*>& components,
                              std::vector<std::string>& notices);
    TLoaded Load(std::string_view text, const std::string& fileName) const;
    void Install(TLoaded loaded);
    void Restore(const TState& state);
    /// Gives the form's own components the loaded values when the loaded form has the same ones
    /// (class for class), so that they, and whatever points at them, survive the step; false when
    /// it has not, or the result is not `text`.
    bool AssignInPlace(const TLoaded& loaded, const std::string& text);
    void StartHistory();  // after New and Open: no steps, the text as saved
    /// Records a step when the text changed since the last one; `nudge` merges it into a directly
    /// preceding nudge.
    void Record(bool nudge = false);
    std::vector<std::string> SelectionNames() const;
    void Changed();  // records the step (outside BeginStep/EndStep) and tells the window
    void Notify() const {
        if (OnChange) OnChange();
    }
    bool NameTaken(const std::string& name, const TComponent* except) const;
    std::unordered_set<std::string> TakenNames() const;  // the form's and its components', as compared
    const platform::TComponentClass* PaletteClass(const std::string& className) const;
    void RunEditor(TComponent& component, const std::function<void(platform::TComponentEditor&)>& action);
    platform::DesignPositionOf Positions() const;
    void Write(const std::string& fileName);
    platform::FormObject Describe() const;  // the tree FormText writes
    void SetSelection(std::vector<TComponent*> selection);

    using Handlers = std::vector<platform::FormProperty>;  // event name and handler name, as read

    std::vector<platform::TComponentClass> FPaletteClasses;
    platform::ClassRegistry FClasses;
    std::unique_ptr<TComponent> FRoot;
    std::map<const TComponent*, DesignPosition> FPositions;
    std::map<const TComponent*, Handlers> FHandlers;
    std::vector<TComponent*> FSelection;  // in the order selected
    std::unordered_set<const TComponent*>
        FSelected;  // the same, to look up: edits of a selection stay linear
    void AssignSelection(std::vector<TComponent*> selection);  // both, nothing told
    /// Moves each to its position (clamped) and reports one change: n components, n steps.
    void MoveAll(const std::vector<std::pair<TComponent*, DesignPosition>>& moves);
    std::string FFileName;
    struct TFileStamp {
        unsigned long long device = 0, inode = 0, size = 0;
        long long seconds = 0, nanoseconds = 0;
        bool operator==(const TFileStamp&) const = default;
    };
    static std::optional<TFileStamp> StampOf(const std::string& fileName);
    std::optional<TFileStamp> FStamp;  // of FFileName as last read or written here
    std::string FRecoveryWritten;      // the copy this document wrote last, to be removed
    std::vector<std::string> FNotices;
    /// Takes the lock of FFileName when it is free; lets go of any other file's.
    void Lock();
    void Unlock();
    int FLockFd = -1;  // the lock of FFileName while held
    std::string FLockPath;
    std::optional<long> FHolder;  // who holds FFileName when we do not
    TState FCurrent;              // the text and selection of the last recorded step
    std::string FSavedText;       // as last opened or saved: the modified mark compares with it
    std::vector<TState> FUndo;    // the states before each step, oldest first
    std::vector<TState> FRedo;    // the states undone, latest undone last
    int FStepDepth = 0;
    bool FStepChanged = false;  // a change inside the open step
    bool FNudging = false;      // the last step was a nudge: the next one joins it
};

}  // namespace zembrol::designer

#pragma once
/// The property list: one row per published property of the shown component (the form's own when
/// nothing is selected), its name and its stored value. Editable values are a text field (committed
/// with Enter or on leaving it) or a list of the members; read-only properties and events are shown
/// greyed. After each write the row shows the value read back, so it always shows what is stored;
/// a value the property refuses goes to OnError and the row returns to the stored value. With several
/// components selected it shows the properties they share (blank where their values differ).
#include <FL/Fl_Scroll.H>

#include <functional>
#include <string>
#include <vector>

#include "tools/zembrol-designer/DesignDocument.hpp"

class Fl_Widget;

namespace zembrol::designer {

class TPropertyList : public Fl_Scroll {
public:
    static constexpr int kRowHeight = 22;

    TPropertyList(int x, int y, int w, int h, TDesignDocument& doc);

    /// Shows `component`'s properties: a new component rebuilds the rows, the same one refreshes
    /// their values in place (so a row's own callback never deletes it).
    void ShowComponent(TComponent* component);
    /// Several components: the properties they share, each edit written to all of them as one step.
    /// None or one: as ShowComponent.
    void ShowSelection(const std::vector<TComponent*>& selection);
    /// The one component shown; nullptr while several are.
    TComponent* Shown() const { return FShown; }

    std::function<void(const std::string& message)> OnError;

    /// The value widget of a property (an Fl_Input, Fl_Choice or Fl_Output), for tests.
    Fl_Widget* ValueWidget(const std::string& property) const;
    /// The value a row shows.
    std::string ShownValue(const std::string& property) const;

private:
    struct Row {
        std::string name;
        Fl_Widget* value;
        TPropertyList* list;
    };
    static void Commit(Fl_Widget* widget, void* row);
    void Rebuild();
    void Refresh();
    std::vector<TPropertyRow> Rows() const;

    TDesignDocument& FDoc;
    TComponent* FShown = nullptr;
    std::vector<TComponent*> FMany;  // the selection shown, when several
    std::vector<std::unique_ptr<Row>> FRows;
};

}  // namespace zembrol::designer

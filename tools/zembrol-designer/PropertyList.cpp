#include "tools/zembrol-designer/PropertyList.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Output.H>

#include <exception>

namespace zembrol::designer {

namespace {
constexpr int kNameWidth = 170;
}

TPropertyList::TPropertyList(int x, int y, int w, int h, TDesignDocument& doc)
    : Fl_Scroll(x, y, w, h), FDoc(doc) {
    type(Fl_Scroll::VERTICAL);
    box(FL_DOWN_BOX);
    color(FL_WHITE);
    end();
}

void TPropertyList::ShowComponent(TComponent* component) {
    TComponent* target = component != nullptr ? component : &FDoc.Root();
    if (FMany.empty() && target == FShown && FRows.size() == FDoc.Properties(*target).size()) {
        Refresh();
        return;
    }
    FMany.clear();
    FShown = target;
    Rebuild();
}

void TPropertyList::ShowSelection(const std::vector<TComponent*>& selection) {
    if (selection.size() < 2) {
        ShowComponent(selection.empty() ? nullptr : selection.front());
        return;
    }
    if (selection == FMany && FRows.size() == Rows().size()) {
        Refresh();
        return;
    }
    FShown = nullptr;
    FMany = selection;
    Rebuild();
}

std::vector<TPropertyRow> TPropertyList::Rows() const {
    return FMany.empty() ? FDoc.Properties(*FShown) : FDoc.SharedProperties(FMany);
}

void TPropertyList::Rebuild() {
    clear();  // deletes the row widgets
    FRows.clear();
    // end() leaves the enclosing window as the current group, and every window made after that (a
    // component editor's dialog) would become a subwindow of it: restore what was current.
    Fl_Group* const current = Fl_Group::current();
    begin();
    const int rowWidth = w() - Fl::scrollbar_size() - 4;
    int top = y() + 2;
    for (const TPropertyRow& p : Rows()) {
        auto* label = new Fl_Box(x() + 2, top, kNameWidth, kRowHeight);
        label->copy_label(p.name.c_str());
        label->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
        label->box(FL_BORDER_FRAME);
        label->color(FL_LIGHT2);
        label->labelsize(12);
        auto row = std::make_unique<Row>(Row{p.name, nullptr, this});
        const int vx = x() + 2 + kNameWidth, vw = rowWidth - kNameWidth;
        if (!p.editable) {
            auto* out = new Fl_Output(vx, top, vw, kRowHeight);
            out->color(FL_LIGHT2);
            out->textcolor(FL_INACTIVE_COLOR);
            out->textsize(12);
            out->value(p.value.c_str());
            row->value = out;
        } else if (!p.items.empty()) {
            auto* choice = new Fl_Choice(vx, top, vw, kRowHeight);
            choice->textsize(12);
            for (const std::string& item : p.items) choice->add(item.c_str(), 0, nullptr, nullptr, 0);
            choice->value(choice->find_index(p.value.c_str()));
            choice->callback(&TPropertyList::Commit, row.get());
            row->value = choice;
        } else {
            auto* input = new Fl_Input(vx, top, vw, kRowHeight);
            input->textsize(12);
            input->value(p.value.c_str());
            input->when(FL_WHEN_RELEASE | FL_WHEN_ENTER_KEY);
            input->callback(&TPropertyList::Commit, row.get());
            row->value = input;
        }
        FRows.push_back(std::move(row));
        top += kRowHeight;
    }
    end();
    Fl_Group::current(current);
    scroll_to(0, 0);
    redraw();
}

void TPropertyList::Refresh() {
    const std::vector<TPropertyRow> rows = Rows();
    for (std::size_t i = 0; i < rows.size() && i < FRows.size(); ++i) {
        Fl_Widget* widget = FRows[i]->value;
        if (auto* choice = dynamic_cast<Fl_Choice*>(widget)) {
            choice->value(choice->find_index(rows[i].value.c_str()));
        } else if (auto* input = dynamic_cast<Fl_Input_*>(widget)) {
            if (rows[i].value != input->value()) input->value(rows[i].value.c_str());
        }
    }
}

void TPropertyList::Commit(Fl_Widget* widget, void* data) {
    auto* row = static_cast<Row*>(data);
    TPropertyList& list = *row->list;
    std::string text;
    if (auto* choice = dynamic_cast<Fl_Choice*>(widget)) {
        if (choice->mvalue() == nullptr) return;
        text = choice->mvalue()->label();
    } else {
        text = static_cast<Fl_Input*>(widget)->value();
    }
    try {
        if (list.FMany.empty()) {
            list.FDoc.SetPropertyText(*list.FShown, row->name, text);
        } else {
            list.FDoc.SetSharedPropertyText(list.FMany, row->name, text);
        }
    } catch (const std::exception& e) {
        list.Refresh();  // back to the stored value before the message shows
        if (list.OnError) list.OnError(row->name + ": " + e.what());
        return;
    }
    list.Refresh();
}

Fl_Widget* TPropertyList::ValueWidget(const std::string& property) const {
    for (const auto& row : FRows)
        if (row->name == property) return row->value;
    return nullptr;
}

std::string TPropertyList::ShownValue(const std::string& property) const {
    Fl_Widget* widget = ValueWidget(property);
    if (auto* choice = dynamic_cast<Fl_Choice*>(widget))
        return choice->text() != nullptr ? choice->text() : "";
    if (auto* input = dynamic_cast<Fl_Input_*>(widget)) return input->value();
    return {};
}

}  // namespace zembrol::designer

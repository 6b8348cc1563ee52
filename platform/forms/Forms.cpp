#include "platform/forms/Forms.hpp"

#include <map>
#include <memory>

#include "platform/headless/HeadlessBackend.hpp"

namespace zembrol::platform {

//==== modal use ===================================================================

TForm::TForm(TComponent* owner) : TWinControl(owner) {}

int TForm::ShowModal() {
    FModalResult = mrNone;
    const int result = FormBackend().ShowModal(*this);
    FModalResult = result;
    return result;
}

void TForm::SetModalResult(int value) {
    FModalResult = value;
    if (value != mrNone) FormBackend().ModalResultSet(*this);
}

namespace {

TFormBackend* gBackend = nullptr;

}  // namespace

TFormBackend& FormBackend() {
    static THeadlessBackend closesAtOnce;
    return gBackend != nullptr ? *gBackend : closesAtOnce;
}

TFormBackend* SetFormBackend(TFormBackend* backend) {
    std::swap(backend, gBackend);
    return backend;
}

//==== reading a description =======================================================

namespace {

struct Reader {
    const std::string& file;
    const std::vector<TForm::THandler>& handlers;
    struct PendingEvent {
        TControl* control;  // nullptr: the form's OnActivate
        const FormProperty* property;
    };
    std::vector<PendingEvent> events;

    [[noreturn]] void Fail(int line, const std::string& message) const {
        throw EFormError(file, line, message);
    }

    int Int(const FormProperty& p) const {
        if (const auto* v = std::get_if<std::int64_t>(&p.value)) {
            if (*v >= INT32_MIN && *v <= INT32_MAX) return static_cast<int>(*v);
            Fail(p.line, p.name + ": integer out of range");
        }
        Fail(p.line, p.name + ": expected an integer");
    }
    const std::string& Str(const FormProperty& p) const {
        if (const auto* v = std::get_if<std::string>(&p.value)) return *v;
        Fail(p.line, p.name + ": expected a string");
    }
    const std::string& Symbol(const FormProperty& p) const {
        if (const auto* v = std::get_if<FormSymbol>(&p.value)) return v->name;
        Fail(p.line, p.name + ": expected a name");
    }
    bool Bool(const FormProperty& p) const {
        const std::string& s = Symbol(p);
        if (s == "True") return true;
        if (s == "False") return false;
        Fail(p.line, p.name + ": expected True or False");
    }
    template <typename E>
    E Enum(const FormProperty& p, const std::vector<std::string_view>& names) const {
        const std::string& s = Symbol(p);
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == s) return static_cast<E>(i);
        Fail(p.line, p.name + ": unknown value '" + s + "'");
    }
    TColor Color(const FormProperty& p) const {
        if (std::holds_alternative<std::int64_t>(p.value)) return static_cast<TColor>(Int(p));
        const std::string& s = Symbol(p);
        if (s == "clBtnFace") return clBtnFace;
        if (s == "clWindowText") return clWindowText;
        Fail(p.line, p.name + ": unknown colour '" + s + "'");
    }

    // Properties every control has; false when `p` is not one of them.
    bool ControlProperty(TControl& c, const FormProperty& p) {
        if (p.name == "Left")
            c.SetLeft(Int(p));
        else if (p.name == "Top")
            c.SetTop(Int(p));
        else if (p.name == "Width")
            c.SetWidth(Int(p));
        else if (p.name == "Height")
            c.SetHeight(Int(p));
        else if (p.name == "Caption" || p.name == "Text")
            c.SetCaption(Str(p));
        else if (p.name == "TabOrder")
            c.SetTabOrder(Int(p));
        else if (p.name == "Enabled")
            c.SetEnabled(Bool(p));
        else if (p.name == "Visible")
            c.SetVisible(Bool(p));
        else if (p.name == "OnClick")
            events.push_back({&c, &p});
        else
            return false;
        return true;
    }

    void FormProperty_(TForm& form, const FormProperty& p) {
        if (p.name == "Left")
            form.SetLeft(Int(p));
        else if (p.name == "Top")
            form.SetTop(Int(p));
        else if (p.name == "ClientWidth")
            form.SetClientWidth(Int(p));
        else if (p.name == "ClientHeight")
            form.SetClientHeight(Int(p));
        else if (p.name == "Caption")
            form.SetCaption(Str(p));
        else if (p.name == "BorderStyle")
            form.SetBorderStyle(Enum<TFormBorderStyle>(
                p, {"bsNone", "bsSingle", "bsSizeable", "bsDialog", "bsToolWindow", "bsSizeToolWin"}));
        else if (p.name == "Color")
            form.SetColor(Color(p));
        else if (p.name == "Font.Name")
            form.Font().Name = Str(p);
        else if (p.name == "Font.Height")
            form.Font().Height = Int(p);
        else if (p.name == "Font.Color")
            form.Font().Color = Color(p);
        else if (p.name == "OnActivate")
            events.push_back({nullptr, &p});
        else
            Fail(p.line, "unknown property '" + p.name + "' of a form");
    }

    void Property(TControl& c, const std::string& className, const FormProperty& p) {
        if (ControlProperty(c, p)) return;
        if (auto* box = dynamic_cast<TCheckBox*>(&c)) {
            if (p.name == "Checked") return box->SetChecked(Bool(p));
            if (p.name == "Alignment")
                return box->SetAlignment(
                    Enum<TAlignment>(p, {"taLeftJustify", "taRightJustify", "taCenter"}));
        } else if (auto* radio = dynamic_cast<TRadioButton*>(&c)) {
            if (p.name == "Checked") return radio->SetChecked(Bool(p));
        } else if (auto* combo = dynamic_cast<TComboBox*>(&c)) {
            if (p.name == "Style")
                return combo->SetStyle(Enum<TComboBoxStyle>(p, {"csDropDown", "csSimple", "csDropDownList",
                                                                "csOwnerDrawFixed", "csOwnerDrawVariable"}));
            if (p.name == "ItemHeight") return combo->SetItemHeight(Int(p));
        }
        Fail(p.line, "unknown property '" + p.name + "' of " + className);
    }

    TControl* Create(TForm& form, const FormObject& o) {
        using Factory = TControl* (*)(TComponent*);
        static const std::map<std::string, Factory, std::less<>> factories = {
            {"TGroupBox", [](TComponent* owner) -> TControl* { return new TGroupBox(owner); }},
            {"TLabel", [](TComponent* owner) -> TControl* { return new TLabel(owner); }},
            {"TEdit", [](TComponent* owner) -> TControl* { return new TEdit(owner); }},
            {"TComboBox", [](TComponent* owner) -> TControl* { return new TComboBox(owner); }},
            {"TCheckBox", [](TComponent* owner) -> TControl* { return new TCheckBox(owner); }},
            {"TButton", [](TComponent* owner) -> TControl* { return new TButton(owner); }},
            {"TRadioGroup", [](TComponent* owner) -> TControl* { return new TRadioGroup(owner); }},
            {"TRadioButton", [](TComponent* owner) -> TControl* { return new TRadioButton(owner); }},
        };
        auto it = factories.find(o.className);
        if (it == factories.end()) Fail(o.line, "unknown control class '" + o.className + "'");
        if (!IsValidIdent(o.name) || form.FindComponent(o.name) != nullptr)
            Fail(o.line, "invalid or duplicate control name '" + o.name + "'");
        TControl* c = it->second(&form);
        c->SetName(o.name);
        return c;
    }

    void Children(TForm& form, TWinControl& parent, const FormObject& o) {
        for (const FormObject& child : o.children) {
            TControl* c = Create(form, child);
            c->SetParent(&parent);
            for (const FormProperty& p : child.properties) Property(*c, child.className, p);
            if (auto* container = dynamic_cast<TWinControl*>(c)) {
                Children(form, *container, child);
            } else if (!child.children.empty()) {
                Fail(child.children.front().line, child.className + " holds no controls");
            }
        }
    }

    void BindEvents(TForm& form) {
        for (const PendingEvent& e : events) {
            const std::string& name = Symbol(*e.property);
            const TForm::THandler* handler = nullptr;
            for (const auto& h : handlers)
                if (h.name == name) handler = &h;
            if (handler == nullptr) Fail(e.property->line, "unknown handler '" + name + "'");
            if (e.control == nullptr) {
                form.SetOnActivate(handler->method);
            } else {
                e.control->SetOnClick(handler->method);
            }
        }
    }
};

}  // namespace

void TForm::ReadDescription(const FormObject& root, const std::string& fileName,
                            const std::vector<THandler>& handlers) {
    Reader reader{fileName, handlers, {}};
    SetName(root.name);
    for (const FormProperty& p : root.properties) reader.FormProperty_(*this, p);
    reader.Children(*this, *this, root);
    reader.BindEvents(*this);
}

void TForm::ReadDescription(std::string_view text, const std::string& fileName,
                            const std::vector<THandler>& handlers) {
    ReadDescription(ParseFormText(text, fileName), fileName, handlers);
}

}  // namespace zembrol::platform

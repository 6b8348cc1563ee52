#pragma once
/// The headless backend: ShowModal hands the live form to the next queued script, which acts as a
/// user would — types texts, picks items, clicks controls — and returns. Handlers run, radio buttons
/// exclude one another and disabled controls refuse the user exactly as on screen. The form's modal
/// result when the script returns is what ShowModal returns; a script that returns without one has
/// closed the window (mrCancel). With no script queued, a form closes at once.
///
///     THeadlessBackend backend;
///     auto previous = SetFormBackend(&backend);
///     backend.Enqueue([](TForm& form) {
///         THeadlessBackend::EnterText(*form.FindControl<TEdit>("BandWidth"), "0.3");
///         THeadlessBackend::Click(*form.FindControl<TButton>("Apply"));
///     });
///     editor.ExecuteVerb(0);
///     SetFormBackend(previous);
#include <deque>
#include <functional>
#include <string>

#include "../forms/Forms.hpp"

namespace zembrol::platform {

class THeadlessBackend : public TFormBackend {
public:
    using Script = std::function<void(TForm& form)>;

    void Enqueue(Script script) { FScripts.push_back(std::move(script)); }
    int PendingScripts() const { return static_cast<int>(FScripts.size()); }
    /// Forms shown so far (each ShowModal counts, scripted or not).
    int ShownCount() const { return FShownCount; }

    int ShowModal(TForm& form) override;

    //==== a user's actions: each returns false, doing nothing, when the control cannot be reached ====
    static bool Click(TControl& control);
    static bool EnterText(TControl& edit, std::string text);
    static bool PickItem(TComboBox& list, int index);

private:
    std::deque<Script> FScripts;
    int FShownCount = 0;
};

}  // namespace zembrol::platform

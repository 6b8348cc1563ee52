#pragma once
/// The preview of one component of the designed form: a window of its own (not modal) that runs
/// the component on a series and draws its result with the plot layer, the panels of
/// `zembrol lowpass|kalman --plot`.
///
/// The series is the built-in demo series until the user loads one with "Series..." (one number
/// per line; a bad line is shown with its number and the previous series stays). Every change of
/// the form (a property list edit, an editor dialog's Apply) runs the component again: a series of
/// up to kQuickSeries samples runs at once, a longer one shows its progress, and the next change
/// cancels it (at its next report) and starts over with the new settings.
///
/// Every run is made on a thread of its own, so that the window goes on with its events meanwhile, also
/// inside a modal dialog's loop (a component editor open over the form): a long run's progress and its
/// figure show there as they come. A run up to kQuickSeries is waited for at once.
///
/// Zoom: the mouse wheel over the panels that share the sample axis zooms in and out around the
/// pointer, a drag there pans, Home (or 0) shows the whole series again. A series with NaN samples
/// says so in its panels and in the status line.
///
/// The run works on a private copy made from the component's published properties, so the preview
/// never writes to the form: closing it changes nothing there. When the component leaves the form,
/// the preview hides itself.
#include <FL/Fl_Double_Window.H>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/zembrol-designer/DesignDocument.hpp"
#include "tools/zembrol-designer/PlotView.hpp"

class Fl_Box;
class Fl_Button;
class Fl_Progress;

namespace zembrol::designer {

class TPreviewWindow : public Fl_Double_Window {
public:
    static constexpr std::size_t kQuickSeries = std::size_t{1} << 16;
    static constexpr int kMinWidth = 480, kMinHeight = 360;

    /// A preview of `component`, a TLowPassFilter or TKalmanFiltering of the document's form.
    TPreviewWindow(TDesignDocument& doc, TComponent& component);
    ~TPreviewWindow() override;

    /// Whether the preview can show components of the class.
    static bool CanPreview(const std::string& className);

    TComponent* Component() const { return FComponent; }

    //==== what the designer tells it ============================================
    /// The form changed: run again (cancelling a run in progress), or hide when the component is gone.
    void DocumentChanged();
    /// The designer quits: a run in progress stops at its next report, and none follows.
    void Stop();

    //==== the series ============================================================
    /// Reads a series file; false when it cannot be read or holds a bad line (shown in the status line,
    /// the series unchanged).
    bool LoadSeries(const std::string& path);
    void UseDemoSeries();
    const std::vector<double>& Series() const { return FSeries; }
    /// Runs now, unless a run is in progress (which then starts over); normally a change schedules it.
    void RunNow();

    //==== replaceable interactions ==============================================
    /// A file to read the series from; empty when cancelled. By default Fl_Native_File_Chooser.
    std::function<std::string(const std::string& title)> ChooseFile;
    /// Called at each progress report of a long run, percent 0..100 (tests use it to edit the form
    /// while a run is under way).
    std::function<void(double percent)> OnProgress;

    //==== for tests =============================================================
    int CompletedRuns() const { return FCompleted; }
    int CancelledRuns() const { return FCancelled; }
    bool Running() const { return FRun != nullptr; }
    /// The samples the figure shows along its sample axis (whole: the whole series).
    const plot::SampleWindow& Window() const { return FWindow; }
    /// Shows those samples (kept inside the series, at least kMinWindow wide); Whole() for all of them.
    void ShowWindow(plot::SampleWindow window);
    static constexpr double kMinWindow = 16;
    /// The settings line of the figure shown (empty before the first run).
    const std::string& ShownSettings() const { return FShownSettings; }
    const std::string& StatusText() const { return FStatusText; }
    TPlotView& View() const { return *FView; }

    void resize(int x, int y, int w, int h) override;

private:
    static void Scheduled(void* self);
    void Schedule();
    struct TRun;
    void Start();
    static void Polled(void* self);
    void Poll();     // a long run: its progress, and its end
    void Finish();   // the run ended (joined): its figure, or the next run
    void Abandon();  // cancels and joins the run in progress, if any
    std::string MissingNote() const;
    const plot::PanelFrame* SampleFrameAt(int x, int y) const;  // window coordinates
    void Relayout();
    int handle(int event) override;
    static constexpr double kPollSeconds = 0.01;
    void SetStatus(std::string text, bool error = false);
    void ShowProgress(double percent);
    std::string SeriesDescription() const;

    TDesignDocument& FDoc;
    TComponent* FComponent;
    std::string FClassName;
    std::string FTitle;

    std::vector<double> FSeries;
    std::string FSeriesName;  // "the demo series" or the file's name

    bool FRestart = false;  // a change came while running: cancel and start over
    bool FScheduled = false;
    bool FStopped = false;       // Stop: no more runs
    std::shared_ptr<TRun> FRun;  // the run in progress
    int FCompleted = 0, FCancelled = 0;
    double FRunMs = 0;  // the last completed run, its figure laid out

    // What the figure shows, kept to lay it out again at a new size.
    std::function<plot::Figure(int w, int h, plot::SampleWindow window)> FLayout;
    double FSampleLines = 0;  // along the sample axis of the figure shown
    plot::SampleWindow FWindow;
    std::string FMissing;     // what was done with NaN samples, or empty
    std::size_t FFilled = 0;  // NaN samples the last low-pass run had filled
    int FDragX = -1;          // a pan under way: where it was at the last event
    double FLastPercent = -1;
    std::string FShownSettings;

    Fl_Button* FSeriesButton;
    Fl_Box* FSeriesLabel;
    Fl_Progress* FProgress;
    TPlotView* FView;
    Fl_Box* FStatus;
    std::string FSeriesLabelText;
    std::string FStatusText;
};

}  // namespace zembrol::designer

#include "tools/zembrol-designer/PreviewWindow.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/Fl_Progress.H>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "kalman/KalmanFiltering.hpp"
#include "platform/Application.hpp"
#include "plot/KalmanPlot.hpp"
#include "plot/LowPassPlot.hpp"
#include "series/DemoSignal.hpp"
#include "series/SeriesInput.hpp"
#include "spectral/Cleaning.hpp"
#include "spectral/DvLowPassFilter.hpp"

namespace zembrol::designer {

namespace {

constexpr int kWidth = 960, kHeight = 720;
constexpr int kBarHeight = 34, kStatusHeight = 24;
constexpr std::size_t kKalmanChunk = 4096;  // samples between two reports of a long Kalman run
// A window to read on screen: no label over another, no legend over the data where it fits beside.
constexpr plot::FigureStyle kStyle{true};

// Copies every stored setting of `from` (a component of the form, of the package's class) to `to`
// (the preview's own instance) by name, through the setters of `to`'s class.
void CopySettings(const platform::ClassInfo& fromInfo, const TComponent& from,
                  const platform::ClassInfo& toInfo, TComponent& to) {
    for (const platform::PropertyInfo& p : fromInfo.Properties()) {
        if (p.IsReadOnly() || p.Type() == platform::PropertyType::Event || p.Name() == "Name") continue;
        if (const platform::PropertyInfo* target = toInfo.Find(p.Name())) target->Set(to, p.Get(from));
    }
}

std::string Milliseconds(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, ms < 10 ? "%.1f ms" : "%.0f ms", ms);
    return text;
}

}  // namespace

bool TPreviewWindow::CanPreview(const std::string& className) {
    return className == "TLowPassFilter" || className == "TKalmanFiltering";
}

TPreviewWindow::TPreviewWindow(TDesignDocument& doc, TComponent& component)
    : Fl_Double_Window(kWidth, kHeight),
      FDoc(doc),
      FComponent(&component),
      FClassName(doc.ClassNameOf(component)) {
    {
        FSeriesButton = new Fl_Button(8, 5, 90, 24, "Series...");
        FSeriesButton->labelsize(12);
        FSeriesButton->callback(
            [](Fl_Widget*, void* self) {
                auto* w = static_cast<TPreviewWindow*>(self);
                const std::string path = w->ChooseFile("Series: one number per line");
                if (!path.empty() && w->LoadSeries(path)) w->Schedule();
            },
            this);
    }
    {
        auto* demo = new Fl_Button(104, 5, 60, 24, "Demo");
        demo->labelsize(12);
        demo->tooltip("Back to the built-in demo series");
        demo->callback(
            [](Fl_Widget*, void* self) {
                auto* w = static_cast<TPreviewWindow*>(self);
                w->UseDemoSeries();
                w->Schedule();
            },
            this);
    }
    {
        FSeriesLabel = new Fl_Box(172, 5, kWidth - 172 - 220, 24);
        FSeriesLabel->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
        FSeriesLabel->labelsize(12);
    }
    {
        FProgress = new Fl_Progress(kWidth - 210, 7, 200, 20);
        FProgress->minimum(0);
        FProgress->maximum(100);
        FProgress->selection_color(fl_rgb_color(31, 119, 180));
        FProgress->labelsize(11);
        FProgress->hide();
    }
    {
        FView = new TPlotView(0, kBarHeight, kWidth, kHeight - kBarHeight - kStatusHeight);
        FView->OnRendered = [this](double ms) {
            if (FComponent != nullptr && !FRun)
                SetStatus(FComponent->Name() + " on " + SeriesDescription() + ": ran in " +
                          Milliseconds(FRunMs) + ", drawn in " + Milliseconds(ms) +
                          (FMissing.empty() ? std::string() : " - " + FMissing) +
                          " - wheel: zoom, drag: pan, Home: all");
        };
    }
    {
        FStatus = new Fl_Box(0, kHeight - kStatusHeight, kWidth, kStatusHeight);
        FStatus->box(FL_THIN_DOWN_BOX);
        FStatus->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
        FStatus->labelsize(12);
    }
    end();
    resizable(FView);
    size_range(kMinWidth, kMinHeight);
    ChooseFile = [](const std::string& title) -> std::string {
        Fl_Native_File_Chooser chooser;
        chooser.title(title.c_str());
        chooser.type(Fl_Native_File_Chooser::BROWSE_FILE);
        if (chooser.show() != 0 || chooser.filename() == nullptr) return {};
        return chooser.filename();
    };
    FTitle = "Preview of " + component.Name() + " (" + FClassName + ")";
    label(FTitle.c_str());
    UseDemoSeries();
    Schedule();
}

TPreviewWindow::~TPreviewWindow() {
    Fl::remove_timeout(&TPreviewWindow::Scheduled, this);
    Fl::remove_timeout(&TPreviewWindow::Polled, this);
    Abandon();
}

//==== the run, on a thread of its own ==============================================

/// One run: the preview's own instance of the component, the series, and what the run left. The
/// worker thread alone touches the instance until `done`; the window reads the results after joining.
struct TPreviewWindow::TRun {
    std::thread thread;
    std::atomic<bool> cancel = false;
    std::atomic<bool> done = false;
    std::atomic<double> percent = -1;
    bool quick = false;
    // With OnProgress set, the worker waits at each report until the window has passed it on, so that
    // whoever listens sees every report, at the point of the run it was made.
    bool handshake = false;
    std::mutex mutex;
    std::condition_variable seen;
    bool pending = false;  // a report the window has not passed on yet
    double reported = 0;

    platform::TComponent owner{nullptr};
    spectral::TLowPassFilter* lowpass = nullptr;
    kalman::TKalmanFiltering* kalman = nullptr;
    std::vector<double> series;

    bool completed = false;
    std::string error;
    std::shared_ptr<const plot::LowPassPicture> picture;
    std::shared_ptr<const plot::KalmanTrack> track;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

    void Report(double value) {
        percent = value;
        if (!handshake) return;
        std::unique_lock lock(mutex);
        reported = value;
        pending = true;
        seen.wait(lock, [this] { return !pending || cancel; });
    }
    void Cancel() {
        {
            const std::lock_guard lock(mutex);
            cancel = true;
        }
        if (lowpass != nullptr) lowpass->BreakExecute();  // from any thread
        seen.notify_all();
    }
    void Work() {
        try {
            if (lowpass != nullptr) {
                if (!quick) lowpass->SetOnStepExecute([this](platform::TObject*, double p) { Report(p); });
                lowpass->Execute();
                if (!cancel)
                    picture = std::make_shared<const plot::LowPassPicture>(
                        plot::LowPassPicture::Of(*lowpass, series));
            } else {
                auto made = std::make_shared<plot::KalmanTrack>(plot::KalmanTrack::For(*kalman));
                std::int64_t firstEstimate = -1;
                for (std::size_t i = 0; i < series.size() && !cancel; ++i) {
                    // A NaN is a missing sample: the filter's own prediction stands in for it.
                    if (std::isnan(series[i])) {
                        kalman->AddMissingDataItem();
                    } else {
                        kalman->AddInputDataItem(series[i]);
                    }
                    made->AddSample(*kalman, series[i]);
                    if (firstEstimate < 0 && kalman->HasEstimate())
                        firstEstimate = static_cast<std::int64_t>(i);
                    if (!quick && (i + 1) % kKalmanChunk == 0)
                        Report(100.0 * static_cast<double>(i + 1) / static_cast<double>(series.size()));
                }
                // Before its first estimate the filter's readers give zeros: nothing to draw there.
                made->warmUp = firstEstimate < 0 ? made->Lines() : firstEstimate;
                track = std::move(made);
            }
            completed = !cancel;
        } catch (const std::exception& e) {
            error = e.what();
        }
        done = true;
    }
};

void TPreviewWindow::DocumentChanged() {
    bool present = false;
    for (int i = 0; i < FDoc.ComponentCount() && !present; ++i) present = FDoc.Components(i) == FComponent;
    if (!present) {
        // Deleted, or the form replaced: nothing left to show.
        FComponent = nullptr;
        Fl::remove_timeout(&TPreviewWindow::Scheduled, this);
        FScheduled = false;
        FRestart = false;
        if (FRun) FRun->Cancel();
        hide();
        return;
    }
    FTitle = "Preview of " + FComponent->Name() + " (" + FClassName + ")";
    label(FTitle.c_str());
    Schedule();
}

void TPreviewWindow::Stop() {
    FStopped = true;
    FRestart = false;
    Fl::remove_timeout(&TPreviewWindow::Scheduled, this);
    FScheduled = false;
    Abandon();
    hide();
}

void TPreviewWindow::Abandon() {
    if (!FRun) return;
    FRun->Cancel();
    FRun->thread.join();  // at the run's next report point
    FRun.reset();
    Fl::remove_timeout(&TPreviewWindow::Polled, this);
    FProgress->hide();
    ++FCancelled;
}

void TPreviewWindow::Schedule() {
    if (FStopped) return;
    if (FRun) {
        // Stop the run at its next report, then start over with the form as it is then.
        FRestart = true;
        FRun->Cancel();
        return;
    }
    // Coalesce a burst of changes into one run, after the event that made them is handled.
    if (!FScheduled) Fl::add_timeout(0.0, &TPreviewWindow::Scheduled, this);
    FScheduled = true;
}

void TPreviewWindow::Scheduled(void* self) {
    auto* w = static_cast<TPreviewWindow*>(self);
    w->FScheduled = false;
    if (!w->FRun) w->Start();
}

void TPreviewWindow::RunNow() {
    if (FStopped) return;
    if (FRun) {
        Schedule();
    } else {
        Start();
    }
    while (FRun) Fl::wait(0.01);  // a long run, and the restarts that cut it short
}

void TPreviewWindow::Start() {
    FRestart = false;
    if (FComponent == nullptr || FStopped) return;
    auto run = std::make_shared<TRun>();
    const platform::ClassInfo& from = *FDoc.Classes().Find(FClassName);
    // The instance takes the settings here, on the window's thread: the form is not the run's.
    run->series = FSeries;
    if (FClassName == "TLowPassFilter") {
        run->lowpass = new spectral::TLowPassFilter(&run->owner);
        CopySettings(from, *FComponent, spectral::TLowPassFilter::Info(), *run->lowpass);
        // NaN would reach every bin of the transform: filled across their gaps first, as the
        // command line's and the module's missing-value policy does ('interpolate').
        std::vector<std::uint8_t> filled(run->series.size());
        FFilled = spectral::FillGaps(run->series, filled);
        run->lowpass->AddInputData(run->series);
    } else {
        run->kalman = new kalman::TKalmanFiltering(&run->owner);
        CopySettings(from, *FComponent, kalman::TKalmanFiltering::Info(), *run->kalman);
    }
    run->quick = FSeries.size() <= kQuickSeries;
    run->handshake = !run->quick && static_cast<bool>(OnProgress);
    FRun = run;
    run->thread = std::thread([run] { run->Work(); });
    if (run->quick) {
        // Too short to be worth a progress bar: waited for here, as if it ran on this thread.
        run->thread.join();
        Finish();
        return;
    }
    FLastPercent = -1;
    ShowProgress(0);
    Fl::add_timeout(kPollSeconds, &TPreviewWindow::Polled, this);
}

void TPreviewWindow::Polled(void* self) {
    static_cast<TPreviewWindow*>(self)->Poll();
}

void TPreviewWindow::Poll() {
    const std::shared_ptr<TRun> run = FRun;
    if (!run) return;
    std::optional<double> report;
    if (run->handshake) {
        const std::lock_guard lock(run->mutex);
        if (run->pending) report = run->reported;
    } else if (const double p = run->percent; p >= 0 && p != FLastPercent) {
        report = p;
    }
    if (report) {
        FLastPercent = *report;
        ShowProgress(*report);
        if (OnProgress) OnProgress(*report);  // may change the form, or quit: this run may be over
        if (FRun != run) return;
        if (run->handshake) {
            {
                const std::lock_guard lock(run->mutex);
                run->pending = false;
            }
            run->seen.notify_all();
        }
    }
    if (run->done) {
        run->thread.join();
        Finish();
        return;
    }
    Fl::repeat_timeout(kPollSeconds, &TPreviewWindow::Polled, this);
}

void TPreviewWindow::Finish() {
    const std::shared_ptr<TRun> run = std::move(FRun);
    FProgress->hide();
    if (!run->error.empty()) {
        SetStatus("The run failed: " + run->error, true);
    } else if (!run->completed || FComponent == nullptr) {
        ++FCancelled;
    } else {
        ++FCompleted;
        if (run->picture) {
            FShownSettings = run->picture->settings;
            FLayout = [picture = run->picture](int w, int h, plot::SampleWindow window) {
                return plot::LowPassFigure(picture, w, h, window, kStyle);
            };
            FSampleLines = static_cast<double>(run->picture->input.size());
        } else {
            FShownSettings = run->track->settings;
            FLayout = [track = run->track](int w, int h, plot::SampleWindow window) {
                return plot::KalmanFigure(track, w, h, window, kStyle);
            };
            FSampleLines = static_cast<double>(run->track->Lines());
        }
        FMissing = MissingNote();
        Relayout();
        FRunMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - run->start).count();
        SetStatus(FComponent->Name() + " on " + SeriesDescription() + ": ran in " + Milliseconds(FRunMs) +
                  (FMissing.empty() ? std::string() : " - " + FMissing));
    }
    if (FRestart && !FStopped) Start();
}

void TPreviewWindow::Relayout() {
    if (!FLayout) return;
    plot::Figure figure = FLayout(FView->w(), FView->h(), FWindow);
    // Panels left empty by NaN say why in them: a low-pass run on a series without a finite sample
    // to fill its gaps from. (Filled gaps and the Kalman filter's missing samples leave curves to
    // show; the status line says what was done.)
    if (!FMissing.empty() && FClassName == "TLowPassFilter" && FFilled == 0)
        for (const char* panel : {"series", "spectrum"}) figure.AddNote(panel, FMissing);
    FView->Show(std::move(figure));
}

std::string TPreviewWindow::MissingNote() const {
    std::size_t missing = 0, first = 0;
    for (std::size_t i = 0; i < FSeries.size(); ++i)
        if (std::isnan(FSeries[i]) && missing++ == 0) first = i;
    if (missing == 0) return {};
    const std::string what = std::to_string(missing) + " NaN sample" + (missing > 1 ? "s" : "") +
                             " (the first at " + std::to_string(first) + ")";
    if (FClassName == "TLowPassFilter")
        return what + (FFilled > 0 ? ": filled linearly across their gaps (nan_policy 'interpolate')"
                                   : ": no finite sample to fill them from, so every output is NaN");
    return what + ": taken as missing, the filter's prediction stands in for them";
}

void TPreviewWindow::ShowWindow(plot::SampleWindow window) {
    if (!window.Whole()) {
        const double lines = std::max(FSampleLines, kMinWindow);
        const double width = std::clamp(window.last - window.first, kMinWindow, lines);
        const double first = std::clamp(window.first, 0.0, lines - width);
        window = width >= lines ? plot::SampleWindow{} : plot::SampleWindow{first, first + width};
    }
    if (window.first == FWindow.first && window.last == FWindow.last) return;
    FWindow = window;
    Relayout();
}

const plot::PanelFrame* TPreviewWindow::SampleFrameAt(int x, int y) const {
    // The panels that share the sample axis: where the wheel zooms and a drag pans.
    if (!FView->Figure()) return nullptr;
    const double fx = x - FView->x(), fy = y - FView->y();
    for (const char* name : {"series", "value", "slope", "curvature"})
        if (const plot::PanelFrame* f = FView->Figure()->Find(name);
            f != nullptr && fx >= f->area.x && fx <= f->area.Right() && fy >= f->area.y &&
            fy <= f->area.Bottom())
            return f;
    return nullptr;
}

int TPreviewWindow::handle(int event) {
    switch (event) {
        case FL_MOUSEWHEEL:
            if (const plot::PanelFrame* f = SampleFrameAt(Fl::event_x(), Fl::event_y());
                f && Fl::event_dy() != 0) {
                const double lo = f->x.lo, hi = f->x.hi;
                const double at = lo + (Fl::event_x() - FView->x() - f->area.x) / f->area.w * (hi - lo);
                const double factor = Fl::event_dy() < 0 ? 0.8 : 1.25;  // the wheel turned up: closer
                ShowWindow({at - (at - lo) * factor, at + (hi - at) * factor});
                return 1;
            }
            break;
        case FL_PUSH:
            if (Fl::event_button() == FL_LEFT_MOUSE && !FWindow.Whole() &&
                SampleFrameAt(Fl::event_x(), Fl::event_y()) != nullptr) {
                FDragX = Fl::event_x();
                return 1;
            }
            break;
        case FL_DRAG:
            if (FDragX >= 0 && FView->Figure()) {
                const plot::PanelFrame* f =
                    FView->Figure()->Frames().empty() ? nullptr : &FView->Figure()->Frames()[0];
                if (f != nullptr && f->area.w > 0) {
                    const double shift = (FDragX - Fl::event_x()) / f->area.w * (f->x.hi - f->x.lo);
                    FDragX = Fl::event_x();
                    ShowWindow({FWindow.first + shift, FWindow.last + shift});
                }
                return 1;
            }
            break;
        case FL_RELEASE:
            if (std::exchange(FDragX, -1) >= 0) return 1;
            break;
        case FL_KEYBOARD:
            if (Fl::event_key() == FL_Home || Fl::event_key() == '0') {
                ShowWindow({});
                return 1;
            }
            break;
        default:
            break;
    }
    return Fl_Double_Window::handle(event);
}

void TPreviewWindow::resize(int x, int y, int w, int h) {
    // Not below the size hints, also where a window manager does not hold a resize to them.
    w = std::max(w, kMinWidth);
    h = std::max(h, kMinHeight);
    const bool sized = w != this->w() || h != this->h();
    Fl_Double_Window::resize(x, y, w, h);
    if (sized) Relayout();
}

bool TPreviewWindow::LoadSeries(const std::string& path) {
    try {
        std::vector<double> series = cli::ReadSeries(path);
        if (series.empty()) {
            SetStatus(path + ": no samples in the file", true);
            return false;
        }
        FSeries = std::move(series);
        FSeriesName = std::filesystem::path(path).filename().string();
    } catch (const cli::InputError& e) {
        SetStatus(e.what(), true);
        return false;
    }
    FSeriesLabelText = SeriesDescription();
    FSeriesLabel->label(FSeriesLabelText.c_str());
    return true;
}

void TPreviewWindow::UseDemoSeries() {
    FSeries = cli::MakeDemoSignal().noisy;
    FSeriesName = "the demo series";
    FSeriesLabelText = SeriesDescription();
    FSeriesLabel->label(FSeriesLabelText.c_str());
}

std::string TPreviewWindow::SeriesDescription() const {
    return FSeriesName + " (" + std::to_string(FSeries.size()) + " samples)";
}

void TPreviewWindow::SetStatus(std::string text, bool error) {
    FStatusText = std::move(text);
    FStatus->label(FStatusText.c_str());
    FStatus->labelcolor(error ? FL_RED : FL_FOREGROUND_COLOR);
    FStatus->redraw();
}

void TPreviewWindow::ShowProgress(double percent) {
    FProgress->show();
    FProgress->value(static_cast<float>(percent));
    FProgress->redraw();
}

}  // namespace zembrol::designer

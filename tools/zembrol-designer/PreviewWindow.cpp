#include "tools/zembrol-designer/PreviewWindow.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/Fl_Progress.H>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>

#include "kalman/KalmanFiltering.hpp"
#include "platform/Application.hpp"
#include "plot/KalmanPlot.hpp"
#include "plot/LowPassPlot.hpp"
#include "series/DemoSignal.hpp"
#include "series/SeriesInput.hpp"
#include "spectral/DvLowPassFilter.hpp"

namespace zembrol::designer {

namespace {

constexpr int kWidth = 960, kHeight = 720;
constexpr int kBarHeight = 34, kStatusHeight = 24;
constexpr std::size_t kKalmanChunk = 4096;  // samples between two yields of a long Kalman run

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
            if (FComponent != nullptr && !FRunning)
                SetStatus(FComponent->Name() + " on " + SeriesDescription() + ": ran in " +
                          Milliseconds(FRunMs) + ", drawn in " + Milliseconds(ms));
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
    // A window destroyed from inside its own run's yield: let that run stop at its next report.
    if (FActive != nullptr && FClassName == "TLowPassFilter")
        static_cast<spectral::TLowPassFilter*>(FActive)->BreakExecute();
}

void TPreviewWindow::DocumentChanged() {
    bool present = false;
    for (int i = 0; i < FDoc.ComponentCount() && !present; ++i) present = FDoc.Components(i) == FComponent;
    if (!present) {
        // Deleted, or the form replaced: nothing left to show.
        FComponent = nullptr;
        Fl::remove_timeout(&TPreviewWindow::Scheduled, this);
        FScheduled = false;
        if (FRunning) {
            FRestart = false;
            if (FActive != nullptr && FClassName == "TLowPassFilter")
                static_cast<spectral::TLowPassFilter*>(FActive)->BreakExecute();
        }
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
    if (FActive != nullptr && FClassName == "TLowPassFilter")
        static_cast<spectral::TLowPassFilter*>(FActive)->BreakExecute();
    hide();
}

void TPreviewWindow::Schedule() {
    if (FStopped) return;
    if (FRunning) {
        // We are inside the run's yield or progress report: stop it there and start over.
        FRestart = true;
        if (FActive != nullptr && FClassName == "TLowPassFilter")
            static_cast<spectral::TLowPassFilter*>(FActive)->BreakExecute();
        return;
    }
    // Coalesce a burst of changes into one run, after the event that made them is handled.
    if (!FScheduled) Fl::add_timeout(0.0, &TPreviewWindow::Scheduled, this);
    FScheduled = true;
}

void TPreviewWindow::Scheduled(void* self) {
    auto* w = static_cast<TPreviewWindow*>(self);
    w->FScheduled = false;
    w->RunNow();
}

void TPreviewWindow::RunNow() {
    if (FStopped) return;
    if (FRunning) {
        Schedule();
        return;
    }
    RunLoop();
}

void TPreviewWindow::RunLoop() {
    FRunning = true;
    do {
        FRestart = false;
        if (FComponent == nullptr || FStopped) break;
        const auto start = std::chrono::steady_clock::now();
        bool done = false;
        try {
            done = FClassName == "TLowPassFilter" ? RunLowPass() : RunKalman();
        } catch (const std::exception& e) {
            FActive = nullptr;
            FProgress->hide();
            SetStatus(std::string("The run failed: ") + e.what(), true);
            break;
        }
        if (!done) {
            ++FCancelled;
            continue;
        }
        ++FCompleted;
        Relayout();
        FRunMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        SetStatus(FComponent->Name() + " on " + SeriesDescription() + ": ran in " + Milliseconds(FRunMs));
    } while (FRestart);
    FRunning = false;
}

bool TPreviewWindow::RunLowPass() {
    using spectral::TLowPassFilter;
    platform::TComponent owner(nullptr);
    auto* filter = new TLowPassFilter(&owner);
    CopySettings(*FDoc.Classes().Find(FClassName), *FComponent, TLowPassFilter::Info(), *filter);
    filter->AddInputData(FSeries);
    const bool quick = FSeries.size() <= kQuickSeries;
    if (!quick) {
        ShowProgress(0);
        filter->SetOnStepExecute([this](platform::TObject*, double percent) {
            ShowProgress(percent);
            if (OnProgress) OnProgress(percent);
        });
    }
    // A quick run does not yield at all: nothing can change the form while it runs.
    const platform::ScopedMessageHook yield(quick ? platform::TApplication::MessageHook{}
                                                  : [] { Fl::check(); });
    FActive = filter;
    filter->Execute();
    FActive = nullptr;
    FProgress->hide();
    if (FRestart || FComponent == nullptr || FStopped) return false;
    auto picture = std::make_shared<const plot::LowPassPicture>(plot::LowPassPicture::Of(*filter, FSeries));
    FShownSettings = picture->settings;
    FLayout = [picture](int w, int h) { return plot::LowPassFigure(picture, w, h); };
    return true;
}

bool TPreviewWindow::RunKalman() {
    using kalman::TKalmanFiltering;
    platform::TComponent owner(nullptr);
    auto* filter = new TKalmanFiltering(&owner);
    CopySettings(*FDoc.Classes().Find(FClassName), *FComponent, TKalmanFiltering::Info(), *filter);
    const bool quick = FSeries.size() <= kQuickSeries;
    auto track = std::make_shared<plot::KalmanTrack>(plot::KalmanTrack::For(*filter));
    FActive = filter;
    for (std::size_t i = 0; i < FSeries.size(); ++i) {
        filter->AddInputDataItem(FSeries[i]);
        track->AddSample(*filter, FSeries[i]);
        // The filter itself never yields: a long run yields between chunks, as the spectral filter
        // does between its report points, and stops there when the form changed.
        if (!quick && (i + 1) % kKalmanChunk == 0) {
            const double percent = 100.0 * static_cast<double>(i + 1) / static_cast<double>(FSeries.size());
            ShowProgress(percent);
            if (OnProgress) OnProgress(percent);
            if (!FRestart) Fl::check();
            if (FRestart || FComponent == nullptr || FStopped) break;
        }
    }
    FActive = nullptr;
    FProgress->hide();
    if (FRestart || FComponent == nullptr || FStopped) return false;
    FShownSettings = track->settings;
    std::shared_ptr<const plot::KalmanTrack> shown = std::move(track);
    FLayout = [shown](int w, int h) { return plot::KalmanFigure(shown, w, h); };
    return true;
}

void TPreviewWindow::Relayout() {
    if (!FLayout) return;
    FView->Show(FLayout(FView->w(), FView->h()));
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

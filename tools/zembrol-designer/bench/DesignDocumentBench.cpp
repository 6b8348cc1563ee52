// The document model at scale: one edit of a selection of n components, each of which records one
// undo step (the form's text) and tells the window once. Every such edit must grow linearly with n:
// an arrow key on 10,000 selected components is the case to keep well under 100 ms.
//
//   sh bench/record.sh designer build/tools/designer/bench/zembrol_designer_bench
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "tools/zembrol-designer/DesignDocument.hpp"
#include "tools/zembrol-designer/PackageLoader.hpp"

namespace zembrol::designer {
namespace {

TPackageLoader& Packages() {
    static TPackageLoader* loader = [] {
        auto* l = new TPackageLoader;
        l->Load(ZEMBROL_PACKAGE_PATH);
        return l;
    }();
    return *loader;
}

// A form of n components in a grid, all selected, made as one paste.
std::unique_ptr<TDesignDocument> SelectedForm(int n) {
    Packages();
    auto doc = std::make_unique<TDesignDocument>(platform::PalettePages());
    std::string text;
    for (int i = 0; i < n; ++i) {
        const char* cls = i % 2 == 0 ? "TLowPassFilter" : "TKalmanFiltering";
        text += "object C" + std::to_string(i) + ": " + cls + "\n  Left = " + std::to_string(40 * (i % 90)) +
                "\n  Top = " + std::to_string(40 * (i / 90 % 90)) + "\nend\n";
    }
    doc->Paste(text);
    doc->SelectAll();
    return doc;
}

int notified = 0;

template <class Edit>
void Run(benchmark::State& state, Edit edit) {
    const auto doc = SelectedForm(static_cast<int>(state.range(0)));
    doc->OnChange = [] { ++notified; };
    int i = 0;
    for (auto _ : state) edit(*doc, i++);
    state.SetComplexityN(state.range(0));
}

void ArrowKey(benchmark::State& state) {
    // Alternating, so that the run of nudges never reaches an edge; each is a fresh step.
    Run(state, [](TDesignDocument& doc, int i) {
        doc.SelectAll();
        doc.Select(nullptr);
        doc.SelectAll();
        doc.Nudge(i % 2 == 0 ? 1 : -1, 0);
    });
}
BENCHMARK(ArrowKey)->Arg(1000)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

void AlignLeft(benchmark::State& state) {
    Run(state, [](TDesignDocument& doc, int i) {
        if (i % 2 == 0) {
            doc.AlignLeft();
        } else {
            doc.Undo();
        }
    });
}
BENCHMARK(AlignLeft)->Arg(1000)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

void Drag(benchmark::State& state) {
    // One mouse movement of a drag: a move of the whole selection inside the drag's open step.
    Run(state, [](TDesignDocument& doc, int i) {
        doc.BeginStep();
        doc.MoveSelection(i % 2 == 0 ? 8 : -8, 0);
        doc.EndStep();
    });
}
BENCHMARK(Drag)->Arg(1000)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

void DeleteAndUndo(benchmark::State& state) {
    Run(state, [](TDesignDocument& doc, int i) {
        if (i % 2 == 0) {
            doc.DeleteSelection();
        } else {
            doc.Undo();
        }
    });
}
BENCHMARK(DeleteAndUndo)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

void CopyAndPaste(benchmark::State& state) {
    // Pasted next to the originals: every name is taken, every one needs a free one.
    const auto doc = SelectedForm(static_cast<int>(state.range(0)));
    const std::string text = doc->CopyText();
    for (auto _ : state) {
        doc->Paste(text);
        doc->Undo();
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(CopyAndPaste)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
}  // namespace zembrol::designer

BENCHMARK_MAIN();

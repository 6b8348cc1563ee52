#include "tools/zembrol/ProgressBar.hpp"

#include <cmath>
#include <cstdio>

namespace zembrol::cli {

namespace {
constexpr int kWidth = 40;
}

void ProgressBar::Draw(int percent) {
    if (percent == FShown) return;
    FShown = percent;
    FOpen = true;
    // Integer division rounds down: 99 % fills 39 of the 40 cells, so the bar is full only at 100.
    const int filled = percent * kWidth / 100;
    std::string line = "\r" + FLabel + " [";
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(kWidth - filled), ' ');
    char tail[16];
    std::snprintf(tail, sizeof tail, "] %3d%%", percent);
    line += tail;
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

void ProgressBar::Update(double percent) {
    if (std::isnan(percent)) return;
    Draw(static_cast<int>(std::floor(std::fmin(std::fmax(percent, 0.0), 100.0))));
}

void ProgressBar::Finish() {
    Draw(100);
    Abandon();
}

void ProgressBar::Abandon() {
    if (FOpen) std::fputc('\n', stderr);
    FOpen = false;
    FShown = -1;
}

}  // namespace zembrol::cli

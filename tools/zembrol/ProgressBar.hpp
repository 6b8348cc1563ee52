#pragma once
/// A one-line progress bar on standard error, drawn from the filter's OnStepExecute reports
/// (Percent 0..99) and completed when the run ends. It redraws only when the whole percent changes.
#include <string>

namespace zembrol::cli {

class ProgressBar {
public:
    explicit ProgressBar(std::string label) : FLabel(std::move(label)) {}
    void Update(double percent);  // clamps to 0..100; NaN draws nothing
    void Finish();                // draws 100 % and ends the line
    void Abandon();               // ends the line where it stands (after a cancelled run)

private:
    void Draw(int percent);
    std::string FLabel;
    int FShown = -1;
    bool FOpen = false;
};

}  // namespace zembrol::cli

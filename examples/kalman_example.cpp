// Shows TKalmanFiltering following a noisy parabola sample by sample: the corrected value and
// slope after each sample, both modes, and a look ahead with GoAlongPolynomial.
#include <cmath>
#include <cstdio>

#include "kalman/KalmanFiltering.hpp"

using namespace zembrol;
using namespace zembrol::kalman;

int main() {
    platform::TComponent form(nullptr);
    for (TMode mode : {mdRecursive, mdMovingaverage}) {
        auto* kalman = new TKalmanFiltering(&form);  // the form destroys it
        kalman->SetFilterExponent(2);                // value, slope and curvature
        kalman->SetMode(mode);
        kalman->SetSizeTeachingSequence(20);
        int estimates = 0;
        kalman->SetOnNextPosterioriEstimation([&estimates](platform::TObject*, double) { ++estimates; });

        std::printf("%s:\n",
                    mode == mdRecursive ? "recursive (fixed gain after 22 samples)" : "window of 23 samples");
        for (int t = 0; t < 100; ++t) {
            const double truth = 0.01 * t * t - 0.5 * t + 3;
            const double wobble = 0.3 * std::sin(t * 2.7);  // stands in for measurement noise
            kalman->AddInputDataItem(truth + wobble);
            if (t % 25 == 24)
                std::printf("  t=%2d value %8.3f (true %8.3f)  slope %7.4f (true %7.4f)\n", t,
                            kalman->GetPosterioriEstimationItem(0), truth,
                            kalman->GetPosterioriEstimationItem(1), 0.02 * t - 0.5);
        }
        std::printf("  %d estimates; ahead:", estimates);
        for (int step = 1; step <= 3; ++step) {
            kalman->GoAlongPolynomial();  // the prediction becomes the state, one step further each call
            std::printf(" %.3f", kalman->GetPosterioriEstimationItem(0));
        }
        std::printf("\n");
    }
    return 0;
}

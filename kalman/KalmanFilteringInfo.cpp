// The published properties of TKalmanFiltering, in published order: the table behind its form
// files, the designer's property list and the command line's options.
#include "kalman/KalmanFiltering.hpp"
#include "platform/Properties.hpp"

namespace zembrol::kalman {

const platform::ClassInfo& TKalmanFiltering::Info() {
    static const std::vector<std::string> kModeNames = {"mdRecursive", "mdMovingaverage"};
    using T = TKalmanFiltering;
    static const platform::ClassInfo info =
        platform::ClassInfo::Of<T>("TKalmanFiltering")
            .Property("FilterExponent", &T::FilterExponent, &T::SetFilterExponent)
            .Property("Mode", &T::Mode, &T::SetMode, kModeNames)
            .Property("SizeTeachingSequence", &T::SizeTeachingSequence, &T::SetSizeTeachingSequence)
            .Event("OnNextItem", &T::OnNextItem, &T::SetOnNextItem)
            .Event("OnNextPrioriEstimation", &T::OnNextPrioriEstimation, &T::SetOnNextPrioriEstimation)
            .Event("OnNextPosterioriEstimation", &T::OnNextPosterioriEstimation,
                   &T::SetOnNextPosterioriEstimation);
    return info;
}

}  // namespace zembrol::kalman

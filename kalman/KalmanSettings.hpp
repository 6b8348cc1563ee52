#pragma once
/// The settings of TKalmanFiltering as its front ends name and check them: the command line's
/// options, the Python module's keywords, and their tests read this one table. The component clamps
/// a value out of range (see its setters); the front ends refuse one instead, naming the range.
#include <array>
#include <limits>

#include "../platform/SettingName.hpp"
#include "KalmanFiltering.hpp"
#include "KalmanTracking.hpp"

namespace zembrol::kalman {

using platform::TSettingName;

struct TKalmanSettings {
    /// Mode: recursive least squares or a moving window.
    static constexpr std::array<TSettingName<TMode>, 2> Modes{
        {{"recursive", mdRecursive}, {"window", mdMovingaverage}}};
    /// What a NaN sample is to AddInputDataTracked.
    static constexpr std::array<TSettingName<TMissingPolicy>, 3> Missing{
        {{"propagate", mpPropagate}, {"predict", mpPredict}, {"raise", mpRaise}}};
    /// FilterExponent.
    static constexpr int MinOrder = 0, MaxOrder = 10;
    /// SizeTeachingSequence, a 32-bit Integer.
    static constexpr int MinTeach = 0, MaxTeach = std::numeric_limits<int>::max();
    /// Steps of a prediction along the polynomial (GoAlongPolynomial) asked for at once.
    static constexpr int MaxPredict = std::numeric_limits<int>::max();
};

}  // namespace zembrol::kalman

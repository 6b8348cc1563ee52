#pragma once
/// The one value of 2π of the spectral filter, below the public header so that the stages can use
/// it without including the component.
namespace zembrol::spectral::detail {

/// The Double nearest to 2π; every twiddle angle is formed from it.
inline constexpr double TwoPi = 6.283185307179586;

}  // namespace zembrol::spectral::detail

#pragma once
/// The palette registration of the package's components.
namespace zembrol::design::ZembrolComp {

/// Places TKalmanFiltering and TLowPassFilter, in this order, on the palette page "Zembrol".
void Register();

}  // namespace zembrol::design::ZembrolComp

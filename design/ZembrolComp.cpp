/*
 * Puts both filter components on the palette in one call, which the package's registration table
 * lists first.
 */
#include "design/ZembrolComp.hpp"

#include "kalman/KalmanFiltering.hpp"
#include "platform/designintf/DesignIntf.hpp"
#include "spectral/DvLowPassFilter.hpp"

namespace zembrol::design::ZembrolComp {

void Register() {
    // The class name strings are the same ones the two editors pass when they register.
    platform::RegisterComponents("Zembrol",
                                 {platform::ComponentClass<kalman::TKalmanFiltering>("TKalmanFiltering"),
                                  platform::ComponentClass<spectral::TLowPassFilter>("TLowPassFilter")});
}

}  // namespace zembrol::design::ZembrolComp

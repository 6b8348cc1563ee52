#pragma once
/// TDataModule: a form without a window, the root of a form file of non-visual components.
///
///     object Settings: TDataModule
///       object LowPassFilter1: TLowPassFilter
///         ...
///       end
///     end
#include "Component.hpp"
#include "Properties.hpp"

namespace zembrol::platform {

class TDataModule : public TComponent {
public:
    explicit TDataModule(TComponent* owner) : TComponent(owner) {}  // the owner (if any) destroys it
    static const ClassInfo& Info();                                 // Name only
};

}  // namespace zembrol::platform

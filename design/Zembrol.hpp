#pragma once
/// The package Zembrol: its description, the same that the shared library hands a host through its C
/// entry ZembrolPackageInfo (see platform/designintf/Package.hpp).
///
/// - flags: never-build, a package module, neither design-time-only nor run-time-only;
/// - requires: "vcl40" (the platform's run-time library, libvcl40.so);
/// - units: Zembrol, ZembrolComp, SysInit, KalmanFiltering, DvLowPassFilter, DvLpfEditDlg,
///   RqKalmanFilteringEditor, RqKalmanFilteringEditDlg, DvLpfEditor;
/// - registration: ZembrolComp.Register, DvLpfEditor.Register, RqKalmanFilteringEditor.Register;
/// - resources: see PackageResources.hpp.
///
/// An application that links the package instead of loading it calls RegisterPackage() (or nothing,
/// when it needs no designer registrations).
#include "platform/designintf/Package.hpp"

extern "C" const ZembrolPackage* ZembrolPackageInfo();

namespace zembrol::design {

/// Runs the three Register procedures in order.
void RegisterPackage();

}  // namespace zembrol::design

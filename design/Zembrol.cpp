/*
 * Describes the package in constant tables and offers two ways to use them. A host that loads the
 * library gets them all through one C function, while a program that links the package calls
 * RegisterPackage. Both routes share one table of registration procedures, so a procedure added
 * there reaches both.
 */
#include "design/Zembrol.hpp"

#include <iterator>

#include "design/DvLpfEditor.hpp"
#include "design/PackageResources.hpp"
#include "design/RqKalmanFilteringEditor.hpp"
#include "design/ZembrolComp.hpp"

namespace {

// The count of this table is the literal 1 in the package record, unlike the unit and procedure
// counts, which std::size derives. A second entry needs that number raised as well.
const char* const kRequires[] = {"vcl40"};

// Keep in step with PACKAGEINFO (design/resources/make_resources.py); a test compares the two.
const ZembrolUnit kUnits[] = {
    {"Zembrol", ufMainUnit},
    {"ZembrolComp", ufPackageUnit},
    {"SysInit", ufWeakUnit},
    {"KalmanFiltering", ufPackageUnit},
    {"DvLowPassFilter", ufPackageUnit},
    {"DvLpfEditDlg", ufPackageUnit},
    {"RqKalmanFilteringEditor", ufPackageUnit},
    {"RqKalmanFilteringEditDlg", ufPackageUnit},
    {"DvLpfEditor", ufPackageUnit},
};

// RegisterPackage runs the rows from top to bottom, the components before their editors.
const ZembrolRegisterProc kRegisterProcs[] = {
    {"ZembrolComp", &zembrol::design::ZembrolComp::Register},
    {"DvLpfEditor", &zembrol::design::DvLpfEditor::Register},
    {"RqKalmanFilteringEditor", &zembrol::design::RqKalmanFilteringEditor::Register},
};

}  // namespace

// The record is static, so the pointer stays valid after the call and the caller must not free it.
extern "C" const ZembrolPackage* ZembrolPackageInfo() {
    static const ZembrolPackage info = {
        ZEMBROL_PACKAGE_LAYOUT,
        "Zembrol",
        pfNeverBuild | pfPackageModule,
        1,
        kRequires,
        static_cast<int>(std::size(kUnits)),
        kUnits,
        static_cast<int>(std::size(kRegisterProcs)),
        kRegisterProcs,
        zembrol::design::kPackageResourceCount,
        zembrol::design::kPackageResources,
    };
    return &info;
}

namespace zembrol::design {

void RegisterPackage() {
    for (const ZembrolRegisterProc& p : kRegisterProcs) p.proc();
}

}  // namespace zembrol::design

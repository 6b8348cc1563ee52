// A library that describes itself as a package, built three times with another flaw each (a
// required package nobody loads, another module kind, run-time only). Its Register procedure puts a
// page on the palette, so a test sees whether the designer ran any of its code.
#include "platform/designintf/DesignIntf.hpp"
#include "platform/designintf/Package.hpp"

namespace {

void Register() {
    zembrol::platform::RegisterComponents("Fake", {});
}

const char* const kRequires[] = {FAKE_REQUIRES};
const ZembrolUnit kUnits[] = {{"Fake", ufMainUnit}};
const ZembrolRegisterProc kRegisterProcs[] = {{"Fake", &Register}};

}  // namespace

extern "C" __attribute__((visibility("default"))) const ZembrolPackage* ZembrolPackageInfo() {
    static const ZembrolPackage info = {
        ZEMBROL_PACKAGE_LAYOUT, "Fake", FAKE_FLAGS, 1, kRequires, 1, kUnits, 1, kRegisterProcs, 0, nullptr,
    };
    return &info;
}

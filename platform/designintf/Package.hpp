#pragma once
/// A package: a shared library that a host opens with dlopen and asks, through its one C entry
/// `ZembrolPackageInfo`, for its description: flags, the packages it requires, its units, its
/// registration procedures and its resources.
///
///     void* module = dlopen("libZembrol.so", RTLD_NOW);
///     auto entry = reinterpret_cast<ZembrolPackageInfoEntry>(dlsym(module, ZEMBROL_PACKAGE_ENTRY));
///     const ZembrolPackage* info = entry();
///     for (int i = 0; i < info->registerCount; ++i) info->registerProcs[i].proc();
///
/// The layout is C so that a host needs nothing of the package's C++ to read it.
#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" {

/// Package flags.
enum : std::uint32_t {
    pfNeverBuild = 0x00000001,
    pfDesignOnly = 0x00000002,
    pfRunOnly = 0x00000004,
    pfModuleTypeMask = 0xC0000000,
    pfExeModule = 0x00000000,
    pfPackageModule = 0x40000000,
    pfLibraryModule = 0x80000000,
};
/// Unit flags.
enum : std::uint8_t { ufMainUnit = 0x01, ufPackageUnit = 0x02, ufWeakUnit = 0x04 };

/// Language identifiers of resources.
enum : std::uint16_t { langNeutral = 0x0000, langRussian = 0x0419 };

/// One resource: its kind ("BITMAP", "ICON", "RCDATA", "VERSION"), its name (upper case), language and bytes.
struct ZembrolResource {
    const char* type;
    const char* name;
    std::uint16_t language;
    const unsigned char* data;
    std::size_t size;
};

struct ZembrolUnit {
    const char* name;
    std::uint8_t flags;
};

struct ZembrolRegisterProc {
    const char* unit;  // the unit whose Register this is
    void (*proc)();
};

struct ZembrolPackage {
    std::uint32_t layoutVersion;  // ZEMBROL_PACKAGE_LAYOUT
    const char* name;
    std::uint32_t flags;
    int requiresCount;
    const char* const* requiredPackages;
    int unitCount;
    const ZembrolUnit* units;
    int registerCount;
    const ZembrolRegisterProc* registerProcs;  // to be called once, in this order
    int resourceCount;
    const ZembrolResource* resources;
};

typedef const ZembrolPackage* (*ZembrolPackageInfoEntry)();

}  // extern "C"

#define ZEMBROL_PACKAGE_ENTRY "ZembrolPackageInfo"
#define ZEMBROL_PACKAGE_LAYOUT 1u

namespace zembrol::platform {

/// The resource of that kind and name (names compare without regard to case), or nullptr.
const ZembrolResource* FindResource(const ZembrolResource* table, int count, std::string_view type,
                                    std::string_view name);

}  // namespace zembrol::platform

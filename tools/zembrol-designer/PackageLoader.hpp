#pragma once
/// Opens a package for the designer: dlopen, a look at its description, then its Register
/// procedures, once. A package that cannot be used is refused before any of its code runs: nothing
/// is registered and the library is closed again.
///
///     TPackageLoader packages;
///     packages.Load(FindPackage(argv[0], "")); // throws EPackageError with a message for the user
///     for (const TPalettePage& page : PalettePages()) ...
///     const ZembrolResource* bitmap = packages.PaletteBitmap("TLowPassFilter");
///
/// Checks, in order: the file opens as a shared library; it exports ZembrolPackageInfo; the
/// description has our layout version; its module kind is a package and it is not run-time-only
/// (such a package has nothing for a designer); every package it requires is loaded (the host
/// itself runs on vcl40); no package of that name is loaded yet.
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/designintf/Package.hpp"

namespace zembrol::designer {

/// A package that could not be loaded; what() is one sentence naming the file.
class EPackageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The library name of the package Zembrol.
inline constexpr const char* kPackageFileName = "libZembrol.so";

/// Where the designer looks for the package when no --package is given, in this order: beside the
/// build tree's executable (the package's build directory), the install tree relative to the
/// executable (bin/../lib), the library directory compiled in. `executable` is the running
/// program's path (/proc/self/exe); the first existing file wins, the last candidate otherwise.
std::vector<std::string> PackageCandidates(const std::string& executable);
std::string FindPackage(const std::string& executable);

class TPackageLoader {
public:
    TPackageLoader() = default;
    /// Forgets the registrations of the loaded packages. The libraries stay mapped: objects made by
    /// their code may still be around while the process ends.
    ~TPackageLoader();
    TPackageLoader(const TPackageLoader&) = delete;
    TPackageLoader& operator=(const TPackageLoader&) = delete;

    /// Opens, checks and registers the package at `path`. Throws EPackageError and leaves
    /// everything as it was when the package cannot be used.
    const ZembrolPackage& Load(const std::string& path);

    /// Packages the host provides without loading them: the run-time library it is linked with.
    static const std::vector<std::string>& HostPackages();

    /// The palette bitmap of a registered class, found by the class name in upper case among the
    /// resources of the loaded packages; nullptr when none has one.
    const ZembrolResource* PaletteBitmap(std::string_view className) const;

    int PackageCount() const { return static_cast<int>(FPackages.size()); }
    const ZembrolPackage& Package(int index) const { return *FPackages[index].info; }

private:
    struct Loaded {
        void* module;
        const ZembrolPackage* info;
    };
    std::vector<Loaded> FPackages;
};

}  // namespace zembrol::designer

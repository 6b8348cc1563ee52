#include "tools/zembrol-designer/PackageLoader.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>

#include "platform/designintf/DesignIntf.hpp"

namespace zembrol::designer {

namespace {

std::string Upper(std::string_view text) {
    std::string result(text);
    for (char& c : result)  // ASCII letters only, whatever the process locale
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return result;
}

}  // namespace

std::vector<std::string> PackageCandidates(const std::string& executable) {
    namespace fs = std::filesystem;
    std::vector<std::string> candidates;
    if (!executable.empty()) {
        const fs::path dir = fs::path(executable).parent_path();
        candidates.push_back(
            (dir / ZEMBROL_DESIGNER_BUILD_PACKAGE_DIR / kPackageFileName).lexically_normal());
        candidates.push_back(
            (dir / ".." / ZEMBROL_DESIGNER_LIBDIR_NAME / kPackageFileName).lexically_normal());
    }
    candidates.push_back((fs::path(ZEMBROL_DESIGNER_INSTALL_LIBDIR) / kPackageFileName).string());
    return candidates;
}

std::string FindPackage(const std::string& executable) {
    const std::vector<std::string> candidates = PackageCandidates(executable);
    for (const std::string& candidate : candidates) {
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error)) return candidate;
    }
    return candidates.back();
}

TPackageLoader::~TPackageLoader() {
    if (!FPackages.empty()) platform::ClearRegistrations();
}

const std::vector<std::string>& TPackageLoader::HostPackages() {
    static const std::vector<std::string> packages{"vcl40"};
    return packages;
}

const ZembrolPackage& TPackageLoader::Load(const std::string& path) {
    // RTLD_LOCAL: the package's own symbols stay its own; what it shares with the host comes from
    // vcl40, which both link.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* error = dlerror();
        std::string why = error != nullptr ? error : "unknown error";
        if (why.rfind(path + ": ", 0) == 0) why.erase(0, path.size() + 2);  // dlerror names the file too
        throw EPackageError("cannot open the package " + path + ": " + why);
    }
    auto refuse = [&](const std::string& message) {
        dlclose(module);
        throw EPackageError(message);
    };
    auto entry = reinterpret_cast<ZembrolPackageInfoEntry>(dlsym(module, ZEMBROL_PACKAGE_ENTRY));
    if (entry == nullptr) refuse(path + " is not a package: it has no " ZEMBROL_PACKAGE_ENTRY " entry");
    const ZembrolPackage* info = entry();
    if (info == nullptr || info->layoutVersion != ZEMBROL_PACKAGE_LAYOUT)
        refuse(path + " is not a package this designer can read (unknown description layout)");
    const std::string name = info->name != nullptr ? info->name : "";
    if ((info->flags & pfModuleTypeMask) != pfPackageModule)
        refuse(path + " is not a package: its description names another kind of module");
    if ((info->flags & pfRunOnly) != 0)
        refuse("the package " + name + " (" + path +
               ") is a run-time-only package: it has nothing for a designer");
    for (int i = 0; i < info->requiresCount; ++i) {
        const std::string required = info->requiredPackages[i] != nullptr ? info->requiredPackages[i] : "";
        const auto& host = HostPackages();
        const bool present = std::find(host.begin(), host.end(), required) != host.end() ||
                             std::any_of(FPackages.begin(), FPackages.end(),
                                         [&](const Loaded& p) { return required == p.info->name; });
        if (!present)
            refuse("the package " + name + " (" + path + ") requires the package " + required +
                   ", which is not loaded");
    }
    for (const Loaded& p : FPackages)
        if (name == p.info->name) refuse("the package " + name + " is already loaded");

    FPackages.push_back({module, info});
    for (int i = 0; i < info->registerCount; ++i) info->registerProcs[i].proc();
    return *info;
}

const ZembrolResource* TPackageLoader::PaletteBitmap(std::string_view className) const {
    const std::string name = Upper(className);
    for (const Loaded& p : FPackages)
        if (const ZembrolResource* r =
                platform::FindResource(p.info->resources, p.info->resourceCount, "BITMAP", name))
            return r;
    return nullptr;
}

}  // namespace zembrol::designer

#include "tools/zembrol-designer/DesignDocument.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <unordered_map>

#include "platform/DataModule.hpp"
#include "platform/forms/SysUtils.hpp"

namespace zembrol::designer {

using platform::ClassInfo;
using platform::FormSymbol;
using platform::FormValue;
using platform::PropertyInfo;
using platform::PropertyType;
using platform::SameText;

namespace {

std::vector<std::string> Choices(const PropertyInfo& property) {
    if (property.Type() == PropertyType::Boolean) return {"False", "True"};
    return property.EnumNames();
}

// Values as the form file writes them: equal texts are equal stored values, NaN included.
std::vector<std::string> Snapshot(const ClassInfo& info, const TComponent& component) {
    std::vector<std::string> values;
    for (const PropertyInfo& property : info.Properties())
        values.push_back(platform::FormValueText(property.Get(component)));
    return values;
}

}  // namespace

TDesignDocument::TDesignDocument(const std::vector<platform::TPalettePage>& pages) {
    FClasses.Register(platform::TDataModule::Info());
    for (const platform::TPalettePage& page : pages)
        for (const platform::TComponentClass& c : page.classes) {
            if (c.info == nullptr || PaletteClass(c.name) != nullptr) continue;
            FClasses.Register(c.info());
            FPaletteClasses.push_back(c);
        }
    New();
}

TDesignDocument::~TDesignDocument() {
    RemoveRecovery();
    Unlock();
}

namespace {

bool ProcessLives(long pid) {
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

std::string LockPathOf(const std::string& fileName) {
    const std::filesystem::path file(fileName);
    std::string name = ".";  // appended, not "." + ...: GCC 12 warns falsely (-Wrestrict) on that form
    name += file.filename().string();
    name += ".lock";
    return (file.parent_path() / name).string();
}

}  // namespace

void TDesignDocument::Lock() {
    if (FLockFd >= 0 && FLockPath == LockPathOf(FFileName)) return;
    Unlock();
    if (FFileName.empty()) return;
    const std::string path = LockPathOf(FFileName);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return;  // no lock to be had here: the copy stays where it always went
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            char text[32] = {};
            const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
            ::close(fd);
            FHolder = n > 0 ? std::strtol(text, nullptr, 10) : 0;
            return;
        }
        // Its holder may have removed the file between our open and our lock: take a fresh one.
        struct stat held {
        }, named{};
        if (::fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0 || held.st_ino != named.st_ino ||
            held.st_dev != named.st_dev) {
            ::close(fd);
            continue;
        }
        const std::string pid = std::to_string(::getpid()) + "\n";
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
            // The PID only names the holder in messages: the lock holds without it.
        }
        FLockFd = fd;
        FLockPath = path;
        FHolder.reset();
        return;
    }
}

void TDesignDocument::Unlock() {
    FHolder.reset();
    if (FLockFd < 0) return;
    ::unlink(FLockPath.c_str());  // before letting go: a waiting designer then makes a fresh one
    ::close(FLockFd);
    FLockFd = -1;
    FLockPath.clear();
}

std::optional<long> TDesignDocument::HeldElsewhere() const {
    return FHolder;
}

std::string TDesignDocument::StateDirectory() {
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    // XDG base directories: a relative value is to be ignored.
    if (state != nullptr && state[0] == '/') return (std::filesystem::path(state) / "zembrol").string();
    if (home != nullptr && home[0] != '\0')
        return (std::filesystem::path(home) / ".local" / "state" / "zembrol").string();
    return {};
}

std::string TDesignDocument::RecoveryPathOf(const std::string& fileName) {
    const std::filesystem::path file(fileName);
    std::string name = ".";
    name += file.filename().string();
    name += ".recovery";
    return (file.parent_path() / name).string();
}

std::string TDesignDocument::RecoveryPath() const {
    if (!FFileName.empty()) {
        std::string path = RecoveryPathOf(FFileName);
        if (FHolder) {
            path += '-';
            path += std::to_string(::getpid());
        }
        return path;
    }
    const std::string directory = StateDirectory();
    if (directory.empty()) return {};
    std::string name = "untitled-";
    name += std::to_string(::getpid());
    name += ".zfm";
    return (std::filesystem::path(directory) / name).string();
}

std::vector<std::string> TDesignDocument::OrphanedCopies() const {
    std::vector<std::pair<std::filesystem::file_time_type, std::string>> found;
    if (FFileName.empty()) return {};
    const std::string plain = RecoveryPathOf(FFileName);
    const std::string mine = RecoveryPath();
    std::error_code error;
    if (!FHolder && std::filesystem::exists(plain, error) && plain != FRecoveryWritten)
        found.emplace_back(std::filesystem::last_write_time(plain, error), plain);
    const std::filesystem::path directory = std::filesystem::path(plain).parent_path();
    const std::string prefix = std::filesystem::path(plain).filename().string() + "-";
    for (const auto& entry :
         std::filesystem::directory_iterator(directory.empty() ? "." : directory, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) != 0 || name.size() == prefix.size()) continue;
        const std::string digits = name.substr(prefix.size());
        if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
        if (ProcessLives(std::strtol(digits.c_str(), nullptr, 10)) || entry.path().string() == mine) continue;
        found.emplace_back(entry.last_write_time(error), (directory / name).string());
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> files;
    for (const auto& f : found) files.push_back(f.second);
    return files;
}

void TDesignDocument::WriteRecovery() {
    if (FHolder) Lock();  // the designer that held the file may have let go of it since
    const std::string path = RecoveryPath();
    if (!IsModified() || path.empty()) {
        RemoveRecovery();
        return;
    }
    if (FFileName.empty()) {
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    }
    platform::SaveFormFile(path, FormText());
    if (FRecoveryWritten != path) RemoveRecovery();
    FRecoveryWritten = path;
}

void TDesignDocument::RemoveRecovery() {
    if (FRecoveryWritten.empty()) return;
    std::error_code error;
    std::filesystem::remove(FRecoveryWritten, error);
    FRecoveryWritten.clear();
}

void TDesignDocument::Recover(const std::string& recoveryFile) {
    TLoaded loaded = Load(platform::ReadFormFile(recoveryFile), recoveryFile);
    Record();
    FUndo.push_back(FCurrent);
    FRedo.clear();
    Install(std::move(loaded));
    FCurrent = {FormText(), {}};
    FNudging = false;
    Notify();
}

std::vector<std::string> TDesignDocument::OrphanedUntitledCopies() {
    std::vector<std::pair<std::filesystem::file_time_type, std::string>> found;
    const std::string directory = StateDirectory();
    std::error_code error;
    if (directory.empty() || !std::filesystem::is_directory(directory, error)) return {};
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("untitled-", 0) != 0 || entry.path().extension() != ".zfm") continue;
        const std::string digits = name.substr(9, name.size() - 9 - 4);
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) continue;
        const long pid = std::strtol(digits.c_str(), nullptr, 10);
        // A designer still running writes it: not an orphan.
        if (pid == ::getpid() || ProcessLives(pid)) continue;
        found.emplace_back(entry.last_write_time(error), entry.path().string());
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> files;
    for (const auto& f : found) files.push_back(f.second);
    return files;
}

std::string TDesignDocument::ClassNameOf(const TComponent& component) const {
    const ClassInfo* info = FClasses.ClassOf(component);
    return info != nullptr ? info->ClassName() : std::string();
}

DesignPosition TDesignDocument::PositionOf(const TComponent& component) const {
    auto it = FPositions.find(&component);
    return it != FPositions.end() ? it->second : DesignPosition{};
}

std::string TDesignDocument::Title() const {
    const std::string file =
        FFileName.empty() ? std::string("Untitled") : std::filesystem::path(FFileName).filename().string();
    return file + (IsModified() ? " *" : "") + " - Zembrol Designer";
}

void TDesignDocument::New() {
    RemoveRecovery();
    auto root = std::make_unique<platform::TDataModule>(nullptr);
    root->SetName("Form1");
    Install({std::move(root), {}, {}, {}});
    FFileName.clear();
    Unlock();
    FStamp.reset();
    StartHistory();
    Notify();
}

void TDesignDocument::LayOut(const std::vector<const TComponent*>& components,
                             std::map<const TComponent*, DesignPosition>& positions) {
    // Rows under the components that have a position, each column as wide as the longest name to
    // place (drawn centred under its cell), so that no two names meet and none passes the left edge.
    std::size_t longest = 0;
    int top = 16;
    bool any = false;
    for (const TComponent* component : components) {
        if (auto it = positions.find(component); it != positions.end()) {
            top = std::max(top, it->second.top + kCellHeight + kNameHeight + 16);
        } else {
            longest = std::max(longest, component->Name().size());
            any = true;
        }
    }
    if (!any) return;
    const int nameWidth = static_cast<int>(std::min<std::size_t>(longest, 60)) * kNameCharWidth + 4;
    const int pitch = std::max(kCellWidth, nameWidth) + 16;
    const int first = std::max(16, nameWidth / 2 - kCellWidth / 2 + 8);
    int left = first;
    for (const TComponent* component : components) {
        if (positions.count(component) != 0) continue;
        if (left != first && left + pitch > kLayoutWidth) {
            left = first;
            top += kCellHeight + kNameHeight + 16;
        }
        positions[component] = {std::min(left, kMaxPosition), std::min(top, kMaxPosition)};
        left += pitch;
    }
}

void TDesignDocument::KeepOnTheForm(std::map<const TComponent*, DesignPosition>& positions,
                                    const std::vector<const TComponent*>& components,
                                    std::vector<std::string>& notices) {
    std::vector<std::string> moved;
    for (const TComponent* component : components) {
        DesignPosition& p = positions[component];
        const DesignPosition kept{std::clamp(p.left, 0, kMaxPosition), std::clamp(p.top, 0, kMaxPosition)};
        if (kept == p) continue;
        if (moved.size() < 3)
            moved.push_back(component->Name() + " (Left " + std::to_string(p.left) + ", Top " +
                            std::to_string(p.top) + ")");
        else if (moved.size() == 3)
            moved.push_back("...");
        p = kept;
    }
    if (moved.empty()) return;
    std::string text;
    for (const std::string& m : moved) text += (text.empty() ? "" : ", ") + m;
    notices.push_back("Moved onto the form, whose positions run from 0 to " + std::to_string(kMaxPosition) +
                      ": " + text);
}

TDesignDocument::TLoaded TDesignDocument::Load(std::string_view text, const std::string& fileName) const {
    TLoaded loaded;
    platform::FormBinding binding;
    // The designer runs no code of the form: handler names are checked, not bound.
    binding.skipEvents = true;
    binding.designPosition = [&](TComponent& component, DesignPosition position) {
        loaded.positions[&component] = position;
    };
    loaded.root = platform::ReadForm(text, fileName, FClasses, binding);
    // The handler names, as the text has them (the reader checked them and left them unbound).
    // The reader made the components in the order of the text: child i is component i.
    const platform::FormObject tree = platform::ParseFormText(text, fileName);
    for (std::size_t i = 0; i < tree.children.size(); ++i) {
        const platform::FormObject& child = tree.children[i];
        const TComponent* component = loaded.root->Components(static_cast<int>(i));
        const ClassInfo* info = component != nullptr ? FClasses.ClassOf(*component) : nullptr;
        if (info == nullptr) continue;
        for (const platform::FormProperty& p : child.properties)
            if (const PropertyInfo* property = info->Find(p.name);
                property && property->Type() == PropertyType::Event)
                loaded.handlers[component].push_back(p);
    }
    std::vector<const TComponent*> components;
    for (int i = 0; i < loaded.root->ComponentCount(); ++i) components.push_back(loaded.root->Components(i));
    LayOut(components, loaded.positions);
    KeepOnTheForm(loaded.positions, components, loaded.notices);
    return loaded;
}

void TDesignDocument::Install(TLoaded loaded) {
    AssignSelection({});
    FRoot = std::move(loaded.root);
    FPositions = std::move(loaded.positions);
    FHandlers = std::move(loaded.handlers);
}

void TDesignDocument::StartHistory() {
    FUndo.clear();
    FRedo.clear();
    FStepDepth = 0;
    FStepChanged = false;
    FNudging = false;
    FCurrent = {FormText(), SelectionNames()};
    FSavedText = FCurrent.text;
}

void TDesignDocument::Open(const std::string& fileName) {
    TLoaded loaded = Load(platform::ReadFormFile(fileName), fileName);
    RemoveRecovery();
    std::vector<std::string> notices = std::move(loaded.notices);
    Install(std::move(loaded));
    FFileName = fileName;
    Lock();
    FStamp = StampOf(fileName);
    StartHistory();
    // Saving writes the moved positions: the form is not what its file holds.
    if (!notices.empty()) FSavedText.clear();
    FNotices = std::move(notices);
    Notify();
}

platform::DesignPositionOf TDesignDocument::Positions() const {
    return [this](const TComponent& component) -> std::optional<DesignPosition> {
        auto it = FPositions.find(&component);
        if (it == FPositions.end()) return std::nullopt;
        return it->second;
    };
}

std::string TDesignDocument::FormText() const {
    return platform::WriteFormText(Describe());
}

platform::FormObject TDesignDocument::Describe() const {
    // Kept handler names go back in published order among the properties the writer wrote.
    platform::FormObject tree = platform::DescribeForm(*FRoot, FClasses, Positions());
    for (std::size_t i = 0; i < tree.children.size(); ++i) {  // the children in form order
        platform::FormObject& object = tree.children[i];
        const TComponent* component = FRoot->Components(static_cast<int>(i));
        auto kept = FHandlers.find(component);
        if (kept == FHandlers.end()) continue;
        std::vector<platform::FormProperty> ordered;
        for (const PropertyInfo& property : FClasses.ClassOf(*component)->Properties()) {
            for (const platform::FormProperty& p : object.properties)
                if (p.name == property.Name()) ordered.push_back(p);
            for (const platform::FormProperty& p : kept->second)
                if (p.name == property.Name()) ordered.push_back(p);
        }
        for (const platform::FormProperty& p : object.properties)  // the design position, last
            if (FClasses.ClassOf(*component)->Find(p.name) == nullptr) ordered.push_back(p);
        object.properties = std::move(ordered);
    }
    return tree;
}

void TDesignDocument::Write(const std::string& fileName) {
    Record();  // a change no one reported is saved: the mark must match the file
    platform::SaveFormFile(fileName, FCurrent.text);
}

void TDesignDocument::Save() {
    if (FFileName.empty()) throw std::logic_error("the form has no file yet: use Save As");
    Write(FFileName);
    FStamp = StampOf(FFileName);
    FSavedText = FCurrent.text;
    RemoveRecovery();
    Notify();
}

void TDesignDocument::SaveAs(const std::string& fileName) {
    Write(fileName);
    RemoveRecovery();  // the copy of the old name, whose lock goes next
    FFileName = fileName;
    Lock();
    FStamp = StampOf(fileName);
    FSavedText = FCurrent.text;
    RemoveRecovery();
    Notify();
}

std::optional<TDesignDocument::TFileStamp> TDesignDocument::StampOf(const std::string& fileName) {
    struct stat st {};
    if (::stat(fileName.c_str(), &st) != 0) return std::nullopt;
    return TFileStamp{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
                      static_cast<unsigned long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
                      static_cast<long long>(st.st_mtim.tv_nsec)};
}

bool TDesignDocument::ChangedOnDisk() const {
    if (FFileName.empty()) return false;
    const std::optional<TFileStamp> now = StampOf(FFileName);
    return now.has_value() && now != FStamp;
}

bool TDesignDocument::NameTaken(const std::string& name, const TComponent* except) const {
    if (FRoot.get() != except && SameText(FRoot->Name(), name)) return true;
    for (int i = 0; i < FRoot->ComponentCount(); ++i)
        if (FRoot->Components(i) != except && SameText(FRoot->Components(i)->Name(), name)) return true;
    return false;
}

const platform::TComponentClass* TDesignDocument::PaletteClass(const std::string& className) const {
    for (const platform::TComponentClass& c : FPaletteClasses)
        if (c.name == className) return &c;
    return nullptr;
}

namespace {

// Names as SameText compares them: ASCII letters in upper case, every other byte as it is.
std::string NameKey(std::string_view name) {
    std::string key(name);
    for (char& c : key)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return key;
}

// The first name of the class from `next` on that is not taken; `next` moves past it, so that
// naming many components of one class looks at each number once.
std::string FreeNameIn(const std::unordered_set<std::string>& taken, const std::string& className,
                       int& next) {
    std::string base = className;
    if (base.size() > 1 && (base[0] == 'T' || base[0] == 't')) base.erase(0, 1);
    for (;; ++next) {
        std::string name = base + std::to_string(next);
        if (taken.count(NameKey(name)) == 0) {
            ++next;
            return name;
        }
    }
}

}  // namespace

std::unordered_set<std::string> TDesignDocument::TakenNames() const {
    std::unordered_set<std::string> taken{NameKey(FRoot->Name())};
    for (int i = 0; i < FRoot->ComponentCount(); ++i) taken.insert(NameKey(FRoot->Components(i)->Name()));
    return taken;
}

std::string TDesignDocument::FreeName(const std::string& className) const {
    int next = 1;
    return FreeNameIn(TakenNames(), className, next);
}

TComponent* TDesignDocument::Place(const std::string& className, DesignPosition position) {
    const platform::TComponentClass* c = PaletteClass(className);
    if (c == nullptr) throw std::invalid_argument("the palette has no class '" + className + "'");
    const std::string name = FreeName(className);
    TComponent* component = c->create(FRoot.get());
    component->SetName(name);
    FPositions[component] = {};
    AssignSelection({component});
    Move(*component, position);
    Changed();
    return component;
}

void TDesignDocument::Move(TComponent& component, DesignPosition position) {
    position.left = std::clamp(position.left, 0, kMaxPosition);
    position.top = std::clamp(position.top, 0, kMaxPosition);
    DesignPosition& stored = FPositions[&component];
    if (stored == position) return;
    stored = position;
    Changed();
}

void TDesignDocument::Rename(TComponent& component, const std::string& name) {
    if (name == component.Name()) return;
    // The reader's own rule: a name it would refuse makes the form unreadable, and every undo step
    // that holds it with it.
    switch (platform::CheckFormName(name)) {
        case platform::FormNameFault::Valid:
            break;
        case platform::FormNameFault::TooLong:
            throw std::invalid_argument("'" + name.substr(0, 20) +
                                        "...' is not a valid component name: longer than " +
                                        std::to_string(platform::MaxFormNameLength) + " bytes");
        case platform::FormNameFault::NotIdentifier:
            throw std::invalid_argument("'" + name + "' is not a valid component name");
    }
    if (NameTaken(name, &component))
        throw std::invalid_argument("a component named " + name + " already exists");
    component.SetName(name);
    Changed();
}

void TDesignDocument::Delete(TComponent& component) {
    if (&component == FRoot.get()) return;
    if (FSelected.erase(&component) != 0) std::erase(FSelection, &component);
    FPositions.erase(&component);
    FHandlers.erase(&component);
    delete &component;  // unlinks itself from the form
    Changed();
}

void TDesignDocument::AssignSelection(std::vector<TComponent*> selection) {
    FSelection = std::move(selection);
    FSelected = std::unordered_set<const TComponent*>(FSelection.begin(), FSelection.end());
}

void TDesignDocument::SetSelection(std::vector<TComponent*> selection) {
    if (selection == FSelection) return;
    AssignSelection(std::move(selection));
    FNudging = false;  // arrows on another selection are a step of their own
    if (FStepDepth == 0) FCurrent.selection = SelectionNames();
    Notify();
}

void TDesignDocument::Select(TComponent* component) {
    SetSelection(component != nullptr ? std::vector<TComponent*>{component} : std::vector<TComponent*>{});
}

void TDesignDocument::ToggleSelected(TComponent& component) {
    std::vector<TComponent*> selection = FSelection;
    if (IsSelected(component)) {
        std::erase(selection, &component);
    } else {
        selection.push_back(&component);
    }
    SetSelection(std::move(selection));
}

void TDesignDocument::SelectAll() {
    std::vector<TComponent*> selection;
    for (int i = 0; i < FRoot->ComponentCount(); ++i) selection.push_back(FRoot->Components(i));
    SetSelection(std::move(selection));
}

void TDesignDocument::SelectArea(int x1, int y1, int x2, int y2, bool add) {
    const int left = std::min(x1, x2), right = std::max(x1, x2);
    const int top = std::min(y1, y2), bottom = std::max(y1, y2);
    std::vector<TComponent*> selection = add ? FSelection : std::vector<TComponent*>{};
    for (int i = 0; i < FRoot->ComponentCount(); ++i) {
        TComponent* component = FRoot->Components(i);
        const DesignPosition p = PositionOf(*component);
        const bool meets =
            p.left <= right && p.left + kCellWidth > left && p.top <= bottom && p.top + kCellHeight > top;
        if (meets && !(add && IsSelected(*component))) selection.push_back(component);
    }
    SetSelection(std::move(selection));
}

std::vector<TComponent*> TDesignDocument::Selection() const {
    std::vector<TComponent*> selection;
    for (int i = 0; i < FRoot->ComponentCount(); ++i)
        if (IsSelected(*FRoot->Components(i))) selection.push_back(FRoot->Components(i));
    return selection;
}

bool TDesignDocument::IsSelected(const TComponent& component) const {
    return FSelected.count(&component) != 0;
}

std::vector<std::string> TDesignDocument::SelectionNames() const {
    std::vector<std::string> names;
    for (const TComponent* component : FSelection) names.push_back(component->Name());
    return names;
}

void TDesignDocument::MoveSelection(int dx, int dy) {
    if (FSelection.empty()) return;
    // Cut short at the edges, so that the group keeps its shape.
    int minLeft = kMaxPosition, maxLeft = 0, minTop = kMaxPosition, maxTop = 0;
    for (const TComponent* component : FSelection) {
        const DesignPosition p = PositionOf(*component);
        minLeft = std::min(minLeft, p.left);
        maxLeft = std::max(maxLeft, p.left);
        minTop = std::min(minTop, p.top);
        maxTop = std::max(maxTop, p.top);
    }
    dx = std::clamp(dx, -minLeft, kMaxPosition - maxLeft);
    dy = std::clamp(dy, -minTop, kMaxPosition - maxTop);
    if (dx == 0 && dy == 0) return;
    std::vector<std::pair<TComponent*, DesignPosition>> moves;
    moves.reserve(FSelection.size());
    for (TComponent* component : FSelection) {
        const DesignPosition p = PositionOf(*component);
        moves.push_back({component, {p.left + dx, p.top + dy}});
    }
    MoveAll(moves);
}

void TDesignDocument::MoveAll(const std::vector<std::pair<TComponent*, DesignPosition>>& moves) {
    bool moved = false;
    for (auto [component, position] : moves) {
        position.left = std::clamp(position.left, 0, kMaxPosition);
        position.top = std::clamp(position.top, 0, kMaxPosition);
        DesignPosition& stored = FPositions[component];
        moved = moved || stored != position;
        stored = position;
    }
    if (moved) Changed();
}

void TDesignDocument::DeleteSelection() {
    if (FSelection.empty()) return;
    // Taken off the form in one pass (each from the back: no search) and the rest put back in order,
    // so that deleting k of n components costs n steps, not k searches through n.
    std::vector<TComponent*> kept, deleted;
    for (int i = FRoot->ComponentCount() - 1; i >= 0; --i) {
        TComponent* component = FRoot->Components(i);
        FRoot->RemoveComponent(component);
        (IsSelected(*component) ? deleted : kept).push_back(component);
    }
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) FRoot->InsertComponent(*it);
    for (TComponent* component : deleted) {
        FPositions.erase(component);
        FHandlers.erase(component);
        delete component;
    }
    AssignSelection({});
    Changed();
}

void TDesignDocument::AlignLeft() {
    const std::vector<TComponent*> selection = Selection();
    if (selection.empty()) return;
    int left = kMaxPosition;
    for (const TComponent* component : selection) left = std::min(left, PositionOf(*component).left);
    std::vector<std::pair<TComponent*, DesignPosition>> moves;
    for (TComponent* component : selection) moves.push_back({component, {left, PositionOf(*component).top}});
    MoveAll(moves);
}

void TDesignDocument::AlignTop() {
    const std::vector<TComponent*> selection = Selection();
    if (selection.empty()) return;
    int top = kMaxPosition;
    for (const TComponent* component : selection) top = std::min(top, PositionOf(*component).top);
    std::vector<std::pair<TComponent*, DesignPosition>> moves;
    for (TComponent* component : selection) moves.push_back({component, {PositionOf(*component).left, top}});
    MoveAll(moves);
}

void TDesignDocument::AlignToGrid(int grid) {
    if (grid <= 0) return;
    auto round = [grid](int v) { return (v + grid / 2) / grid * grid; };  // positions are never negative
    std::vector<std::pair<TComponent*, DesignPosition>> moves;
    for (TComponent* component : Selection()) {
        const DesignPosition p = PositionOf(*component);
        moves.push_back({component, {round(p.left), round(p.top)}});
    }
    MoveAll(moves);
}

std::string TDesignDocument::CopyText() const {
    std::string text;
    const platform::FormObject tree = Describe();
    for (std::size_t i = 0; i < tree.children.size(); ++i)  // the children in form order
        if (IsSelected(*FRoot->Components(static_cast<int>(i))))
            text += platform::WriteFormText(tree.children[i]);
    return text;
}

std::vector<TComponent*> TDesignDocument::Paste(std::string_view text) {
    const std::string source = "clipboard";
    // A whole form (copied from a form file) brings its components; any other text is taken as
    // components alone and read inside a form of its own, one line above the text.
    bool wholeForm = false;
    try {
        wholeForm =
            platform::ParseFormText(text, source).className == platform::TDataModule::Info().ClassName();
    } catch (const platform::EFormError&) {
    }
    const std::string form =
        wholeForm ? std::string(text) : "object Clipboard: TDataModule\n" + std::string(text) + "\nend\n";
    platform::TDataModule holder(nullptr);
    std::map<const TComponent*, DesignPosition> positions;
    platform::FormBinding binding;
    binding.skipEvents = true;
    binding.designPosition = [&](TComponent& component, DesignPosition position) {
        positions[&component] = position;
    };
    // Components only, straight on the form: no form within the form, nothing nested.
    const std::string rootClass = platform::TDataModule::Info().ClassName();
    binding.canHold = [&](const ClassInfo& container, const ClassInfo& child) {
        return container.ClassName() == rootClass && child.ClassName() != rootClass;
    };
    try {
        platform::ReadFormInto(holder, form, source, FClasses, binding);
    } catch (const platform::EFormError& e) {
        if (wholeForm || e.Line() <= 1) throw;
        throw platform::EFormError(e.File(), e.Line() - 1, e.Message());
    }
    std::vector<TComponent*> pasted;
    for (int i = 0; i < holder.ComponentCount(); ++i) pasted.push_back(holder.Components(i));
    if (pasted.empty()) return pasted;
    std::map<std::string, Handlers> handlers;  // by the name in the text
    for (const platform::FormObject& child : platform::ParseFormText(form, source).children)
        for (const platform::FormProperty& p : child.properties)
            if (const PropertyInfo* property = FClasses.Find(child.className)->Find(p.name);
                property && property->Type() == PropertyType::Event)
                handlers[child.name].push_back(p);

    const std::vector<const TComponent*> inText(pasted.begin(), pasted.end());
    LayOut(inText, positions);
    FNotices.clear();
    KeepOnTheForm(positions, inText, FNotices);
    // Offset from the originals, and from any component of the form already standing there.
    std::set<std::pair<int, int>> standing;
    for (const auto& [other, q] : FPositions) standing.insert({q.left, q.top});
    auto occupied = [&](int offset) {
        for (const TComponent* component : pasted) {
            const DesignPosition p = positions[component];
            if (standing.count({std::clamp(p.left + offset, 0, kMaxPosition),
                                std::clamp(p.top + offset, 0, kMaxPosition)}) != 0)
                return true;
        }
        return false;
    };
    int offset = 16;
    while (offset < kMaxPosition && occupied(offset)) offset += 16;

    // Taken from the holder from the back (no search); the form gets them in the text's order.
    while (holder.ComponentCount() > 0)
        holder.RemoveComponent(holder.Components(holder.ComponentCount() - 1));
    std::unordered_set<std::string> taken = TakenNames();
    std::unordered_map<std::string, int> next;  // by class: the number to try first
    BeginStep();
    for (TComponent* component : pasted) {
        const std::string nameInText = component->Name();
        if (taken.count(NameKey(nameInText)) != 0) {
            const std::string className = ClassNameOf(*component);
            auto [counter, fresh] = next.try_emplace(className, 1);
            component->SetName(FreeNameIn(taken, className, counter->second));
        }
        taken.insert(NameKey(component->Name()));
        FRoot->InsertComponent(component);
        const DesignPosition p = positions[component];
        FPositions[component] = {std::clamp(p.left + offset, 0, kMaxPosition),
                                 std::clamp(p.top + offset, 0, kMaxPosition)};
        if (auto kept = handlers.find(nameInText); kept != handlers.end())
            FHandlers[component] = kept->second;
    }
    AssignSelection(pasted);
    Changed();
    EndStep();
    return pasted;
}

TComponent* TDesignDocument::ComponentAt(int x, int y) const {
    for (int i = FRoot->ComponentCount() - 1; i >= 0; --i) {
        TComponent* component = FRoot->Components(i);
        const DesignPosition p = PositionOf(*component);
        if (x >= p.left && x < p.left + kCellWidth && y >= p.top && y < p.top + kCellHeight) return component;
    }
    return nullptr;
}

std::string TDesignDocument::PropertyText(const FormValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    if (const auto* symbol = std::get_if<FormSymbol>(&value)) return symbol->name;
    return platform::FormValueText(value);
}

std::vector<TPropertyRow> TDesignDocument::Properties(const TComponent& component) const {
    std::vector<TPropertyRow> rows;
    const ClassInfo* info = FClasses.ClassOf(component);
    if (info == nullptr) return rows;
    for (const PropertyInfo& property : info->Properties()) {
        const bool editable = !property.IsReadOnly() && property.Type() != PropertyType::Event &&
                              property.Type() != PropertyType::Strings;
        std::string value = PropertyText(property.Get(component));
        if (property.Type() == PropertyType::Event)
            if (auto kept = FHandlers.find(&component); kept != FHandlers.end())
                for (const platform::FormProperty& p : kept->second)
                    if (p.name == property.Name()) value = PropertyText(p.value);
        rows.push_back({property.Name(), property.Type(), value, Choices(property), editable});
    }
    return rows;
}

std::string TDesignDocument::SetPropertyText(TComponent& component, const std::string& name,
                                             const std::string& text) {
    const ClassInfo* info = FClasses.ClassOf(component);
    const PropertyInfo* property = info != nullptr ? info->Find(name) : nullptr;
    if (property == nullptr) throw std::invalid_argument("no property '" + name + "'");
    if (name == "Name") {
        Rename(component, text);
        return component.Name();
    }
    if (property->IsReadOnly()) throw std::invalid_argument("property '" + name + "' is read-only");
    FormValue value;
    switch (property->Type()) {
        case PropertyType::Integer:
            value = std::int64_t{platform::StrToInt(text)};
            break;
        case PropertyType::Double:
            value = platform::StrToFloat(text);
            break;
        case PropertyType::Boolean:
        case PropertyType::Enumeration: {
            std::string member = text;
            for (const std::string& choice : Choices(*property))
                if (SameText(choice, text)) member = choice;
            value = FormSymbol{member};
            break;
        }
        case PropertyType::String:
            // A text the form file cannot hold would make the form unsavable (and no undo step).
            try {
                platform::WriteFormText({"Check", "TCheck", {{"Value", text}}, {}});
            } catch (const std::invalid_argument&) {
                throw std::invalid_argument("property '" + name + "' takes UTF-8 text only");
            }
            value = text;
            break;
        case PropertyType::Strings:
        case PropertyType::Event:
            throw std::invalid_argument("property '" + name + "' cannot be edited in the designer");
    }
    const std::string before = platform::FormValueText(property->Get(component));
    property->Set(component, value);
    const FormValue after = property->Get(component);
    if (platform::FormValueText(after) != before) Changed();
    return PropertyText(after);
}

std::vector<TPropertyRow> TDesignDocument::SharedProperties(
    const std::vector<TComponent*>& components) const {
    std::vector<TPropertyRow> shared;
    if (components.empty()) return shared;
    std::vector<const ClassInfo*> classes;
    for (const TComponent* component : components) classes.push_back(FClasses.ClassOf(*component));
    for (TPropertyRow& row : Properties(*components.front())) {
        if (!row.editable || row.name == "Name") continue;
        bool everyone = true, differ = false;
        for (std::size_t i = 1; i < components.size() && everyone; ++i) {
            const PropertyInfo* property = classes[i] != nullptr ? classes[i]->Find(row.name) : nullptr;
            everyone = property != nullptr && property->Type() == row.type && !property->IsReadOnly() &&
                       Choices(*property) == row.items;
            differ = differ || (everyone && PropertyText(property->Get(*components[i])) != row.value);
        }
        if (differ) row.value.clear();  // the row shows none of their values
        if (everyone) shared.push_back(std::move(row));
    }
    return shared;
}

void TDesignDocument::SetSharedPropertyText(const std::vector<TComponent*>& components,
                                            const std::string& name, const std::string& text) {
    if (name == "Name") throw std::invalid_argument("several components cannot share one name");
    // What each held before, to put back should one of them refuse the text.
    std::vector<std::pair<const PropertyInfo*, FormValue>> before;
    for (const TComponent* component : components) {
        const ClassInfo* info = FClasses.ClassOf(*component);
        const PropertyInfo* property = info != nullptr ? info->Find(name) : nullptr;
        before.emplace_back(property, property != nullptr ? property->Get(*component) : FormValue{});
    }
    BeginStep();
    std::size_t done = 0;
    try {
        for (; done < components.size(); ++done) SetPropertyText(*components[done], name, text);
    } catch (...) {
        for (std::size_t i = 0; i < done; ++i)
            if (before[i].first != nullptr) before[i].first->Set(*components[i], before[i].second);
        EndStep();  // the text is as before: no step
        throw;
    }
    EndStep();
}

std::vector<std::string> TDesignDocument::Verbs(TComponent& component) {
    std::vector<std::string> verbs;
    auto editor = platform::CreateComponentEditor(component, this);
    for (int i = 0; i < editor->GetVerbCount(); ++i) verbs.push_back(editor->GetVerb(i));
    return verbs;
}

void TDesignDocument::RunEditor(TComponent& component,
                                const std::function<void(platform::TComponentEditor&)>& action) {
    auto editor = platform::CreateComponentEditor(component, this);
    const ClassInfo* info = FClasses.ClassOf(component);
    const std::vector<std::string> before =
        info != nullptr ? Snapshot(*info, component) : std::vector<std::string>{};
    // Whatever one run of the dialog stores is one step: Undo takes back all its properties.
    BeginStep();
    try {
        action(*editor);
    } catch (...) {
        // A dialog that failed half way (a text that is no number) may have stored what it read first.
        if (info != nullptr && Snapshot(*info, component) != before) Changed();
        EndStep();
        throw;
    }
    EndStep();
}

void TDesignDocument::ExecuteVerb(TComponent& component, int index) {
    RunEditor(component, [index](platform::TComponentEditor& editor) { editor.ExecuteVerb(index); });
}

void TDesignDocument::Edit(TComponent& component) {
    RunEditor(component, [](platform::TComponentEditor& editor) { editor.Edit(); });
}

void TDesignDocument::Modified() {
    Changed();
}

void TDesignDocument::Changed() {
    if (FStepDepth > 0) {
        FStepChanged = true;
    } else {
        Record();
    }
    Notify();
}

void TDesignDocument::Record(bool nudge) {
    std::string text = FormText();
    if (text == FCurrent.text) return;
    if (!(nudge && FNudging)) FUndo.push_back(std::move(FCurrent));
    FRedo.clear();
    FCurrent = {std::move(text), SelectionNames()};
    FNudging = nudge;
}

void TDesignDocument::BeginStep() {
    ++FStepDepth;
}

void TDesignDocument::EndStep() {
    if (FStepDepth == 0) return;
    if (--FStepDepth > 0) return;
    Record();
    FStepChanged = false;
    Notify();
}

void TDesignDocument::Nudge(int dx, int dy) {
    if (FSelection.empty() || (dx == 0 && dy == 0)) return;
    ++FStepDepth;
    MoveSelection(dx, dy);
    if (--FStepDepth == 0) {
        FStepChanged = false;
        Record(true);
    }
    Notify();
}

void TDesignDocument::Restore(const TState& state) {
    TLoaded loaded = Load(state.text, FFileName.empty() ? std::string("Untitled") : FFileName);
    if (!AssignInPlace(loaded, state.text)) Install(std::move(loaded));
    std::unordered_map<std::string, TComponent*> byName;  // the names as the step stored them
    for (int i = 0; i < FRoot->ComponentCount(); ++i)
        byName[FRoot->Components(i)->Name()] = FRoot->Components(i);
    std::vector<TComponent*> selection;
    for (const std::string& name : state.selection)
        if (auto it = byName.find(name); it != byName.end()) selection.push_back(it->second);
    AssignSelection(std::move(selection));
    FCurrent = state;
    FNudging = false;
}

bool TDesignDocument::AssignInPlace(const TLoaded& loaded, const std::string& text) {
    // Only the same components, class for class: a step that placed, deleted or pasted rebuilds.
    const TComponent& from = *loaded.root;
    if (from.ComponentCount() != FRoot->ComponentCount() || ClassNameOf(from) != ClassNameOf(*FRoot))
        return false;
    for (int i = 0; i < from.ComponentCount(); ++i)
        if (ClassNameOf(*from.Components(i)) != ClassNameOf(*FRoot->Components(i))) return false;
    auto assign = [this](const TComponent& source, TComponent& target) {
        platform::AssignProperties(*FClasses.ClassOf(target), source, target);
        target.SetName(source.Name());
    };
    assign(from, *FRoot);
    FHandlers.clear();
    for (int i = 0; i < from.ComponentCount(); ++i) {
        TComponent& target = *FRoot->Components(i);
        const TComponent& source = *from.Components(i);
        assign(source, target);
        FPositions[&target] = loaded.positions.at(&source);
        if (auto kept = loaded.handlers.find(&source); kept != loaded.handlers.end())
            FHandlers[&target] = kept->second;
    }
    // Setters that would not take the stored values back in this order: the caller rebuilds, which
    // drops what was assigned here.
    return FormText() == text;
}

bool TDesignDocument::Undo() {
    if (!CanUndo()) return false;
    TState previous = FUndo.back();
    TState current = FCurrent;
    Restore(previous);  // throws before anything changed should the text not read back
    FUndo.pop_back();
    FRedo.push_back(std::move(current));
    Notify();
    return true;
}

bool TDesignDocument::Redo() {
    if (!CanRedo()) return false;
    TState next = FRedo.back();
    TState current = FCurrent;
    Restore(next);
    FRedo.pop_back();
    FUndo.push_back(std::move(current));
    Notify();
    return true;
}

}  // namespace zembrol::designer

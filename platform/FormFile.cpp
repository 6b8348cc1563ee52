#include "platform/FormFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/SafeFile.hpp"

namespace zembrol::platform {

namespace {

//==== writing =====================================================================

FormObject Describe(const TComponent& component, const ClassRegistry& classes) {
    const ClassInfo* info = classes.ClassOf(component);
    if (info == nullptr)
        throw std::invalid_argument("component '" + component.Name() +
                                    "' is of a class that is not registered");
    if (!IsValidIdent(component.Name()))
        throw std::invalid_argument("a component of class " + info->ClassName() + " has no valid name: '" +
                                    component.Name() + "'");
    FormObject object{component.Name(), info->ClassName(), {}, {}, 0};
    for (const PropertyInfo& property : info->Properties()) {
        if (property.IsReadOnly() || property.Name() == "Name") continue;
        FormValue value = property.Get(component);
        if (property.Type() == PropertyType::Event && std::get<FormSymbol>(value).name.empty()) continue;
        object.properties.push_back({property.Name(), std::move(value), 0});
    }
    return object;
}

//==== reading =====================================================================

// `Left` and `Top` of a class that publishes neither: a designer's position of the component.
bool IsDesignPositionLine(std::string_view name) {
    return name == "Left" || name == "Top";
}

// The components' names met so far, compared without regard to case as the framework compares them.
// An open-addressing table sized once for the whole form: a name costs one probe and no allocation,
// so that a form of many components reads in time and memory linear in their number.
class NameTable {
public:
    struct Entry {
        std::uint64_t hash = 0;  // 0: a free slot
        std::string_view name;   // as given; it lives as long as the tree or the component
        int line = 0;            // of its object; 0 for a component already on the form
    };

    void Reserve(std::size_t count) {
        std::size_t size = 16;
        while (size < 2 * count) size *= 2;
        if (size > FSlots.size()) Rehash(size);
    }

    /// Adds the name; when a name equal to it without regard to case is there already, adds nothing
    /// and returns that one.
    const Entry* Insert(std::string_view name, int line) {
        if (2 * (FUsed + 1) > FSlots.size()) Rehash(std::max<std::size_t>(16, 2 * FSlots.size()));
        const std::uint64_t hash = Hash(name);
        for (std::size_t i = hash & (FSlots.size() - 1);; i = (i + 1) & (FSlots.size() - 1)) {
            Entry& slot = FSlots[i];
            if (slot.hash == 0) {
                slot = {hash, name, line};
                ++FUsed;
                return nullptr;
            }
            if (slot.hash == hash && SameText(slot.name, name)) return &slot;
        }
    }

private:
    static std::uint64_t Hash(std::string_view name) {
        std::uint64_t h = 1469598103934665603u;  // FNV-1a over the upper-case bytes, then mixed
        for (char c : name) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            h = (h ^ static_cast<unsigned char>(c)) * 1099511628211u;
        }
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdu;
        h ^= h >> 33;
        return h | 1;  // never 0, the mark of a free slot
    }

    void Rehash(std::size_t size) {
        std::vector<Entry> old(size);
        old.swap(FSlots);
        for (const Entry& e : old) {
            if (e.hash == 0) continue;
            std::size_t i = e.hash & (FSlots.size() - 1);
            while (FSlots[i].hash != 0) i = (i + 1) & (FSlots.size() - 1);
            FSlots[i] = e;
        }
    }

    std::vector<Entry> FSlots;
    std::size_t FUsed = 0;
};

struct Reader {
    const std::string& file;
    const ClassRegistry& classes;
    const FormBinding& binding;
    NameTable names;
    struct PendingEvent {
        TComponent* component;
        const PropertyInfo* property;
        const FormValue* value;
    };
    mutable std::vector<PendingEvent> events;  // bound once everything else is set

    [[noreturn]] void Fail(int line, const std::string& message) const {
        throw EFormError(file, line, message);
    }

    const ClassInfo& ClassOfObject(const FormObject& object) const {
        const ClassInfo* info = classes.Find(object.className);
        if (info == nullptr) Fail(object.line, "unknown class '" + object.className + "'");
        return *info;
    }

    void AddName(std::string_view name, int line) {
        const NameTable::Entry* found = names.Insert(name, line);
        if (found == nullptr || line == 0) return;
        const NameTable::Entry& first = *found;
        std::string message = "component name '";
        message.append(name).append("'");
        if (first.name != name) {
            message.append(" differs only in case from ");
            if (first.line == 0)
                message.append("the form's '").append(first.name).append("'");
            else
                message.append("'")
                    .append(first.name)
                    .append("' (line ")
                    .append(std::to_string(first.line))
                    .append(")");
            Fail(line, message.append(": names are compared without regard to case"));
        }
        message.insert(0, "duplicate ");
        if (first.line == 0) Fail(line, message.append(": the form already has one"));
        Fail(line, message.append(" (first at line ").append(std::to_string(first.line)).append(")"));
    }

    // Sized for every object of the tree at once: growing it would rehash a large form many times.
    void ReserveNames(const FormObject& tree, std::size_t existing) {
        std::size_t count = existing;
        std::vector<const FormObject*> pending{&tree};
        while (!pending.empty()) {
            const FormObject* object = pending.back();
            pending.pop_back();
            count += object->children.size();
            for (const FormObject& child : object->children)
                if (!child.children.empty()) pending.push_back(&child);
        }
        names.Reserve(count);
    }

    // Everything that can be wrong with a file is found here, before anything is built.
    void Check(const FormObject& object, const ClassInfo& info) {
        for (const FormProperty& p : object.properties) {
            if (p.name == "Name") Fail(p.line, "the name stands in the 'object' line, not as a property");
            const PropertyInfo* property = info.Find(p.name);
            if (property == nullptr && IsDesignPositionLine(p.name)) {
                const auto* value = std::get_if<std::int64_t>(&p.value);
                if (value == nullptr || *value < std::numeric_limits<int>::min() ||
                    *value > std::numeric_limits<int>::max())
                    Fail(p.line, "design position '" + p.name + "' expects an integer, found " +
                                     FormValueText(p.value));
                continue;
            }
            if (property == nullptr) Fail(p.line, info.ClassName() + " has no property '" + p.name + "'");
            std::string error;
            if (property->Type() == PropertyType::Event && binding.skipEvents && !property->IsReadOnly())
                error =
                    std::holds_alternative<FormSymbol>(p.value)
                        ? std::string()
                        : "property '" + p.name + "' expects a handler name, found " + FormValueText(p.value);
            else
                error = property->Check(p.value, binding.handlers);
            if (!error.empty()) Fail(p.line, error);
        }
        for (const FormObject& child : object.children) {
            const ClassInfo& childInfo = ClassOfObject(child);
            if (!childInfo.CanCreate()) Fail(child.line, "class '" + child.className + "' cannot be created");
            if (binding.canHold && !binding.canHold(info, childInfo))
                Fail(child.line, "a " + info.ClassName() + " cannot hold a " + childInfo.ClassName());
            AddName(child.name, child.line);
            Check(child, childInfo);
        }
    }

    void SetProperties(TComponent& component, const FormObject& object, const ClassInfo& info) const {
        std::optional<DesignPosition> position;
        for (const FormProperty& p : object.properties) {
            const PropertyInfo* property = info.Find(p.name);
            if (property == nullptr) {  // a design position line: Check let nothing else through
                if (!position) position.emplace();
                (p.name == "Left" ? position->left : position->top) =
                    static_cast<int>(std::get<std::int64_t>(p.value));
                continue;
            }
            if (property->Type() == PropertyType::Event) {
                if (!binding.skipEvents) events.push_back({&component, property, &p.value});
                continue;
            }
            property->Set(component, p.value, binding.handlers);
        }
        if (position && binding.designPosition) binding.designPosition(component, *position);
    }

    // Creates the children of `object` (owned by `root`), recording each in `created` at once so that
    // a failure further on can delete it.
    void Build(TComponent& root, TComponent& container, const FormObject& object,
               std::vector<TComponent*>& created) const {
        for (const FormObject& child : object.children) {
            const ClassInfo& info = *classes.Find(child.className);
            TComponent* component = info.Create(&root);
            created.push_back(component);
            component->SetName(child.name);
            if (binding.placeChild) binding.placeChild(*component, container);
            SetProperties(*component, child, info);
            Build(root, *component, child, created);
        }
    }

    void BindEvents() const {
        for (const PendingEvent& e : events) e.property->Set(*e.component, *e.value, binding.handlers);
    }
};

std::string ReadWholeFile(const std::string& fileName) {
    std::FILE* f = std::fopen(fileName.c_str(), "rb");
    if (f == nullptr) throw EFormError(fileName, 0, std::string("cannot open: ") + std::strerror(errno));
    std::string text;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        text.append(buffer, n);
        if (text.size() > MaxFormFileSize) {
            std::fclose(f);
            throw EFormError(fileName, 0, "file larger than " + std::to_string(MaxFormFileSize) + " bytes");
        }
    }
    bool failed = std::ferror(f) != 0;
    int error = errno;
    std::fclose(f);
    if (failed) throw EFormError(fileName, 0, std::string("cannot read: ") + std::strerror(error));
    return text;
}

}  // namespace

FormObject DescribeForm(const TComponent& root, const ClassRegistry& classes,
                        const DesignPositionOf& positions) {
    FormObject object = Describe(root, classes);
    for (int i = 0; i < root.ComponentCount(); ++i) {
        const TComponent& component = *root.Components(i);
        FormObject child = Describe(component, classes);
        const std::optional<DesignPosition> position = positions ? positions(component) : std::nullopt;
        const ClassInfo& info = *classes.ClassOf(component);
        if (position && info.Find("Left") == nullptr && info.Find("Top") == nullptr) {
            child.properties.push_back({"Left", std::int64_t{position->left}, 0});
            child.properties.push_back({"Top", std::int64_t{position->top}, 0});
        }
        object.children.push_back(std::move(child));
    }
    return object;
}

std::string WriteForm(const TComponent& root, const ClassRegistry& classes,
                      const DesignPositionOf& positions) {
    return WriteFormText(DescribeForm(root, classes, positions));
}

void SaveForm(const std::string& fileName, const TComponent& root, const ClassRegistry& classes,
              const DesignPositionOf& positions) {
    // A form that cannot be written touches no file.
    SaveFormFile(fileName, WriteForm(root, classes, positions));
}

namespace {

[[noreturn]] void FailToWrite(const std::string& fileName, int error) {
    throw EFormError(fileName, 0, std::string("cannot write: ") + std::strerror(error));
}

}  // namespace

void SaveFormFile(const std::string& fileName, std::string_view text) {
    try {
        TReplacingFile file(fileName, TReplacingFile::TPlace::Replace, true);
        file.Write(text);
        file.Commit();
    } catch (const EFileWriteError& e) {
        FailToWrite(fileName, e.Error());
    }
}

bool SaveNewFormFile(const std::string& fileName, std::string_view text) {
    try {
        TReplacingFile file(fileName, TReplacingFile::TPlace::New, true);
        file.Write(text);
        return file.Commit();
    } catch (const EFileWriteError& e) {
        FailToWrite(fileName, e.Error());
    }
}

std::unique_ptr<TComponent> ReadForm(std::string_view text, const std::string& fileName,
                                     const ClassRegistry& classes, const FormBinding& binding) {
    FormObject tree = ParseFormText(text, fileName);
    Reader reader{fileName, classes, binding, {}, {}};
    const ClassInfo& info = reader.ClassOfObject(tree);
    if (!info.CanCreate()) reader.Fail(tree.line, "class '" + tree.className + "' cannot be created");
    reader.ReserveNames(tree, 0);
    reader.Check(tree, info);

    std::unique_ptr<TComponent> root(info.Create(nullptr));
    root->SetName(tree.name);
    reader.SetProperties(*root, tree, info);
    std::vector<TComponent*> created;
    reader.Build(*root, *root, tree, created);  // on a failure the root takes its components with it
    reader.BindEvents();
    return root;
}

std::unique_ptr<TComponent> LoadForm(const std::string& fileName, const ClassRegistry& classes,
                                     const FormBinding& binding) {
    return ReadForm(ReadWholeFile(fileName), fileName, classes, binding);
}

std::string ReadFormFile(const std::string& fileName) {
    return ReadWholeFile(fileName);
}

void ReadFormInto(TComponent& root, std::string_view text, const std::string& fileName,
                  const ClassRegistry& classes, const FormBinding& binding) {
    FormObject tree = ParseFormText(text, fileName);
    Reader reader{fileName, classes, binding, {}, {}};
    const ClassInfo* info = classes.ClassOf(root);
    if (info == nullptr) throw std::invalid_argument("the form's class is not registered");
    if (tree.className != info->ClassName())
        reader.Fail(tree.line,
                    "expected an object of class " + info->ClassName() + ", found " + tree.className);
    reader.ReserveNames(tree, static_cast<std::size_t>(root.ComponentCount()));
    for (int i = 0; i < root.ComponentCount(); ++i)
        if (!root.Components(i)->Name().empty()) reader.AddName(root.Components(i)->Name(), 0);
    reader.Check(tree, *info);

    std::vector<TComponent*> created;
    try {
        root.SetName(tree.name);
        reader.SetProperties(root, tree, *info);
        reader.Build(root, root, tree, created);
        reader.BindEvents();
    } catch (...) {
        // Newest first: a later component may refer to an earlier one (a control to its parent).
        for (auto it = created.rbegin(); it != created.rend(); ++it) delete *it;
        throw;
    }
}

void AssignProperties(const ClassInfo& info, const TComponent& from, TComponent& to) {
    for (const PropertyInfo& property : info.Properties()) {
        if (property.IsReadOnly() || property.Type() == PropertyType::Event || property.Name() == "Name")
            continue;
        property.Set(to, property.Get(from));
    }
}

namespace {

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

const TComponent& FindStoredComponent(const TComponent& root, const ClassRegistry& classes,
                                      const ClassInfo& info, const std::optional<std::string>& name,
                                      std::string_view chooseWith) {
    std::string held;  // "A (TLowPassFilter), B (TKalmanFiltering)"
    for (int i = 0; i < root.ComponentCount(); ++i) {
        const ClassInfo* of = classes.ClassOf(*root.Components(i));
        held += (held.empty() ? "" : ", ") + root.Components(i)->Name() + " (" +
                (of ? of->ClassName() : "?") + ")";
    }
    const std::string holds = held.empty() ? "the form holds no components" : "the form holds " + held;
    if (name) {
        // The form itself is no component of it: "" and its own name get one answer.
        if (name->empty() || SameName(*name, root.Name()))
            throw std::invalid_argument("'" + *name + "' names no component (the form itself is not one); " +
                                        holds);
        for (int i = 0; i < root.ComponentCount(); ++i) {
            const TComponent& component = *root.Components(i);
            if (!SameName(component.Name(), *name)) continue;
            if (!info.IsInstance(component)) {
                const ClassInfo* actual = classes.ClassOf(component);
                throw std::invalid_argument("'" + component.Name() + "' is a " +
                                            (actual ? actual->ClassName() : "?") + ", not a " +
                                            info.ClassName() + "; " + holds);
            }
            return component;
        }
        throw std::invalid_argument("no component '" + *name + "' in the form; " + holds);
    }
    const TComponent* found = nullptr;
    for (int i = 0; i < root.ComponentCount(); ++i) {
        if (!info.IsInstance(*root.Components(i))) continue;
        if (found != nullptr)
            throw std::invalid_argument("the form holds several " + info.ClassName() + " components (" +
                                        found->Name() + ", " + root.Components(i)->Name() +
                                        "): choose one with " + std::string(chooseWith));
        found = root.Components(i);
    }
    if (found == nullptr) throw std::invalid_argument("the form holds no " + info.ClassName() + "; " + holds);
    return *found;
}

}  // namespace zembrol::platform

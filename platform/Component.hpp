#pragma once
/// The component tree of our platform layer: every component is created with an owner that destroys
/// it, and a component destroyed on its own first unlinks itself from its owner.
///
///     TComponent form(nullptr);
///     auto* filter = new spectral::TLowPassFilter(&form);   // form deletes it
///     filter->SetName("LowPassFilter1");
#include <string>
#include <string_view>
#include <vector>

namespace zembrol::platform {

/// Root of every class of the platform layer.
class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
};

class TComponent : public TObject {
public:
    //==== construction ==========================================================
    explicit TComponent(TComponent* owner);  // owner may be nullptr; otherwise the owner destroys it
    ~TComponent() override;                  // destroys the owned components, newest first

    //==== published properties ==================================================
    const std::string& Name() const { return FName; }
    void SetName(std::string value) { FName = std::move(value); }

    //==== the tree ==============================================================
    TComponent* Owner() const { return FOwner; }
    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    TComponent* Components(int index) const;                 // nullptr outside 0 .. ComponentCount-1
    TComponent* FindComponent(std::string_view name) const;  // owned component of that name, or nullptr

    /// Moves a component from its current owner (if any) to this one.
    void InsertComponent(TComponent* component);
    /// Unlinks an owned component without destroying it; the caller takes it over.
    void RemoveComponent(TComponent* component);

private:
    TComponent* FOwner = nullptr;
    std::string FName;
    std::vector<TComponent*> FComponents;
};

/// True when `name` can name a component: a letter or '_' followed by letters, digits or '_'.
bool IsValidIdent(std::string_view name);
/// Whether two texts are equal when the ASCII letters are taken without regard to case, as names
/// (of components, members, resources) are compared; every other byte compares as it is, whatever
/// the process locale.
bool SameText(std::string_view a, std::string_view b);

}  // namespace zembrol::platform

/*
 * Maintains the ownership tree: each component points to its owner, and the owner lists its
 * children in order of insertion. InsertComponent and RemoveComponent change both sides together,
 * and the constructor and destructor go through them, so the two stay in step.
 */
#include "platform/Component.hpp"

#include <algorithm>

namespace zembrol::platform {

TComponent::TComponent(TComponent* owner) {
    if (owner != nullptr) owner->InsertComponent(this);
}

TComponent::~TComponent() {
    // Each child's destructor unlinks it from FComponents, so always take the last one.
    while (!FComponents.empty()) delete FComponents.back();
    if (FOwner != nullptr) FOwner->RemoveComponent(this);
}

TComponent* TComponent::Components(int index) const {
    if (index < 0 || index >= ComponentCount()) return nullptr;
    return FComponents[static_cast<std::size_t>(index)];
}

TComponent* TComponent::FindComponent(std::string_view name) const {
    // Components without a name are never matched by an empty search.
    for (TComponent* c : FComponents)
        if (!name.empty() && c->Name() == name) return c;
    return nullptr;
}

void TComponent::InsertComponent(TComponent* component) {
    if (component == nullptr || component->FOwner == this) return;
    // Unlinked first, or two owners would both delete it.
    if (component->FOwner != nullptr) component->FOwner->RemoveComponent(component);
    FComponents.push_back(component);
    component->FOwner = this;
}

void TComponent::RemoveComponent(TComponent* component) {
    // From the back: the owner's destructor removes its newest component each time, so that
    // destroying n components costs n steps, not n²/2.
    auto it = std::find(FComponents.rbegin(), FComponents.rend(), component);
    if (it == FComponents.rend()) return;
    // base() points one past the element a reverse iterator refers to, hence the step. For the
    // last of three children, it.base() is the end and next(it).base() is index 2.
    FComponents.erase(std::next(it).base());
    component->FOwner = nullptr;
}

bool IsValidIdent(std::string_view name) {
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (name.empty() || !alpha(name.front())) return false;
    return std::all_of(name.begin(), name.end(), [&](char c) { return alpha(c) || (c >= '0' && c <= '9'); });
}

bool SameText(std::string_view a, std::string_view b) {
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return upper(x) == upper(y); });
}

}  // namespace zembrol::platform

/*
 * Component classes that each describe themselves through a static Info(), which pairs published
 * names with the getters and setters to call. A value set by name therefore meets the same
 * clamping or exception as a direct call. A derived class hands its base's Info() to its own
 * description and adds to it, and TestClasses() gathers descriptions into a registry.
 * TWidget::Alive is shared by widgets and the classes derived from them, so it counts panels and
 * fragile widgets too.
 */
#pragma once
// Small published classes that exercise every property type, clamping setters, inheritance and
// event signatures, independent of the real components.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ClassRegistry.hpp"
#include "platform/Component.hpp"
#include "platform/Events.hpp"
#include "platform/Properties.hpp"

namespace zembrol::platform::testing {

enum TShape : std::uint8_t { shCircle = 0, shSquare = 1, shTriangle = 2 };

class TWidget : public TComponent {
public:
    // Counted only once the TComponent part stands. If a derived constructor throws afterwards,
    // this class's destructor still runs, so the count stays balanced.
    explicit TWidget(TComponent* owner) : TComponent(owner) { ++Alive; }
    ~TWidget() override { --Alive; }
    static inline int Alive = 0;  // instances now living, to prove a failed load leaves none

    int Size() const { return FSize; }
    // Out-of-range input is pulled to the nearest end without an error: 250 becomes 100 and -5
    // becomes 0. A value read back can thus differ from the one set.
    void SetSize(int value) { FSize = std::clamp(value, 0, 100); }
    double Ratio() const { return FRatio; }
    // The order of the comparisons matters for NaN: it fails both `value > 1` and `value >= 0` and
    // so ends as 0.0, which keeps FRatio a number in [0, 1].
    void SetRatio(double value) { FRatio = value > 1 ? 1.0 : (value >= 0 ? value : 0.0); }
    bool Visible() const { return FVisible; }
    void SetVisible(bool value) { FVisible = value; }
    TShape Shape() const { return FShape; }
    void SetShape(TShape value) { FShape = value; }
    const std::string& Caption() const { return FCaption; }
    void SetCaption(std::string value) { FCaption = std::move(value); }
    const std::vector<std::string>& Items() const { return FItems; }
    void SetItems(std::vector<std::string> value) { FItems = std::move(value); }
    // Derived from FItems and without a setter, hence published as read-only below; setting Items
    // is what changes it.
    int Count() const { return static_cast<int>(FItems.size()); }
    const TNotifyEvent& OnClick() const { return FOnClick; }
    void SetOnClick(TNotifyEvent value) { FOnClick = std::move(value); }
    const TEvent<double>& OnStep() const { return FOnStep; }
    void SetOnStep(TEvent<double> value) { FOnStep = std::move(value); }

    static const ClassInfo& Info() {
        // Built once, on the first call, and shared from then on. The three shape names stand in
        // the order of the TShape values 0, 1 and 2, so a new enumerator needs its name at the
        // matching place.
        static const ClassInfo info = ClassInfo::Of<TWidget>("TWidget")
                                          .Property("Size", &TWidget::Size, &TWidget::SetSize)
                                          .Property("Ratio", &TWidget::Ratio, &TWidget::SetRatio)
                                          .Property("Visible", &TWidget::Visible, &TWidget::SetVisible)
                                          .Property("Shape", &TWidget::Shape, &TWidget::SetShape,
                                                    {"shCircle", "shSquare", "shTriangle"})
                                          .Property("Caption", &TWidget::Caption, &TWidget::SetCaption)
                                          .Property("Items", &TWidget::Items, &TWidget::SetItems)
                                          .ReadOnly("Count", &TWidget::Count)
                                          .Event("OnClick", &TWidget::OnClick, &TWidget::SetOnClick)
                                          .Event("OnStep", &TWidget::OnStep, &TWidget::SetOnStep);
        return info;
    }

private:
    // Initial values bypass the setters, so they must themselves lie within the ranges the setters
    // keep: 10 within 0..100, and 0.5 within 0..1.
    int FSize = 10;
    double FRatio = 0.5;
    bool FVisible = true;
    TShape FShape = shSquare;
    std::string FCaption;
    std::vector<std::string> FItems;
    TNotifyEvent FOnClick;
    TEvent<double> FOnStep;
};

/// A derived class publishes its base's properties first.
class TPanel : public TWidget {
public:
    explicit TPanel(TComponent* owner) : TWidget(owner) {}
    std::int64_t Tag() const { return FTag; }
    void SetTag(std::int64_t value) { FTag = value; }
    static const ClassInfo& Info() {
        // Calling TWidget::Info() inside the initialiser makes sure the base description exists
        // first, whichever class is asked for first.
        static const ClassInfo info =
            ClassInfo::Of<TPanel>("TPanel", TWidget::Info()).Property("Tag", &TPanel::Tag, &TPanel::SetTag);
        return info;
    }

private:
    std::int64_t FTag = 0;
};

/// A setter that fails as an allocation can: after every check has passed.
class TFragile : public TWidget {
public:
    explicit TFragile(TComponent* owner) : TWidget(owner) {}
    const std::string& Note() const { return FNote; }
    void SetNote(std::string value) {
        // Thrown before the assignment, so a failed call leaves the previous note in place.
        if (value == "fail") throw std::runtime_error("setter failed");
        FNote = std::move(value);
    }
    static const ClassInfo& Info() {
        static const ClassInfo info = ClassInfo::Of<TFragile>("TFragile", TWidget::Info())
                                          .Property("Note", &TFragile::Note, &TFragile::SetNote);
        return info;
    }

private:
    std::string FNote;
};

// Act() is pure virtual, so the class has a description and a place in the registry, yet no object
// of it can be created.
class TAbstractThing : public TComponent {
public:
    explicit TAbstractThing(TComponent* owner) : TComponent(owner) {}
    virtual void Act() = 0;
    static const ClassInfo& Info() {
        static const ClassInfo info = ClassInfo::Of<TAbstractThing>("TAbstractThing");
        return info;
    }
};

/// A form class with handlers, as a dialog binds them.
class THostForm : public TComponent {
public:
    explicit THostForm(TComponent* owner) : TComponent(owner) {
        // Handlers are entered under the names an event can refer to. The two differ in signature:
        // ApplyClick takes the sender alone, ShowProgress also a double.
        Handlers.Add("ApplyClick", this, &THostForm::ApplyClick)
            .Add("ShowProgress", this, &THostForm::ShowProgress);
    }
    void ApplyClick(TObject*) { ++Clicks; }
    void ShowProgress(TObject*, double percent) { LastPercent = percent; }
    static const ClassInfo& Info() {
        static const ClassInfo info = ClassInfo::Of<THostForm>("THostForm");
        return info;
    }

    HandlerTable Handlers;
    int Clicks = 0;
    // Starts below any real percentage, so a reported 0 can be told from no report at all.
    double LastPercent = -1;
};

// Each call builds a new registry from the shared descriptions. TFragile is not among them, so a
// test that loads it by name has to register it first.
inline ClassRegistry TestClasses() {
    ClassRegistry classes;
    classes.Register(TWidget::Info())
        .Register(TPanel::Info())
        .Register(TAbstractThing::Info())
        .Register(THostForm::Info());
    classes.Register(ComponentInfo());
    return classes;
}

}  // namespace zembrol::platform::testing

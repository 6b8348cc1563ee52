#pragma once
/// Events: a callable bound to an object, stored in a published property and always invoked with the
/// component itself as Sender. Invoking an unassigned event does nothing.
///
///     filter->SetOnStepExecute({this, &ProgressBar::StepExecute});   // a method of an object
///     filter->SetAfterExecute([](TObject*) { std::puts("done"); });   // or any callable
#include <functional>
#include <string>
#include <utility>

#include "Component.hpp"

namespace zembrol::platform {

template <typename... Args>
class TEvent {
public:
    using Handler = std::function<void(TObject* Sender, Args...)>;

    TEvent() = default;
    TEvent(std::nullptr_t) {}
    template <typename F, typename = std::enable_if_t<std::is_invocable_v<F&, TObject*, Args...> &&
                                                      !std::is_same_v<std::decay_t<F>, TEvent>>>
    TEvent(F&& handler) : FHandler(std::forward<F>(handler)) {}
    /// Binds a method of `object`; `handlerName` is the method's name as stored in a form file.
    template <typename T>
    TEvent(T* object, void (T::*method)(TObject*, Args...), std::string handlerName = {})
        : FHandler([object, method](TObject* sender, Args... args) { (object->*method)(sender, args...); }),
          FHandlerName(std::move(handlerName)) {}

    bool Assigned() const { return static_cast<bool>(FHandler); }
    explicit operator bool() const { return Assigned(); }
    /// The name under which a form file stores this handler; empty for a handler set in code.
    const std::string& HandlerName() const { return FHandlerName; }

    void operator()(TObject* sender, Args... args) const {
        if (FHandler) FHandler(sender, args...);
    }

private:
    Handler FHandler;
    std::string FHandlerName;
};

using TNotifyEvent = TEvent<>;

}  // namespace zembrol::platform

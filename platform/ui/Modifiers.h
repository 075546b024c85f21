#pragma once
// The keyboard modifiers held at this moment, read from one place.
//
// Several actions change how they behave while a modifier is held (Alt-click
// chooses every shown row, Shift slows an animation down). They ask here
// rather than the event they handle, and tests set the answer instead of
// pressing keys, which window managers may take for themselves (Alt-click
// moves windows on several desktops).
#include <Qt>

#include <optional>

namespace platform::ui {

// The modifiers held now: the override when one is set, else the keyboard's
// state as the windowing system reports it.
Qt::KeyboardModifiers keyboardModifiers();

// Sets (or, with nullopt, clears) the answer of keyboardModifiers(). Main
// thread only, like every caller.
void setKeyboardModifiersOverride(std::optional<Qt::KeyboardModifiers> modifiers);

// Sets an override for the lifetime of the object and restores the previous
// one afterwards.
class ScopedKeyboardModifiers {
public:
    explicit ScopedKeyboardModifiers(Qt::KeyboardModifiers modifiers);
    ~ScopedKeyboardModifiers();
    ScopedKeyboardModifiers(const ScopedKeyboardModifiers &) = delete;
    ScopedKeyboardModifiers &operator=(const ScopedKeyboardModifiers &) = delete;

private:
    std::optional<Qt::KeyboardModifiers> m_previous;
};

// The time the desktop takes to resize a window by animation; animated
// windows and callouts scale their durations from it.
inline constexpr double kStandardResizeTime = 0.2;

} // namespace platform::ui

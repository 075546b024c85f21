/*
 * Answers which modifier keys are held, letting an override shared by the whole program take
 * precedence over the real keyboard.
 */
#include "platform/ui/Modifiers.h"

#include <QGuiApplication>

namespace platform::ui {

namespace {
std::optional<Qt::KeyboardModifiers> &overrideValue()
{
    static std::optional<Qt::KeyboardModifiers> value;
    return value;
}
} // namespace

Qt::KeyboardModifiers keyboardModifiers()
{
    if (const auto &value = overrideValue())
        return *value;
    return QGuiApplication::queryKeyboardModifiers();
}

void setKeyboardModifiersOverride(std::optional<Qt::KeyboardModifiers> modifiers)
{
    overrideValue() = modifiers;
}

// The previous override is saved before it is replaced, so nested scopes restore correctly when
// destroyed in reverse order.
ScopedKeyboardModifiers::ScopedKeyboardModifiers(Qt::KeyboardModifiers modifiers)
    : m_previous(overrideValue())
{
    overrideValue() = modifiers;
}

ScopedKeyboardModifiers::~ScopedKeyboardModifiers()
{
    overrideValue() = m_previous;
}

} // namespace platform::ui

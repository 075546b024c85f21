// The one source of the modifier keys held now.
#include "platform/ui/Modifiers.h"

#include <gtest/gtest.h>

using namespace platform::ui;

TEST(Modifiers, OverridesNestAndRestoreTheKeyboardsState)
{
    const Qt::KeyboardModifiers keyboard = keyboardModifiers(); // nothing is pressed on the test display
    EXPECT_EQ(keyboard, Qt::NoModifier);
    {
        ScopedKeyboardModifiers shift(Qt::ShiftModifier);
        EXPECT_EQ(keyboardModifiers(), Qt::ShiftModifier);
        {
            ScopedKeyboardModifiers alt(Qt::AltModifier | Qt::ShiftModifier);
            EXPECT_TRUE(keyboardModifiers().testFlag(Qt::AltModifier));
        }
        EXPECT_EQ(keyboardModifiers(), Qt::ShiftModifier);
        setKeyboardModifiersOverride(std::nullopt);
        EXPECT_EQ(keyboardModifiers(), keyboard);
    }
    EXPECT_EQ(keyboardModifiers(), keyboard);
}

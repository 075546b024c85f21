#pragma once
// The system's alert sound, for input the program refuses. Every beep is
// counted, so tests can tell that one sounded.
namespace platform::ui {

void beep();
int beepCount(); // beeps since the program started

} // namespace platform::ui

#pragma once
// Gives the updater its windows: the modal alert and the permission prompt.
namespace update::ui {

void installUpdaterWindows();

} // namespace update::ui

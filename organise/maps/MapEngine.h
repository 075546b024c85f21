#pragma once
// Whether the maps' web engine can start in this process, and how it starts.
//
// The engine does not fail softly: when it cannot start it ends the whole
// process, not just the map. Chromium refuses to run as root with its sandbox
// on; Qt stops the process when the engine's helper program or its resources
// are missing. So a map view asks here before it makes the engine's first
// object and, when the answer is no, says why in its place. As root the maps
// are refused rather than run without the sandbox (the page loads pictures
// from other servers); whoever switched the sandbox off themselves
// (QTWEBENGINE_DISABLE_SANDBOX, or "--no-sandbox" in
// QTWEBENGINE_CHROMIUM_FLAGS or on the command line) gets the maps.
//
// The engine draws with Qt Quick's software renderer: a view of Qt Quick's
// GPU renderer turns its window's composition to OpenGL, which a display
// without usable graphics does not draw, and the engine then has no GPU
// anyway. Main thread only.
#include <QString>

namespace maps::engine {

// Why the engine cannot start here, for the user; empty when it can.
QString startProblem();

// Readies the process for the engine (its renderer): before anything of the
// engine is made, its profile too. Each map view calls it before it makes
// its engine view; does its work once.
void prepare();

// The texts the map views show in place of a map (for the user).
QString pageFailedText();
QString pageTooSlowText();
QString engineStoppedText();

} // namespace maps::engine

#pragma once
// The label colour that reads well on a background colour: black on light
// backgrounds, white on dark ones.
#include <QColor>

class QBrush;

// Black when the mean of the background's red, green and blue is at least one
// half, white otherwise; black for a colour without an RGB form (invalid).
QColor contrastingLabelColor(const QColor &background);
// A background brush: a pattern (any brush that is not a plain colour) has no
// RGB form and gets black.
QColor contrastingLabelColor(const QBrush &background);

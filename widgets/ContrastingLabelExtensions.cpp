/*
 * Both overloads end in one threshold on the plain channel average.
 */
#include "widgets/ContrastingLabelExtensions.h"

#include <QBrush>

QColor contrastingLabelColor(const QColor &background)
{
    if (!background.isValid())
        return QColor(Qt::black);
    const QColor rgb = background.toRgb();
    const double mean = (double(rgb.redF()) + double(rgb.greenF()) + double(rgb.blueF())) / 3.0;
    // Pure red averages 0.333 and gets white; yellow averages 0.667 and gets black.
    return float(mean) >= 0.5f ? QColor(Qt::black) : QColor(Qt::white);
}

QColor contrastingLabelColor(const QBrush &background)
{
    if (background.style() != Qt::SolidPattern)
        return QColor(Qt::black);
    return contrastingLabelColor(background.color());
}

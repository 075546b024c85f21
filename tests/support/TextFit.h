#pragma once
// Whether a line edit shows a text whole: the room it lays its text out in
// (the style's contents rectangle less the text margins, the side widgets
// and the 2-pixel margin at each side, as QLineEdit draws) against the text's
// width in the field's font.
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QString>

namespace testsupport {

inline int textRoom(const QLineEdit &field)
{
    QStyleOptionFrame option;
    option.initFrom(&field);
    option.rect = field.contentsRect();
    option.lineWidth = field.hasFrame() ? field.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &field) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    option.features = QStyleOptionFrame::None;
    const QRect contents = field.style()->subElementRect(QStyle::SE_LineEditContents, &option, &field);
    const QMargins margins = field.textMargins();
    int sideWidgets = 0;
    for (const QAction *action : field.actions())
        if (action->isVisible())
            sideWidgets += field.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &field) + 6;
    return contents.width() - margins.left() - margins.right() - sideWidgets - 4;
}

// Empty when the text fits the field, else what it needs.
inline QString cutOf(const QLineEdit &field, const QString &text)
{
    const int needed = field.fontMetrics().horizontalAdvance(text);
    const int room = textRoom(field);
    if (needed <= room)
        return QString();
    return QStringLiteral("'%1' needs %2 of %3 pixels").arg(text).arg(needed).arg(room);
}

} // namespace testsupport

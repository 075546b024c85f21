#include "platform/ui/PlainText.h"

#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>
#include <QWidget>

namespace platform::ui {

QString plainToolTip(const QString &text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    // Escaped, in a paragraph that keeps the text's own spaces and line
    // breaks and still wraps a long line.
    QString escaped = text.toHtmlEscaped();
    escaped.replace(u'\n', QLatin1String("<br>"));
    return QLatin1String("<p style=\"white-space:pre-wrap\">") + escaped + QLatin1String("</p>");
}

void setPlainToolTip(QWidget *widget, const QString &text)
{
    if (widget)
        widget->setToolTip(plainToolTip(text));
}

void setPlainToolTip(QAction *action, const QString &text)
{
    if (action)
        action->setToolTip(plainToolTip(text));
}

QString literalMenuText(const QString &title)
{
    QString text = title;
    return text.replace(u'&', QLatin1String("&&"));
}

QString writtenMenuText(const QString &text)
{
    QString written;
    written.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A single "&" marks the next letter; "&&" is an "&" of the title.
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        written.append(text[i]);
    }
    return written;
}

void makePlainTextLabel(QLabel *label)
{
    if (!label)
        return;
    label->setTextFormat(Qt::PlainText);
    label->setOpenExternalLinks(false);
}

void makePlainTextAlert(QMessageBox *box)
{
    if (!box)
        return;
    box->setTextFormat(Qt::PlainText);
    // The title's label and the message's; the message's is made when the
    // message is set.
    for (QLabel *label : box->findChildren<QLabel *>())
        if (label->objectName() == QLatin1String("qt_msgbox_label")
            || label->objectName() == QLatin1String("qt_msgbox_informativelabel"))
            makePlainTextLabel(label);
}

} // namespace platform::ui

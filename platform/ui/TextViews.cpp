#include "platform/ui/TextViews.h"

#include "platform/ui/KeyedClass.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFrame>
#include <QTextDocument>

namespace platform::ui {

// ---- TextView -----------------------------------------------------------------------

TextView::TextView(QWidget *parent)
    : QTextEdit(parent)
{
    setAcceptRichText(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(this, &QTextEdit::textChanged, this, [this] {
        updateGeometry(); // a scroll view around it gives it the new height
        Q_EMIT stringChanged();
    });
}

void TextView::setString(const QString &string)
{
    if (string != toPlainText())
        setPlainText(string);
}

void TextView::setEditable(bool editable)
{
    setReadOnly(!editable);
    setTextInteractionFlags(editable ? Qt::TextEditorInteraction : Qt::TextSelectableByMouse);
}

int TextView::heightForWidth(int width) const
{
    const int margins = 2 * frameWidth() + contentsMargins().top() + contentsMargins().bottom()
        + viewportMargins().top() + viewportMargins().bottom();
    QTextDocument *doc = document()->clone();
    doc->setTextWidth(std::max(1, width - 2 * frameWidth()));
    const int height = int(std::ceil(doc->size().height())) + margins;
    delete doc;
    return height;
}

QSize TextView::sizeHint() const
{
    const int width = std::max(QTextEdit::sizeHint().width(), this->width());
    return QSize(width, heightForWidth(width));
}

QSize TextView::minimumSizeHint() const
{
    return QSize(fontMetrics().averageCharWidth(), fontMetrics().lineSpacing());
}

// ---- TokenField ---------------------------------------------------------------------

TokenField::TokenField(QWidget *parent)
    : TextField(parent)
{
}

void TokenField::setTokenizingCharacter(const QString &character)
{
    m_separator = character.isEmpty() ? QStringLiteral(",") : character.left(1);
    update();
}

QStringList TokenField::tokens() const
{
    QStringList list;
    for (const QString &part : text().split(m_separator)) {
        const QString token = part.trimmed();
        if (!token.isEmpty())
            list.append(token);
    }
    return list;
}

void TokenField::setTokens(const QStringList &tokens)
{
    setStringValue(tokens.join(m_separator + QLatin1Char(' ')));
}

QList<QRectF> TokenField::tokenRects() const
{
    QList<QRectF> rects;
    const QFontMetricsF metrics(font());
    const double tokenHeight = std::min(double(height()) - 2, metrics.height() + 2);
    const double y = (height() - tokenHeight) / 2;
    double x = 3;
    for (const QString &token : tokens()) {
        const double width = metrics.horizontalAdvance(token) + 12;
        rects.append(QRectF(x, y, width, tokenHeight));
        x += width + 3;
    }
    return rects;
}

void TokenField::paintEvent(QPaintEvent *event)
{
    if (hasFocus() || tokens().isEmpty()) {
        TextField::paintEvent(event);
        return;
    }
    // Not being edited: the frame without the text, then a label per token.
    QPainter painter(this);
    QStyleOptionFrame option;
    initStyleOption(&option);
    if (hasFrame())
        style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font());
    const QStringList list = tokens();
    const QList<QRectF> rects = tokenRects();
    for (int i = 0; i < rects.size(); ++i) {
        const QRectF r = rects.at(i).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QColor(120, 150, 200));
        painter.setBrush(isEnabled() ? QColor(222, 231, 248) : QColor(235, 235, 235));
        painter.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        painter.setPen(isEnabled() ? QColor(Qt::black) : QColor(Qt::gray));
        painter.drawText(rects.at(i), Qt::AlignCenter, list.at(i));
    }
}

// ---- ScrollView ---------------------------------------------------------------------

ScrollView::ScrollView(QWidget *parent)
    : QScrollArea(parent)
{
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void ScrollView::setDocumentView(QWidget *view)
{
    setWidget(view);
    applyBackground();
}

void ScrollView::setHasVerticalScroller(bool has)
{
    setVerticalScrollBarPolicy(has ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void ScrollView::setHasHorizontalScroller(bool has)
{
    setHorizontalScrollBarPolicy(has ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void ScrollView::setDrawsBackground(bool draws)
{
    m_drawsBackground = draws;
    applyBackground();
}

void ScrollView::applyBackground()
{
    viewport()->setAutoFillBackground(m_drawsBackground);
    QWidget *document = widget();
    if (document && !m_drawsBackground) {
        document->setAutoFillBackground(false);
        // A text view fills its ground from the palette's base.
        QPalette palette = document->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        document->setPalette(palette);
        if (auto *area = qobject_cast<QAbstractScrollArea *>(document))
            area->viewport()->setAutoFillBackground(false);
    }
    update();
}

// ---- keyed tables -------------------------------------------------------------------

namespace {

KeyedClass textViewClass()
{
    KeyedClass c;
    c.name = QStringLiteral("TextView");
    c.baseName = QStringLiteral("Widget");
    c.metaObject = &TextView::staticMetaObject;
    c.create = [] { return new TextView; };
    c.settings = {
        keyedSetting(QStringLiteral("string"), KeyType::String, &TextView::setString, &TextView::string, QString()),
        keyedSetting(QStringLiteral("editable"), KeyType::Bool, &TextView::setEditable, &TextView::isEditable, true),
    };
    return c;
}

KeyedClass tokenFieldClass()
{
    KeyedClass c;
    c.name = QStringLiteral("TokenField");
    c.baseName = QStringLiteral("TextField");
    c.metaObject = &TokenField::staticMetaObject;
    c.create = [] { return new TokenField; };
    c.settings = {
        keyedSetting(QStringLiteral("tokenizingCharacter"), KeyType::String, &TokenField::setTokenizingCharacter,
                     &TokenField::tokenizingCharacter, QStringLiteral(",")),
    };
    return c;
}

KeyedClass scrollViewClass()
{
    KeyedClass c;
    c.name = QStringLiteral("ScrollView");
    c.baseName = QStringLiteral("Widget");
    c.metaObject = &ScrollView::staticMetaObject;
    c.create = [] { return new ScrollView; };
    c.settings = {
        keyedSetting(QStringLiteral("hasVerticalScroller"), KeyType::Bool, &ScrollView::setHasVerticalScroller,
                     &ScrollView::hasVerticalScroller, true),
        keyedSetting(QStringLiteral("hasHorizontalScroller"), KeyType::Bool, &ScrollView::setHasHorizontalScroller,
                     &ScrollView::hasHorizontalScroller, false),
        keyedSetting(QStringLiteral("drawsBackground"), KeyType::Bool, &ScrollView::setDrawsBackground,
                     &ScrollView::drawsBackground, true),
    };
    c.children = [](const QObject *o) {
        QList<QObject *> children;
        if (QWidget *document = static_cast<const ScrollView *>(o)->documentView())
            children.append(document);
        return children;
    };
    c.addChild = [](QObject *parent, QObject *child) {
        if (auto *widget = qobject_cast<QWidget *>(child))
            static_cast<ScrollView *>(parent)->setDocumentView(widget);
    };
    return c;
}

} // namespace

void registerTextViewClasses(ClassRegistry &registry)
{
    registry.registerClass(textViewClass());
    registry.registerClass(tokenFieldClass());
    registry.registerClass(scrollViewClass());
}

} // namespace platform::ui

/*
 * Swaps a localized placeholder in and out of a text view's own string. A click (plain view) or
 * gaining the focus (textured views) clears the text when it equals the placeholder, and losing
 * the focus puts the placeholder back when the string is empty. The test compares text alone, so
 * typed text identical to the placeholder is cleared as well. Neither step changes a view that is
 * not editable.
 */
#include "viewer/PlaceholderTextViews.h"

#include "platform/foundation/Localized.h"
#include "platform/ui/KeyedClass.h"

#include <QFocusEvent>

namespace viewer {

namespace {

template <typename T>
void registerPlaceholderView(const QString &name, const QString &baseName)
{
    platform::ui::ClassRegistry &registry = platform::ui::ClassRegistry::shared();
    // A name already in the registry keeps its first entry, so registering again changes nothing.
    if (registry.find(name))
        return;
    platform::ui::KeyedClass c;
    c.name = name;
    c.baseName = baseName;
    c.metaObject = &T::staticMetaObject;
    c.create = [] { return new T; };
    registry.registerClass(std::move(c));
}

// Left empty: the placeholder comes back (a focus lost to a pop-up is no leaving).
void restorePlaceholder(platform::ui::TextView *view, QFocusEvent *event, const QString &placeholder)
{
    // Only a string of length zero counts as left empty: a single space stays as the user's text.
    if (event->reason() != Qt::PopupFocusReason && view->string().isEmpty())
        view->setString(placeholder);
}

} // namespace

QString commentPlaceholder()
{
    return platform::localized("yourcommenthere...");
}

QString descriptionPlaceholder()
{
    return platform::localized("yourdescriptionhere...");
}

void CommentsTextView::mousePressEvent(QMouseEvent *event)
{
    // Cleared before the base class sees the click, so the click is handled on the emptied text
    // rather than on the placeholder.
    if (showsPlaceholder() && isEditable())
        setString(QString());
    TextView::mousePressEvent(event);
}

void CommentsTextView::focusOutEvent(QFocusEvent *event)
{
    // The base class goes first and so still finds the text as the user left it, before the
    // placeholder can replace it.
    TextView::focusOutEvent(event);
    if (isEditable())
        restorePlaceholder(this, event, commentPlaceholder());
}

void CommentsTextView::registerKeyedClass()
{
    registerPlaceholderView<CommentsTextView>(QStringLiteral("CommentsTextView"), QStringLiteral("TextView"));
}

void CommentsTexturedTextView::gotFocus()
{
    if (showsPlaceholder() && isEditable())
        setString(QString());
}

void CommentsTexturedTextView::focusOutEvent(QFocusEvent *event)
{
    TexturedTextView::focusOutEvent(event);
    if (isEditable())
        restorePlaceholder(this, event, commentPlaceholder());
}

void CommentsTexturedTextView::registerKeyedClass()
{
    registerPlaceholderView<CommentsTexturedTextView>(QStringLiteral("CommentsTexturedTextView"),
                                                      QStringLiteral("TexturedTextView"));
}

void DescriptionTexturedTextView::gotFocus()
{
    if (showsPlaceholder() && isEditable())
        setString(QString());
}

void DescriptionTexturedTextView::focusOutEvent(QFocusEvent *event)
{
    TexturedTextView::focusOutEvent(event);
    if (isEditable())
        restorePlaceholder(this, event, descriptionPlaceholder());
}

void DescriptionTexturedTextView::registerKeyedClass()
{
    registerPlaceholderView<DescriptionTexturedTextView>(QStringLiteral("DescriptionTexturedTextView"),
                                                         QStringLiteral("TexturedTextView"));
}

} // namespace viewer

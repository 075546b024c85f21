#pragma once
// The comment and description fields of the information panels: text views
// that show a localized placeholder as their own text while they are empty.
//
// - CommentsTextView (a plain text view): a click into it while it shows
//   "yourcommenthere..." empties it; left empty, it gets the placeholder back.
// - CommentsTexturedTextView and DescriptionTexturedTextView (textured text
//   views): taking the focus empties them while they show their placeholder
//   ("yourcommenthere...", "yourdescriptionhere..."); left empty they get it
//   back, the description only while it is editable.
//
// The placeholder is real text of the view: whoever reads the text treats it
// as empty (showsPlaceholder()).
#include "platform/ui/TextViews.h"
#include "widgets/TexturedViews.h"

namespace viewer {

// The localized placeholders.
QString commentPlaceholder();
QString descriptionPlaceholder();

class CommentsTextView : public platform::ui::TextView {
    Q_OBJECT
public:
    using platform::ui::TextView::TextView;
    bool showsPlaceholder() const { return string() == commentPlaceholder(); }
    static void registerKeyedClass();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
};

class CommentsTexturedTextView : public TexturedTextView {
    Q_OBJECT
public:
    using TexturedTextView::TexturedTextView;
    bool showsPlaceholder() const { return string() == commentPlaceholder(); }
    static void registerKeyedClass();

protected:
    void gotFocus() override;
    void focusOutEvent(QFocusEvent *event) override;
};

class DescriptionTexturedTextView : public TexturedTextView {
    Q_OBJECT
public:
    using TexturedTextView::TexturedTextView;
    bool showsPlaceholder() const { return string() == descriptionPlaceholder(); }
    static void registerKeyedClass();

protected:
    void gotFocus() override;
    void focusOutEvent(QFocusEvent *event) override;
};

} // namespace viewer

#pragma once
// The standard controls that interface files place: text field (also a plain
// label when neither editable nor bezeled), search field, check box, slider,
// pop-up button, segmented control, date picker and image view. Their keyed tables are in
// docs/INTERFACE_FILES.md. Each has the signal "action" that fires as the
// original controls send their action (a finished edit, a moved slider, a
// chosen item or segment, a click on the image, a click on a check box).
#include "platform/ui/View.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QPointer>
#include <QSlider>
#include <QVariant>

class QButtonGroup;


namespace platform::ui {

// Whether a widget got the focus because the user went into it (a click,
// Tab, a shortcut), not because its window became active and gave it back.
bool isUsersFocus(Qt::FocusReason reason);

// A one-line text field. A field of bounded text (others' words of any size)
// holds at most the first kMaxShownCharacters characters of a longer text
// and an ellipsis until the user goes into it (a click, Tab, a key, a drop):
// then it holds the whole text, to be edited. Its string value is the whole
// text all along.
class TextField : public QLineEdit, public InterfaceObject {
    Q_OBJECT
    Q_PROPERTY(QString stringValue READ stringValue WRITE setStringValue NOTIFY stringValueChanged)
public:
    enum Alignment { LeftAlignment = 0, RightAlignment = 1, CenterAlignment = 2 };
    explicit TextField(QWidget *parent = nullptr);

    QString stringValue() const { return m_abridged ? m_string : text(); }
    void setStringValue(const QString &value);
    bool showsBoundedText() const { return m_bounded; }
    void setShowsBoundedText(bool bounded);
    // Only the start of the text is held.
    bool isAbridged() const { return m_abridged; }
    void showWholeText();
    QString placeholderString() const { return placeholderText(); }
    void setPlaceholderString(const QString &text) { setPlaceholderText(text); }
    bool isEditable() const { return !isReadOnly(); }
    void setEditable(bool editable);
    bool isBezeled() const { return hasFrame(); }
    void setBezeled(bool bezeled);
    int textAlignment() const { return m_alignment; }
    void setTextAlignment(int alignment);
    // 0: the system font's size.
    double fontSize() const { return m_fontSize; }
    void setFontSize(double size);
    QColor textColor() const;
    void setTextColor(const QColor &color);
    bool isFieldEnabled() const { return isEnabled(); }
    void setFieldEnabled(bool enabled) { setEnabled(enabled); }
    // A label is neither editable nor bezeled.
    bool isLabel() const { return isReadOnly() && !hasFrame(); }
    // The text as drawn: a label too narrow for its text shows it cut at the
    // end with an ellipsis; any other field shows its whole text.
    QString shownText() const;

Q_SIGNALS:
    void stringValueChanged();
    void action();

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;

private:
    QRect labelTextRect() const;
    void updateLook();
    int m_alignment = LeftAlignment;
    double m_fontSize = 0;
    QString m_string; // the whole text, while abridged
    bool m_bounded = false;
    bool m_abridged = false;
    bool m_presenting = false;
};

// A search field: Escape empties it (and sends "action"); in an empty field
// Escape goes on to the window (a dialog's cancel button). It may carry a
// menu of checkable items (a Menu of the file), opened from a button at its
// left end; the field does not own the menu.
class SearchField : public TextField {
    Q_OBJECT
public:
    explicit SearchField(QWidget *parent = nullptr);

    QMenu *searchMenu() const { return m_searchMenu; }
    // Makes every item of the menu checkable; null removes the menu.
    void setSearchMenu(QMenu *menu);
    QObject *searchMenuObject() const;
    void setSearchMenuObject(QObject *menu);
    // Unchecks every item of the menu.
    void uncheckSearchMenuItems();
    // Pops the menu up under the field, as a click on the magnifier does.
    void showSearchMenu();
    // The magnifier at the field's start that opens the menu; null without one.
    QAction *searchMenuButton() const { return m_menuButton; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPointer<QMenu> m_searchMenu;
    QAction *m_menuButton = nullptr;
};

// A check box: on, off or mixed. The mixed state is only ever set (by the
// file or in code); a click turns a box that is off or mixed on, and one that
// is on off, then sends "action".
class Checkbox : public QCheckBox, public InterfaceObject {
    Q_OBJECT
    Q_PROPERTY(int state READ state WRITE setState NOTIFY stateValueChanged)
public:
    enum State { MixedState = -1, OffState = 0, OnState = 1 };
    explicit Checkbox(QWidget *parent = nullptr);

    QString title() const { return text(); }
    void setTitle(const QString &title) { setText(title); }
    int state() const;
    // Any value above 0 is on, any below it mixed.
    void setState(int state);
    bool isControlEnabled() const { return isEnabled(); }
    void setControlEnabled(bool enabled) { setEnabled(enabled); }

Q_SIGNALS:
    void stateValueChanged();
    void action();

protected:
    void nextCheckState() override;
};

class Slider : public QSlider, public InterfaceObject {
    Q_OBJECT
    Q_PROPERTY(double doubleValue READ doubleValue WRITE setDoubleValue NOTIFY doubleValueChanged)
public:
    explicit Slider(QWidget *parent = nullptr);

    double minValue() const { return m_min; }
    void setMinValue(double value);
    double maxValue() const { return m_max; }
    void setMaxValue(double value);
    double doubleValue() const { return m_value; }
    // Clamped to the range.
    void setDoubleValue(double value);
    bool isContinuous() const { return hasTracking(); }
    void setContinuous(bool continuous) { setTracking(continuous); }
    bool isControlEnabled() const { return isEnabled(); }
    void setControlEnabled(bool enabled) { setEnabled(enabled); }

Q_SIGNALS:
    void doubleValueChanged();
    void action();

private:
    void syncPosition();
    double m_min = 0;
    double m_max = 100;
    double m_value = 0;
    bool m_syncing = false;
};

// A button with a menu of items: a pop-up shows the selected item's title; a
// pull-down shows its own title and offers every item. Each item has a tag
// (an integer the code picks items by): the one given in itemTags at its
// index, else the index itself.
class PopUpButton : public QPushButton, public InterfaceObject {
    Q_OBJECT
public:
    explicit PopUpButton(QWidget *parent = nullptr);
    ~PopUpButton() override;

    bool pullsDown() const { return m_pullsDown; }
    void setPullsDown(bool pullsDown);
    QVariantList itemTitles() const;
    void setItemTitles(const QVariantList &titles);
    int indexOfSelectedItem() const { return m_selected; }
    void selectItemAtIndex(int index);
    QVariantList itemTags() const;
    void setItemTags(const QVariantList &tags);
    int tagOfItem(int index) const { return index < m_tags.size() ? m_tags.at(index) : index; }
    // Selects the first item with the tag; false (the selection unchanged)
    // when no item has it.
    bool selectItemWithTag(int tag);
    // The selected item's tag; -1 when no item is selected.
    int selectedTag() const;
    QString title() const { return m_title; }
    void setTitle(const QString &title);
    // The button's text as written (it is drawn so): an "&" in it marks no
    // letter, where QAbstractButton::setText would make the letter after it
    // a shortcut that opens the menu ("R&B" and Alt+B).
    void setText(const QString &text);
    bool isControlEnabled() const { return isEnabled(); }
    void setControlEnabled(bool enabled) { setEnabled(enabled); }
    QMenu *itemMenu() const { return m_menu; }
    // The title as drawn: one too wide for the button shows its start with an
    // ellipsis (and its whole text as tool tip) instead of a clipped middle.
    QString shownTitle() const;

Q_SIGNALS:
    void action();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    void rebuild();
    QMenu *m_menu;
    QStringList m_titles;
    QList<int> m_tags;
    bool m_pullsDown = false;
    int m_selected = 0;
    QString m_title;
};

class SegmentedControl : public QWidget, public InterfaceObject {
    Q_OBJECT
public:
    enum TrackingMode { SelectOne = 0, SelectAny = 1, Momentary = 2 };
    explicit SegmentedControl(QWidget *parent = nullptr);

    QVariantList labels() const;
    void setLabels(const QVariantList &labels);
    int segmentCount() const { return int(m_labels.size()); }
    int selectedSegment() const { return m_selected; }
    void setSelectedSegment(int segment);
    int trackingMode() const { return m_trackingMode; }
    void setTrackingMode(int mode);
    bool isEnabledForSegment(int segment) const;
    void setEnabledForSegment(bool enabled, int segment);
    // A hidden segment takes no room and cannot be clicked.
    bool isHiddenForSegment(int segment) const;
    void setHiddenForSegment(bool hidden, int segment);
    bool isControlEnabled() const { return isEnabled(); }
    void setControlEnabled(bool enabled) { setEnabled(enabled); }
    // Clicks a segment as the user would (nothing for a disabled one).
    void clickSegment(int segment);

Q_SIGNALS:
    void action();

private:
    void rebuild();
    QStringList m_labels;
    int m_selected = -1;
    int m_trackingMode = SelectOne;
    QButtonGroup *m_group;
};

// A date picker (a date field with a calendar pop-up) in local time. Sends
// "action" when the user changes the date, not when code sets it.
class DatePicker : public QDateTimeEdit, public InterfaceObject {
    Q_OBJECT
public:
    explicit DatePicker(QWidget *parent = nullptr);

    QDateTime dateValue() const { return dateTime(); }
    void setDateValue(const QDateTime &date);
    // Also shows hours and minutes.
    bool showsTime() const { return m_showsTime; }
    void setShowsTime(bool shows);
    bool isControlEnabled() const { return isEnabled(); }
    void setControlEnabled(bool enabled) { setEnabled(enabled); }

Q_SIGNALS:
    void action();

private:
    bool m_showsTime = false;
    bool m_settingInCode = false;
};

class ImageView : public QWidget, public InterfaceObject {
    Q_OBJECT
public:
    enum Scaling { ScaleProportionallyDown = 0, ScaleAxesIndependently = 1, ScaleNone = 2,
                   ScaleProportionallyUpOrDown = 3 };
    explicit ImageView(QWidget *parent = nullptr);

    QString imageName() const { return m_imageName; }
    // Shows the named image (NamedImage.h).
    void setImageName(const QString &name);
    QImage image() const { return m_image; }
    void setImage(const QImage &image);
    int imageScaling() const { return m_scaling; }
    void setImageScaling(int scaling);
    // Where the image is drawn, in Qt's widget coordinates.
    QRectF imageRect() const;

Q_SIGNALS:
    void action();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString m_imageName;
    QImage m_image;
    QIcon m_icon; // a named image's drawings, for each density
    int m_scaling = ScaleProportionallyDown;
};

void registerControlClasses(class ClassRegistry &registry);

} // namespace platform::ui

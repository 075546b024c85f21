#include "platform/ui/Controls.h"

#include "platform/foundation/Text.h"
#include "platform/ui/KeyedClass.h"
#include "platform/ui/MenuItems.h"
#include "platform/ui/NamedImage.h"
#include "platform/ui/PlainText.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <limits>
#include <utility>
#include <QScopedValueRollback>
#include <QDragEnterEvent>
#include <QFocusEvent>
#include <QToolTip>
#include <QHelpEvent>
#include <QKeySequence>
#include <QToolButton>
#include <algorithm>
#include <cmath>

namespace platform::ui {

// ---- TextField ------------------------------------------------------------------

TextField::TextField(QWidget *parent)
    : QLineEdit(parent)
{
    // Qt's line edit keeps only the first 32,767 characters of a text: a longer
    // title read from the service would be cut and saved cut.
    setMaxLength(std::numeric_limits<int>::max());
    connect(this, &QLineEdit::textChanged, this, [this] {
        // A text set by other means than the string value is held whole.
        if (!m_presenting)
            m_abridged = false;
        Q_EMIT stringValueChanged();
    });
    connect(this, &QLineEdit::editingFinished, this, [this] {
        if (!isReadOnly())
            Q_EMIT action();
    });
}

bool isUsersFocus(Qt::FocusReason reason)
{
    return reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason
        || reason == Qt::ShortcutFocusReason;
}

void TextField::setStringValue(const QString &value)
{
    const QScopedValueRollback presenting(m_presenting, true);
    if (m_bounded && value.size() > kMaxShownCharacters) {
        if (!m_abridged || value != m_string) {
            m_string = value;
            m_abridged = true;
            setText(platform::shortenedForDisplay(value.left(kMaxShownCharacters + 8), kMaxShownCharacters + 1));
        }
    } else {
        m_abridged = false;
        m_string.clear();
        if (value != text())
            setText(value);
    }
    setCursorPosition(0);
}

void TextField::setShowsBoundedText(bool bounded)
{
    if (bounded == m_bounded)
        return;
    const QString value = stringValue();
    m_bounded = bounded;
    m_abridged = false;
    setStringValue(value);
}

void TextField::showWholeText()
{
    if (!m_abridged)
        return;
    const QScopedValueRollback presenting(m_presenting, true);
    m_abridged = false;
    setText(std::exchange(m_string, QString()));
    setCursorPosition(0);
}

void TextField::focusInEvent(QFocusEvent *event)
{
    if (!isReadOnly() && isUsersFocus(event->reason()))
        showWholeText();
    QLineEdit::focusInEvent(event);
}

void TextField::mousePressEvent(QMouseEvent *event)
{
    if (!isReadOnly())
        showWholeText();
    QLineEdit::mousePressEvent(event);
}

void TextField::keyPressEvent(QKeyEvent *event)
{
    if (!isReadOnly())
        showWholeText();
    QLineEdit::keyPressEvent(event);
}

void TextField::dragEnterEvent(QDragEnterEvent *event)
{
    if (!isReadOnly())
        showWholeText();
    QLineEdit::dragEnterEvent(event);
}

void TextField::setEditable(bool editable)
{
    setReadOnly(!editable);
    setFocusPolicy(editable ? Qt::StrongFocus : Qt::NoFocus);
    updateLook();
}

void TextField::setBezeled(bool bezeled)
{
    setFrame(bezeled);
    updateLook();
}

void TextField::setTextAlignment(int alignment)
{
    m_alignment = alignment;
    setAlignment(alignment == RightAlignment    ? Qt::AlignRight | Qt::AlignVCenter
                 : alignment == CenterAlignment ? Qt::AlignHCenter | Qt::AlignVCenter
                                                : Qt::AlignLeft | Qt::AlignVCenter);
}

void TextField::setFontSize(double size)
{
    m_fontSize = size;
    QFont f = QWidget::font();
    if (size > 0)
        setInterfaceFontSize(f, size);
    else
        f = QFont();
    setFont(f);
}

QColor TextField::textColor() const
{
    return palette().color(QPalette::Text);
}

void TextField::setTextColor(const QColor &color)
{
    QPalette p = palette();
    if (color.isValid())
        p.setColor(QPalette::Text, color);
    else
        p.setColor(QPalette::Text, QPalette().color(QPalette::Text));
    setPalette(p);
}

QRect TextField::labelTextRect() const
{
    // The line edit keeps its text 2 pixels in from each side.
    constexpr int kSideMargin = 2;
    const QMargins margins = textMargins();
    return contentsRect().adjusted(margins.left() + kSideMargin, margins.top(), -margins.right() - kSideMargin,
                                   -margins.bottom());
}

QString TextField::shownText() const
{
    const QString shown = displayText();
    if (!isLabel())
        return shown;
    return fontMetrics().elidedText(shown, Qt::ElideRight, labelTextRect().width());
}

void TextField::paintEvent(QPaintEvent *event)
{
    const QString shown = shownText();
    if (shown == displayText()) {
        QLineEdit::paintEvent(event);
        return;
    }
    // A label too narrow for its text: the line edit would show a clipped
    // middle piece of it; draw its start with an ellipsis instead.
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter.setFont(font());
    painter.drawText(labelTextRect(), int(alignment()), shown);
}

void TextField::updateLook()
{
    // A field that is neither editable nor bezeled is a label: no frame, no background.
    const bool label = isLabel();
    setAttribute(Qt::WA_TranslucentBackground, label);
    setAutoFillBackground(false);
    setStyleSheet(label ? QStringLiteral("QLineEdit { background: transparent; border: none; }") : QString());
}

SearchField::SearchField(QWidget *parent)
    : TextField(parent)
{
    setClearButtonEnabled(true);
    connect(this, &QLineEdit::returnPressed, this, &TextField::action);
}

void SearchField::setSearchMenu(QMenu *menu)
{
    m_searchMenu = menu;
    if (menu)
        for (QAction *item : menu->actions())
            if (!item->isSeparator())
                item->setCheckable(true);
    if (menu && !m_menuButton) {
        // The magnifier of our artwork, drawn at the field's icon size.
        m_menuButton = addAction(namedIcon(QStringLiteral("search16")), QLineEdit::LeadingPosition);
        connect(m_menuButton, &QAction::triggered, this, &SearchField::showSearchMenu);
    }
    if (m_menuButton)
        m_menuButton->setVisible(menu != nullptr);
}

QObject *SearchField::searchMenuObject() const
{
    return m_searchMenu.data();
}

void SearchField::setSearchMenuObject(QObject *menu)
{
    setSearchMenu(qobject_cast<QMenu *>(menu));
}

void SearchField::uncheckSearchMenuItems()
{
    if (m_searchMenu)
        for (QAction *item : m_searchMenu->actions())
            item->setChecked(false);
}

void SearchField::showSearchMenu()
{
    if (m_searchMenu)
        m_searchMenu->popup(mapToGlobal(rect().bottomLeft()));
}

void SearchField::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && !isReadOnly()
        && !text().isEmpty()) {
        clear();
        Q_EMIT action();
        event->accept();
        return;
    }
    TextField::keyPressEvent(event);
}

// ---- Slider -----------------------------------------------------------------------

namespace {
constexpr int kSliderSteps = 10000;
}

Slider::Slider(QWidget *parent)
    : QSlider(Qt::Horizontal, parent)
{
    setRange(0, kSliderSteps);
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QSlider::valueChanged, this, [this](int position) {
        if (m_syncing)
            return;
        const double value = m_min + (m_max - m_min) * position / kSliderSteps;
        if (value == m_value)
            return;
        m_value = value;
        Q_EMIT doubleValueChanged();
        Q_EMIT action();
    });
}

void Slider::setMinValue(double value)
{
    m_min = value;
    syncPosition();
}

void Slider::setMaxValue(double value)
{
    m_max = value;
    syncPosition();
}

void Slider::setDoubleValue(double value)
{
    const double lo = std::min(m_min, m_max);
    const double hi = std::max(m_min, m_max);
    value = std::clamp(value, lo, hi);
    const bool changed = value != m_value;
    m_value = value;
    syncPosition();
    if (changed)
        Q_EMIT doubleValueChanged();
}

void Slider::syncPosition()
{
    m_syncing = true;
    const double span = m_max - m_min;
    setValue(span == 0 ? 0 : int(std::lround((m_value - m_min) / span * kSliderSteps)));
    m_syncing = false;
}

// ---- PopUpButton -----------------------------------------------------------------

PopUpButton::PopUpButton(QWidget *parent)
    : QPushButton(parent)
    , m_menu(new QMenu(this))
{
    setMenu(m_menu);
    setFocusPolicy(Qt::NoFocus);
}

PopUpButton::~PopUpButton() = default;

void PopUpButton::setPullsDown(bool pullsDown)
{
    m_pullsDown = pullsDown;
    rebuild();
}

QVariantList PopUpButton::itemTitles() const
{
    QVariantList list;
    for (const QString &title : m_titles)
        list.append(title);
    return list;
}

void PopUpButton::setItemTitles(const QVariantList &titles)
{
    m_titles.clear();
    for (const QVariant &title : titles)
        m_titles.append(title.toString());
    rebuild();
}

void PopUpButton::selectItemAtIndex(int index)
{
    m_selected = index;
    rebuild();
}

QVariantList PopUpButton::itemTags() const
{
    QVariantList list;
    for (int tag : m_tags)
        list.append(tag);
    return list;
}

void PopUpButton::setItemTags(const QVariantList &tags)
{
    m_tags.clear();
    for (const QVariant &tag : tags)
        m_tags.append(tag.toInt());
}

bool PopUpButton::selectItemWithTag(int tag)
{
    for (int i = 0; i < m_titles.size(); ++i)
        if (tagOfItem(i) == tag) {
            selectItemAtIndex(i);
            return true;
        }
    return false;
}

int PopUpButton::selectedTag() const
{
    return m_selected >= 0 && m_selected < m_titles.size() ? tagOfItem(m_selected) : -1;
}

QString PopUpButton::shownTitle() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    int room = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this).width();
    // The menu arrow and the gap before it.
    room -= style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, this) + 4;
    if (!option.icon.isNull())
        room -= option.iconSize.width() + 4;
    return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, room));
}

void PopUpButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // A title is drawn as it is written: an "&" in it marks no letter.
    option.text = literalMenuText(shownTitle());
    painter.drawControl(QStyle::CE_PushButton, option);
}

bool PopUpButton::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        const QString shown = shownTitle();
        if (shown != text())
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), plainToolTip(text()), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QPushButton::event(event);
}

void PopUpButton::setText(const QString &text)
{
    QPushButton::setText(text);
    setShortcut(QKeySequence());
}

void PopUpButton::setTitle(const QString &title)
{
    m_title = title;
    rebuild();
}

void PopUpButton::rebuild()
{
    m_menu->clear();
    for (int i = 0; i < m_titles.size(); ++i) {
        QAction *item = m_menu->addAction(literalMenuText(m_titles.at(i)));
        item->setCheckable(!m_pullsDown);
        item->setChecked(!m_pullsDown && i == m_selected);
        connect(item, &QAction::triggered, this, [this, i] {
            if (!m_pullsDown)
                selectItemAtIndex(i);
            else
                m_selected = i;
            Q_EMIT action();
        });
    }
    setText(m_pullsDown ? m_title : m_titles.value(m_selected));
}

// ---- DatePicker ------------------------------------------------------------------

DatePicker::DatePicker(QWidget *parent)
    : QDateTimeEdit(QDateTime::currentDateTime(), parent)
{
    setCalendarPopup(true);
    setTimeSpec(Qt::LocalTime);
    setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    connect(this, &QDateTimeEdit::dateTimeChanged, this, [this] {
        if (!m_settingInCode)
            Q_EMIT action();
    });
}

void DatePicker::setDateValue(const QDateTime &date)
{
    m_settingInCode = true;
    setDateTime(date.toLocalTime());
    m_settingInCode = false;
}

void DatePicker::setShowsTime(bool shows)
{
    m_showsTime = shows;
    setDisplayFormat(shows ? QStringLiteral("yyyy-MM-dd HH:mm") : QStringLiteral("yyyy-MM-dd"));
}

// ---- SegmentedControl ------------------------------------------------------------

SegmentedControl::SegmentedControl(QWidget *parent)
    : QWidget(parent)
    , m_group(new QButtonGroup(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) {
        if (m_trackingMode != Momentary)
            m_selected = id;
        else
            m_group->button(id)->setChecked(false);
        if (m_trackingMode == Momentary)
            m_selected = id;
        Q_EMIT action();
    });
}

QVariantList SegmentedControl::labels() const
{
    QVariantList list;
    for (const QString &label : m_labels)
        list.append(label);
    return list;
}

void SegmentedControl::setLabels(const QVariantList &labels)
{
    m_labels.clear();
    for (const QVariant &label : labels)
        m_labels.append(label.toString());
    rebuild();
}

void SegmentedControl::setSelectedSegment(int segment)
{
    m_selected = segment;
    if (QAbstractButton *button = m_group->button(segment); button && m_trackingMode != Momentary)
        button->setChecked(true);
}

void SegmentedControl::setTrackingMode(int mode)
{
    m_trackingMode = mode;
    rebuild();
}

bool SegmentedControl::isEnabledForSegment(int segment) const
{
    const QAbstractButton *button = m_group->button(segment);
    return button && button->isEnabled();
}

void SegmentedControl::setEnabledForSegment(bool enabled, int segment)
{
    if (QAbstractButton *button = m_group->button(segment))
        button->setEnabled(enabled);
}

bool SegmentedControl::isHiddenForSegment(int segment) const
{
    const QAbstractButton *button = m_group->button(segment);
    return button && button->isHidden();
}

void SegmentedControl::setHiddenForSegment(bool hidden, int segment)
{
    if (QAbstractButton *button = m_group->button(segment))
        button->setHidden(hidden);
}

void SegmentedControl::clickSegment(int segment)
{
    if (QAbstractButton *button = m_group->button(segment);
        button && button->isEnabled() && !button->isHidden() && isEnabled())
        button->click();
}

void SegmentedControl::rebuild()
{
    for (QAbstractButton *button : m_group->buttons()) {
        m_group->removeButton(button);
        delete button;
    }
    m_group->setExclusive(m_trackingMode == SelectOne);
    for (int i = 0; i < m_labels.size(); ++i) {
        auto *button = new QToolButton(this);
        button->setText(m_labels.at(i));
        button->setCheckable(m_trackingMode != Momentary);
        button->setFocusPolicy(Qt::NoFocus);
        m_group->addButton(button, i);
        layout()->addWidget(button);
    }
    setSelectedSegment(m_selected);
}

// ---- ImageView --------------------------------------------------------------------

ImageView::ImageView(QWidget *parent)
    : QWidget(parent)
{
}

void ImageView::setImageName(const QString &name)
{
    m_imageName = name;
    setImage(namedImage(name));
    m_icon = namedIcon(name);
}

void ImageView::setImage(const QImage &image)
{
    m_image = image;
    m_icon = QIcon();
    update();
}

void ImageView::setImageScaling(int scaling)
{
    m_scaling = scaling;
    update();
}

QRectF ImageView::imageRect() const
{
    if (m_image.isNull())
        return QRectF();
    const QSizeF box = size();
    QSizeF s = m_image.deviceIndependentSize();
    switch (m_scaling) {
    case ScaleAxesIndependently:
        s = box;
        break;
    case ScaleNone:
        break;
    case ScaleProportionallyUpOrDown:
        s.scale(box, Qt::KeepAspectRatio);
        break;
    default:
        if (s.width() > box.width() || s.height() > box.height())
            s.scale(box, Qt::KeepAspectRatio);
        break;
    }
    return QRectF(QPointF((box.width() - s.width()) / 2, (box.height() - s.height()) / 2), s);
}

void ImageView::paintEvent(QPaintEvent *)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF rect = imageRect();
    // A named image is drawn from its drawing for the screen's density.
    if (!m_icon.isNull()) {
        const QPixmap drawing = m_icon.pixmap(rect.size().toSize(), devicePixelRatioF());
        painter.drawPixmap(rect, drawing, QRectF(drawing.rect()));
    } else {
        painter.drawImage(rect, m_image);
    }
}

void ImageView::mouseReleaseEvent(QMouseEvent *event)
{
    if (rect().contains(event->position().toPoint()))
        Q_EMIT action();
}

// ---- Checkbox -----------------------------------------------------------------

Checkbox::Checkbox(QWidget *parent)
    : QCheckBox(parent)
{
    setTristate(true); // so that the mixed state can be shown; clicks never reach it
    connect(this, &QCheckBox::stateChanged, this, &Checkbox::stateValueChanged);
    connect(this, &QAbstractButton::clicked, this, &Checkbox::action);
}

int Checkbox::state() const
{
    switch (checkState()) {
    case Qt::Checked:
        return OnState;
    case Qt::PartiallyChecked:
        return MixedState;
    case Qt::Unchecked:
        break;
    }
    return OffState;
}

void Checkbox::setState(int state)
{
    setCheckState(state > 0 ? Qt::Checked : state < 0 ? Qt::PartiallyChecked : Qt::Unchecked);
}

void Checkbox::nextCheckState()
{
    setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

// ---- keyed tables -----------------------------------------------------------------

namespace {

KeyedClass textFieldClass()
{
    KeyedClass c;
    c.name = QStringLiteral("TextField");
    c.baseName = QStringLiteral("Widget");
    c.metaObject = &TextField::staticMetaObject;
    c.create = [] { return new TextField; };
    c.settings = {
        keyedSetting(QStringLiteral("stringValue"), KeyType::String, &TextField::setStringValue,
                     &TextField::stringValue, QString()),
        keyedSetting(QStringLiteral("placeholderString"), KeyType::String, &TextField::setPlaceholderString,
                     &TextField::placeholderString, QString()),
        keyedSetting(QStringLiteral("editable"), KeyType::Bool, &TextField::setEditable, &TextField::isEditable, true),
        keyedSetting(QStringLiteral("bezeled"), KeyType::Bool, &TextField::setBezeled, &TextField::isBezeled, true),
        keyedSetting(QStringLiteral("alignment"), KeyType::Int, &TextField::setTextAlignment,
                     &TextField::textAlignment, 0),
        keyedSetting(QStringLiteral("fontSize"), KeyType::Double, &TextField::setFontSize, &TextField::fontSize, 0.0),
        keyedSetting(QStringLiteral("enabled"), KeyType::Bool, &TextField::setFieldEnabled,
                     &TextField::isFieldEnabled, true),
    };
    return c;
}

KeyedClass searchFieldClass()
{
    KeyedClass c;
    c.name = QStringLiteral("SearchField");
    c.baseName = QStringLiteral("TextField");
    c.metaObject = &SearchField::staticMetaObject;
    c.create = [] { return new SearchField; };
    c.settings = {
        {QStringLiteral("searchMenu"), KeyType::Object,
         [](QObject *o, const QVariant &v) { static_cast<SearchField *>(o)->setSearchMenuObject(v.value<QObject *>()); },
         [](const QObject *o) { return QVariant::fromValue(static_cast<const SearchField *>(o)->searchMenuObject()); },
         QVariant::fromValue<QObject *>(nullptr)},
    };
    return c;
}

KeyedClass checkboxClass()
{
    KeyedClass c;
    c.name = QStringLiteral("Checkbox");
    c.baseName = QStringLiteral("Widget");
    c.metaObject = &Checkbox::staticMetaObject;
    c.create = [] { return new Checkbox; };
    c.settings = {
        keyedSetting(QStringLiteral("title"), KeyType::String, &Checkbox::setTitle, &Checkbox::title, QString()),
        keyedSetting(QStringLiteral("state"), KeyType::Int, &Checkbox::setState, &Checkbox::state, 0),
        keyedSetting(QStringLiteral("enabled"), KeyType::Bool, &Checkbox::setControlEnabled,
                     &Checkbox::isControlEnabled, true),
    };
    return c;
}

KeyedClass sliderClass()
{
    KeyedClass c;
    c.name = QStringLiteral("Slider");
    c.baseName = QStringLiteral("Widget");
    c.metaObject = &Slider::staticMetaObject;
    c.create = [] { return new Slider; };
    c.settings = {
        keyedSetting(QStringLiteral("minValue"), KeyType::Double, &Slider::setMinValue, &Slider::minValue, 0.0),
        keyedSetting(QStringLiteral("maxValue"), KeyType::Double, &Slider::setMaxValue, &Slider::maxValue, 100.0),
        keyedSetting(QStringLiteral("doubleValue"), KeyType::Double, &Slider::setDoubleValue, &Slider::doubleValue,
                     0.0),
        keyedSetting(QStringLiteral("continuous"), KeyType::Bool, &Slider::setContinuous, &Slider::isContinuous, true),
        keyedSetting(QStringLiteral("enabled"), KeyType::Bool, &Slider::setControlEnabled, &Slider::isControlEnabled,
                     true),
    };
    return c;
}

KeyedClass popUpButtonClass()
{
    KeyedClass c;
    c.name = QStringLiteral("PopUpButton");
    c.baseName = QStringLiteral("Widget");
    c.metaObject = &PopUpButton::staticMetaObject;
    c.create = [] { return new PopUpButton; };
    c.settings = {
        keyedSetting(QStringLiteral("pullsDown"), KeyType::Bool, &PopUpButton::setPullsDown, &PopUpButton::pullsDown,
                     false),
        keyedSetting(QStringLiteral("title"), KeyType::String, &PopUpButton::setTitle, &PopUpButton::title, QString()),
        keyedSetting(QStringLiteral("itemTitles"), KeyType::Array, &PopUpButton::setItemTitles,
                     &PopUpButton::itemTitles, QVariantList()),
        keyedSetting(QStringLiteral("itemTags"), KeyType::Array, &PopUpButton::setItemTags,
                     &PopUpButton::itemTags, QVariantList()),
        keyedSetting(QStringLiteral("selectedIndex"), KeyType::Int, &PopUpButton::selectItemAtIndex,
                     &PopUpButton::indexOfSelectedItem, 0),
        keyedSetting(QStringLiteral("enabled"), KeyType::Bool, &PopUpButton::setControlEnabled,
                     &PopUpButton::isControlEnabled, true),
    };
    return c;
}

KeyedClass datePickerClass()
{
    KeyedClass c;
    c.name = QStringLiteral("DatePicker");
    c.baseName = QStringLiteral("Widget");
    c.metaObject = &DatePicker::staticMetaObject;
    c.create = [] { return new DatePicker; };
    c.settings = {
        keyedSetting(QStringLiteral("showsTime"), KeyType::Bool, &DatePicker::setShowsTime, &DatePicker::showsTime,
                     false),
        keyedSetting(QStringLiteral("enabled"), KeyType::Bool, &DatePicker::setControlEnabled,
                     &DatePicker::isControlEnabled, true),
    };
    return c;
}

KeyedClass segmentedControlClass()
{
    KeyedClass c;
    c.name = QStringLiteral("SegmentedControl");
    c.baseName = QStringLiteral("Widget");
    c.metaObject = &SegmentedControl::staticMetaObject;
    c.create = [] { return new SegmentedControl; };
    c.settings = {
        keyedSetting(QStringLiteral("trackingMode"), KeyType::Int, &SegmentedControl::setTrackingMode,
                     &SegmentedControl::trackingMode, 0),
        keyedSetting(QStringLiteral("labels"), KeyType::Array, &SegmentedControl::setLabels,
                     &SegmentedControl::labels, QVariantList()),
        keyedSetting(QStringLiteral("selectedSegment"), KeyType::Int, &SegmentedControl::setSelectedSegment,
                     &SegmentedControl::selectedSegment, -1),
        keyedSetting(QStringLiteral("enabled"), KeyType::Bool, &SegmentedControl::setControlEnabled,
                     &SegmentedControl::isControlEnabled, true),
    };
    return c;
}

KeyedClass imageViewClass()
{
    KeyedClass c;
    c.name = QStringLiteral("ImageView");
    c.baseName = QStringLiteral("Widget");
    c.metaObject = &ImageView::staticMetaObject;
    c.create = [] { return new ImageView; };
    c.settings = {
        keyedSetting(QStringLiteral("imageName"), KeyType::String, &ImageView::setImageName, &ImageView::imageName,
                     QString()),
        keyedSetting(QStringLiteral("imageScaling"), KeyType::Int, &ImageView::setImageScaling,
                     &ImageView::imageScaling, 0),
    };
    return c;
}

KeyedClass menuItemClass()
{
    KeyedClass c;
    c.name = QStringLiteral("MenuItem");
    c.metaObject = &MenuItem::staticMetaObject;
    c.create = [] { return new MenuItem; };
    c.settings = {
        keyedSetting(QStringLiteral("title"), KeyType::String, &MenuItem::setTitle, &MenuItem::title, QString()),
        keyedSetting(QStringLiteral("keyEquivalent"), KeyType::String, &MenuItem::setKeyEquivalent,
                     &MenuItem::keyEquivalent, QString()),
        keyedSetting(QStringLiteral("alternateKeyEquivalent"), KeyType::String,
                     &MenuItem::setAlternateKeyEquivalent, &MenuItem::alternateKeyEquivalent, QString()),
        keyedSetting(QStringLiteral("representedObject"), KeyType::String, &MenuItem::setRepresentedText,
                     &MenuItem::representedText, QString()),
        keyedSetting(QStringLiteral("separator"), KeyType::Bool, &MenuItem::setSeparatorItem,
                     &MenuItem::isSeparatorItem, false),
        keyedSetting<MenuItem, bool, bool>(QStringLiteral("enabled"), KeyType::Bool, &MenuItem::setItemEnabled,
                                           &MenuItem::isItemEnabled, true),
        keyedSetting(QStringLiteral("tag"), KeyType::Int, &MenuItem::setTag, &MenuItem::tag, 0),
    };
    return c;
}

KeyedClass menuClass()
{
    KeyedClass c;
    c.name = QStringLiteral("Menu");
    c.metaObject = &Menu::staticMetaObject;
    c.create = [] { return new Menu; };
    c.settings = {
        {QStringLiteral("title"), KeyType::String,
         [](QObject *o, const QVariant &v) { static_cast<Menu *>(o)->setTitle(v.toString()); },
         [](const QObject *o) { return QVariant(static_cast<const Menu *>(o)->title()); }, QString()},
    };
    c.children = [](const QObject *o) {
        QList<QObject *> children;
        for (QAction *action : static_cast<const Menu *>(o)->actions()) {
            if (auto *submenu = qobject_cast<Menu *>(action->menu()))
                children.append(submenu);
            else
                children.append(action);
        }
        return children;
    };
    c.addChild = [](QObject *parent, QObject *child) {
        auto *menu = static_cast<Menu *>(parent);
        if (auto *submenu = qobject_cast<Menu *>(child)) {
            submenu->setParent(menu, submenu->windowFlags());
            menu->addMenu(submenu);
        } else if (auto *item = qobject_cast<QAction *>(child)) {
            item->setParent(menu);
            menu->addAction(item);
        }
    };
    return c;
}

KeyedClass menuBarClass()
{
    KeyedClass c;
    c.name = QStringLiteral("MenuBar");
    c.metaObject = &MenuBar::staticMetaObject;
    c.create = [] { return new MenuBar; };
    c.children = [](const QObject *o) {
        QList<QObject *> children;
        for (Menu *menu : static_cast<const MenuBar *>(o)->menus())
            children.append(menu);
        return children;
    };
    c.addChild = [](QObject *parent, QObject *child) {
        auto *bar = static_cast<MenuBar *>(parent);
        if (auto *menu = qobject_cast<Menu *>(child)) {
            menu->setParent(bar, menu->windowFlags());
            bar->addMenu(menu);
        }
    };
    return c;
}

KeyedClass toolbarItemClass()
{
    KeyedClass c;
    c.name = QStringLiteral("ToolbarItem");
    c.metaObject = &ToolbarItem::staticMetaObject;
    c.create = [] { return new ToolbarItem; };
    c.settings = {
        keyedSetting(QStringLiteral("itemIdentifier"), KeyType::String, &ToolbarItem::setItemIdentifier,
                     &ToolbarItem::itemIdentifier, QString()),
        keyedSetting(QStringLiteral("label"), KeyType::String, &ToolbarItem::setLabel, &ToolbarItem::label,
                     QString()),
        keyedSetting(QStringLiteral("paletteLabel"), KeyType::String, &ToolbarItem::setPaletteLabel,
                     &ToolbarItem::paletteLabel, QString()),
        keyedSetting(QStringLiteral("toolTip"), KeyType::String, &ToolbarItem::setToolTipText,
                     &ToolbarItem::toolTipText, QString()),
        keyedSetting(QStringLiteral("imageName"), KeyType::String, &ToolbarItem::setImageName,
                     &ToolbarItem::imageName, QString()),
        {QStringLiteral("view"), KeyType::Object,
         [](QObject *o, const QVariant &v) { static_cast<ToolbarItem *>(o)->setViewObject(v.value<QObject *>()); },
         [](const QObject *o) { return QVariant::fromValue(static_cast<const ToolbarItem *>(o)->viewObject()); },
         QVariant::fromValue<QObject *>(nullptr)},
        keyedSetting<ToolbarItem, bool, bool>(QStringLiteral("enabled"), KeyType::Bool, &ToolbarItem::setItemEnabled,
                                              &ToolbarItem::isItemEnabled, true),
    };
    return c;
}

KeyedClass toolbarClass()
{
    KeyedClass c;
    c.name = QStringLiteral("Toolbar");
    c.metaObject = &Toolbar::staticMetaObject;
    c.create = [] { return new Toolbar; };
    c.settings = {
        keyedSetting(QStringLiteral("identifier"), KeyType::String, &Toolbar::setIdentifier, &Toolbar::identifier,
                     QString()),
        keyedSetting(QStringLiteral("showsLabels"), KeyType::Bool, &Toolbar::setShowsLabels, &Toolbar::showsLabels,
                     true),
    };
    c.children = [](const QObject *o) {
        QList<QObject *> children;
        for (QAction *action : static_cast<const Toolbar *>(o)->actions()) {
            if (qobject_cast<ToolbarItem *>(action))
                children.append(action);
        }
        return children;
    };
    c.addChild = [](QObject *parent, QObject *child) {
        auto *toolbar = static_cast<Toolbar *>(parent);
        if (auto *item = qobject_cast<ToolbarItem *>(child)) {
            item->setParent(toolbar);
            toolbar->addAction(item);
        }
    };
    return c;
}

} // namespace

void registerControlClasses(ClassRegistry &registry)
{
    registry.registerClass(textFieldClass());
    registry.registerClass(searchFieldClass());
    registry.registerClass(checkboxClass());
    registry.registerClass(sliderClass());
    registry.registerClass(popUpButtonClass());
    registry.registerClass(segmentedControlClass());
    registry.registerClass(datePickerClass());
    registry.registerClass(imageViewClass());
    registry.registerClass(menuItemClass());
    registry.registerClass(menuClass());
    registry.registerClass(menuBarClass());
    registry.registerClass(toolbarItemClass());
    registry.registerClass(toolbarClass());
}

} // namespace platform::ui

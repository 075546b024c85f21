/*
 * Drives the information panel of the selected photos, swapping details, EXIF and comments pages
 * in one container. followSelection() or setRepresentedPhotos() resets the state and asks the
 * delegate for the chosen segment's data; setInfo(), setEXIF() and setComments() take the replies
 * and drop those for photos not shown. m_infoComplete, m_filledOwnValues and m_changedAllInfos
 * tell whether the own page may be edited, holds unsaved edits or is being saved. saveChanges()
 * sends one edit per photo, and flickrEditedPhoto() or editFailed() ends the save. The full-screen
 * subclass changes the interface file, fonts, EXIF widgets and delegate messages.
 */
#include "viewer/InfoViewController.h"

#include "client/GRVflickrPhoto.h"
#include "client/GRVflickrUser.h"
#include "organise/TagManagementController.h"
#include "organise/TagTokens.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Beep.h"
#include "platform/ui/Deferred.h"
#include "platform/ui/InterfaceLoader.h"
#include "platform/ui/KeyedClass.h"
#include "platform/ui/PlainText.h"
#include "platform/ui/Sheets.h"
#include "viewer/FullScreenWindowController.h"
#include "viewer/FullscreenInfoView.h"
#include "viewer/PlaceholderTextViews.h"
#include "viewer/SmallViews.h"
#include "widgets/BWTransparentControls.h"
#include "widgets/WidgetClasses.h"

#include <QApplication>
#include <QDateTime>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <memory>
#include <tuple>
#include <utility>

namespace viewer {

namespace {

// Also a marker: the own title and tags fields carry this localized text as their placeholder when
// the photos' values differ, and saveChanges() compares the placeholder with it to tell "keep each
// photo's own" from "make it empty".
const QString kMultipleValues = QStringLiteral("multiplevalues");

QFont systemFontOfSize(double points, bool bold = false)
{
    QFont font = QApplication::font();
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

constexpr double kSmallSize = 11;
constexpr double kMiniSize = 9;
// The EXIF table's margins (the first row lies at the bottom of its flipped
// page) and the space between its rows.
constexpr double kExifTopMargin = 5;
constexpr double kExifBottomMargin = 8;
constexpr double kExifRowGap = 3;

void setWhiteText(QWidget *widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::white);
    widget->setPalette(palette);
}

bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

// Markup taken out as the panel shows a foreign description: each piece from
// a "<" through the next ">" after it is deleted, in one pass over the text,
// so that a description of any number of tags costs one reading of it. A "<"
// with no ">" after it stays, and so does the rest of the text.
QString withoutTags(const QString &text)
{
    const QStringView whole(text);
    QString kept;
    kept.reserve(text.size());
    qsizetype from = 0;
    for (;;) {
        // With "a<b>c" open is 1 and close is 3, so "a" is kept and from becomes 4; the next
        // search finds nothing and the rest, "c", is added after the loop, giving "ac".
        const qsizetype open = text.indexOf(u'<', from);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(u'>', open);
        if (close < 0)
            break;
        kept += whole.sliced(from, open - from);
        from = close + 1;
    }
    // A removed tag moves from to 2 or more, so 0 means that nothing was taken out and the text
    // can be returned uncopied.
    if (from == 0)
        return text;
    kept += whole.sliced(from);
    return kept;
}

// A date in the medium date style and short time style of the user's locale.
QString mediumDateAndShortTime(const QDateTime &date)
{
    const QLocale locale;
    // In US English "dddd, MMMM d, yyyy" becomes "MMM d, yyyy". The day of the month survives
    // because the pattern takes just a run of four d's.
    QString dateFormat = locale.dateFormat(QLocale::LongFormat);
    // The long form less its weekday, with the month's short name.
    dateFormat.remove(QRegularExpression(QStringLiteral("d{4}[,.]?\\s*")));
    dateFormat.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    // Converted before date and time are split, as the day can change with the zone: 23:30 UTC is
    // 00:30 of the next day at UTC+1.
    const QDateTime local = date.toLocalTime();
    return locale.toString(local.date(), dateFormat.trimmed()) + u' '
        + locale.toString(local.time(), QLocale::ShortFormat);
}

// Shows a date, or the placeholder of a missing one; the whole text is also
// the tool tip, as a narrow panel cuts it at the end.
void fillDateField(platform::ui::TextField *field, const QDateTime &date, const char *missingKey)
{
    // The date fields are not among the outlets load() insists on, so a null one is skipped here
    // and the callers pass theirs on untested.
    if (!field)
        return;
    const QString text = date.isValid() ? mediumDateAndShortTime(date) : platform::localized(missingKey);
    field->setStringValue(text);
    field->setToolTip(text);
}

// Keeps the order of the photo's tags, which matters where setInfoOfOwnPhotos() compares photos:
// "a,b" and "b,a" count as different.
QString joinedTags(const Photo &photo)
{
    return photo->tags().join(u',');
}

// Two objects for one photo match by their ID. A null on either side never matches, not even
// another null, so a reply without a photo is dropped by the callers.
bool samePhoto(const Photo &a, const Photo &b)
{
    return a && b && (a == b || a->photoID() == b->photoID());
}

GRVflickr *client()
{
    return GRVflickr::sharedFlickr();
}

} // namespace

// ---- the EXIF pages --------------------------------------------------------------------

QStringList InfoTabView::identifiers() const
{
    QStringList list;
    for (int i = 0; i < count(); ++i)
        list.append(widget(i)->objectName());
    return list;
}

QWidget *InfoTabView::pageWithIdentifier(const QString &identifier) const
{
    for (int i = 0; i < count(); ++i)
        if (widget(i)->objectName() == identifier)
            return widget(i);
    return nullptr;
}

void InfoTabView::addPage(const QString &identifier, QWidget *page)
{
    page->setObjectName(identifier);
    // addWidget() makes the stack the page's owner and returns its index, so the page just added
    // becomes the current one; setEXIF() goes back to page 0 once all are in.
    setCurrentIndex(addWidget(page));
}

void InfoTabView::removeAllPages()
{
    while (count() > 0) {
        // Index 0 is read afresh each round because the remaining pages move down. removeWidget()
        // only takes a page out of the stack, so it has to be deleted separately.
        QWidget *page = widget(0);
        removeWidget(page);
        delete page;
    }
}

// An unknown identifier leaves the current page as it is and gives false, which
// selectExifDisplay() uses to stop.
bool InfoTabView::selectPageWithIdentifier(const QString &identifier)
{
    QWidget *page = pageWithIdentifier(identifier);
    if (page)
        setCurrentWidget(page);
    return page != nullptr;
}

QString InfoTabView::selectedIdentifier() const
{
    return currentWidget() ? currentWidget()->objectName() : QString();
}

void InfoTabView::registerKeyedClass()
{
    platform::ui::ClassRegistry &registry = platform::ui::ClassRegistry::shared();
    // registerViewerClasses() runs for each panel that loads its interface, so a name already
    // registered ends the call here.
    if (registry.find(QStringLiteral("InfoTabView")))
        return;
    platform::ui::KeyedClass c;
    c.name = QStringLiteral("InfoTabView");
    c.baseName = QStringLiteral("Widget");
    c.metaObject = &InfoTabView::staticMetaObject;
    c.create = [] { return new InfoTabView; };
    registry.registerClass(std::move(c));
}

// ---- the comments list -----------------------------------------------------------------

void CommentsModel::setComments(const QList<std::shared_ptr<GRVflickrComment>> &comments)
{
    // A full reset, since the new list may differ from the old in any way. A change inside one
    // comment goes through commentChanged(), which repaints its row alone.
    beginResetModel();
    m_comments = comments;
    endResetModel();
}

void CommentsModel::commentChanged(const GRVflickrComment *comment)
{
    // Compared by address, without stopping at the first match: a comment listed twice has both
    // rows repainted, and one no longer listed changes nothing.
    for (int row = 0; row < m_comments.size(); ++row)
        if (m_comments.at(row).get() == comment)
            Q_EMIT dataChanged(index(row), index(row));
}

int CommentsModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: Qt asks with a valid parent for the children of a row, and a row has none.
    return parent.isValid() ? 0 : int(m_comments.size());
}

QVariant CommentsModel::data(const QModelIndex &index, int role) const
{
    const std::shared_ptr<GRVflickrComment> comment = commentAt(index.row());
    if (!comment)
        return {};
    switch (role) {
    // CommentItemDelegate paints from the comment object and not from this role, so a change to
    // the text drawn in the list has to be made there as well.
    case Qt::DisplayRole: return platform::ui::isolatedLines(comment->content());
    case Qt::ToolTipRole: return platform::ui::plainToolTip(comment->author());
    case Qt::SizeHintRole: return QSize(0, CommentsListView::kItemHeight);
    default: return {};
    }
}

namespace {

// The parts of a comment item, in the item's rectangle.
struct CommentLayout {
    QRect icon, author, age, content;
};

// Shared by the painting and by authorRect(), so the clickable area stays where the name is drawn.
// For an item at 0,0 that is 200 wide, the icon covers x 6 to 53, the text starts at 61 and is 199
// - 6 - 61 = 132 wide.
CommentLayout commentLayout(const QRect &item, const QFontMetrics &bold, const QFontMetrics &small)
{
    CommentLayout l;
    l.icon = QRect(item.left() + 6, item.top() + 6, 48, 48);
    const int textLeft = l.icon.right() + 8;
    // QRect::right() is left + width - 1, one less than the edge. A panel too narrow for any text
    // gives 0 here instead of a negative width.
    const int textWidth = std::max(0, item.right() - 6 - textLeft);
    l.author = QRect(textLeft, item.top() + 6, textWidth, bold.height());
    l.age = QRect(textLeft, l.author.bottom() + 2, textWidth, small.height());
    // Starts 6 below the lower of the icon and the age line, so a large font pushes the text down
    // instead of running into it. With the icon ending at 53 and the age line above that, the
    // content starts at 59.
    l.content = QRect(item.left() + 6, std::max(l.icon.bottom(), l.age.bottom()) + 6, item.width() - 12,
                      item.bottom() - 6 - (std::max(l.icon.bottom(), l.age.bottom()) + 6));
    return l;
}

// Paints one comment: icon, bold author, age, wrapped text and a thin line at the foot. Rows have
// one fixed height whatever their text, which is what lets the view use uniform item sizes.
class CommentItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        return QSize(option.rect.width(), CommentsListView::kItemHeight);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The model is cast because icon, author and age are read from the comment object, which
        // no role offers. With a model of another class nothing is drawn.
        auto *model = qobject_cast<const CommentsModel *>(index.model());
        const std::shared_ptr<GRVflickrComment> comment = model ? model->commentAt(index.row()) : nullptr;
        if (!comment)
            return;
        const QFont bold = systemFontOfSize(kSmallSize, true);
        const QFont small = systemFontOfSize(kSmallSize);
        const CommentLayout l = commentLayout(option.rect, QFontMetrics(bold), QFontMetrics(small));
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(l.icon, comment->buddyIcon());
        painter->setPen(QColor(Qt::white));
        painter->setFont(bold);
        painter->drawText(l.author, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(bold).elidedText(comment->author(), Qt::ElideRight, l.author.width()));
        painter->setFont(small);
        painter->setPen(QColor(200, 200, 200));
        painter->drawText(l.age, Qt::AlignLeft | Qt::AlignVCenter, comment->dateString());
        painter->setPen(QColor(Qt::white));
        // Without TextDontClip, text that wraps past the rectangle is cut at its edge and cannot
        // run into the next row.
        painter->drawText(l.content, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, comment->content());
        painter->setPen(QColor(255, 255, 255, 60));
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }
};

} // namespace

CommentsListView::CommentsListView(QWidget *parent)
    : QListView(parent)
{
    setItemDelegate(new CommentItemDelegate(this));
    // Lets the view measure one row and reuse the result for the rest; it holds only while
    // sizeHint() gives the same height for each row.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // The viewport and the list each fill their own ground, so both are switched off for the
    // panel's ground to show through.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
}

// In viewport coordinates, like visualRect(). The rectangle spans the whole text column and not
// just the letters of the name, and its fonts must stay the ones paint() uses, since their heights
// decide where it lies.
QRect CommentsListView::authorRect(int row) const
{
    if (!model())
        return {};
    const QRect item = visualRect(model()->index(row, 0));
    const QFont bold = systemFontOfSize(kSmallSize, true);
    return commentLayout(item, QFontMetrics(bold), QFontMetrics(systemFontOfSize(kSmallSize))).author;
}

void CommentsListView::mouseReleaseEvent(QMouseEvent *event)
{
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    // A scroll area gets its mouse events in viewport coordinates, the ones indexAt() and
    // authorRect() work in, so the position needs no mapping.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && authorRect(index.row()).contains(event->position().toPoint()))
        Q_EMIT authorClicked(index.row());
}

void CommentsListView::registerKeyedClass()
{
    platform::ui::ClassRegistry &registry = platform::ui::ClassRegistry::shared();
    if (registry.find(QStringLiteral("CommentsListView")))
        return;
    platform::ui::KeyedClass c;
    c.name = QStringLiteral("CommentsListView");
    c.baseName = QStringLiteral("Widget");
    c.metaObject = &CommentsListView::staticMetaObject;
    c.create = [] { return new CommentsListView; };
    registry.registerClass(std::move(c));
}

// ---- creation ----------------------------------------------------------------------------

InfoViewController::InfoViewController(qint64 mode, QObject *parent)
    : InfoViewController(Unloaded(), mode, parent)
{
    if (mode <= 1)
        m_loaded = load(QStringLiteral("infoView"));
}

// Sets the members up without loading an interface. The subclass goes through this constructor and
// loads in its own body, as virtual calls made while a base constructor runs would not reach its
// overrides.
InfoViewController::InfoViewController(Unloaded, qint64 mode, QObject *parent)
    : QObject(parent)
    , m_mode(mode)
    , m_arrayController(new CommentsModel(this))
{
}

InfoViewController::~InfoViewController()
{
    // A question still open goes with the panel; with none open this deletes null, which does
    // nothing.
    delete m_editsQuestion.data();
    // The comments are shared with their photo and can outlive the panel, so they have to forget
    // it both as observer and as delegate.
    observeComments(false);
    for (const auto &comment : std::as_const(m_commentsArray))
        comment->setDelegate(nullptr);
    // The views are not children of this object: a field may already be gone, which its QPointer
    // shows, or may live on and must then not call back into a deleted panel.
    for (const QPointer<platform::ui::TokenField> &field : std::as_const(m_delegatingTagFields))
        if (field)
            field->setDelegate(nullptr);
    // The views out of their containers are ours; the panel's view is
    // whoever placed it's.
    for (const QPointer<QWidget> &view : std::as_const(m_keptViews))
        if (view && !view->parentWidget())
            delete view.data();
}

// Makes the classes known by name before the interface loader needs them, so it has to run ahead
// of loadNamedInterface(). It covers the full-screen window's mini controller too, not just the
// panels.
void registerViewerClasses()
{
    registerWidgetClasses();
    organise::registerOrganiseClasses();
    FullscreenInfoView::registerKeyedClass();
    InfoTabView::registerKeyedClass();
    CommentsListView::registerKeyedClass();
    CommentsTextView::registerKeyedClass();
    CommentsTexturedTextView::registerKeyedClass();
    DescriptionTexturedTextView::registerKeyedClass();
    MiniControllerView::registerKeyedClass();
    MiniControllerButton::registerKeyedClass();
}

bool InfoViewController::load(const QString &interfaceName)
{
    registerViewerClasses();

    QString error;
    // Fills the outlets of this object from the named file. They are looked at below even after a
    // successful load, as a file can be readable and still lack one of them.
    std::unique_ptr<platform::ui::Interface> loaded = platform::ui::loadNamedInterface(interfaceName, this, &error);
    const QList<QWidget *> views{m_mainContainerView, m_entireContainerView, m_noSelectionView,
                                 m_multipleSelectionView, m_insertView, m_infoView, m_ownInfoView, m_exifView,
                                 m_commentsView, m_loadingView, m_ownItemsMultipleSelectionView};
    // The outlets tested here are used further on without a null check. A file lacking one is
    // therefore refused before awakeFromNib() touches them, and m_loaded stays false.
    if (!loaded || views.contains(nullptr) || !m_selectionButtons || !m_ownTagsField || !m_tagsTokenField
        || !m_exifTabView || !m_commentsCollectionView || !m_addCommentTextView || !m_ownDescriptionTextView
        || !m_ownTitleField || !m_ownLicensesButton || !m_ownPublicButton || !m_ownFriendsButton || !m_ownFamilyButton
        || !m_saveButton || !m_revertButton || !m_addCommentButton || !m_exifPopupButton) {
        platform::log(QStringLiteral("%1: %2").arg(interfaceName, error.isEmpty() ? QStringLiteral("an outlet is missing") : error));
        return false;
    }
    // From here on the panel looks after the loaded objects: parentless ones that are not widgets
    // become its children, and the views go into m_keptViews for the destructor.
    loaded->releaseTopLevelObjects();
    for (QObject *object : loaded->topLevelObjects())
        if (!object->parent() && !object->isWidgetType())
            object->setParent(this);
    // Filled before awakeFromNib(), which colours the fields of these views and calls
    // putInContainer(), and both walk this list. m_mainContainerView stays first: when the
    // destructor deletes it, the views placed in it go along and their QPointers turn null.
    for (QWidget *view : views)
        m_keptViews.append(view);
    awakeFromNib();
    return true;
}

void InfoViewController::awakeFromNib()
{
    if (m_multipleImageView)
        m_multipleImageView->setImageName(QStringLiteral("UnknownFSObjectIcon"));
    if (m_noneImageView)
        m_noneImageView->setImageName(QStringLiteral("GenericQuestionMarkIcon"));
    m_tagsTokenField->setDelegate(this);
    m_tagsTokenField->setReadOnly(true); // selectable, not editable
    m_ownTagsField->setDelegate(this);
    m_delegatingTagFields = {m_tagsTokenField, m_ownTagsField};
    m_ownDescriptionTextView->setTabChangesFocus(true);
    // A title and a description may be of any size: the panel lays out
    // their start until the user asks for the whole.
    for (platform::ui::TextView *view : {m_descriptionTextView, m_ownDescriptionTextView})
        if (view)
            view->setShowsBoundedText(true);
    for (platform::ui::TextField *field : {m_titleField, m_ownTitleField})
        if (field)
            field->setShowsBoundedText(true);
    m_commentsCollectionView->setModel(m_arrayController);
    connect(m_commentsCollectionView, &CommentsListView::authorClicked, this,
            [this](int row) { browseUserStream(m_arrayController->commentAt(row)); });
    // A container that is a PatternView draws its own ground and is left alone; any other is given
    // a flat colour.
    if (!qobject_cast<PatternView *>(m_mainContainerView)) {
        // The browser's panel: a plain dark ground.
        m_mainContainerView->setAutoFillBackground(true);
        QPalette palette = m_mainContainerView->palette();
        palette.setColor(QPalette::Window, QColor(46, 46, 48));
        m_mainContainerView->setPalette(palette);
    }
    // Light text on the panel's dark ground.
    for (QWidget *page : std::as_const(m_keptViews))
        for (auto *field : page->findChildren<platform::ui::TextField *>())
            field->setTextColor(Qt::white);
    setUpTexts();
    if (m_progInd)
        m_progInd->startAnimation();
    putInContainer(m_mainContainerView, m_entireContainerView);
}

void InfoViewController::setUpTexts()
{
    for (platform::ui::TextView *view : {m_descriptionTextView, m_addCommentTextView, m_ownDescriptionTextView}) {
        if (!view)
            continue;
        view->setFont(systemFontOfSize(kSmallSize));
        setWhiteText(view);
    }
    m_ownTitleField->setFont(systemFontOfSize(kSmallSize, true));
}

// ---- placing views ---------------------------------------------------------------------------

void InfoViewController::putInContainer(QWidget *container, QWidget *view)
{
    // Takes out only children listed in m_keptViews; whatever else the container holds stays.
    // findChildren() returns a list of its own, so reparenting inside the loop does not disturb
    // it.
    for (QWidget *child : container->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child == view)
            continue;
        for (const QPointer<QWidget> &kept : std::as_const(m_keptViews))
            if (kept == child) {
                // Without a parent a widget counts as a top-level window, so it is hidden on its
                // way out. It stays alive, to be placed again later or deleted by the destructor.
                child->hide();
                child->setParent(nullptr);
                break;
            }
    }
    // A view already in place is not reparented, as setParent() hides a widget; it would flicker
    // at each refill of its page.
    if (view->parentWidget() != container)
        view->setParent(container);
    platform::ui::setFrameOf(view, QRectF(QPointF(0, 0), QSizeF(container->size())));
    platform::ui::setAutoresizingMaskOf(view, 18);
    // Needed after a move as well as on first use: setParent() leaves the widget hidden.
    view->show();
}

void InfoViewController::showPage(QWidget *page)
{
    putInContainer(m_insertView, page);
}

// Worked out from the parents that putInContainer() sets, so there is no second record to keep in
// step. It is null until one of the three has been placed.
QWidget *InfoViewController::shownView() const
{
    for (QWidget *view : {m_entireContainerView, m_noSelectionView, m_multipleSelectionView})
        if (view->parentWidget() == m_mainContainerView)
            return view;
    return nullptr;
}

QWidget *InfoViewController::shownPage() const
{
    for (QWidget *page : {m_infoView, m_ownInfoView, m_exifView, m_commentsView, m_loadingView,
                          m_ownItemsMultipleSelectionView})
        if (page->parentWidget() == m_insertView)
            return page;
    return nullptr;
}

int InfoViewController::selectedSegment() const
{
    return m_selectionButtons->selectedSegment();
}

QScrollArea *InfoViewController::exifScrollViewOf(const QString &group) const
{
    return qobject_cast<QScrollArea *>(m_exifTabView->pageWithIdentifier(group));
}

// ---- the selection -----------------------------------------------------------------------

void InfoViewController::setRepresentedPhotos(const Photos &photos)
{
    // No segment has this number, so switchShownInformation() takes the selected one as changed
    // and asks for its data again, even when the user stays on the same segment.
    m_lastSel = -1;
    if (m_ownProgInd)
        m_ownProgInd->stopAnimation();
    if (m_noExifPermissionTextField)
        m_noExifPermissionTextField->hide();
    m_exifTabView->show();

    // What belonged to the former selection ends here, a running save included: with
    // m_changedAllInfos empty, its late replies still reload the browser but no longer touch this
    // page, and the action waiting in m_afterSave is forgotten.
    m_representedPhotos = photos;
    m_gotAllInfos.clear();
    m_changedAllInfos.reset();
    m_valuesBeforeSave.reset();
    m_afterSave = nullptr;
    m_filledOwnValues.reset();
    // The own page still holds the previous selection's values: nothing is
    // saved or reverted until the details of every photo shown are in.
    m_infoComplete = false;
    updateEditButtons();
    // A description kept from an earlier selection of differing ones would
    // keep a description cleared now.
    m_descrWasChanged = false;

    putInContainer(m_mainContainerView, m_entireContainerView);
    if (photos.isEmpty()) {
        putInContainer(m_mainContainerView, m_noSelectionView);
        return;
    }
    // True for an empty list too, but that case has returned above. One photo of anybody's, or
    // several that are all the user's, go on to the segments.
    const bool allOwn = std::all_of(photos.begin(), photos.end(), [](const Photo &p) { return p->isOwnedByUser(); });
    if (allOwn || photos.size() == 1) {
        switchShownInformation();
        return;
    }
    // Others' photos are not shown together; the line says whose they are.
    if (m_multipleSelectionField) {
        const Photo &first = photos.first();
        // An empty owner ID means that the owner is not known, so photos without IDs are not taken
        // for one person's. Equal IDs with an empty name still give the text for several owners,
        // as there is no name to put in.
        const bool oneOwner = !first->ownerID().isEmpty()
                              && std::all_of(photos.begin(), photos.end(),
                                             [&first](const Photo &p) { return p->ownerID() == first->ownerID(); });
        m_multipleSelectionField->setStringValue(oneOwner && !first->owner().isEmpty()
                                                     ? platform::localized("PhotosOfOneOwnerSelected", {first->owner()})
                                                     : platform::localized("PhotosOfSeveralOwnersSelected"));
    }
    putInContainer(m_mainContainerView, m_multipleSelectionView);
}

void InfoViewController::followSelection(const Photos &photos)
{
    // Stored before anything is decided: if the selection changes twice while the question is
    // open, the answer leads straight to the last one and the selection in between is skipped.
    m_followedPhotos = photos;
    if (m_editsQuestion)
        return; // its answer follows the latest selection
    if (hasUnsavedEdits())
        askAboutUnsavedEdits();
    else
        setRepresentedPhotos(photos);
}

void InfoViewController::photosDeleted(const Photos &photos)
{
    const bool shownGone = std::any_of(m_representedPhotos.begin(), m_representedPhotos.end(), [&](const Photo &p) {
        return std::any_of(photos.begin(), photos.end(), [&](const Photo &gone) { return samePhoto(p, gone); });
    });
    // Without the filled values hasUnsavedEdits() is false, so nobody is asked to save edits to a
    // photo that is gone. One deleted photo among several shown is enough; the fields keep their
    // text until the selection changes.
    if (shownGone)
        m_filledOwnValues.reset();
}

// Compares the page with the values it was filled with, so text typed and then taken back is no
// edit. It is false before the details are in, when there is nothing to compare with, and while a
// save is running.
bool InfoViewController::hasUnsavedEdits() const
{
    return m_infoComplete && m_filledOwnValues && !m_changedAllInfos && ownValues() != *m_filledOwnValues;
}

// The placeholders are part of the snapshot because they carry meaning: an empty title under the
// "multiple values" placeholder keeps the photos' titles, while one under no placeholder clears
// the title.
InfoViewController::OwnValues InfoViewController::ownValues() const
{
    OwnValues values;
    values.title = m_ownTitleField->stringValue();
    values.titlePlaceholder = m_ownTitleField->placeholderString();
    values.description = m_ownDescriptionTextView->string();
    values.tags = m_ownTagsField->stringValue();
    values.tagsPlaceholder = m_ownTagsField->placeholderString();
    values.license = m_ownLicensesButton->selectedTag();
    values.publicState = m_ownPublicButton->state();
    values.friendState = m_ownFriendsButton->state();
    values.familyState = m_ownFamilyButton->state();
    return values;
}

QString InfoViewController::editedPhotoName() const
{
    // value(0) gives a null photo for an empty list, hence the test before the title is read; an
    // untitled photo is named by its ID.
    const Photo shown = m_representedPhotos.value(0);
    return shown && !shown->title().isEmpty() ? shown->title() : shown ? shown->photoID() : QString();
}

void InfoViewController::askAboutUnsavedEdits()
{
    QWidget *window = m_mainContainerView ? m_mainContainerView->window() : nullptr;
    const QString name = editedPhotoName();
    // The answer comes after this method has returned, by which time the panel may be deleted; the
    // guard tells the callback so.
    QPointer<InfoViewController> self(this);
    // Escape keeps what was typed: it saves.
    QMessageBox *box = platform::ui::beginAlertSheet(
        {platform::localized("SaveDetailsEdits"),
         platform::localized(m_representedPhotos.size() > 1 ? "SaveDetailsEditsOfPhotosMsg" : "SaveDetailsEditsMsg",
                             {name, QString::number(m_representedPhotos.size())}),
         platform::localized("SaveDetailsEditsSave"), platform::localized("SaveDetailsEditsDontSave"), {}, 1},
        window, [self](int code) {
            if (!self)
                return;
            // Asked again because the state can change while the sheet is open, for instance
            // through photosDeleted(). Saving has to come before setRepresentedPhotos(), as
            // saveChanges() sends the edits to the photos represented at that moment.
            if (code == 1 && self->hasUnsavedEdits())
                self->saveChanges();
            self->m_editsQuestion = nullptr;
            self->setRepresentedPhotos(self->m_followedPhotos);
        });
    if (!box) {
        setRepresentedPhotos(m_followedPhotos);
        return;
    }
    box->setObjectName(QStringLiteral("unsavedDetailsAlert"));
    // The message contains a photo's title; as plain text, a title such as "<b>x</b>" appears as
    // typed and is not taken for markup.
    box->setTextFormat(Qt::PlainText);
    m_editsQuestion = box;
}

// True means that the caller may go on at once. On false it must stop: leave is then run later,
// after a successful save or on "don't save". It is dropped on Cancel, when the save fails, when
// another question is already open, or when an earlier action already waits for the running save.
bool InfoViewController::mayLeave(std::function<void()> leave)
{
    if (m_editsQuestion)
        return false; // the open question comes first
    if (isSaving()) {
        // The save under way ends first; once taken, the way out is free.
        if (!m_afterSave)
            m_afterSave = std::move(leave);
        return false;
    }
    if (!hasUnsavedEdits())
        return true;
    QWidget *window = m_mainContainerView ? m_mainContainerView->window() : nullptr;
    const QString name = editedPhotoName();
    QPointer<InfoViewController> self(this);
    // Escape is Cancel: nothing is decided by it.
    QMessageBox *box = platform::ui::beginAlertSheet(
        {platform::localized("SaveDetailsEdits"),
         platform::localized(m_representedPhotos.size() > 1 ? "LeaveDetailsEditsOfPhotosMsg" : "LeaveDetailsEditsMsg",
                             {name, QString::number(m_representedPhotos.size())}),
         platform::localized("SaveDetailsEditsSave"), platform::localized("SaveDetailsEditsDontSave"),
         platform::localized("cancel")},
        window, [self, leave = std::move(leave)](int code) {
            if (!self)
                return;
            self->m_editsQuestion = nullptr;
            if (code == 1 && self->hasUnsavedEdits()) {
                // Stored before the save starts, so that checkEditsDone() finds it however soon
                // the last reply comes.
                self->m_afterSave = leave;
                self->saveChanges();
            } else if (code == 0) {
                // The page goes back to the photos' values first, so if leave asks mayLeave()
                // again there are no edits left and no second question.
                self->revertChanges();
                leave();
            }
        });
    if (!box)
        return false;
    box->setObjectName(QStringLiteral("unsavedDetailsAtLeaveAlert"));
    box->setTextFormat(Qt::PlainText);
    m_editsQuestion = box;
    return false;
}

// Gives the edits as plain values: the photos with the values they have now, the texts of the
// page, and under "edited" the names of the fields the user changed. It reads only, so the page
// and its unsaved state stay as they are.
QVariantMap InfoViewController::unsavedEditsRecord() const
{
    QVariantList photos;
    for (const Photo &photo : m_representedPhotos)
        photos.append(QVariantMap{{QStringLiteral("id"), photo->photoID()},
                                  {QStringLiteral("title"), photo->title()},
                                  {QStringLiteral("description"), photo->picDescription()},
                                  {QStringLiteral("tags"), joinedTags(photo)},
                                  {QStringLiteral("isPublic"), photo->isPublic()},
                                  {QStringLiteral("isFriend"), photo->isFriend()},
                                  {QStringLiteral("isFamily"), photo->isFamily()},
                                  {QStringLiteral("license"), photo->license()}});
    QVariantMap record{{QStringLiteral("photos"), photos},
                       {QStringLiteral("title"), ownTitleText()},
                       {QStringLiteral("description"), ownDescriptionText()},
                       {QStringLiteral("tags"), m_ownTagsField->tokens().join(u',')}};
    // What differs from the values the page was filled with; the rest stays
    // each photo's own when the edits are sent.
    const OwnValues now = ownValues();
    // With no filled values to compare with, the page is compared with itself and "edited" stays
    // empty.
    const OwnValues filled = m_filledOwnValues.value_or(now);
    QStringList edited;
    if (now.title != filled.title || now.titlePlaceholder != filled.titlePlaceholder)
        edited << QStringLiteral("title");
    if (now.description != filled.description)
        edited << QStringLiteral("description");
    if (now.tags != filled.tags || now.tagsPlaceholder != filled.tagsPlaceholder)
        edited << QStringLiteral("tags");
    // Menu tags are the licence number plus 1, so tag 5 is recorded as licence 4. Tags of 0 and
    // below stand for no licence chosen and are not recorded as an edit.
    if (now.license != filled.license && now.license > 0) {
        edited << QStringLiteral("license");
        record.insert(QStringLiteral("license"), qint64(now.license - 1));
    }
    // A mixed box is no decision of the user's, so it is left out and each photo keeps its own
    // flag. A box that went from mixed to on is recorded as true.
    for (const auto &[name, state, before] : {std::tuple{"isPublic", now.publicState, filled.publicState},
                                              std::tuple{"isFriend", now.friendState, filled.friendState},
                                              std::tuple{"isFamily", now.familyState, filled.familyState}})
        if (state != before && state != platform::ui::Checkbox::MixedState) {
            edited << QString::fromLatin1(name);
            record.insert(QString::fromLatin1(name), state == platform::ui::Checkbox::OnState);
        }
    record.insert(QStringLiteral("edited"), edited);
    return record;
}

void InfoViewController::switchShownInformation()
{
    const int segment = selectedSegment();
    // A second click on the same segment asks for nothing; setRepresentedPhotos() resets m_lastSel
    // to force a new request.
    if (segment == m_lastSel)
        return;
    switch (segment) {
    case 0:
        // No page is swapped here, unlike in the other segments: setInfo() shows the details page
        // once it has filled it, and the earlier page stays until then.
        sendRequest(Request::Info);
        break;
    case 1:
        showPage(m_loadingView);
        // Only a single photo that is not a video is asked about. A video gets the page with its
        // "no data" line at once, without a request.
        if (m_representedPhotos.size() == 1 && m_representedPhotos.first()->media() != QLatin1String("video")) {
            sendRequest(Request::EXIF);
        } else if (m_representedPhotos.size() == 1) {
            if (m_noExifPermissionTextField)
                m_noExifPermissionTextField->hide();
            m_exifPopupButton->hide();
            if (m_noExifDataField)
                m_noExifDataField->show();
            showPage(m_exifView);
            m_exifTabView->removeAllPages();
        } else {
            // There is no reply to wait for: with several photos setEXIF() does not look at its
            // arguments and shows the page for multiple selections in place of the loading page.
            // setComments(nullptr) below does the same.
            setEXIF({}, nullptr);
        }
        break;
    case 2:
        showPage(m_loadingView);
        if (m_representedPhotos.size() == 1)
            sendRequest(Request::Comments);
        else
            setComments(nullptr);
        break;
    default:
        break;
    }
    m_lastSel = segment;
}

// Turns a request into the browser panel's delegate message. Each message is optional, so
// respondsTo() is asked before the call, and without a delegate the request is dropped. first and
// second carry a comment's text, a tag, or a user's name and ID.
void InfoViewController::sendRequest(Request request, const QString &first, const QString &second)
{
    InfoViewControllerDelegate *d = delegate();
    if (!d)
        return;
    switch (request) {
    case Request::Info:
        if (d->respondsTo(InfoViewMessage::WantsInfo))
            d->infoViewControllerWantsInfo(this);
        break;
    case Request::EXIF:
        if (d->respondsTo(InfoViewMessage::WantsEXIF))
            d->infoViewControllerWantsEXIF(this);
        break;
    case Request::Comments:
        if (d->respondsTo(InfoViewMessage::WantsComments))
            d->infoViewControllerWantsComments(this);
        break;
    case Request::AddComment:
        if (d->respondsTo(InfoViewMessage::WantsToAddComment))
            d->infoViewControllerWantsToAddComment(this, first);
        break;
    case Request::SearchForTag:
        if (d->respondsTo(InfoViewMessage::WantsToCreateSearchForTag))
            d->infoViewControllerWantsToCreateSearchForTag(this, first);
        break;
    case Request::SearchForUsername:
        if (d->respondsTo(InfoViewMessage::WantsToCreateSearchForUsername))
            d->infoViewControllerWantsToCreateSearchForUsername(this, first, second);
        break;
    }
}

// ---- details ----------------------------------------------------------------------------

void InfoViewController::fillCommentField(bool multipleTextToo)
{
    // An empty selection gives a null photo here and ends in the disabled state below, like a
    // photo that takes no comments.
    const Photo photo = m_representedPhotos.value(0);
    if (photo && photo->canComment()) {
        m_addCommentTextView->setEditable(true);
        // A status text of the panel is never left in an editable field,
        // where it would be posted as a comment.
        const QString shown = m_addCommentTextView->string();
        const bool statusText = shown == platform::localized("commentingdisabled")
            || shown == platform::localized("commentingnotauthorized")
            || (multipleTextToo && shown == platform::localized("nocommentonmultipleitems"));
        // A comment the user is still writing is neither empty nor a status text, so it survives
        // when the details are filled in again.
        if (shown.isEmpty() || statusText)
            m_addCommentTextView->setString(commentPlaceholder());
        m_addCommentButton->setEnabled(true);
    } else {
        m_addCommentTextView->setEditable(false);
        m_addCommentTextView->setString(platform::localized("commentingdisabled"));
        m_addCommentButton->setEnabled(false);
    }
}

// Has the last word on the comment field: fillCommentField() goes by the photo alone, and this
// closes the field again when no user is signed in. It must therefore run after it, as it does at
// the end of setInfo().
void InfoViewController::commonLastStep()
{
    GRVflickr *flickr = client();
    if (flickr && flickr->isAuthorized())
        return;
    m_addCommentTextView->setEditable(false);
    m_addCommentTextView->setString(platform::localized("commentingnotauthorized"));
    m_addCommentButton->setEnabled(false);
}

// Chooses the page by the selection and not by the reply: one foreign photo, one own photo, or
// several own ones. A mix that includes foreign photos fills nothing. revertChanges() comes
// through here too, with a photo already shown.
void InfoViewController::setInfo(const Photo &photo)
{
    if (!photo)
        return;
    const bool anyForeign = std::any_of(m_representedPhotos.begin(), m_representedPhotos.end(),
                                        [](const Photo &p) { return !p->isOwnedByUser(); });
    if (anyForeign) {
        if (m_representedPhotos.size() == 1 && samePhoto(m_representedPhotos.first(), photo))
            setInfoOfOtherUsersPhoto(photo);
    } else if (m_representedPhotos.size() == 1) {
        // A late reply for another photo would fill the page, and a save
        // would then write its values onto the photo shown.
        if (samePhoto(m_representedPhotos.first(), photo))
            setInfoOfOwnPhoto(photo);
    } else if (m_representedPhotos.size() > 1) {
        setInfoOfOwnPhotos(photo);
    }
    commonLastStep();
}

void InfoViewController::setInfoOfOtherUsersPhoto(const Photo &photo)
{
    const QString title = photo->title();
    if (title.isEmpty()) {
        m_titleField->setStringValue(platform::localized("NoTitle"));
        m_titleField->setToolTip(QString());
    } else {
        m_titleField->setStringValue(title);
        // Qt renders a tool tip that looks like markup as rich text, so titles and owner names go
        // through the plain form, while the panel's own localized texts are set directly.
        platform::ui::setPlainToolTip(m_titleField, title);
    }
    const QString owner = photo->owner();
    const QString uploadedBy = owner.isEmpty() ? platform::localized("UploadedByUnknown")
                                               : platform::localized("UploadedBy", {owner});
    m_userField->setStringValue(uploadedBy);
    platform::ui::setPlainToolTip(m_userField, userFieldHasToolTip() ? uploadedBy : QString());
    // The licence number is part of the text's key, so licence 4 is looked up as "License4"; a new
    // licence needs a localized text under its key.
    const QString license = platform::localized(QStringLiteral("License%1").arg(photo->license()));
    m_licenseField->setStringValue(license);
    m_licenseField->setToolTip(license);
    m_viewsField->setStringValue(photo->views() == 999999 ? platform::localized("Unknown")
                                                          : QLocale().toString(photo->views()));
    fillCommentField(false);

    const QString description = photo->picDescription();
    if (isBlank(description))
        m_descriptionTextView->setString(platform::localized("no description"));
    else
        m_descriptionTextView->setString(withoutTags(description));

    const QDateTime taken = photo->dateTaken();
    const QDateTime posted = photo->datePosted();
    fillDateField(m_dateTakenField, taken, "NoTakenDate");
    fillDateField(m_datePostedField, posted, "NoPostedDate");
    const QStringList tags = photo->tags();
    m_tagsTokenField->setStringValue(tags.join(u','));
    m_tagsTokenField->setPlaceholderString(tags.isEmpty() ? platform::localized("no tags") : QString());
    // The reply can arrive after the user has moved to EXIF or comments. The fields are filled all
    // the same, but the shown page is not taken away.
    if (selectedSegment() == 0)
        showPage(m_infoView);
}

// A description of nothing but spaces counts as missing. The placeholder goes in as ordinary text,
// so readers of the field have to go through ownDescriptionText(), which turns it back into an
// empty string.
void InfoViewController::setRealDescription(platform::ui::TextView *view, const QString &description,
                                            const QString &placeholder)
{
    view->setString(isBlank(description) ? placeholder : description);
}

// Fills the editable page from one photo. Every field is set anew, since the page may still hold
// the values or placeholders of an earlier selection.
void InfoViewController::setInfoOfOwnPhoto(const Photo &photo)
{
    fillCommentField(true);
    setRealDescription(m_ownDescriptionTextView, photo->picDescription(), descriptionPlaceholder());
    const QString title = photo->title();
    // A "multiple values" placeholder left from a selection of several would make saveChanges()
    // keep the old title when the user empties the field.
    m_ownTitleField->setPlaceholderString(QString());
    m_ownTitleField->setStringValue(title.isEmpty() ? platform::localized("yourtitlehere...") : title);
    m_ownPublicButton->setState(photo->isPublic() ? 1 : 0);
    m_ownFamilyButton->setState(photo->isFamily() ? 1 : 0);
    m_ownFriendsButton->setState(photo->isFriend() ? 1 : 0);
    // Tags are the licence number plus 1, so licence 0 is the item with tag 1. An unknown licence
    // leaves no item selected, and saveChanges() then keeps the photo's own.
    if (!m_ownLicensesButton->selectItemWithTag(int(photo->license()) + 1))
        m_ownLicensesButton->selectItemAtIndex(-1);
    if (m_ownViewsField)
        m_ownViewsField->setStringValue(QLocale().toString(photo->views()));
    m_ownTagsField->setStringValue(joinedTags(photo));
    // With the "multiple values" placeholder still there, saveChanges() would add the typed tags
    // to the photo's instead of replacing them, and a tag could not be removed.
    m_ownTagsField->setPlaceholderString(QString());
    const QDateTime taken = photo->dateTaken();
    const QDateTime posted = photo->datePosted();
    fillDateField(m_ownDateTakenField, taken, "NoTakenDate");
    fillDateField(m_ownDateUploadedField, posted, "NoPostedDate");
    // Set before updateEditButtons(), which reads it to open the fields and buttons.
    m_infoComplete = true;
    updateEditButtons();
    // Taken after the last field is set; a field filled later than this would look like an edit by
    // the user.
    m_filledOwnValues = ownValues();
    if (selectedSegment() == 0)
        showPage(m_ownInfoView);
}

void InfoViewController::setInfoOfOwnPhotos(const Photo &photo)
{
    // A late reply for a photo of an earlier selection changes nothing.
    const bool represented = std::any_of(m_representedPhotos.begin(), m_representedPhotos.end(),
                                         [&](const Photo &p) { return samePhoto(p, photo); });
    if (!represented)
        return;
    m_addCommentTextView->setEditable(false);
    m_addCommentTextView->setString(platform::localized("nocommentonmultipleitems"));
    m_addCommentButton->setEnabled(false);
    if (m_ownViewsField)
        m_ownViewsField->setStringValue(QStringLiteral("-"));

    // Nothing is compared until each photo has had its reply: with 1, 2 and 3 shown and replies
    // for 1 and 3, the loop returns at 2 and the fields stay closed. The set is kept after the
    // fill, so a call from revertChanges() passes straight through.
    m_gotAllInfos.insert(photo->photoID());
    for (const Photo &p : std::as_const(m_representedPhotos))
        if (!m_gotAllInfos.contains(p->photoID()))
            return;

    // Every reply is in: the last one's photo is the reference.
    const Photo &ref = photo;
    // Reads the represented photo objects through the given getter and compares each with the
    // reference; one that disagrees is enough.
    const auto differs = [&](auto value) {
        return std::any_of(m_representedPhotos.begin(), m_representedPhotos.end(),
                           [&](const Photo &p) { return value(p) != value(ref); });
    };

    // An empty title counts as different even when all are empty: two untitled photos show the
    // "multiple values" placeholder, and a save that leaves the field empty keeps them as they
    // are.
    const bool titlesDiffer = std::any_of(m_representedPhotos.begin(), m_representedPhotos.end(), [&](const Photo &p) {
        return p->title().isEmpty() || ref->title().isEmpty() || p->title() != ref->title();
    });
    if (titlesDiffer) {
        m_ownTitleField->setStringValue(QString());
        m_ownTitleField->setPlaceholderString(platform::localized(kMultipleValues));
    } else {
        m_ownTitleField->setPlaceholderString(QString());
        m_ownTitleField->setStringValue(ref->title());
    }

    if (differs([](const Photo &p) { return p->picDescription(); })) {
        // The text view is given no placeholder of its own to mark differing values, so
        // m_descrWasChanged does it: while it is set, saveChanges() takes an empty description as
        // "keep each photo's own".
        m_ownDescriptionTextView->setString(QString());
        m_descrWasChanged = true;
    } else {
        const QString description = ref->picDescription();
        setRealDescription(m_ownDescriptionTextView, description, descriptionPlaceholder());
        if (!isBlank(description))
            m_descrWasChanged = false;
    }

    if (differs(joinedTags)) {
        m_ownTagsField->setStringValue(QString());
        m_ownTagsField->setPlaceholderString(platform::localized(kMultipleValues));
    } else {
        m_ownTagsField->setStringValue(joinedTags(ref));
        m_ownTagsField->setPlaceholderString(QString());
    }

    // Photos that disagree give the mixed state, which saveChanges() reads as "leave each photo's
    // flag alone". The flag comes in as a pointer to the photo's getter, so the three boxes share
    // this code.
    const auto setBox = [&](platform::ui::Checkbox *box, bool (GRVflickrPhoto::*flag)() const) {
        if (differs([&](const Photo &p) { return ((*p).*flag)(); }))
            box->setState(platform::ui::Checkbox::MixedState);
        else
            box->setState(((*ref).*flag)() ? 1 : 0);
    };
    setBox(m_ownPublicButton, &GRVflickrPhoto::isPublic);
    setBox(m_ownFriendsButton, &GRVflickrPhoto::isFriend);
    setBox(m_ownFamilyButton, &GRVflickrPhoto::isFamily);

    // The menu is tried only when the licences agree. Differing licences and one the menu lacks
    // both end with no item selected, which saves as "unchanged".
    if (differs([](const Photo &p) { return p->license(); }) || !m_ownLicensesButton->selectItemWithTag(int(ref->license()) + 1))
        m_ownLicensesButton->selectItemAtIndex(-1);

    if (m_ownDateTakenField)
        m_ownDateTakenField->setStringValue(QStringLiteral("-"));
    if (m_ownDateUploadedField)
        m_ownDateUploadedField->setStringValue(QStringLiteral("-"));
    m_infoComplete = true;
    updateEditButtons();
    m_filledOwnValues = ownValues();
    if (selectedSegment() == 0)
        showPage(m_ownInfoView);
}

// ---- saving -------------------------------------------------------------------------------

QString InfoViewController::ownTitleText() const
{
    // The hint shown for an untitled photo is real text in the field, so it is turned back into an
    // empty title here; otherwise it would be saved as the title.
    const QString text = m_ownTitleField->stringValue();
    return text == platform::localized("yourtitlehere...") ? QString() : text;
}

QString InfoViewController::ownDescriptionText() const
{
    const QString text = m_ownDescriptionTextView->string();
    return text == descriptionPlaceholder() ? QString() : text;
}

// To be called after each change of m_infoComplete or m_changedAllInfos. The buttons need complete
// details and no save under way, while the fields need just the details and so stay open during a
// save.
void InfoViewController::updateEditButtons()
{
    const bool on = m_infoComplete && !m_changedAllInfos;
    m_saveButton->setEnabled(on);
    m_revertButton->setEnabled(on);
    // Until the details are in, the own page shows the earlier selection's
    // values, which the details then replace: whatever were typed into it
    // meanwhile would be lost.
    for (QWidget *field : std::initializer_list<QWidget *>{m_ownTitleField, m_ownDescriptionTextView, m_ownTagsField,
                                                           m_ownLicensesButton, m_ownPublicButton,
                                                           m_ownFriendsButton, m_ownFamilyButton})
        if (field)
            field->setEnabled(m_infoComplete);
}

void InfoViewController::saveChanges()
{
    // Before the details are in, the fields hold another selection's values.
    if (!m_infoComplete)
        return;
    if (m_ownProgInd)
        m_ownProgInd->startAnimation();
    // An empty set is not the same as none: it says that a save is running and no photo has been
    // confirmed yet. It is set before the first edit is sent, so that no reply comes too early to
    // be counted.
    m_changedAllInfos = QSet<QString>();
    updateEditButtons();
    // Kept for editFailed(), which puts these values back so that the typed ones count as unsaved
    // again.
    m_valuesBeforeSave = m_filledOwnValues;
    m_filledOwnValues = ownValues(); // what is saved is no longer an unsaved edit

    const QString multiple = platform::localized(kMultipleValues);
    const bool several = m_representedPhotos.size() > 1;
    // A field showing its placeholder is empty: one photo gets the empty
    // text, several keep their own values.
    const bool titlePlaceholder = m_ownTitleField->stringValue() == platform::localized("yourtitlehere...");
    const bool descriptionShowsPlaceholder = m_ownDescriptionTextView->string() == descriptionPlaceholder();
    const QString title = ownTitleText();
    // Two photos titled "A" and "B" show an empty field under the "multiple values" placeholder:
    // left empty, each keeps its title; with "C" typed, both become "C".
    const bool titleKept = (title.isEmpty() && m_ownTitleField->placeholderString() == multiple)
        || (several && titlePlaceholder);
    const QString description = ownDescriptionText();
    // m_descrWasChanged covers differing descriptions and the second half covers several photos
    // that all lack one. For a single photo showing the placeholder neither holds, and the empty
    // text is sent.
    const bool descriptionKept = (description.isEmpty() && m_descrWasChanged) || (several && descriptionShowsPlaceholder);
    // A Tags field of several values adds what is typed into it to each
    // photo's own tags; none of theirs goes.
    const QStringList typedTags = m_ownTagsField->tokens();
    const bool tagsAdded = m_ownTagsField->placeholderString() == multiple;
    const auto tagsOf = [&](const Photo &photo) {
        if (!tagsAdded)
            return typedTags.join(u',');
        // With "sea" typed, a photo tagged "sun" is sent "sun,sea", and one tagged "sea,sky" is
        // sent unchanged. Its own tags come first and keep their order.
        QStringList tags = photo->tags();
        for (const QString &tag : typedTags)
            if (!tags.contains(tag))
                tags.append(tag);
        return tags.join(u',');
    };
    const int licenseTag = m_ownLicensesButton->selectedTag();
    const int publicState = m_ownPublicButton->state();
    const int friendState = m_ownFriendsButton->state();
    const int familyState = m_ownFamilyButton->state();
    // Gives "1" or "0". A mixed box passes the photo's own flag on, so of two photos, one public
    // and one not, each is sent what it already has.
    const auto flag = [](int state, bool own) {
        return QString::number(state == platform::ui::Checkbox::MixedState ? int(own) : int(state == 1));
    };

    // A copy, so the loop keeps its photos even if a call made from it changes the selection.
    const Photos photos = m_representedPhotos;
    for (const Photo &photo : photos) {
        // Tag 5 becomes licence 4. Tags 0 and -1 mean that nothing was chosen, and the photo's own
        // licence is sent back.
        const qint64 license = licenseTag == 0 || licenseTag == -1 ? photo->license() : licenseTag - 1;
        // The three flags go in the order public, family, friend. They are all strings, so the
        // compiler does not notice two of them swapped.
        if (GRVflickr *flickr = client())
            flickr->flickrEditPhoto(photo, titleKept ? photo->title() : title,
                                    descriptionKept ? photo->picDescription() : description,
                                    tagsOf(photo), flag(publicState, photo->isPublic()),
                                    flag(familyState, photo->isFamily()), flag(friendState, photo->isFriend()),
                                    license, this);
    }
}

void InfoViewController::flickrEditedPhoto(const QVariant &result)
{
    // Done before the test below, so the browser shows the edit even when the panel has gone on to
    // another selection and no longer follows this save.
    if (InfoViewControllerDelegate *d = delegate())
        d->reloadCurrentBrowserView();
    if (!m_changedAllInfos)
        return;
    // A result without a photo gives null here and confirms nothing, so the save goes on waiting
    // for that photo.
    const Photo photo = result.value<Photo>();
    if (photo)
        m_changedAllInfos->insert(photo->photoID());
    checkEditsDone();
}

// One failure ends the whole save. Replies still to come for the other photos find no set and are
// not counted, the page counts as unsaved again, and the action waiting in m_afterSave is dropped
// so that the user stays with the edits.
void InfoViewController::editFailed()
{
    if (!m_changedAllInfos)
        return;
    if (m_ownProgInd)
        m_ownProgInd->stopAnimation();
    m_changedAllInfos.reset();
    // The typed values are kept, and they are still not saved.
    if (m_valuesBeforeSave)
        m_filledOwnValues = std::exchange(m_valuesBeforeSave, std::nullopt);
    m_afterSave = nullptr;
    updateEditButtons();
}

// Needs m_changedAllInfos to be set, which flickrEditedPhoto() has tested. The save is over once
// the ID of every represented photo is in it, in whatever order the replies came.
void InfoViewController::checkEditsDone()
{
    for (const Photo &p : std::as_const(m_representedPhotos))
        if (!m_changedAllInfos->contains(p->photoID()))
            return;
    if (m_ownProgInd)
        m_ownProgInd->stopAnimation();
    m_changedAllInfos.reset();
    m_valuesBeforeSave.reset();
    updateEditButtons();
    // Taken out of the member before it runs, and run last: it may close the panel or begin
    // another save, so the state is already cleared and no member is touched afterwards.
    if (auto after = std::exchange(m_afterSave, nullptr))
        after();
}

// Fills the page again from the photo objects through setInfo(). With several photos the first one
// will do, as their details are all in and it only serves as the reference.
void InfoViewController::revertChanges()
{
    // Before the details are in there is nothing of this selection to go back to.
    if (m_infoComplete && !m_representedPhotos.isEmpty())
        setInfo(m_representedPhotos.first());
}

// The mixed state is for setBox() to show that photos differ. When a click brings a box into it,
// the box moves on to on, so that the user's choice is a clear yes or no. Senders that are no
// checkbox are ignored.
void InfoViewController::changePrivacy(QObject *sender)
{
    if (auto *box = qobject_cast<platform::ui::Checkbox *>(sender))
        if (box->state() == platform::ui::Checkbox::MixedState)
            box->setState(platform::ui::Checkbox::OnState);
}

// ---- EXIF ---------------------------------------------------------------------------------

QScrollArea *InfoViewController::makeExifScrollView() const
{
    // A method of its own so that the full-screen panel can supply its transparent widgets;
    // buildExifPage() sets the scroll bars, frame and fonts the same way for both.
    auto *scroll = new platform::ui::ScrollView;
    scroll->setDrawsBackground(false);
    return scroll;
}

platform::ui::TextField *InfoViewController::makeExifLabel() const
{
    auto *label = new platform::ui::TextField;
    label->setTextColor(Qt::white);
    return label;
}

void InfoViewController::buildExifPage(const QString &group, const QVariantMap &entries)
{
    QScrollArea *scroll = makeExifScrollView();
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    m_exifTabView->addPage(group, scroll);
    // Sized by hand because the page may not have been laid out yet, and the viewport's width is
    // needed below to place the two columns.
    scroll->resize(m_exifTabView->size());

    // Each row is as high as its labels want to be in their font (the bold
    // value's is the taller), so no letter is cut at its foot, with a
    // little air between rows and around the table.
    const auto makeLabel = [this](bool bold) {
        platform::ui::TextField *label = makeExifLabel();
        label->setEditable(false);
        label->setBezeled(false);
        label->setFont(systemFontOfSize(kMiniSize, bold));
        return label;
    };
    // Measured on a bold label made just for this and deleted at the end of the block.
    const double labelHeight = [&] {
        const std::unique_ptr<platform::ui::TextField> probe(makeLabel(true));
        return double(probe->sizeHint().height());
    }();
    const double pitch = labelHeight + kExifRowGap;
    const int n = int(entries.size());
    // Three rows with labels 14 high: the pitch is 17 and the height 17 * 3 + 5 + 8 - 3 = 61, one
    // gap less because nothing follows the last row. The first entry then gets y 61 - (0 + 14 + 8)
    // = 39 and the last gets y 5, the top margin.
    const double height = pitch * n + kExifTopMargin + kExifBottomMargin - kExifRowGap;
    const double width = std::max(0, scroll->viewport()->width());
    auto *document = new TestView;
    document->setFixedHeight(int(height));
    // Its frame, not a bare resize: a resize of a widget not yet shown arrives
    // only when it is shown, and would then move the labels placed below by
    // the change from the size it was made with.
    platform::ui::setFrameOf(document, QRectF(0, 0, width, height));
    int i = 0;
    // A QVariantMap is walked in key order, so the rows are sorted by name whatever order the
    // values came in.
    for (auto it = entries.begin(); it != entries.end(); ++it, ++i) {
        const double y = height - (pitch * i + labelHeight + kExifBottomMargin);
        const QString key = it.key();
        const QString value = it.value().toString();
        const auto place = [&](const QString &text, double x, double w, bool bold, int alignment) {
            platform::ui::TextField *label = makeLabel(bold);
            label->setParent(document);
            label->setStringValue(text);
            platform::ui::setPlainToolTip(label, text);
            label->setTextAlignment(alignment);
            platform::ui::setFrameOf(label, QRectF(x, y, w, labelHeight));
            platform::ui::setAutoresizingMaskOf(label, 15);
            // A value longer than its label then shows its beginning and not its end; the tool tip
            // has the whole.
            label->setCursorPosition(0);
        };
        // At a width of 216 the names cover x 8 to 104 and the values 112 to 212. The names end
        // and the values begin beside the gap of 8 in the middle, so each pair reads as one line.
        place(key, 8, (width - 16) / 2 - 4, false, platform::ui::TextField::RightAlignment);
        place(value, width / 2 + 4, (width - 16) / 2, true, platform::ui::TextField::LeftAlignment);
    }
    // The scroll area becomes the document's owner, so removeAllPages() frees the labels along
    // with the page.
    scroll->setWidget(document);
    document->setAutoFillBackground(false); // the scroll area turned it on: the page's backdrop shows through
}

void InfoViewController::setEXIF(const QVariantMap &exif, const Photo &photo)
{
    if (m_representedPhotos.size() > 1) {
        if (selectedSegment() == 1)
            showPage(m_ownItemsMultipleSelectionView);
        commonLastStep();
        return;
    }
    // Drops a late reply for a photo left meanwhile, as well as a call without a photo; the page
    // in view stays.
    if (m_representedPhotos.size() != 1 || !samePhoto(m_representedPhotos.first(), photo)) {
        commonLastStep();
        return;
    }
    // Takes back what a video or setNoPermissionForExif() may have hidden or shown before, since
    // these widgets are kept from photo to photo.
    if (m_noExifPermissionTextField)
        m_noExifPermissionTextField->hide();
    if (m_noExifDataField)
        m_noExifDataField->hide();
    m_exifTabView->show();
    m_exifPopupButton->show();
    m_exifTabView->removeAllPages();
    // Laid out at the page area's size before the pages are made.
    m_exifView->resize(m_insertView->size());

    // The menu's titles are the pages' identifiers, added in one loop so that the two stay in
    // step; selectExifDisplay() finds the page by the title alone.
    QVariantList groups;
    for (auto it = exif.begin(); it != exif.end(); ++it) {
        buildExifPage(it.key(), it.value().toMap());
        groups.append(it.key());
    }
    if (m_exifTabView->count() > 0)
        m_exifTabView->setCurrentIndex(0);
    m_exifPopupButton->setItemTitles(groups);
    m_exifPopupButton->selectItemAtIndex(0);
    selectExifDisplay();
    if (selectedSegment() == 1)
        showPage(m_exifView);
    commonLastStep();
}

void InfoViewController::selectExifDisplay()
{
    // With no groups value() gives an invalid variant and so an empty name; no page has it, and
    // the method returns below.
    const QString group =
        m_exifPopupButton->itemTitles().value(m_exifPopupButton->indexOfSelectedItem()).toString();
    if (!m_exifTabView->selectPageWithIdentifier(group))
        return;
    // A page keeps its scroll position while another is shown, so it is set back each time the
    // page is chosen.
    if (QScrollArea *scroll = exifScrollViewOf(group))
        scroll->verticalScrollBar()->setValue(0);
}

// The counterpart of setEXIF() for a refused request: the same page, with the permission line in
// place of the table and its menu. setEXIF() or the next selection brings the table back.
void InfoViewController::setNoPermissionForExif()
{
    m_exifPopupButton->hide();
    if (m_noExifDataField)
        m_noExifDataField->hide();
    m_exifTabView->hide();
    if (m_noExifPermissionTextField)
        m_noExifPermissionTextField->show();
    if (selectedSegment() == 1)
        showPage(m_exifView);
}

// ---- comments -----------------------------------------------------------------------------

void InfoViewController::observeComments(bool observe)
{
    // Works on the comments in m_commentsArray at the time of the call, so it has to be called
    // with false before that list is replaced and with true after.
    for (const auto &comment : std::as_const(m_commentsArray)) {
        if (observe)
            comment->addObserver(this);
        else
            comment->removeObserver(this);
    }
}

void InfoViewController::setComments(const Photo &photo)
{
    if (m_representedPhotos.size() > 1 && selectedSegment() == 2) {
        showPage(m_ownItemsMultipleSelectionView);
    } else if (m_representedPhotos.size() == 1 && samePhoto(m_representedPhotos.first(), photo)) {
        // Before the array is cleared; comments dropped from it while still observed would go on
        // reporting to this panel.
        observeComments(false);
        m_commentsArray.clear();
        const QVariantList comments = photo->comments();
        for (const QVariant &value : comments) {
            // A value of any other type converts to null and is left out, so the rest of the class
            // can use the entries without a test.
            const auto comment = value.value<std::shared_ptr<GRVflickrComment>>();
            if (!comment)
                continue;
            comment->setDelegate(this);
            m_commentsArray.append(comment);
        }
        const bool any = !m_commentsArray.isEmpty();
        m_commentsCollectionView->setVisible(any);
        if (m_noCommentsTextField)
            m_noCommentsTextField->setVisible(!any);
        observeComments(true);
        m_arrayController->setComments(m_commentsArray);
        if (selectedSegment() == 2)
            showPage(m_commentsView);
    }
    commonLastStep();
}

// An icon can arrive after the list is on screen; only that comment's row is then repainted.
// Changes under other keys are ignored.
void InfoViewController::recordDidChangeValueForKey(const std::shared_ptr<GRVflickrComment> &comment,
                                                    const QString &key)
{
    if (key == QLatin1String("buddyIcon"))
        m_arrayController->commentChanged(comment.get());
}

void InfoViewController::addComment()
{
    if (m_representedPhotos.size() != 1)
        return;
    const QString text = m_addCommentTextView->string();
    // The placeholder is ordinary text in the field, so it is tested for here or it would be
    // posted. A refusal beeps and leaves the field and button as they were.
    if (!m_representedPhotos.first()->canComment() || text == commentPlaceholder() || isBlank(text)) {
        platform::ui::beep();
        return;
    }
    // Off until addedComment() turns it on again, so that a second click does not post the same
    // text twice.
    m_addCommentButton->setEnabled(false);
    if (m_addCommentProgInd && hasCommentSpinner())
        m_addCommentProgInd->startAnimation();
    sendRequest(Request::AddComment, text);
}

void InfoViewController::addedComment(const QString &text)
{
    m_addCommentTextView->setString(QString());
    m_addCommentButton->setEnabled(true);
    if (m_addCommentProgInd)
        m_addCommentProgInd->stopAnimation();
    if (const Photo photo = m_representedPhotos.value(0)) {
        GRVflickr *flickr = client();
        const std::shared_ptr<GRVflickrUser> me = flickr ? flickr->authorizedUser() : nullptr;
        // Built here so that the comment shows without waiting for a reply. The list asked for
        // below then replaces it through setComments().
        const auto comment = GRVflickrComment::commentByAuthor(me ? me->username() : QString(),
                                                               QDateTime::currentDateTime(), QStringLiteral("someID"),
                                                               text, QUrl(), photo->photoID());
        comment->setDelegate(this);
        if (flickr)
            comment->setAuthorID(flickr->userID());
        // Observed like the others in the array, since setComments() and the destructor remove the
        // observer from each of them.
        comment->addObserver(this);
        m_commentsArray.append(comment);
        m_arrayController->setComments(m_commentsArray);
        m_commentsCollectionView->show();
        if (m_noCommentsTextField)
            m_noCommentsTextField->hide();
    }
    if (m_lastSel != 2)
        return;
    showPage(m_loadingView);
    if (m_representedPhotos.size() == 1) {
        // Both panels reload under this name.
        InfoViewControllerDelegate *d = delegate();
        if (d && d->respondsTo(InfoViewMessage::WantsComments))
            d->infoViewControllerWantsComments(this);
    } else if (m_representedPhotos.size() > 1) {
        setComments(nullptr);
    }
}

// Reached by a click on an author's name. The row is looked up when the click arrives and may have
// no comment by then, hence the test; name and ID are both sent along.
void InfoViewController::browseUserStream(const std::shared_ptr<GRVflickrComment> &comment)
{
    if (comment)
        sendRequest(Request::SearchForUsername, comment->author(), comment->authorID());
}

// ---- tags ---------------------------------------------------------------------------------

bool InfoViewController::isOwnTagsField(const platform::ui::TokenField *field) const
{
    // Both tag fields have this panel as their delegate, so the callbacks ask here which one is
    // calling. Completing and adding are for the own field; the read-only one gets empty lists.
    return field && field == m_ownTagsField;
}

QStringList InfoViewController::tokenFieldCompletionsForSubstring(platform::ui::TokenField *field,
                                                                  const QString &substring, int)
{
    if (!isOwnTagsField(field))
        return {};
    return organise::tagTokens::completions(field->tokens(), substring);
}

QStringList InfoViewController::tokenFieldShouldAddObjects(platform::ui::TokenField *field, const QStringList &tokens,
                                                           int index)
{
    if (!isOwnTagsField(field))
        return {};
    return organise::tagTokens::tokensToAdd(field->tokens(), tokens, index);
}

// A tag of the own field gets the standard tags menu, one of a foreign photo gets a single search
// item, and any other field gets none. The menu passes to the caller.
std::unique_ptr<QMenu> InfoViewController::tokenFieldMenuForRepresentedObject(platform::ui::TokenField *field,
                                                                              const QString &token)
{
    if (isOwnTagsField(field))
        return organise::tagTokens::standardTagsMenu(token);
    if (!field || field != m_tagsTokenField)
        return nullptr;
    auto menu = std::make_unique<QMenu>();
    menu->setToolTipsVisible(true);
    QAction *item = menu->addAction(platform::localized("SearchForThisTag"));
    item->setFont(systemFontOfSize(kSmallSize));
    item->setToolTip(platform::localized("SearchTagExplain"));
    item->setData(token);
    QPointer<InfoViewController> self(this);
    // The token is captured by value, as the menu runs after this method has returned. The search
    // goes through sendRequest(), so each kind of panel sends its own message.
    connect(item, &QAction::triggered, this, [self, token] {
        if (self)
            self->searchForThisTag(token);
    });
    return menu;
}

void InfoViewController::searchForThisTag(const QString &tag)
{
    sendRequest(Request::SearchForTag, tag);
}

void InfoViewController::addToStandardTags(const QString &tag)
{
    organise::tagTokens::addToStandardTags(tag);
}

void InfoViewController::removeFromStandardTags(const QString &tag)
{
    organise::tagTokens::removeFromStandardTags(tag);
}

void InfoViewController::openTagManager()
{
    auto *manager = new organise::TagManagementController(this, 0);
    if (!manager->isLoaded()) {
        delete manager;
        return;
    }
    platform::ui::beginSheet(manager->window(), view(), [](int) {});
    manager->window()->raise();
}

// Claims each message but the EXIF one, so a message newly added to the enum counts as handled
// until it is excluded here.
bool InfoViewController::respondsTo(organise::TagManagerMessage message) const
{
    return message != organise::TagManagerMessage::ExifDataForSelectedPhoto;
}

// Gives one string per photo and not one per tag: "sun,sea" for a photo with two tags, and an
// empty string for a photo with none.
QStringList InfoViewController::tagManagerNeedsAppliedTags(organise::TagManagementController *)
{
    QStringList applied;
    for (const Photo &photo : std::as_const(m_representedPhotos))
        applied.append(joinedTags(photo));
    return applied;
}

void InfoViewController::tagManagementControllerWantsToAddTagsToSelectedPhotos(organise::TagManagementController *,
                                                                               const QStringList &tags)
{
    // Changes the field alone; the photos get the tags when the user saves. With "sun,sea" in the
    // field, adding "sea" and "sky" gives "sun,sea,sky", as a tag already present is passed over.
    QString text = m_ownTagsField->stringValue();
    if (!text.isEmpty()) {
        const QStringList present = m_ownTagsField->tokens();
        QStringList added;
        for (const QString &tag : tags)
            if (!present.contains(tag))
                added.append(tag);
        if (!added.isEmpty())
            text += u',' + added.join(u',');
    } else {
        text = tags.join(u',');
    }
    // Applies to the whole text, so quotation marks already in the field go as well as those in
    // the added tags.
    text.remove(u'"');
    m_ownTagsField->setStringValue(text);
}

// ---- location -----------------------------------------------------------------------------

void InfoViewController::changeLocation()
{
    // The map windows are supplied from outside; where none are installed the command does
    // nothing.
    organise::MapWindows *maps = organise::MapWindows::installed();
    if (!maps)
        return;
    organise::MapMarkers markers;
    for (const Photo &photo : std::as_const(m_representedPhotos)) {
        const auto [latitude, longitude] = photo->location();
        // A photo without a location gets no marker but still receives the new place:
        // addLocationControllerReturnedLatitude() goes through all represented photos.
        if (latitude.isEmpty() || longitude.isEmpty())
            continue;
        markers.append({photo->title(), latitude.toDouble(), longitude.toDouble(), true});
    }
    QPointer<organise::AddLocationSheet> sheet = maps->openAddLocationSheet(view(), this);
    if (!sheet)
        return;
    // The markers are handed over only after the delay. The user may have closed the sheet by
    // then, so it is held weakly and tested again, and the markers are copied into the callback.
    platform::ui::performAfterDelay(sheet.data(), kMarkersDelayMs, [sheet, markers] {
        if (sheet)
            sheet->setMarkers(markers);
    });
}

void InfoViewController::addLocationControllerReturnedLatitude(organise::AddLocationSheet *, const QString &latitude,
                                                               const QString &longitude)
{
    // Half a coordinate counts as none, so nothing is sent unless both parts are there. Otherwise
    // each represented photo gets the same place.
    if (latitude.isEmpty() || longitude.isEmpty())
        return;
    GRVflickr *flickr = client();
    if (!flickr)
        return;
    for (const Photo &photo : std::as_const(m_representedPhotos))
        flickr->flickrSetLatitude(latitude, longitude, photo);
}

// ---- the full-screen twin -----------------------------------------------------------------

FullscreenInfoViewController::FullscreenInfoViewController(qint64 mode, QObject *parent)
    : InfoViewController(Unloaded(), mode, parent)
{
    // Loaded here and not in the base, so that setUpTexts(), called during the load, is this
    // class's version.
    if (mode <= 1)
        m_loaded = load(QStringLiteral("infoViewFullscreen"));
}

// The same requests under the full-screen message names, which lets one delegate serve both panels
// and tell them apart. A new kind of request needs a case here and in the base.
void FullscreenInfoViewController::sendRequest(Request request, const QString &first, const QString &second)
{
    InfoViewControllerDelegate *d = delegate();
    if (!d)
        return;
    switch (request) {
    case Request::Info:
        if (d->respondsTo(InfoViewMessage::FullscreenWantsInfo))
            d->fullscreenInfoViewControllerWantsInfo(this);
        break;
    case Request::EXIF:
        if (d->respondsTo(InfoViewMessage::FullscreenWantsEXIF))
            d->fullscreenInfoViewControllerWantsEXIF(this);
        break;
    case Request::Comments:
        if (d->respondsTo(InfoViewMessage::FullscreenWantsComments))
            d->fullscreenInfoViewControllerWantsComments(this);
        break;
    case Request::AddComment:
        if (d->respondsTo(InfoViewMessage::FullscreenWantsToAddComment))
            d->fullscreenInfoViewControllerWantsToAddComment(this, first);
        break;
    case Request::SearchForTag:
        if (d->respondsTo(InfoViewMessage::FullscreenWantsToCreateSearchForTag))
            d->fullscreenInfoViewControllerWantsToCreateSearchForTag(this, first);
        break;
    case Request::SearchForUsername:
        if (d->respondsTo(InfoViewMessage::FullscreenWantsToCreateSearchForUsername))
            d->fullscreenInfoViewControllerWantsToCreateSearchForUsername(this, first, second);
        break;
    }
}

void FullscreenInfoViewController::setUpTexts()
{
    // The text views take the title field's font as the file sets it.
    const QFont font = ownTitleField()->font();
    // Replaces the base's version, so the own title keeps the font and weight from the interface
    // file and the three text views follow it instead of a fixed size.
    for (platform::ui::TextView *view : {descriptionTextView(), addCommentTextView(), ownDescriptionTextView()}) {
        if (!view)
            continue;
        view->setFont(font);
        setWhiteText(view);
    }
}

QScrollArea *FullscreenInfoViewController::makeExifScrollView() const
{
    // Only the class of the widget differs from the base's; the page's size, rows and owner are
    // still settled in buildExifPage().
    auto *scroll = new BWTransparentScrollView;
    scroll->setDrawsBackground(false);
    return scroll;
}

platform::ui::TextField *FullscreenInfoViewController::makeExifLabel() const
{
    return new BWTransparentTextField;
}

} // namespace viewer

/*
 * Lets the user choose existing sets or galleries, or enter new ones, and has the new ones created
 * before reporting the choice. A new entry is at first only a row marked as new; accept() splits
 * the chosen rows into existing records and new rows, then sends one creation request at a time.
 * Each answer starts the next request, and the last one triggers the reports. m_isCreating marks
 * that phase and m_createdCounter the row being worked on. The shared body does all this, while
 * the two subclasses supply the rows, the request and the reports for their own record type.
 */
#include "organise/AddToSetsWindowController.h"

#include "client/GRVflickrGallery.h"
#include "client/GRVflickrPhoto.h"
#include "client/GRVflickrPhotoSet.h"
#include "client/GenerallyAccessible.h"
#include "client/ImageAdditions.h"
#include "organise/OrganiseClasses.h"
#include "platform/foundation/Localized.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Deferred.h"
#include "platform/ui/NamedImage.h"

#include <QApplication>
#include <QFile>

namespace organise {

namespace {

// In seconds; the delayed hides below multiply it by 1000, which makes 300 ms.
constexpr double kSlideTime = 0.3;

// Sets scale the index picture and put new rows at the head of the list; galleries do neither, so
// their new rows go to the end. Answers are matched against the last name, which need not be the
// name of the client call that create() makes.
const AddToSetsDialog::Kind kSets{
    QStringLiteral("addToSetsWindow"), true, true, "CreatingSets", QStringLiteral("flickrCreatePhotoSetWithTitle"),
};
const AddToSetsDialog::Kind kGalleries{
    QStringLiteral("addToGalleryWindow"), false, false, "CreatingGalleries", QStringLiteral("flickrCreateGallery"),
};

QImage pictureOrBuddyIcon(const QImage &picture)
{
    return picture.isNull() ? platform::ui::namedImage(QStringLiteral("buddyicon")) : picture;
}

} // namespace

// ---- the shared body ------------------------------------------------------

AddToSetsDialog::AddToSetsDialog(const Kind &kind, const Photo &indexPhoto, QObject *parent)
    : AddToDialogController(parent)
    , m_kind(kind)
    , m_indexPhoto(indexPhoto)
{
}

// The creation panel lives in the window from loading on, and goes with it.
AddToSetsDialog::~AddToSetsDialog() = default;

// Called from the subclass constructors, not from the shared one: awakeFromNib() needs the
// subclass's rowsFromList(), and a virtual call made while the base is still being constructed
// would not reach it.
void AddToSetsDialog::load()
{
    if (!loadWindow(m_kind.nibName))
        return;
    awakeFromNib();
}

void AddToSetsDialog::awakeFromNib()
{
    // Tab and Backtab in the description move the focus.
    if (m_descView) {
        m_descView->setTabChangesFocus(true);
        setUpDescriptionScrollView(m_descView);
    }
    m_isCreating = false;
    m_finalNew.clear();
    m_createdCounter = 0;
    clearFinals();
    prepareEmptyListLabel(m_emptyField);
    if (m_createView && window() && m_createView->parentWidget() != window()->contentView()) {
        // Kept out of sight until the user asks for a new set.
        m_createView->hide();
        window()->contentView()->addSubview(m_createView);
        m_createView->hide();
    }

    // Comes back empty when there is no delegate or no list source; the label for an empty list is
    // then left in view.
    const QList<std::shared_ptr<AddToSetsSet>> rows = rowsFromList();
    if (!rows.isEmpty() && m_emptyField)
        m_emptyField->hide();
    for (const std::shared_ptr<AddToSetsSet> &row : rows) {
        // Marks the framed picture as still to be made; without this the row's img() would stay
        // null.
        row->decorate(false);
        row->setIsNewSet(false);
        row->setDelegate(this);
        m_available.append(row);
    }
    setContent(m_available);
}

// Finds the text in the description or the title: "sun" finds a set called "Harbour" described as
// "Sunset". The cast holds because both places that add to m_available add AddToSetsSet rows.
bool AddToSetsDialog::rowMatches(const AddToRow &row, const QString &text) const
{
    const auto &set = static_cast<const AddToSetsSet &>(row);
    return set.setDesc().contains(text, Qt::CaseInsensitive) || set.setTitle().contains(text, Qt::CaseInsensitive);
}

// Reads the file anew at each call. The result is null when there is no path, no file or no
// readable picture, and callers have to allow for that.
QImage AddToSetsDialog::indexPicture() const
{
    const QString path = GenerallyAccessible::fittingImagePathOfPhoto(m_indexPhoto);
    if (path.isEmpty() || !QFile::exists(path))
        return {};
    QImage picture(path);
    if (picture.isNull() || !m_kind.scalesPicture)
        return picture;
    // Stretches to a square instead of cropping: 240 by 160 becomes 75 by 75 with the whole
    // picture in it.
    return picture.scaled(75, 75, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// ---- the creation panel ---------------------------------------------------

void AddToSetsDialog::createNew()
{
    // While requests are running no further row may be started, because accept() has already fixed
    // the list of rows to create.
    if (!m_addView || !m_createView || m_isCreating)
        return;
    // Also tells a hide still pending from cancelCreateNew() to leave the panel alone, as the
    // panel is coming back.
    m_isCancellingCreatingNew = false;
    const QImage picture = indexPicture();
    if (m_createImageView)
        m_createImageView->setImage(imageWithRoundedCornersOfColor(picture, Qt::transparent, 5, 2));

    const QRectF list = m_addView->frame();
    // Parks the panel one pixel past the list's right edge. With a list 400 wide at 0, the panel
    // starts at 401; then the list slides to -400 while the panel moves to 0 and takes the list's
    // size.
    m_createView->setFrame(QRectF(list.x() + list.width() + 1, 0, m_createView->frame().width(),
                                  m_createView->frame().height()));
    m_createView->show();
    m_createView->raise();
    QPointer<QAbstractAnimation> slide;
    {
        platform::ui::AnimationGroup group(kSlideTime);
        platform::ui::animator(m_addView).setFrameOrigin(QPointF(-list.width(), 0));
        platform::ui::animator(m_createView).setFrame(QRectF(0, 0, list.width(), list.height()));
        slide = group.animation();
    }
    // Guarded pointers, since the view or the animation may have been deleted by the time the
    // delay ends.
    QPointer<platform::ui::View> listView(m_addView);
    platform::ui::performAfterDelay(this, int(kSlideTime * 1000), [this, listView, slide] {
        // Out of the window, kept for the way back, unless it came back meanwhile.
        if (listView && !m_isCancellingCreatingNew) {
            // The delay lasts as long as the slide but is timed apart from it, so the slide is
            // brought to its end before the list is hidden.
            platform::ui::finishAnimation(slide);
            listView->hide();
        }
    });
    if (m_titleField)
        m_titleField->setFocus();
}

void AddToSetsDialog::doCreateNew()
{
    // A new row needs a title; without one the panel stays open with what has been typed.
    if (!m_titleField || m_titleField->stringValue().isEmpty()) {
        QApplication::beep();
        displayCollSuperView();
        return;
    }
    auto row = std::make_shared<AddToSetsSet>();
    const QImage picture = indexPicture();
    // Without a picture the row is not decorated and shows its title only.
    if (!picture.isNull()) {
        row->setMainImage(picture);
        row->decorate(true);
    }
    row->setSetTitle(m_titleField->stringValue());
    row->setSetDesc(m_descView ? m_descView->toPlainText() : QString());
    // Has to come before setDelegate(): with a delegate in place this would call
    // rowWillBeChosen(), and an Alt key held at that moment would choose every shown row too.
    row->setAddToThisSet(true);
    row->setIsNewSet(true);
    row->setDelegate(this);
    if (m_kind.newRowsAtHead)
        m_available.prepend(row);
    else
        m_available.append(row);
    // Puts the full list in the grid whatever the filter field holds, so the new row is seen even
    // if it would not match.
    setContent(m_available);
    if (m_emptyField)
        m_emptyField->hide();
    // Serves here as the way back to the list; the row has been added already and is not undone.
    cancelCreateNew();
    displayCollSuperView();
}

void AddToSetsDialog::cancelCreateNew()
{
    // The flag stays set until the next createNew(), so a repeated call does not start the slide
    // again.
    if (m_isCancellingCreatingNew || !m_addView || !m_createView)
        return;
    m_isCancellingCreatingNew = true;
    const QRectF panel = m_createView->frame();
    // The list takes the panel's current size but keeps its own x, in case the window was resized
    // while the list was out of sight. From -400 it then slides back to 0, and a 400-wide panel
    // leaves to 401.
    m_addView->setFrame(QRectF(m_addView->frame().x(), 0, panel.width(), panel.height()));
    m_addView->show();
    QPointer<QAbstractAnimation> slide;
    {
        platform::ui::AnimationGroup group(kSlideTime);
        platform::ui::animator(m_addView).setFrameOrigin(QPointF(0, 0));
        platform::ui::animator(m_createView).setFrameOrigin(QPointF(panel.width() + 1, 0));
        slide = group.animation();
    }
    QPointer<platform::ui::View> panelView(m_createView);
    platform::ui::performAfterDelay(this, int(kSlideTime * 1000), [this, panelView, slide] {
        if (panelView && m_isCancellingCreatingNew) {
            platform::ui::finishAnimation(slide);
            panelView->hide();
        }
    });
    if (filterField())
        filterField()->setFocus();
}

// ---- accepting ------------------------------------------------------------

void AddToSetsDialog::accept()
{
    if (!respondsToWantsToAdd() || m_isCreating)
        return;
    // Both lists are built afresh at each attempt, so a second try after an error does not hold a
    // record twice.
    clearFinals();
    m_finalNew.clear();
    for (const AddToRowRef &row : m_available) {
        // Shares the row object with m_available, so what the error handler later stores in a row
        // of m_finalNew also changes the row in the list.
        const auto set = std::static_pointer_cast<AddToSetsSet>(row);
        if (!set->addToThisSet())
            continue;
        if (set->isNewSet())
            m_finalNew.append(set);
        else
            appendExisting(*set);
    }
    if (finalsAreEmpty() && m_finalNew.isEmpty()) {
        cancel();
        return;
    }
    if (m_finalNew.isEmpty()) {
        reportWantsToAdd();
        return;
    }
    if (m_okButton) {
        m_okText = m_okButton->text();
        m_okButton->setText(platform::localized(m_kind.creatingKey));
        m_okButton->setEnabled(false);
        // Cuts every connection of the button for the time of the creation;
        // flickrEncounteredErrorWithMethod() connects it to accept() again.
        disconnect(m_okButton, nullptr, nullptr, nullptr);
    }
    // Set before the first request, because both answer handlers ignore whatever arrives while it
    // is false.
    m_isCreating = true;
    m_createdCounter = 0;
    m_madeRecords.clear();
    createNext();
}

// Sends the request for the row at m_createdCounter, which must be below the size of m_finalNew;
// both callers see to that.
void AddToSetsDialog::createNext()
{
    create(*m_finalNew.at(m_createdCounter));
}

void AddToSetsDialog::flickrMethodReturnedResults(const QString &method, const QVariant &results)
{
    if (method != m_kind.resultName || !m_isCreating)
        return;
    const QVariantList list = results.toList();
    // A result without a record is counted as made but not reported.
    appendCreated(list.value(0));
    // Stored even when it holds no record, so that entry i always belongs to row i of m_finalNew.
    // value(0) gives an invalid variant for an empty list instead of failing.
    m_madeRecords.append(list.value(0));
    ++m_createdCounter;
    // With two new rows the first answer makes the counter 1 and sends the second request; the
    // next makes it 2 and ends the run.
    if (m_createdCounter < m_finalNew.size()) {
        createNext();
        return;
    }
    m_isCreating = false;
    if (!finalsAreEmpty()) {
        // Creation is reported before the wish to add. Both reports pass the same list: the chosen
        // existing records first, then the created ones.
        reportDidCreate();
        reportWantsToAdd();
    }
}

void AddToSetsDialog::flickrEncounteredErrorWithMethod(const QVariant &, const QString &method)
{
    if (method != m_kind.resultName || !m_isCreating)
        return;
    // The rows made are rows of the list now, so that a later try does not
    // make them again; the others stay new, to be tried again or cancelled.
    for (qsizetype i = 0; i < m_madeRecords.size() && i < m_finalNew.size(); ++i) {
        AddToSetsSet &made = *m_finalNew.at(i);
        // A variant of the other type converts to null, so a row ends up with a set or a gallery,
        // not both.
        made.set = m_madeRecords.at(i).value<PhotoSet>();
        made.gallery = m_madeRecords.at(i).value<Gallery>();
        if (made.set || made.gallery)
            made.setIsNewSet(false);
    }
    m_isCreating = false;
    if (m_okButton) {
        m_okButton->setText(m_okText);
        m_okButton->setEnabled(true);
        connect(m_okButton, &QPushButton::clicked, this, [this] { accept(); });
    }
}

void AddToSetsDialog::cancel()
{
    reportCancel();
}

// ---- the sets dialog ------------------------------------------------------

AddToSetsWindowController::AddToSetsWindowController(AddToSetsWindowControllerDelegate *delegate,
                                                     const Photo &indexPhoto, QObject *parent)
    : AddToSetsDialog(kSets, indexPhoto, parent)
    , m_delegate(delegate)
{
    // The delegate must be stored by now, as loading asks it for the lists.
    load();
}

QList<std::shared_ptr<AddToSetsSet>> AddToSetsWindowController::rowsFromList()
{
    QList<std::shared_ptr<AddToSetsSet>> rows;
    AddToSetsWindowControllerDelegate *delegate = m_delegate.get();
    OwnListsSource *lists = delegate ? delegate->ownListsSource() : nullptr;
    if (!lists)
        return rows;
    for (const PhotoSet &set : lists->photoSets()) {
        if (!set)
            continue;
        auto row = std::make_shared<AddToSetsSet>();
        row->setSetTitle(set->title());
        row->setMainImage(pictureOrBuddyIcon(set->squareImage()));
        row->setSetDesc(set->setDescription());
        // Kept so that appendExisting() can report the record itself and not just its title.
        row->set = set;
        rows.append(row);
    }
    return rows;
}

bool AddToSetsWindowController::respondsToWantsToAdd() const
{
    AddToSetsWindowControllerDelegate *delegate = m_delegate.get();
    return delegate && delegate->respondsTo(AddToSetsMessage::WantsToAddToSets);
}

void AddToSetsWindowController::appendExisting(const AddToSetsSet &row)
{
    m_finalSets.append(row.set);
}

bool AddToSetsWindowController::appendCreated(const QVariant &record)
{
    const PhotoSet set = record.value<PhotoSet>();
    if (!set)
        return false;
    m_finalSets.append(set);
    return true;
}

void AddToSetsWindowController::create(const AddToSetsSet &row)
{
    // Passing this brings the answer back to the shared handlers above. The index photo goes along
    // because a Flickr photoset needs a primary photo from the start.
    if (GRVflickr *client = GRVflickr::sharedFlickr())
        client->flickrCreatePhotoSetWithTitle(row.setTitle(), row.setDesc(), indexPhoto(), this);
}

void AddToSetsWindowController::reportDidCreate()
{
    // Looked up again for each report, as the delegate may have gone while the requests were
    // running.
    AddToSetsWindowControllerDelegate *delegate = m_delegate.get();
    if (delegate && delegate->respondsTo(AddToSetsMessage::DidCreateSets))
        delegate->addToSetsWindowControllerDidCreateSets(m_finalSets);
}

void AddToSetsWindowController::reportWantsToAdd()
{
    AddToSetsWindowControllerDelegate *delegate = m_delegate.get();
    if (delegate && delegate->respondsTo(AddToSetsMessage::WantsToAddToSets))
        delegate->addToSetsWindowControllerWantsToAddToSets(this, m_finalSets, m_available.size());
}

void AddToSetsWindowController::reportCancel()
{
    AddToSetsWindowControllerDelegate *delegate = m_delegate.get();
    if (delegate && delegate->respondsTo(AddToSetsMessage::DidCancel))
        delegate->addToSetsWindowControllerDidCancel(this);
}

// ---- the gallery dialog ---------------------------------------------------

AddToGalleryWindowController::AddToGalleryWindowController(AddToGalleryWindowControllerDelegate *delegate,
                                                           const Photo &indexPhoto, QObject *parent)
    : AddToSetsDialog(kGalleries, indexPhoto, parent)
    , m_delegate(delegate)
{
    load();
}

QList<std::shared_ptr<AddToSetsSet>> AddToGalleryWindowController::rowsFromList()
{
    QList<std::shared_ptr<AddToSetsSet>> rows;
    AddToGalleryWindowControllerDelegate *delegate = m_delegate.get();
    OwnListsSource *lists = delegate ? delegate->ownListsSource() : nullptr;
    if (!lists)
        return rows;
    for (const Gallery &gallery : lists->currentGalleries()) {
        if (!gallery)
            continue;
        auto row = std::make_shared<AddToSetsSet>();
        row->setSetTitle(gallery->title());
        row->setMainImage(pictureOrBuddyIcon(gallery->squareImage()));
        row->setSetDesc(gallery->galleryDescription());
        row->gallery = gallery;
        rows.append(row);
    }
    return rows;
}

bool AddToGalleryWindowController::respondsToWantsToAdd() const
{
    AddToGalleryWindowControllerDelegate *delegate = m_delegate.get();
    return delegate && delegate->respondsTo(AddToGalleryMessage::WantsToAddToGallery);
}

void AddToGalleryWindowController::appendExisting(const AddToSetsSet &row)
{
    m_finalGallery.append(row.gallery);
}

bool AddToGalleryWindowController::appendCreated(const QVariant &record)
{
    const Gallery gallery = record.value<Gallery>();
    // A null record is left out of the list, while the caller still counts the request as done.
    if (!gallery)
        return false;
    m_finalGallery.append(gallery);
    return true;
}

void AddToGalleryWindowController::create(const AddToSetsSet &row)
{
    AddToGalleryWindowControllerDelegate *delegate = m_delegate.get();
    // Asked for at each request, so a gallery is created with the photos selected at that moment;
    // without a delegate the list is empty.
    const Photos photos = delegate ? delegate->selectedPhotos() : Photos();
    if (GRVflickr *client = GRVflickr::sharedFlickr())
        client->flickrCreateGalleryWithTitle(row.setTitle(), row.setDesc(), photos, this);
}

void AddToGalleryWindowController::reportDidCreate()
{
    AddToGalleryWindowControllerDelegate *delegate = m_delegate.get();
    if (delegate && delegate->respondsTo(AddToGalleryMessage::DidCreateGalleries))
        delegate->addToGalleryWindowControllerDidCreateGalleries(m_finalGallery);
}

void AddToGalleryWindowController::reportWantsToAdd()
{
    AddToGalleryWindowControllerDelegate *delegate = m_delegate.get();
    if (delegate && delegate->respondsTo(AddToGalleryMessage::WantsToAddToGallery))
        delegate->addToGalleryWindowControllerWantsToAddToGallery(this, m_finalGallery, m_available.size());
}

void AddToGalleryWindowController::reportCancel()
{
    AddToGalleryWindowControllerDelegate *delegate = m_delegate.get();
    if (delegate && delegate->respondsTo(AddToGalleryMessage::DidCancel))
        delegate->addToGalleryWindowControllerDidCancel(this);
}

} // namespace organise

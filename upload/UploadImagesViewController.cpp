#include "upload/UploadImagesViewController.h"
#include "upload/QueuedFileCheck.h"

#include "browser/ImageBrowserViewWithKeyDownDelegate.h"
#include "client/GRVflickrPhotoUploader.h"
#include "client/GenerallyAccessible.h"
#include "platform/foundation/Localized.h"
#include "platform/media/MovieFrames.h"
#include "platform/ui/TextViews.h"
#include "platform/ui/View.h"
#include "upload/OwnFiles.h"
#include "upload/UploadDelegate.h"
#include "upload/UploadImageBrowserView.h"
#include "upload/UploadRun.h"
#include "upload/UploadStatusController.h"

#include <QCalendarWidget>
#include <algorithm>
#include <QChildEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMargins>
#include <QPointer>
#include <QSet>
#include <QStyle>
#include <QTimer>

namespace upload {
using namespace browser;

namespace {

// An edited field is saved once typing pauses this long.
constexpr int kEditSaveDelayMs = 300;
// While a run sends, the grid draws its progress at most this often.
constexpr int kRunProgressRedrawMs = 100;

// One grid cell of an upload entry: the file as first added, or the picture.
class UploadItem : public platform::ui::ImageBrowserItem {
public:
    explicit UploadItem(std::shared_ptr<GRVUploadImage> record)
        : m_record(std::move(record))
    {
    }
    QString imageUID() const override
    {
        return QStringLiteral("%1, %2, %3").arg(m_record->ourDescription(), m_record->title(),
                                                 m_record->originalPath());
    }
    RepresentationType imageRepresentationType() const override
    {
        if (!m_record->isFilePath())
            return RepresentationType::Image;
        return GRVflickrPhotoUploader::pathIsMovie(m_record->originalPath()) ? RepresentationType::MoviePath
                                                                               : RepresentationType::Path;
    }
    QVariant imageRepresentation() const override
    {
        return m_record->isFilePath() ? QVariant(m_record->originalPath()) : QVariant(m_record->image());
    }
    // The file queued, as it was checked: another put under its name is not drawn.
    platform::files::FileIdentity imageFileIdentity() const override
    {
        if (!m_record->isFilePath() || m_record->originalPath() != m_record->filePath())
            return {};
        return m_record->fileIdentity();
    }
    QString imageTitle() const override { return m_record->title(); }
    // How far its upload got, when it is not simply queued.
    QString imageSubtitle() const override
    {
        if (UploadImagesViewController::isOfAnotherAccount(*m_record))
            return platform::localized("UploadStateOtherAccount",
                                       {m_record->accountName().isEmpty() ? m_record->account()
                                                                          : m_record->accountName()});
        if (m_record->fileState() != QueuedFileState::Fine)
            return platform::localized(fileStateMark(m_record->fileState()));
        if (m_record->uploadFailed())
            return platform::localized("UploadStateFailed");
        if (!m_record->uploadTicket().isEmpty())
            return platform::localized("UploadStateWaiting");
        if (m_record->mayHaveArrivedSince().isValid())
            return platform::localized("UploadStateInDoubt");
        return {};
    }
    quint64 imageVersion() const override { return quint64(m_record->imageVersion()); }

private:
    std::shared_ptr<GRVUploadImage> m_record;
};

} // namespace

UploadImagesViewController::UploadImagesViewController(const QString &nibName, QObject *parent)
    : ImagesViewController(nibName, parent)
{
    UploadImageBrowserView::registerKeyedClass();
    m_run = std::make_unique<UploadRun>(*this);
}

std::pair<QString, QString> UploadImagesViewController::currentAccount()
{
    GRVflickr *client = GRVflickr::sharedFlickr();
    if (!client || client->userID().isEmpty())
        return {};
    return {client->userID(), client->username()};
}

bool UploadImagesViewController::isOfAnotherAccount(const GRVUploadImage &record)
{
    // A record of a list older than the accounts goes with whoever is signed in.
    if (record.account().isEmpty())
        return false;
    const QString current = currentAccount().first;
    return !current.isEmpty() && current != record.account();
}

UploadImagesViewController::Records UploadImagesViewController::shownRecords() const
{
    if (m_canEdit)
        return m_records;
    // The after-upload mode holds what the service confirmed; what is still
    // queued beside it waits, unseen, until the mode is left.
    Records shown;
    for (const Record &record : m_records)
        if (record->isConfirmedUploaded())
            shown.append(record);
    return shown;
}

void UploadImagesViewController::showRecordsOfMode(const Records &selected)
{
    if (!browserView())
        return;
    browserView()->reloadData();
    const Records shown = shownRecords();
    QList<qsizetype> indexes;
    for (const Record &record : selected)
        if (const qsizetype at = shown.indexOf(record); at >= 0)
            indexes.append(at);
    browserView()->setSelectionIndexes(indexes, false);
}

UploadImagesViewController::Records UploadImagesViewController::selectedPhotos() const
{
    Records selected;
    if (!browserView())
        return selected;
    const Records shown = shownRecords();
    for (qsizetype index : browserView()->selectionIndexes())
        if (index >= 0 && index < shown.size())
            selected.append(shown.at(index));
    return selected;
}

UploadDelegate *UploadImagesViewController::uploadDelegate() const
{
    return dynamic_cast<UploadDelegate *>(delegate());
}

void UploadImagesViewController::noteListChanged()
{
    if (m_editSaveTimer)
        m_editSaveTimer->stop();
    if (UploadDelegate *owner = uploadDelegate())
        owner->uploadListChanged(ListChange::ByUser);
}

void UploadImagesViewController::noteProgressChanged()
{
    if (UploadDelegate *owner = uploadDelegate())
        owner->uploadListChanged(ListChange::Progress);
    if (!browserView())
        return;
    // A reload drops what every cell showed: while a run sends a file every
    // few milliseconds, the grid draws its marks a few times a second instead
    // of reloading twice for each file. Its end is drawn at once.
    if (m_uploadRunActive) {
        if (!m_progressRedraw) {
            m_progressRedraw = new QTimer(this);
            m_progressRedraw->setSingleShot(true);
            m_progressRedraw->setInterval(kRunProgressRedrawMs);
            connect(m_progressRedraw, &QTimer::timeout, this, [this] {
                if (browserView())
                    browserView()->reloadData();
            });
        }
        if (!m_progressRedraw->isActive())
            m_progressRedraw->start();
        return;
    }
    if (m_progressRedraw)
        m_progressRedraw->stop();
    browserView()->reloadData(); // the selection stays
}

void UploadImagesViewController::whenListSaved(std::function<void(const QString &failure)> then)
{
    if (UploadDelegate *owner = uploadDelegate())
        owner->whenUploadListSaved(std::move(then));
    else
        then(QString());
}

void UploadImagesViewController::noteTypingEnded()
{
    if (m_editSaveTimer && m_editSaveTimer->isActive())
        noteListChanged();
}

void UploadImagesViewController::noteListEdited()
{
    if (!m_editSaveTimer) {
        m_editSaveTimer = new QTimer(this);
        m_editSaveTimer->setSingleShot(true);
        m_editSaveTimer->setInterval(kEditSaveDelayMs);
        connect(m_editSaveTimer, &QTimer::timeout, this, &UploadImagesViewController::noteListChanged);
    }
    m_editSaveTimer->start();
}

void UploadImagesViewController::reloadAndSelect(qsizetype index)
{
    noteListChanged();
    if (!browserView())
        return;
    browserView()->reloadData();
    const qsizetype shown = shownRecords().size();
    if (shown == 0)
        browserView()->setSelectionIndexes({}, false);
    else
        browserView()->setSelectionIndexes({std::clamp<qsizetype>(index, 0, shown - 1)}, false);
}

void UploadImagesViewController::remove()
{
    if (!m_canEdit || !browserView())
        return;
    QList<qsizetype> indexes = browserView()->selectionIndexes();
    indexes.removeIf([this](qsizetype index) { return index < 0 || index >= m_records.size(); });
    if (indexes.isEmpty())
        return;
    std::sort(indexes.begin(), indexes.end());
    const qsizetype first = indexes.first();
    for (auto it = indexes.crbegin(); it != indexes.crend(); ++it) {
        const Record record = m_records.takeAt(*it);
        // Only what the program wrote itself goes with the entry.
        if (record->isFilePath() && isOwnFile(record->filePath()))
            QFile::remove(record->filePath());
        else if (!record->isFilePath() && isOwnFile(record->pictureFile()))
            QFile::remove(record->pictureFile());
    }
    reloadAndSelect(first > 0 ? first - 1 : 0);
}

void UploadImagesViewController::removeImages(const Records &records)
{
    const QSet<GRVUploadImage *> gone = [&] {
        QSet<GRVUploadImage *> set;
        for (const Record &record : records)
            set.insert(record.get());
        return set;
    }();
    m_records.removeIf([&](const Record &record) { return gone.contains(record.get()); });
    reloadAndSelect(m_records.size() - 1);
}

void UploadImagesViewController::removeAllImages()
{
    m_records.clear();
    if (browserView())
        browserView()->reloadData();
}

void UploadImagesViewController::removeAllUploadedImages()
{
    if (!browserView())
        return;
    QList<qsizetype> uploaded;
    // Only what the service confirmed: a record whose ticket is still
    // pending, or failed, stays.
    for (qsizetype i = 0; i < m_records.size(); ++i)
        if (m_records.at(i)->isConfirmedUploaded())
            uploaded.append(i);
    if (uploaded.isEmpty())
        return;
    browserView()->setSelectionIndexes(uploaded, false);
    remove();
}

// ---- the editors

namespace {

// The one value all records share, or nothing when they differ.
template <typename T>
std::optional<T> commonValue(const UploadImagesViewController::Records &records,
                             const std::function<T(const GRVUploadImage &)> &field)
{
    std::optional<T> value;
    for (const UploadImagesViewController::Record &record : records) {
        const T v = field(*record);
        if (value && *value != v)
            return std::nullopt;
        value = v;
    }
    return value;
}

void showText(platform::ui::TextField *field, const std::optional<QString> &text)
{
    if (!field)
        return;
    field->setStringValue(text.value_or(QString()));
    field->setPlaceholderString(text ? QString() : platform::localized("multiplevalues"));
}

void showPopUp(platform::ui::PopUpButton *popUp, const std::optional<int> &tag)
{
    if (!popUp)
        return;
    if (!tag || !popUp->selectItemWithTag(*tag)) {
        popUp->selectItemAtIndex(-1);
        popUp->setTitle(tag ? QString() : platform::localized("multiplevalues"));
    }
}

void showBox(platform::ui::Checkbox *box, const std::optional<qint64> &value)
{
    if (box)
        box->setState(value ? (*value ? platform::ui::Checkbox::OnState : platform::ui::Checkbox::OffState)
                            : platform::ui::Checkbox::MixedState);
}

// The description's keys that move on, as in the desktop's multi-line
// fields: Tab and Ctrl+Tab to the next editor, Shift+Tab back to the title.
// The description keeps no tab character.
class DescriptionKeys : public QObject {
public:
    DescriptionKeys(QWidget *description, QWidget *title)
        : QObject(description)
        , m_title(title)
    {
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
            return QObject::eventFilter(watched, event);
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool back = key->key() == Qt::Key_Backtab
                       || (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier));
        if (key->key() != Qt::Key_Tab && !back)
            return QObject::eventFilter(watched, event);
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept(); // ours, not a shortcut's
            return true;
        }
        auto *description = static_cast<QWidget *>(parent());
        if (back && m_title)
            m_title->setFocus(Qt::BacktabFocusReason);
        else if (QWidget *next = description->nextInFocusChain(); next && !back) {
            // The next widget that takes the keyboard, as Tab would reach it.
            while (next != description && (!(next->focusPolicy() & Qt::TabFocus) || !next->isVisibleTo(description->window())
                                           || !next->isEnabled()))
                next = next->nextInFocusChain();
            next->setFocus(Qt::TabFocusReason);
        }
        return true;
    }

private:
    QPointer<QWidget> m_title;
};

// What was typed in a field is saved once the field loses the keyboard, not
// only once typing pauses: the user has moved on (a completion's pop-up that
// takes it for a moment is no move).
class TypingEndsOnLeaving : public QObject {
public:
    TypingEndsOnLeaving(QWidget *field, std::function<void()> ended)
        : QObject(field)
        , m_ended(std::move(ended))
    {
        field->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusOut
            && static_cast<const QFocusEvent *>(event)->reason() != Qt::PopupFocusReason)
            m_ended();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_ended;
};

void showDate(platform::ui::DatePicker *picker, const std::optional<QDateTime> &date)
{
    if (picker)
        picker->setDateValue(date && date->isValid() ? *date : QDateTime::currentDateTime());
}

// The taken-date picker shows the date taken the photo will have on the
// service. Without one (a null date) it says so rather than show the file's
// time, which is not sent: it stands at its earliest date, which reads
// "No date taken", and picking a date from there sets one that is sent. A
// date picker of photos whose dates differ stands there too, reading that
// they differ.
bool showsNoDate(const platform::ui::DatePicker *picker)
{
    return picker->dateValue() == picker->minimumDateTime().toLocalTime();
}

// Photos whose dates differ: the picker says so, never a date (today's) that
// none of them has; picking one gives it to all.
void showDatesDiffer(platform::ui::DatePicker *picker)
{
    picker->setSpecialValueText(platform::localized("multiplevalues"));
    picker->setDateValue(picker->minimumDateTime());
}

void showTakenDate(platform::ui::DatePicker *picker, const std::optional<QDateTime> &date)
{
    if (!picker)
        return;
    if (!date || !date->isNull())
        return showDate(picker, date);
    picker->setSpecialValueText(platform::localized("NoTakenDate"));
    picker->setDateValue(picker->minimumDateTime());
}

// A picker showing no date (or that the dates differ) goes on from today,
// not from the earliest date that stands for it: its calendar opens at today, and the first step (an
// arrow or page key, the wheel) or typed digit starts at today's date, which
// the picker takes without sending it. The date the step or the typing
// reaches is the user's, sent as one picked in the calendar is; typing that
// reaches none (a year left unfinished) shows none again once the picker
// loses the keyboard.
//
// The calendar, with the pop-up that holds it, is made by the picker when it
// first opens it (or is asked for it), not with the page: both are watched
// from when they are made, the pop-up as the picker's child and the calendar
// as the pop-up's.
class NoDateGoesOnFromToday : public QObject {
public:
    explicit NoDateGoesOnFromToday(platform::ui::DatePicker *picker)
        : QObject(picker)
        , m_picker(picker)
    {
        picker->installEventFilter(this);
        connect(picker, &platform::ui::DatePicker::action, this, [this] { m_startedAt.reset(); });
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ChildAdded && (watched == m_picker || watched->parent() == m_picker))
            static_cast<QChildEvent *>(event)->child()->installEventFilter(this);
        if (watched != m_picker) {
            auto *calendar = qobject_cast<QCalendarWidget *>(watched);
            if (calendar && event->type() == QEvent::Show && showsNoDate(m_picker)) {
                const QDate today = QDate::currentDate();
                calendar->setCurrentPage(today.year(), today.month());
            }
            return QObject::eventFilter(watched, event);
        }
        switch (event->type()) {
        case QEvent::KeyPress: {
            const auto *key = static_cast<const QKeyEvent *>(event);
            if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down || key->key() == Qt::Key_PageUp
                || key->key() == Qt::Key_PageDown)
                startAtToday(QDateTimeEdit::DaySection);
            else if (!key->text().isEmpty() && key->text().front().isDigit())
                startAtToday(QDateTimeEdit::YearSection);
            break;
        }
        case QEvent::Wheel:
            startAtToday(QDateTimeEdit::DaySection);
            break;
        case QEvent::FocusIn:
            m_startedAt.reset();
            break;
        case QEvent::FocusOut:
            if (m_startedAt && m_picker->dateValue() == *m_startedAt)
                m_picker->setDateValue(m_picker->minimumDateTime());
            m_startedAt.reset();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void startAtToday(QDateTimeEdit::Section section)
    {
        if (!showsNoDate(m_picker))
            return;
        // At the time of day a date picked in the calendar has.
        m_startedAt = QDateTime(QDate::currentDate(), m_picker->dateValue().time());
        m_picker->setDateValue(*m_startedAt);
        if (section == QDateTimeEdit::YearSection)
            m_picker->setSelectedSection(section); // typed over
        else
            m_picker->setCurrentSection(section);
    }

    platform::ui::DatePicker *m_picker;
    std::optional<QDateTime> m_startedAt; // today, taken without being sent
};

} // namespace

void UploadImagesViewController::editSelected(const std::function<void(GRVUploadImage &)> &edit, bool typed)
{
    if (m_showingSelection || !m_canEdit)
        return;
    for (const Record &record : selectedPhotos())
        edit(*record);
    if (typed)
        noteListEdited();
    else
        noteListChanged();
}

namespace {

// Widens a date field that is narrower than its longest date needs in its
// font, its right edge kept: it takes the room its label's text leaves. The
// panel's scroller may take a scroll bar's width of it, and a character's
// width more keeps the last digit clear of the edge.
void widenToItsText(platform::ui::DatePicker *picker, const QString &labelName)
{
    if (!picker || !picker->parentWidget())
        return;
    const QRectF frame = platform::ui::frameOf(picker);
    const qreal needed = picker->sizeHint().width()
                         + picker->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, picker)
                         + picker->fontMetrics().averageCharWidth();
    if (frame.width() >= needed)
        return;
    qreal left = frame.right() - needed;
    if (auto *label = picker->parentWidget()->findChild<QLineEdit *>(labelName)) {
        const QMargins margins = label->textMargins() + label->contentsMargins();
        const qreal labelEnd = label->x() + margins.left() + margins.right() + 4
                               + label->fontMetrics().horizontalAdvance(label->text());
        left = std::max(left, labelEnd);
        const QRectF labelFrame = platform::ui::frameOf(label);
        if (labelFrame.right() > left)
            platform::ui::setFrameOf(label, QRectF(labelFrame.x(), labelFrame.y(), left - labelFrame.x(),
                                                   labelFrame.height()));
    }
    if (left < frame.x())
        platform::ui::setFrameOf(picker, QRectF(left, frame.y(), frame.right() - left, frame.height()));
}

} // namespace

void UploadImagesViewController::connectEditors()
{
    for (platform::ui::DatePicker *picker : {m_dateTakenPicker, m_datePostedPicker})
        if (picker)
            new NoDateGoesOnFromToday(picker);
    widenToItsText(m_dateTakenPicker, QStringLiteral("takenLabel"));
    widenToItsText(m_datePostedPicker, QStringLiteral("postedLabel"));
    for (QWidget *typedIn : std::initializer_list<QWidget *>{m_titleField, m_textView, m_tagsField})
        if (typedIn)
            new TypingEndsOnLeaving(typedIn, [this] { noteTypingEnded(); });
    using platform::ui::Checkbox;
    using platform::ui::PopUpButton;
    if (m_titleField) {
        connect(m_titleField, &QLineEdit::textEdited, this, [this](const QString &text) {
            editSelected([&](GRVUploadImage &r) { r.setTitle(text); }, true);
        });
        // The grid keeps what its cells showed until it reloads: once the
        // field is left, the cells show the title typed.
        connect(m_titleField, &QLineEdit::editingFinished, this, [this] {
            if (browserView())
                browserView()->reloadData();
        });
    }
    if (m_textView) {
        m_textView->setTabChangesFocus(true);
        m_textView->installEventFilter(new DescriptionKeys(m_textView, m_titleField));
    }
    if (m_textView)
        connect(m_textView, &QTextEdit::textChanged, this, [this] {
            const QString text = m_textView->string();
            editSelected([&](GRVUploadImage &r) { r.setOurDescription(text); }, true);
        });
    if (m_tagsField)
        connect(m_tagsField, &platform::ui::TokenField::tokensEdited, this, [this] {
            const QStringList tokens = m_tagsField->tokens();
            editSelected([&](GRVUploadImage &r) { r.setTags(tokens); }, true);
        });
    const auto box = [this](Checkbox *checkbox, void (GRVUploadImage::*set)(qint64)) {
        if (checkbox)
            connect(checkbox, &Checkbox::action, this, [this, checkbox, set] {
                const qint64 on = checkbox->state() == Checkbox::OnState ? 1 : 0;
                editSelected([&](GRVUploadImage &r) { (r.*set)(on); });
            });
    };
    box(m_publicBox, &GRVUploadImage::setIsPublic);
    box(m_familyBox, &GRVUploadImage::setFamily);
    box(m_friendBox, &GRVUploadImage::setIsFriend);
    const auto popUp = [this](PopUpButton *button, std::function<void(GRVUploadImage &, int)> set) {
        if (button)
            connect(button, &PopUpButton::action, this, [this, button, set] {
                const int tag = button->selectedTag();
                if (tag >= 0)
                    editSelected([&](GRVUploadImage &r) { set(r, tag); });
            });
    };
    popUp(m_hiddenPopUp, [](GRVUploadImage &r, int tag) { r.setHidesFromSearches(tag); });
    popUp(m_safetyPopUp, [](GRVUploadImage &r, int tag) { r.setSafetyLevel(tag); });
    popUp(m_contentPopUp, [](GRVUploadImage &r, int tag) { r.setContentType(tag); });
    popUp(m_licensePopUp, [](GRVUploadImage &r, int tag) { r.setLicense(QString::number(tag)); });
}

void UploadImagesViewController::enableEditors(bool enabled)
{
    for (QWidget *editor : std::initializer_list<QWidget *>{
             m_titleField, m_textView, m_tagsField, m_dateTakenPicker, m_datePostedPicker, m_publicBox, m_familyBox,
             m_friendBox, m_hiddenPopUp, m_safetyPopUp, m_contentPopUp, m_licensePopUp, m_makeNoteButton, m_editButton,
             m_addTagButton, m_mapButton, m_addToSetButton, m_addToGroupButton})
        if (editor)
            editor->setEnabled(enabled);
}

void UploadImagesViewController::showSelectionInEditors()
{
    const Records selected = selectedPhotos();
    m_showingSelection = true;
    using R = const GRVUploadImage &;
    // Nothing selected shows nothing, not "multiple values".
    const auto shared = [&](const std::optional<QString> &value) {
        return selected.isEmpty() ? std::optional<QString>(QString()) : value;
    };
    showText(m_titleField, shared(commonValue<QString>(selected, [](R r) { return r.title(); })));
    showText(m_tagsField, shared(commonValue<QString>(selected, [](R r) { return r.tags(); })));
    if (m_textView) {
        const auto description = shared(commonValue<QString>(selected, [](R r) { return r.ourDescription(); }));
        m_textView->setString(description.value_or(QString()));
        m_textView->setPlaceholderText(description ? QString() : platform::localized("multiplevalues"));
    }
    showBox(m_publicBox, commonValue<qint64>(selected, [](R r) { return r.isPublic(); }));
    showBox(m_familyBox, commonValue<qint64>(selected, [](R r) { return r.isFamily(); }));
    showBox(m_friendBox, commonValue<qint64>(selected, [](R r) { return r.isFriend(); }));
    showPopUp(m_hiddenPopUp, commonValue<int>(selected, [](R r) { return int(r.hidesFromSearches()); }));
    showPopUp(m_safetyPopUp, commonValue<int>(selected, [](R r) { return int(r.safetyLevel()); }));
    showPopUp(m_contentPopUp, commonValue<int>(selected, [](R r) { return int(r.contentType()); }));
    showPopUp(m_licensePopUp, commonValue<int>(selected, [](R r) {
                  bool ok = false;
                  const int license = r.license().toInt(&ok);
                  return ok ? license : 500;
              }));
    const auto showDateOf = [&](platform::ui::DatePicker *picker, const std::function<QDateTime(R)> &dateOf,
                                void (*showOne)(platform::ui::DatePicker *, const std::optional<QDateTime> &)) {
        const std::optional<QDateTime> date = selected.isEmpty() ? std::nullopt : commonValue<QDateTime>(selected, dateOf);
        if (!date && selected.size() > 1 && picker)
            showDatesDiffer(picker);
        else
            showOne(picker, date);
    };
    showDateOf(m_dateTakenPicker, [](R r) { return r.takenDateAsUploaded(); }, showTakenDate);
    showDateOf(m_datePostedPicker, [](R r) { return r.postedDate(); }, showDate);
    // An empty title invites one.
    if (m_titleField && m_titleField->stringValue().isEmpty() && m_titleField->placeholderString().isEmpty())
        m_titleField->setStringValue(platform::localized("yourtitlehere..."));
    m_showingSelection = false;
}

void UploadImagesViewController::dateChanged(QObject *sender)
{
    auto *picker = qobject_cast<platform::ui::DatePicker *>(sender);
    if (!picker)
        return;
    const QDateTime date = picker->dateValue();
    if (picker == m_datePostedPicker) {
        // Back at "several dates": each keeps its own.
        if (!showsNoDate(picker))
            editSelected([&](GRVUploadImage &r) { r.setPostedDate(date); });
    }
    else if (picker == m_dateTakenPicker) {
        // Back at "No date taken": none is sent.
        const bool none = showsNoDate(picker);
        editSelected([&](GRVUploadImage &r) { r.setTakenDate(none ? r.compareTakenDate() : date); });
    }
}

namespace {

// The panel's controls go into a document in a scroll view that fills the
// panel: in a panel shorter than the interface file's (a small screen, a
// large scale factor) they scroll instead of being cut. The document is at
// least as high as the file's panel and as wide as the scroll view shows;
// the controls keep to its top, and those that reach its right edge follow
// its width (a vertical scroller takes a little of it).
void scrollWhenShort(platform::ui::View *panel)
{
    const QSize fileSize = panel->size();
    auto *document = new platform::ui::View(QRectF(QPointF(0, 0), QSizeF(fileSize)), nullptr);
    document->setObjectName(panel->objectName() + QStringLiteral("Document"));
    for (QWidget *control : panel->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        const QRect at = control->geometry();
        control->setParent(document);
        control->setGeometry(at);
        if (at.right() >= fileSize.width() - 11)
            platform::ui::setAutoresizingMaskOf(control, platform::ui::autoresizingMaskOf(control)
                                                             | platform::ui::WidthSizable);
        control->show();
    }
    document->setMinimumHeight(fileSize.height());
    auto *scroll = new platform::ui::ScrollView(panel);
    scroll->setObjectName(panel->objectName() + QStringLiteral("Scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setDrawsBackground(false);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(true);
    scroll->setDocumentView(document);
    document->setAutoFillBackground(false);
    platform::ui::setFrameOf(scroll, QRectF(QPointF(0, 0), QSizeF(fileSize)));
    platform::ui::setAutoresizingMaskOf(scroll, platform::ui::WidthSizable | platform::ui::HeightSizable);
    scroll->show();
}

} // namespace

void UploadImagesViewController::awakeFromNib()
{
    if (auto *grid = browserView()) {
        grid->setAllowsReordering(true);
        grid->setAllowsMultipleSelection(true);
        grid->setAnimates(true);
    }
    for (platform::ui::View *panel : {m_mainSelectionView, m_addToSetsView})
        if (panel)
            scrollWhenShort(panel);
    if (m_addToSetsView)
        m_addToSetsView->hide();
    if (view() && m_mainSelectionView && m_addToSetsView && m_browserArea && m_searchView)
        m_nibLayout = NibLayout{view()->bounds().size(), platform::ui::frameOf(m_mainSelectionView),
                                platform::ui::frameOf(m_browserArea), platform::ui::frameOf(m_searchView)};
    if (auto *grid = browserView()) {
        // A movie's cell shows its frame at 1 s once it has been read.
        m_frames = new platform::media::MovieFrameReader(this);
        grid->setMoviePosterProvider([this](const QString &path, const QSize &size) -> QImage {
            const auto it = m_posters.constFind(path);
            if (it != m_posters.cend())
                return it->isNull() ? QImage() : it->scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            m_posters.insert(path, QImage());
            QPointer<UploadImagesViewController> self(this);
            m_frames->frameAt(path, 1.0, [self, path](const QImage &frame, double) {
                if (!self || frame.isNull())
                    return;
                self->m_posters.insert(path, frame);
                // A new version makes the grid ask for the cell's picture again.
                for (const Record &record : std::as_const(self->m_records))
                    if (record->isFilePath() && record->originalPath() == path)
                        record->setImageVersion(record->imageVersion() + 1);
                if (self->browserView())
                    self->browserView()->reloadData();
            });
            return QImage();
        });
    }
    if (m_startUploadButton)
        m_startUploadButton->setEnabled(false);
    if (m_tagsField)
        m_tagsField->setDelegate(this);
    connectEditors();
    enableEditors(false);
    showSelectionInEditors();
    setUpIntake();
}

void UploadImagesViewController::imageBrowserSelectionDidChange(platform::ui::ImageBrowserView *browser)
{
    const bool any = !selectedPhotos().isEmpty();
    enableEditors(any && m_canEdit);
    if (!m_canEdit) {
        // The after-upload panel's actions work on the selection.
        if (m_addToSetButton)
            m_addToSetButton->setEnabled(any);
        if (m_addToGroupButton)
            m_addToGroupButton->setEnabled(any);
    }
    showSelectionInEditors();
    // The owner's commands follow the browser shown: an unshown page's
    // selection is told once it is shown.
    if (!m_unshown)
        ImagesViewController::imageBrowserSelectionDidChange(browser);
}

qsizetype UploadImagesViewController::numberOfItemsInImageBrowser(platform::ui::ImageBrowserView *browser)
{
    if (browser) {
        const QSize cell = browser->cellSize();
        if (cell.width() < 116 || cell.height() < 116)
            browser->setCellSize(QSize(116, 116));
    }
    if (m_startUploadButton)
        m_startUploadButton->setEnabled(!m_records.isEmpty() && m_canEdit);
    return m_canEdit ? m_records.size() : shownRecords().size();
}

std::shared_ptr<const platform::ui::ImageBrowserItem>
UploadImagesViewController::imageBrowserItemAtIndex(platform::ui::ImageBrowserView *, qsizetype index)
{
    const Records shown = shownRecords();
    if (index < 0 || index >= shown.size())
        return nullptr;
    return std::make_shared<UploadItem>(shown.at(index));
}

bool UploadImagesViewController::imageBrowserMoveItemsAtIndexesToIndex(platform::ui::ImageBrowserView *,
                                                                       const QList<qsizetype> &indexes,
                                                                       qsizetype destination)
{
    if (!m_canEdit)
        return false;
    Records moved;
    qsizetype before = 0;
    QList<qsizetype> sorted = indexes;
    std::sort(sorted.begin(), sorted.end());
    for (qsizetype index : sorted) {
        if (index < 0 || index >= m_records.size())
            continue;
        moved.append(m_records.at(index));
        if (index < destination)
            ++before;
    }
    for (const Record &record : moved)
        m_records.removeOne(record);
    qsizetype at = std::clamp<qsizetype>(destination - before, 0, m_records.size());
    for (const Record &record : moved)
        m_records.insert(at++, record);
    if (browserView())
        browserView()->reloadData();
    noteListChanged();
    return true;
}

void UploadImagesViewController::imageBrowserRemoveItemsAtIndexes(platform::ui::ImageBrowserView *,
                                                                   const QList<qsizetype> &)
{
    remove();
}

} // namespace upload

// How the source list looks and behaves under the mouse: each row's icon
// (rows without one draw as headers), its tool tip, which rows may be
// selected, which sections may collapse, and the new photo order of a
// reordered set or gallery sent before the selection moves on.
#include "app/MainController.h"
#include "app/SourceListRows.h"

#include "browser/ImagesViewController.h"
#include "browser/RecentImagesViewController.h"
#include "platform/foundation/Localized.h"
#include "platform/ui/NamedImage.h"

#include <QLocale>

using namespace sourcelist;

namespace {

QString orNotSpecified(const QString &text)
{
    return text.isEmpty() ? platform::localized("NotSpec") : text;
}

} // namespace

QImage MainController::iconForItem(const QVariant &item) const
{
    QImage image;
    if (isKey(item, Interesting)) {
        image = m_interestingOVImage;
    } else if (isKey(item, Nearby)) {
        image = platform::ui::namedImage(QStringLiteral("aroundme16"));
    } else if (isKey(item, MostRecent)) {
        image = platform::ui::namedImage(QStringLiteral("NSFolderSmart"));
    } else if (const auto search = recordOf<PastSearch>(item)) {
        image = platform::ui::namedImage(!search->userID().isEmpty()         ? QStringLiteral("NSUser")
                                         : !search->locationName().isEmpty() ? QStringLiteral("globe16")
                                                                             : QStringLiteral("NSFolderSmart"));
    } else if (isKey(item, Upload)) {
        image = m_uploadOVImage;
    } else if (isKey(item, Favorites)) {
        image = m_favOVImage;
    } else if (isKey(item, Photos)) {
        image = m_photosOVImage;
    } else if (isKey(item, Sets)) {
        image = m_setsOVImage;
    } else if (const auto set = recordOf<GRVflickrPhotoSet>(item)) {
        const QImage square = set->squareImage();
        image = square.isNull() ? m_setsOVImage : square;
    } else if (isKey(item, Galleries)) {
        image = m_galleryOVImage;
    } else if (const auto gallery = recordOf<GRVflickrGallery>(item)) {
        const QImage square = gallery->squareImage();
        image = square.isNull() ? m_galleryOVImage : square;
    } else if (isKey(item, Groups)) {
        image = m_groupsOVImage;
    } else if (const auto group = recordOf<GRVflickrGroup>(item)) {
        const QImage icon = group->groupImage();
        image = icon.isNull() ? m_groupsOVImage : icon;
    } else if (const auto person = recordOf<GRVflickrUser>(item)) {
        image = person->buddyIcon();
    }
    return image;
}

void MainController::outlineViewWillDisplayCell(platform::ui::OutlineView *, platform::ui::OutlineViewCell &cell,
                                                const QVariant &item)
{
    cell.image = iconForItem(item);
    // A row without an icon and with a title draws as a section header.
    cell.isGroup = cell.image.isNull() && !cell.title.isEmpty();
}

QString MainController::outlineViewToolTipForItem(platform::ui::OutlineView *, const QVariant &item, const QPoint &)
{
    if (isKey(item, MostRecent))
        return platform::localized("MostRecentTooltip");
    if (isKey(item, Interesting))
        return platform::localized("InterestingTooltip");
    if (isKey(item, Contacts))
        return platform::localized("ContactsTooltip");
    if (isKey(item, MyFlickr))
        return platform::localized("MyflickrTooltip");
    if (isKey(item, Nearby))
        return platform::localized("NearbyTooltip");
    if (const auto search = recordOf<PastSearch>(item)) {
        QString tags = search->tags();
        tags.replace(QLatin1Char(' '), QLatin1Char(','));
        return platform::localized(
            "SearchDescToolTip",
            {orNotSpecified(search->text()), orNotSpecified(tags), orNotSpecified(search->username()),
             QLocale().toString(search->dateCreated().toLocalTime(), QLocale::ShortFormat)});
    }
    if (const auto set = recordOf<GRVflickrPhotoSet>(item))
        return platform::localized("SetsToolTip", {set->title(), orNotSpecified(set->setDescription())});
    if (const auto gallery = recordOf<GRVflickrGallery>(item))
        return platform::localized("GalleryToolTip", {gallery->title(), orNotSpecified(gallery->galleryDescription())});
    if (const auto person = recordOf<GRVflickrUser>(item)) {
        const QString realname = person->realname();
        if (realname.isEmpty() || realname == person->username())
            return person->username();
        return platform::localized("usernameTooltip", {realname, person->username()});
    }
    return QString();
}

bool MainController::outlineViewShouldSelectItem(platform::ui::OutlineView *, const QVariant &item)
{
    // The section titles that ask for nothing cannot be selected; "My flickr"
    // and "Contacts" can. Rows are told apart by their items, so a set titled
    // like a section is a set and can be selected.
    if (!item.isValid())
        return false;
    for (const QString &key : {Searches, Galleries, Sets, Groups, Family, Friends, Other})
        if (isKey(item, key))
            return false;
    return true;
}

bool MainController::outlineViewShouldExpandItem(platform::ui::OutlineView *, const QVariant &)
{
    noteSourceListChanged();
    return true;
}

bool MainController::outlineViewShouldCollapseItem(platform::ui::OutlineView *, const QVariant &item)
{
    noteSourceListChanged();
    if (!m_tableView || item.metaType().id() != QMetaType::QString)
        return true;
    const qsizetype s = m_tableView->selectedRow();
    const qsizetype row = m_tableView->rowForItem(item);
    if (s == -1 || row == -1 || s <= row)
        return true;
    // The section ends at the first shown of the rows that follow it.
    const auto endOf = [this](std::initializer_list<QString> followers) {
        for (const QString &key : followers) {
            const qsizetype r = rowOfKey(key);
            if (r != -1)
                return r;
        }
        return qsizetype(-1);
    };
    const QString key = item.toString();
    qsizetype end = -2; // -2: the header never refuses
    if (key == MyFlickr)
        end = endOf({Searches});
    else if (key == Searches)
        end = endOf({Contacts});
    else if (key == Contacts || key == Other)
        end = -1;
    else if (key == Family)
        end = endOf({Friends, Other});
    else if (key == Friends)
        end = endOf({Other});
    else if (key == Sets)
        end = endOf({Galleries, Groups, Searches});
    else if (key == Galleries)
        end = endOf({Groups, Searches});
    else if (key == Groups)
        end = endOf({Searches});
    if (end == -2)
        return true;
    // Refused while the selection lies inside the section (to its end, or to
    // the last row when nothing follows it).
    const bool inside = end == -1 || s < end;
    return !inside;
}

bool MainController::selectionShouldChangeInOutlineView(platform::ui::OutlineView *)
{
    // A set or gallery whose photos were reordered sends its new order first;
    // the answer comes through the result dispatcher.
    sendPhotoOrderOfSelection();
    return true;
}

bool MainController::sendPhotoOrderOfSelection()
{
    const auto *browser = qobject_cast<const browser::RecentImagesViewController *>(m_currentBrowserViewController.get());
    if (!browser || !browser->wasReordered() || !m_flickr)
        return false;
    const auto photos = browser->allImages();
    if (photos.isEmpty())
        return false;
    // The answer comes through the result dispatcher (a waiting quit goes on
    // with it, or with the call's failure).
    if (const auto gallery = currentlySelectedGallery()) {
        m_flickr->flickrSetPhotoOrder(photos, gallery);
        ++m_ordersInFlight;
        return true;
    }
    if (const auto set = currentlySelectedPhotoset()) {
        m_flickr->flickrSetPhotoOrder(photos, set);
        ++m_ordersInFlight;
        return true;
    }
    return false;
}

/*
 * Presents a found update with its release notes and reports one choice to the delegate. The
 * constructor lays out the window and then starts the notes, which come from the item's own text
 * or from a worker that fetches them and hands the result back to the main thread. Buttons and the
 * window's close event all lead to finish(), which lets only the first answer through. The window
 * size is kept in the user defaults between alerts unless the host fixes it.
 */
#include "update/ui/SUUpdateAlert.h"

#include "platform/foundation/MainThread.h"
#include "platform/foundation/Workers.h"
#include "platform/net/Http.h"
#include "platform/system/Workspace.h"
#include "platform/ui/Controls.h"
#include "update/SUErrors.h"
#include "update/SUHost.h"
#include "update/SULog.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLocale>
#include <QRegularExpression>

namespace update::ui {
namespace {

const QString kAlertFrameKey = QStringLiteral("SUUpdateAlertFrame");

QString frameText(const QRectF &frame)
{
    // The C locale keeps the decimal point whatever the user's language, as the pattern in
    // frameFromText() requires. A frame at 100, 50.5 sized 620 by 400 becomes "{{100, 50.5}, {620,
    // 400}}".
    const QLocale c = QLocale::c();
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(c.toString(frame.x()), c.toString(frame.y()), c.toString(frame.width()), c.toString(frame.height()));
}

std::optional<QRectF> frameFromText(const QString &text)
{
    // The origin may be negative, the size may not. Text of any other form yields no frame, and
    // the window keeps its built-in size.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\{\{(-?[0-9.]+), (-?[0-9.]+)\}, \{([0-9.]+), ([0-9.]+)\}\}$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QLocale c = QLocale::c();
    return QRectF(c.toDouble(m.captured(1)), c.toDouble(m.captured(2)), c.toDouble(m.captured(3)),
                  c.toDouble(m.captured(4)));
}

} // namespace

QString fileNotesRefusal()
{
    // Shown as HTML in place of the notes, hence the entity in the text.
    return QStringLiteral("Release notes with file:// URLs are not supported for security reasons&mdash;Javascript "
                          "would be able to read files on your file system.");
}

SUUpdateAlert::SUUpdateAlert(const update::SUAppcastItem &item, update::SUHost *host, SUUpdateAlertDelegate *delegate,
                             const SUVersionDisplay *versionDisplayer)
    : SUWindowController(host, QStringLiteral("SUUpdateAlert"))
    , m_item(item)
    , m_delegate(delegate)
    , m_versionDisplayer(versionDisplayer)
    , m_workers(std::make_unique<platform::WorkerGroup>())
{
    // The worker group already exists at this point, so finish() can cancel it even when there is
    // no window.
    if (!window())
        return;
    window()->installEventFilter(this);
    layOut();
    showReleaseNotes();
}

SUUpdateAlert::~SUUpdateAlert()
{
    m_alive.reset(); // a late answer of the notes is dropped
    // The wait for a running fetch comes second: an answer that arrives during it finds m_alive
    // already gone.
    m_workers.reset();
}

QString SUUpdateAlert::titleText() const
{
    return updaterText("A new version of %@ is available!", {host()->name()});
}

QString SUUpdateAlert::descriptionText() const
{
    QString itemVersion = m_item.displayVersionString;
    QString hostVersion = host()->displayVersion();
    if (m_versionDisplayer) {
        m_versionDisplayer->formatVersion(itemVersion, hostVersion);
    } else if (itemVersion == hostVersion) {
        itemVersion += QStringLiteral(" (%1)").arg(m_item.versionString);
        hostVersion += QStringLiteral(" (%1)").arg(host()->version());
    }
    return updaterText("%@ %@ is now available--you have %@. Would you like to download it now?",
                       {host()->name(), itemVersion, hostVersion});
}

bool SUUpdateAlert::showsReleaseNotes() const
{
    // A host setting decides alone, even when the item has no notes. Without one, a description of
    // mere white space counts as none.
    if (host()->objectForInfoDictionaryKey(QStringLiteral("SUShowReleaseNotes")).isValid())
        return host()->boolForInfoDictionaryKey(QStringLiteral("SUShowReleaseNotes"));
    return !m_item.itemDescription.trimmed().isEmpty() || !m_item.releaseNotesURL.isEmpty();
}

bool SUUpdateAlert::allowsAutomaticUpdates() const
{
    // Allowed by default; the host's setting overrides that, and a delegate that answers the
    // question has the last word.
    bool allows = true;
    if (host()->objectForInfoDictionaryKey(QStringLiteral("SUAllowsAutomaticUpdates")).isValid())
        allows = host()->boolForInfoDictionaryKey(QStringLiteral("SUAllowsAutomaticUpdates"));
    SUUpdateAlertDelegate *d = m_delegate.get();
    if (d && d->respondsToShouldAllowAutoUpdate())
        d->updateAlertShouldAllowAutoUpdate(const_cast<SUUpdateAlert *>(this), allows);
    return allows;
}

bool SUUpdateAlert::showsReleaseNotesText() const
{
    // Only the presence of the key counts, not its value. layOut() and saveFrame() use the result
    // to decide whether the window size is restored and stored.
    return !host()->objectForInfoDictionaryKey(QStringLiteral("SUFixedHTMLDisplaySize")).isValid();
}

SUReleaseNotesView *SUUpdateAlert::releaseNotesView() const
{
    return outlet<SUReleaseNotesView>(QStringLiteral("releaseNotes"));
}

QPushButton *SUUpdateAlert::installButton() const
{
    return outlet<QPushButton>(QStringLiteral("install"));
}

void SUUpdateAlert::layOut()
{
    platform::ui::Window *w = window();
    if (auto *icon = outlet<platform::ui::ImageView>(QStringLiteral("icon")))
        icon->setImage(host()->icon().pixmap(64).toImage());
    if (auto *title = outlet<QLabel>(QStringLiteral("title"))) {
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        title->setText(titleText());
    }
    outlet<QLabel>(QStringLiteral("description"))->setText(descriptionText());
    outlet<QLabel>(QStringLiteral("notesLabel"))->setText(updaterText("Release Notes:"));

    auto *automatic = outlet<platform::ui::Checkbox>(QStringLiteral("automaticUpdates"));
    automatic->setTitle(updaterText("Automatically download and install updates in the future"));
    automatic->setState(host()->boolForUserDefaultsKey(QStringLiteral("SUAutomaticallyUpdate")) ? 1 : 0);
    // Stored at the click itself, so the setting holds whichever way the alert is closed.
    connect(automatic, &platform::ui::Checkbox::action, this, [this, automatic] {
        host()->setBoolForUserDefaultsKey(automatic->state() > 0, QStringLiteral("SUAutomaticallyUpdate"));
    });

    auto *install = installButton();
    auto *later = outlet<QPushButton>(QStringLiteral("later"));
    auto *skip = outlet<QPushButton>(QStringLiteral("skip"));
    // An item without a file cannot be downloaded from here; its main button opens the info page
    // instead.
    const bool hasFile = !m_item.fileURL.isEmpty();
    sizeButtonToTitle(install, hasFile ? updaterText("Install Update") : updaterText("Learn More..."));
    sizeButtonToTitle(later, updaterText("Remind Me Later"));
    sizeButtonToTitle(skip, updaterText("Skip This Version"));
    // From the right edge: install, then later beside it.
    const double right = w->contentView()->frame().width() - 14;
    QRectF installFrame = platform::ui::frameOf(install);
    installFrame.moveRight(right);
    platform::ui::setFrameOf(install, installFrame);
    QRectF laterFrame = platform::ui::frameOf(later);
    laterFrame.moveRight(installFrame.left());
    platform::ui::setFrameOf(later, laterFrame);
    connect(install, &QPushButton::clicked, this, [this, hasFile] { hasFile ? installUpdate() : openInfoURL(); });
    connect(later, &QPushButton::clicked, this, [this] { remindMeLater(); });
    connect(skip, &QPushButton::clicked, this, [this] { skipThisVersion(); });

    const bool fixedSize = !showsReleaseNotesText();
    if (!fixedSize) {
        if (const auto kept = frameFromText(host()->objectForUserDefaultsKey(kAlertFrameKey).toString())) {
            QRectF frame = w->contentRect();
            // Only the size is taken from the kept frame, as centerWindow() places the window at
            // the end. A kept 300 by 500 with a minimum of 400 by 300 gives 400 by 500.
            frame.setSize(kept->size().expandedTo(w->minSize()));
            w->setContentRect(frame);
        }
    }

    auto *area = outlet<QWidget>(QStringLiteral("releaseNotesArea"));
    const bool allowsAutomatic = allowsAutomaticUpdates();
    if (!showsReleaseNotes()) {
        // For an area 200 high with automatic updates allowed, 230 points go: a window at y 100
        // and 500 high moves to y 330 with a height of 270, its upper edge still at 600.
        const double lose = platform::ui::frameOf(area).height() + (allowsAutomatic ? 30 : 40);
        area->hide();
        outlet<QLabel>(QStringLiteral("notesLabel"))->hide();
        QRectF frame = w->contentRect();
        frame.setY(frame.y() + lose); // the lower edge up: the top stays
        // The minimum is lifted first, since the shortened window may fall below it.
        w->setMinSize(QSizeF());
        w->setContentRect(frame);
        w->setFixedSize(w->size());
        w->setStyleMask(w->styleMask() & ~platform::ui::ResizableWindow);
    } else if (!allowsAutomatic) {
        // With the checkbox hidden the notes gain its room: y 80 and height 200 become y 60 and
        // height 220.
        QRectF frame = platform::ui::frameOf(area);
        frame.setY(frame.y() - 20); // the lower edge: 20 points taller
        platform::ui::setFrameOf(area, frame);
    }
    automatic->setVisible(allowsAutomatic);
    centerWindow();
}

void SUUpdateAlert::showReleaseNotes()
{
    if (!showsReleaseNotes())
        return;
    SUReleaseNotesView *view = releaseNotesView();
    connect(view, &QTextBrowser::anchorClicked, this, [](const QUrl &url) {
        // Whoever serves the feed writes the notes: only a browser's links leave them.
        if (!platform::workspace::openWebURL(url))
            update::SULog(QStringLiteral("Updater: a release-notes link to %1 was not opened.").arg(url.toString(QUrl::RemoveUserInfo)));
    });
    auto *spinner = outlet<QProgressBar>(QStringLiteral("spinner"));
    spinner->setRange(0, 0);
    spinner->show();
    const QUrl url = m_item.releaseNotesURL;
    // Notes without an address are already in the item, so they are shown at once and no worker
    // starts. This may be an empty text when the host forces the notes on.
    if (url.isEmpty()) {
        notesArrived(m_item.itemDescription);
        return;
    }
    if (url.isLocalFile() || url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0) {
        notesArrived(fileNotesRefusal());
        return;
    }
    platform::net::HttpRequest request;
    request.url = url.toString(QUrl::FullyEncoded);
    request.followRedirects = true;
    request.httpsOnly = true; // as the feed: plain http only to loopback
    request.timeoutMs = kReleaseNotesTimeoutMs;
    request.deadlineMs = kReleaseNotesTimeoutMs;
    // Caps the answer at 4,194,304 bytes.
    request.maxBodyBytes = 4 * 1024 * 1024;
    // The worker gets its own copies of the request, the cancel flag and the weak reference, so it
    // reads no members of the alert off the main thread.
    const platform::CancelFlag cancel = m_workers->cancelFlag();
    std::weak_ptr<const char> alive = m_alive;
    m_workers->start([this, request, cancel, alive] {
        const platform::net::HttpResponse response = platform::net::send(request, cancel.get());
        // Stays empty on failure. notesArrived() is called all the same, so that the spinner
        // stops; the log gets the HTTP status if there was an answer, otherwise the transport's
        // error text.
        QString html;
        if (platform::net::failureKind(response).isEmpty())
            html = QString::fromUtf8(response.body);
        else
            update::SULog(QStringLiteral("Updater: the release notes at %1 could not be read: %2")
                              .arg(request.url, response.ok() ? QString::number(response.status) : response.errorText));
        // The controls may be touched only on the main thread, and the call is made only if the
        // alert still exists by then.
        platform::runOnMain(alive, [this, html] { notesArrived(html); });
    });
}

void SUUpdateAlert::notesArrived(const QString &html)
{
    if (SUReleaseNotesView *view = releaseNotesView())
        view->setHtml(html);
    if (auto *spinner = outlet<QProgressBar>(QStringLiteral("spinner")))
        spinner->hide();
    // Set for refused and failed notes too: it means that loading is over, not that there is text.
    m_notesLoaded = true;
}

void SUUpdateAlert::saveFrame()
{
    // A window of fixed size is not stored, matching layOut(), which would not restore it.
    if (window() && showsReleaseNotesText())
        host()->setObjectForUserDefaultsKey(frameText(window()->contentRect()), kAlertFrameKey);
}

void SUUpdateAlert::finish(int choice)
{
    // The first answer wins. A later click or close event does not reach the delegate.
    if (m_finished)
        return;
    m_finished = true;
    m_workers->cancel();
    // The frame is read while the window is still open.
    saveFrame();
    if (window()) {
        // Removed before closing, or the close event would come back through eventFilter().
        window()->removeEventFilter(this);
        window()->close();
    }
    // Comes last because the delegate may give up the alert in this call, as the driver does.
    if (SUUpdateAlertDelegate *d = m_delegate.get())
        d->updateAlertFinishedWithChoice(this, choice);
}

bool SUUpdateAlert::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window() && event->type() == QEvent::Close)
        finish(RemindMeLater); // closing the window counts as "later"
    // The event is passed on after finish(), so the alert must outlive the delegate's call; the
    // driver therefore deletes it later, not at once.
    return SUWindowController::eventFilter(watched, event);
}

} // namespace update::ui

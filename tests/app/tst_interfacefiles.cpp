// Every interface file the program carries, loaded as it is shown: each
// button is wide enough for its titles, the file's and those the program
// gives it later (the text and the style's margins).
#include "app/MainProgressIndicatorWindowController.h"
#include "app/SplashScreenController.h"
#include "browser/ImageBrowserViewWithKeyDownDelegate.h"
#include "organise/OrganiseClasses.h"
#include "platform/foundation/Localized.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/InterfaceLoader.h"
#include "update/ui/SUWindowController.h"
#include "share/DownloadsView.h"
#include "upload/UploadClasses.h"
#include "upload/UploadImageBrowserView.h"
#include "viewer/InfoViewController.h"
#include "viewer/LargeImageView.h"
#include "viewer/SmallViews.h"
#include "widgets/WidgetClasses.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <gtest/gtest.h>

namespace {

void registerEveryClass()
{
    registerWidgetClasses();
    registerApplicationClasses();
    registerServiceWindowClasses();
    organise::registerOrganiseClasses();
    browser::ImageBrowserViewWithKeyDownDelegate::registerKeyedClass();
    upload::UploadImageBrowserView::registerKeyedClass();
    upload::registerUploadClasses();
    update::ui::registerUpdateClasses();
    share::registerDownloadsClasses();
    viewer::BlackView::registerKeyedClass();
    viewer::LargeImageView::registerKeyedClass();
    viewer::registerViewerClasses();
}

// The file without what ties it to its owner: its objects alone.
void dropConnections(std::vector<platform::ui::InterfaceNode> &nodes)
{
    for (platform::ui::InterfaceNode &node : nodes) {
        node.actions.clear();
        node.bindings.clear();
        dropConnections(node.children);
    }
}

// The title's width and the style's margin and frame on each side (the
// style's own least width for a button, wider than most titles, left out).
int neededWidth(const QPushButton *button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const QStyle *style = button->style();
    return button->fontMetrics().horizontalAdvance(button->text())
        + 2 * style->pixelMetric(QStyle::PM_ButtonMargin, &option, button)
        + 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, button);
}

// The titles the program gives buttons of its files while it runs.
struct RunTimeTitle {
    const char *file, *button, *key;
};
const RunTimeTitle kRunTimeTitles[] = {
    {"authorizationPanel.json", "acceptButton", "AuthorizeGlimmora"},
    {"authorizationPanel.json", "acceptButton", "Done"},
    {"splashscreen.json", "iPhotoButton", "RemoveiPhotoPlugin"},
    {"splashscreen.json", "apertureButton", "RemoveAperturePlugin"},
    {"addToSetsWindow.json", "okButton", "CreatingSets"},
    {"addToGalleryWindow.json", "okButton", "CreatingGalleries"},
};

} // namespace

TEST(InterfaceFiles, EveryTitledButtonIsWideEnoughForItsTitle)
{
    registerEveryClass();
    const QStringList files = QDir(QStringLiteral(":/interfaces")).entryList({QStringLiteral("*.json")});
    ASSERT_FALSE(files.isEmpty());
    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        QFile in(QStringLiteral(":/interfaces/") + file);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        QString error;
        std::optional<platform::ui::InterfaceDocument> document = platform::ui::parseInterface(in.readAll(), &error);
        ASSERT_TRUE(document) << error.toStdString();
        document->ownerOutlets.clear();
        dropConnections(document->objects);
        std::unique_ptr<platform::ui::Interface> loaded = platform::ui::loadInterface(*document, nullptr, &error);
        ASSERT_TRUE(loaded) << error.toStdString();
        for (QObject *object : loaded->objects()) {
            auto *button = qobject_cast<QPushButton *>(object);
            if (!button)
                continue;
            // The file's title and those the program gives the button later.
            QStringList titles{button->text()};
            for (const RunTimeTitle &later : kRunTimeTitles)
                if (file == QLatin1String(later.file) && button->objectName() == QLatin1String(later.button))
                    titles.append(platform::localized(later.key));
            for (const QString &title : titles) {
                if (title.isEmpty())
                    continue;
                button->setText(title);
                EXPECT_LE(neededWidth(button), button->width())
                    << button->objectName().toStdString() << " \"" << title.toStdString() << "\"";
            }
        }
    }
}

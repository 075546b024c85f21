// A child for the set editor's test: the program's end with the shared set
// and gallery editors made and the set editor open over a window, as the
// program ends it: the window goes first, the application object last, and
// the shared editors, its children, with it. Exits 0 when all of that went
// without a fault.
#include "client/GRVflickrPhotoSet.h"
#include "organise/SetEditorWindowController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    auto *window = new QWidget;
    window->resize(800, 600);
    window->show();
    QApplication::setActiveWindow(window);
    organise::SetEditorWindowController *editor = organise::SetEditorWindowController::sharedController();
    organise::GalleryEditorWindowController::sharedController();
    if (!editor->isLoaded())
        return 3;
    organise::PhotoSet set = GRVflickrPhotoSet::photoSetWithSetID(QStringLiteral("s1"));
    set->setTitle(QStringLiteral("Holidays"));
    editor->showEditorAtRect(QRectF(10, 40, 200, 20), window, set);
    QElapsedTimer waited;
    waited.start();
    while (!editor->window()->isVisible() && waited.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!editor->window()->isVisible())
        return 4;
    delete window;
    return 0; // the application object goes, and the editors with it
}

// The start-up benchmark's windows of Qt alone: a program linked to Qt
// Widgets alone that shows an empty window offscreen and prints "done <ms>" once the window
// is exposed and painted, with the longest main-thread block (the processor
// time of one outermost event, timed as the program's children time theirs):
// the first paint of an empty window of the main window's size.
//
// Built with GLIMMORA_PLAIN_WINDOW (bench_startup_plain), the window holds
// instead what a window of the program's kind needs at the least, made of
// plain Qt widgets and nothing of the program: the main window's seven menus
// with their items, a toolbar of text buttons and a search field, a list of
// the small account's rows beside an empty pane, and a line of text with a
// slider below it. The font database and the image plug-ins are made on
// threads of their own meanwhile, as the program makes them. It shows what
// Qt itself costs for such a window: the reference the small start is judged
// against.
#include <QApplication>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <time.h>
#include <unistd.h>

#ifdef GLIMMORA_PLAIN_WINDOW
#include <QFontDatabase>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSlider>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <thread>
#include <utility>
#endif

namespace {

double threadSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

class TimingApplication : public QApplication {
public:
    using QApplication::QApplication;
    double longestCpu = 0;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (m_depth > 0) {
            ++m_depth;
            const bool result = QApplication::notify(receiver, event);
            --m_depth;
            return result;
        }
        ++m_depth;
        const double c0 = threadSeconds();
        const bool result = QApplication::notify(receiver, event);
        longestCpu = std::max(longestCpu, threadSeconds() - c0);
        --m_depth;
        return result;
    }

private:
    int m_depth = 0;
};

} // namespace

int main(int argc, char **argv)
{
    TimingApplication application(argc, argv);
#ifdef GLIMMORA_PLAIN_WINDOW
    std::thread([] { QFontDatabase::families(); }).detach();
    std::thread([] { QImageReader::supportedImageFormats(); }).detach();
    QMainWindow window;
    // The main window's menus and toolbar, their items' count and titles.
    const std::pair<const char *, int> menus[] = {{"Glimmora", 4}, {"View", 11},  {"Reload Lists", 10}, {"Go", 2},
                                                  {"Photo", 10},   {"Help", 10},  {"Download", 1}};
    for (const auto &[title, items] : menus) {
        QMenu *menu = window.menuBar()->addMenu(QString::fromLatin1(title));
        for (int item = 0; item < items; ++item)
            menu->addAction(QStringLiteral("Command %1").arg(item));
    }
    QToolBar *toolbar = window.addToolBar(QStringLiteral("Toolbar"));
    for (const char *title : {"Reload", "Delete", "On Flickr", "Download", "Download Now", "Download To",
                              "Desktop Picture", "iPhoto", "Aperture"})
        toolbar->addAction(QString::fromLatin1(title));
    auto *search = new QLineEdit;
    search->setPlaceholderText(QStringLiteral("Search"));
    toolbar->addWidget(search);
    // The small account's list: its headings, 5 searches, 20 sets, 10 groups
    // and 50 contacts.
    auto *list = new QListWidget;
    for (const char *heading : {"Library", "Searches", "Sets", "Groups", "Contacts"})
        list->addItem(QString::fromLatin1(heading));
    for (int i = 0; i < 5; ++i)
        list->addItem(QStringLiteral("search %1").arg(i));
    for (int i = 0; i < 20; ++i)
        list->addItem(QStringLiteral("Set %1").arg(100000000 + i));
    for (int i = 0; i < 10; ++i)
        list->addItem(QStringLiteral("Group %1").arg(34427400 + i));
    for (int i = 0; i < 50; ++i)
        list->addItem(QStringLiteral("contact %1").arg(36140000 + i));
    auto *splitter = new QSplitter;
    splitter->addWidget(list);
    splitter->addWidget(new QWidget);
    splitter->setSizes({220, 740});
    window.setCentralWidget(splitter);
    window.statusBar()->addWidget(new QLabel(QStringLiteral("50 contacts")));
    window.statusBar()->addPermanentWidget(new QSlider(Qt::Horizontal));
#else
    QWidget window;
#endif
    window.resize(960, 640);
    window.show();
    while (!window.windowHandle() || !window.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QCoreApplication::processEvents(); // the first paint
    std::printf("done %.3f\n", application.longestCpu * 1e3);
    std::fflush(stdout);
    _exit(0);
}

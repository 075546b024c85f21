// The start-up benchmark's reference: a program linked to Qt Widgets alone
// that shows an empty window offscreen and prints "done" once the window is
// exposed and painted.
#include <QApplication>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.resize(960, 640);
    window.show();
    while (!window.windowHandle() || !window.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QCoreApplication::processEvents(); // the first paint
    std::printf("done\n");
    std::fflush(stdout);
    _exit(0);
}

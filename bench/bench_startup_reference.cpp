// The start-up benchmark's reference: a program linked to Qt Widgets alone
// that shows an empty window offscreen and prints "done <ms>" once the window
// is exposed and painted, with the longest main-thread block (the processor
// time of one outermost event, timed as the program's children time theirs):
// the first paint of an empty window of the main window's size.
#include <QApplication>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <time.h>
#include <unistd.h>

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
    QWidget window;
    window.resize(960, 640);
    window.show();
    while (!window.windowHandle() || !window.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QCoreApplication::processEvents(); // the first paint
    std::printf("done %.3f\n", application.longestCpu * 1e3);
    std::fflush(stdout);
    _exit(0);
}

// quirla-page-view-bench FILE: opens the desktop program's page view on FILE
// the way its button does (on whatever display QT_QPA_PLATFORM names), then
// scrolls from the first page to the last, and prints one line:
//   load_ms first_screen_ms longest_frame_ms scroll_ms last_screen_ms peak_rss_mib failed
// load: the main window loads the file; first screen: from the button until
// every thumbnail in sight is drawn from a rendered page; longest frame: the
// longest the event loop was away while scrolling; scroll: the scrolling
// itself; last screen: until the last pages are drawn once the end is
// reached; failed: pages in sight at the first and at the last screen that
// could not be rendered. bench/page-view runs it.
#include "PageRenderer.h"
#include "frm_Main.h"
#include "frm_Pages.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QListView>
#include <QScrollBar>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace quirla;

namespace {

// Pages in sight that failed to render, counted by ScreenRendered.
int Failed = 0;

// Whether every page in sight has a rendered picture.
bool ScreenRendered(TfrmPages& View) {
    Failed = 0;
    QListView* List = View.PageList;
    const QRect Sight = List->viewport()->rect();
    bool Any = false;
    for (int Row = 0; Row < List->model()->rowCount(); ++Row) {
        if (!List->visualRect(List->model()->index(Row, 0)).intersects(Sight))
            continue;
        Any = true;
        const TPageRenderer::TPicture* Picture = View.Renderer()->Find(Row);
        if (!Picture)
            return false;
        Failed += Picture->Failed;
    }
    return Any;
}

// Runs the event loop until Done is true or Seconds have passed; false on
// the timeout.
bool RunUntil(const std::function<bool()>& Done, int Seconds) {
    QElapsedTimer Clock;
    Clock.start();
    while (!Done()) {
        if (Clock.elapsed() > Seconds * 1000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QApplication Application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: quirla-page-view-bench FILE\n");
        return 2;
    }
    const QString File = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    TfrmMain Main;
    Main.show();
    QElapsedTimer Clock;
    Clock.start();
    Main.WMDropFiles(File);
    if (!Main.FAnalyst) {
        std::fprintf(stderr, "quirla-page-view-bench: cannot load %s\n", argv[1]);
        return 1;
    }
    const qint64 LoadMs = Clock.restart();
    Main.SpeedButton5Click();
    TfrmPages* View = Main.PagesForm();
    if (!View || !RunUntil([View] { return ScreenRendered(*View); }, 60)) {
        std::fprintf(stderr, "quirla-page-view-bench: the first screen never came\n");
        return 1;
    }
    const qint64 FirstScreenMs = Clock.elapsed();
    const int FailedFirst = Failed;

    // A timer that fires as often as it can tells how long the loop was away.
    QElapsedTimer Frame;
    qint64 LongestFrame = 0;
    QTimer Watch;
    Watch.setTimerType(Qt::PreciseTimer);
    Watch.setInterval(1);
    QObject::connect(&Watch, &QTimer::timeout,
                     [&] { LongestFrame = std::max(LongestFrame, Frame.restart()); });
    // Scrolls by a third of the view 60 times a second, as a dragged scroll
    // bar would.
    QScrollBar* Bar = View->PageList->verticalScrollBar();
    QTimer Scroll;
    Scroll.setInterval(16);
    QObject::connect(&Scroll, &QTimer::timeout, [&] {
        Bar->setValue(std::min(Bar->maximum(), Bar->value() + Bar->pageStep() / 3));
    });
    Clock.restart();
    Frame.start();
    Watch.start();
    Scroll.start();
    RunUntil([Bar] { return Bar->value() >= Bar->maximum(); }, 600);
    Scroll.stop();
    const qint64 ScrollMs = Clock.restart();
    const bool LastScreen = RunUntil([View] { return ScreenRendered(*View); }, 60);
    const qint64 LastScreenMs = Clock.elapsed();
    Watch.stop();

    rusage Usage{};
    getrusage(RUSAGE_SELF, &Usage);
    std::printf("%lld %lld %lld %lld %lld %ld %d\n", static_cast<long long>(LoadMs),
                static_cast<long long>(FirstScreenMs), static_cast<long long>(LongestFrame),
                static_cast<long long>(ScrollMs),
                LastScreen ? static_cast<long long>(LastScreenMs) : -1LL, Usage.ru_maxrss / 1024,
                FailedFirst + Failed);
    // The view closes without its question: nothing was planned.
    View->close();
    return 0;
}

// The thumbnails of the page view: QtPdf renders the pages of a file in
// worker threads, the pages asked for last first, into a cache bounded in
// bytes. The window never waits for a page; it draws what the cache holds
// and is told when a page arrives.
#pragma once

#include <QCache>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QThreadPool>

#include <deque>
#include <memory>
#include <unordered_set>

class QPdfDocument;

namespace quirla {

class TPageRenderer : public QObject {
    Q_OBJECT

public:
    explicit TPageRenderer(QObject* Parent = nullptr);
    // Waits for the pages being rendered; those only asked for are dropped.
    ~TPageRenderer() override;
    TPageRenderer(const TPageRenderer&) = delete;
    TPageRenderer& operator=(const TPageRenderer&) = delete;

    // Opens FileName; false when QtPdf cannot read it, and every page then
    // comes back failed.
    bool Open(const QString& FileName);

    // What the cache holds for a page: the page as it shows now (its own
    // rotation applied), or Failed when it could not be rendered.
    struct TPicture {
        QImage Image;
        bool Failed = false;
    };
    // The picture of Page (from 0), or null while there is none. Valid until
    // the next call that renders or asks.
    const TPicture* Find(int Page) const;
    // Asks for Page rendered to fit Size. Pages asked for last are rendered
    // first, and the oldest requests beyond MaxWaiting are forgotten: a page
    // scrolled out of sight is not painted, so it asks no more, while the
    // pages in sight ask again at every paint.
    void Request(int Page, QSize Size);
    // Pages waiting or being rendered.
    int Outstanding() const { return int(FWaiting.size() + FRunning.size()); }

    static constexpr int MaxWaiting = 64;
    // Thumbnails of up to 400 x 400 pixels take about 600 KiB each.
    static constexpr int CacheKiB = 96 * 1024;
    // Sizes asked for are bounded, so a wrong size cannot exhaust memory.
    static constexpr int MaxSide = 1024;

signals:
    // Page has a new picture (or has failed).
    void Rendered(int Page);

private:
    struct TJob {
        int Page;
        QSize Size;
    };
    void StartJobs();
    void Finished(int Page, const QImage& Image);

    std::unique_ptr<QPdfDocument> FDocument;
    bool FOpen = false;
    QThreadPool FPool;
    std::deque<TJob> FWaiting;
    std::unordered_set<int> FRunning;
    QCache<int, TPicture> FCache;
};

} // namespace quirla

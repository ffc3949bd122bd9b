#include "PageRenderer.h"

#include <QPdfDocument>
#include <QRunnable>

#include <algorithm>

namespace quirla {

TPageRenderer::TPageRenderer(QObject* Parent)
    : QObject(Parent), FDocument(std::make_unique<QPdfDocument>()), FCache(CacheKiB) {
    // The library renders one page at a time under its own lock; a second
    // thread only keeps the next page's set-up going, and the cores are
    // shared with the rest of the desktop.
    FPool.setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, 2));
}

TPageRenderer::~TPageRenderer() {
    FWaiting.clear();
    FPool.clear();
    FPool.waitForDone();
}

bool TPageRenderer::Open(const QString& FileName) {
    FOpen = FDocument->load(FileName) == QPdfDocument::Error::None;
    return FOpen;
}

const TPageRenderer::TPicture* TPageRenderer::Find(int Page) const {
    return FCache.object(Page);
}

void TPageRenderer::Request(int Page, QSize Size) {
    Size = Size.boundedTo({MaxSide, MaxSide}).expandedTo({1, 1});
    if (FRunning.contains(Page))
        return;
    std::erase_if(FWaiting, [Page](const TJob& Job) { return Job.Page == Page; });
    FWaiting.push_front({Page, Size});
    if (FWaiting.size() > MaxWaiting)
        FWaiting.pop_back();
    StartJobs();
}

void TPageRenderer::StartJobs() {
    while (!FWaiting.empty() && int(FRunning.size()) < FPool.maxThreadCount()) {
        const TJob Job = FWaiting.front();
        FWaiting.pop_front();
        FRunning.insert(Job.Page);
        if (!FOpen) {
            QMetaObject::invokeMethod(
                this, [this, Job] { Finished(Job.Page, QImage()); }, Qt::QueuedConnection);
            continue;
        }
        QPdfDocument* Document = FDocument.get();
        FPool.start([this, Document, Job] {
            // A page the library cannot draw comes back as a null image,
            // which shows as a placeholder.
            const QImage Image = Document->render(Job.Page, Job.Size);
            QMetaObject::invokeMethod(
                this, [this, Job, Image] { Finished(Job.Page, Image); }, Qt::QueuedConnection);
        });
    }
}

void TPageRenderer::Finished(int Page, const QImage& Image) {
    FRunning.erase(Page);
    auto* Picture = new TPicture{Image, Image.isNull()};
    const qsizetype KiB = Image.sizeInBytes() / 1024 + 1;
    FCache.insert(Page, Picture, KiB);
    emit Rendered(Page);
    StartJobs();
}

} // namespace quirla

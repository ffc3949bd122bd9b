/*
 * Builds every picture of the program at run time by painting vector shapes into transparent
 * pixmaps. Each drawing is given in a 16-unit square; Draw scales the painter so the same drawing
 * fills any pixel size, Picture wraps the 16-pixel result in an icon, and ApplicationIcon adds
 * several sizes to one icon. DrawPage draws the ruled pages of PagesPicture, and DrawTurningArrow
 * is shared by RotatePicture and ApplicationIcon.
 */
#include "Pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace quirla {

namespace {

// Draws on a transparent square of Size pixels whose coordinates run from 0
// to 16 whatever its size, so one drawing serves every size.
QPixmap Draw(int Size, const std::function<void(QPainter&)>& Drawing) {
    QPixmap Picture(Size, Size);
    // The pixmap is filled first so that whatever the drawing leaves unpainted shows the widget
    // behind it.
    Picture.fill(Qt::transparent);
    QPainter Painter(&Picture);
    Painter.setRenderHint(QPainter::Antialiasing);
    // At Size 32 the factor is 2, so a point at 1.5 lands at pixel 3; pen widths scale with it.
    Painter.scale(Size / 16.0, Size / 16.0);
    Drawing(Painter);
    return Picture;
}

QIcon Picture(const std::function<void(QPainter&)>& Drawing) {
    // The button pictures are only ever drawn at 16 pixels, a scale of 1.
    return QIcon(Draw(16, Drawing));
}

void DrawPage(QPainter& Painter, QRectF Page) {
    // Callers give rectangles on half units, so that at scale 1 a 1-unit pen covers whole pixels
    // instead of blurring across two.
    Painter.setPen(QPen(QColor(80, 80, 80), 1));
    Painter.setBrush(Qt::white);
    Painter.drawRect(Page);
    Painter.setPen(QPen(QColor(150, 150, 170), 1));
    // For the first page of PagesPicture (top 0.5, bottom 11.5) this rules lines at 3.5, 5.5, 7.5
    // and 9.5; 11.5 fails the limit of 10.
    for (qreal Y = Page.top() + 3; Y < Page.bottom() - 1.5; Y += 2)
        Painter.drawLine(QPointF(Page.left() + 2, Y), QPointF(Page.right() - 2, Y));
}

// A three-quarter circle around Centre ending in an arrow head, turning right.
void DrawTurningArrow(QPainter& Painter, QPointF Centre, qreal Radius, qreal Width, QColor Colour) {
    QPainterPath Arc;
    const QRectF Box(Centre.x() - Radius, Centre.y() - Radius, 2 * Radius, 2 * Radius);
    // arcMoveTo sets the start without a line from the origin; Qt counts angles counter-clockwise,
    // so the negative sweep runs clockwise from 200 to -50 degrees.
    Arc.arcMoveTo(Box, 200);
    Arc.arcTo(Box, 200, -250);
    Painter.setBrush(Qt::NoBrush);
    // A flat cap ends the stroke exactly at End, where the head begins.
    Painter.setPen(QPen(Colour, Width, Qt::SolidLine, Qt::FlatCap));
    Painter.drawPath(Arc);
    // The head at the end of the arc (angle -50 degrees), pointing along it.
    const QPointF End = Arc.currentPosition();
    // With Width 2.2, Head is 3.52, and the triangle spans about 6.7 units across.
    const qreal Head = Width * 1.6;
    QPolygonF Triangle;
    Triangle << End + QPointF(-Head, -Head * 0.4) << End + QPointF(Head * 0.9, -Head * 0.5)
             << End + QPointF(Head * 0.1, Head * 1.2);
    // The head is filled only, so no outline in the arc's width thickens it.
    Painter.setPen(Qt::NoPen);
    Painter.setBrush(Colour);
    Painter.drawPolygon(Triangle);
}

} // namespace

QIcon OpenFolderPicture() {
    return Picture([](QPainter& P) {
        P.setPen(QPen(QColor(140, 100, 0), 1));
        P.setBrush(QColor(230, 190, 60));
        P.drawRect(QRectF(1.5, 5.5, 11, 8)); // the back of the folder
        P.drawRect(QRectF(1.5, 4.5, 4, 1));  // its tab
        QPolygonF Front;                     // the opened front, tilted
        Front << QPointF(1.5, 13.5) << QPointF(4, 8.5) << QPointF(15, 8.5) << QPointF(12.5, 13.5);
        P.setBrush(QColor(255, 220, 100));
        P.drawPolygon(Front);
        P.setPen(QPen(QColor(0, 150, 0), 2, Qt::SolidLine, Qt::FlatCap));
        P.drawLine(QPointF(9, 6), QPointF(12, 2.5));
        P.setPen(Qt::NoPen);
        P.setBrush(QColor(0, 150, 0));
        P.drawPolygon(QPolygonF() << QPointF(9.5, 1) << QPointF(14.5, 0.5) << QPointF(14, 5.5));
    });
}

QIcon PagesPicture() {
    return Picture([](QPainter& P) {
        DrawPage(P, QRectF(1.5, 0.5, 9, 11));
        DrawPage(P, QRectF(5.5, 4.5, 9, 11));
    });
}

QIcon ThumbnailsPicture() {
    return Picture([](QPainter& P) {
        P.setPen(QPen(QColor(80, 80, 80), 1));
        P.setBrush(Qt::white);
        for (const QPointF Corner : {QPointF(1.5, 0.5), QPointF(9.5, 0.5), QPointF(1.5, 8.5)})
            P.drawRect(QRectF(Corner, QSizeF(5, 7)));
        // The fourth page lies on its side, turned.
        P.setPen(QPen(QColor(230, 110, 0), 1));
        // Drawn 7 wide by 5 high, against 5 by 7 for the others, and outlined in orange.
        P.drawRect(QRectF(8.5, 9.5, 7, 5));
    });
}

QIcon RotatePicture() {
    return Picture(
        [](QPainter& P) { DrawTurningArrow(P, QPointF(8, 8.5), 5, 2.2, QColor(30, 90, 220)); });
}

QIcon CrossPicture() {
    return Picture([](QPainter& P) {
        // Round caps reach 1.3 units past each end, half the pen width.
        P.setPen(QPen(QColor(210, 20, 20), 2.6, Qt::SolidLine, Qt::RoundCap));
        P.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
        P.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
    });
}

QIcon ApplicationIcon() {
    QIcon Icon;
    // Every size is painted on its own rather than scaled from one pixmap, so edges stay sharp at
    // each size.
    for (int Size : {16, 32, 48, 64, 128})
        Icon.addPixmap(Draw(Size, [](QPainter& P) {
            P.setPen(QPen(QColor(80, 80, 80), 0.6));
            P.setBrush(Qt::white);
            P.drawRect(QRectF(2.5, 0.5, 11, 15));
            P.setBrush(QColor(200, 30, 30));
            P.setPen(Qt::NoPen);
            P.drawRect(QRectF(2.8, 0.8, 10.4, 3));
            DrawTurningArrow(P, QPointF(8, 10), 3.6, 1.6, QColor(30, 90, 220));
        }));
    return Icon;
}

} // namespace quirla

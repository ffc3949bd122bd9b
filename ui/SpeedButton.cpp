/*
 * Shows a tool button whose frame, hover and pressed look come from the style, while its picture
 * and caption are painted here as one group centred in the button. While the button is down or
 * checked, the group moves one pixel right and down. The constructor fixes the icon size at 16,
 * which paintEvent relies on for its layout.
 */
#include "SpeedButton.h"

#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace quirla {

namespace {
constexpr int PictureSize = 16;
constexpr int PictureSpacing = 4;
} // namespace

TSpeedButton::TSpeedButton(QWidget* Parent) : QToolButton(Parent) {
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setIconSize(QSize(PictureSize, PictureSize));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
}

void TSpeedButton::paintEvent(QPaintEvent*) {
    QStylePainter Painter(this);
    QStyleOptionToolButton Option;
    initStyleOption(&Option);
    // The frame as the style draws a raised tool button, without its label.
    Option.text.clear();
    Option.icon = QIcon();
    Painter.drawComplexControl(QStyle::CC_ToolButton, Option);

    const bool Down = isDown() || isChecked();
    const QIcon::Mode Mode = !isEnabled() ? QIcon::Disabled : QIcon::Normal;
    const QPixmap Picture = icon().pixmap(iconSize(), devicePixelRatio(), Mode);
    const QString Caption = text();
    const int CaptionWidth = Caption.isEmpty() ? 0 : fontMetrics().horizontalAdvance(Caption);
    // A caption 80 pixels wide gives 16 + 4 + 80 = 100, so in a 145-pixel button Left is 22, or 23
    // when down.
    const int Width = PictureSize + (Caption.isEmpty() ? 0 : PictureSpacing + CaptionWidth);
    int Left = (width() - Width) / 2 + (Down ? 1 : 0);
    const int Top = (height() - PictureSize) / 2 + (Down ? 1 : 0);
    if (!Picture.isNull())
        Painter.drawPixmap(Left, Top, Picture);
    if (Caption.isEmpty())
        return;
    Left += PictureSize + PictureSpacing;
    // The rectangle spans the whole height so that the vertically centred text lines up with the
    // picture.
    const QRect CaptionRect(Left, Down ? 1 : 0, CaptionWidth, height());
    style()->drawItemText(&Painter, CaptionRect,
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, palette(),
                          isEnabled(), Caption, QPalette::ButtonText);
}

} // namespace quirla

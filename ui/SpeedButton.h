// A flat tool button: no border until the mouse is over it, never takes the
// keyboard focus, and shows its 16 x 16 picture left of its caption with the
// two centred together in the button.
#pragma once

#include <QToolButton>

namespace quirla {

class TSpeedButton : public QToolButton {
public:
    explicit TSpeedButton(QWidget* Parent);

protected:
    void paintEvent(QPaintEvent* Event) override;
};

} // namespace quirla

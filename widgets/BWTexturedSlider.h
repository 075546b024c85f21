#pragma once
// A small horizontal slider for textured windows, drawn from its own artwork:
// a three-part track and a round knob. It can carry an indicator, a pair of
// borderless image buttons at its ends (a small and a large photo, or a quiet
// and a loud speaker) that set it to its minimum or maximum; the slider grows
// by 25 points on each side to hold them. The scroll wheel moves the knob one
// point per unit (a wheel notch, or a touchpad's point) and sends the action.
#include "platform/ui/Controls.h"

#include <QPointer>
#include <QPushButton>

class BWTexturedSlider : public platform::ui::Slider {
    Q_OBJECT
    Q_PROPERTY(QObject *minButton READ minButtonObject WRITE setMinButtonObject)
    Q_PROPERTY(QObject *maxButton READ maxButtonObject WRITE setMaxButtonObject)
public:
    enum Indicator { NoIndicator = 0, PhotoIndicator = 2, SpeakerIndicator = 3 };

    explicit BWTexturedSlider(QWidget *parent = nullptr);

    int indicatorIndex() const { return m_indicatorIndex; }
    // Rebuilds the indicator buttons; widens the frame when the first
    // indicator comes and narrows it when the index goes back to 0.
    void setIndicatorIndex(int index);
    // Stores the index as a file does, without buttons or frame changes.
    void storeIndicatorIndex(int index) { m_indicatorIndex = index; }
    QPushButton *minButton() const { return m_minButton; }
    QPushButton *maxButton() const { return m_maxButton; }
    QObject *minButtonObject() const { return m_minButton; }
    void setMinButtonObject(QObject *button);
    QObject *maxButtonObject() const { return m_maxButton; }
    void setMaxButtonObject(QObject *button);

    // 0: thin track; anything else: a track one point taller.
    int trackHeight() const { return m_trackHeight; }
    void setTrackHeight(int height);
    bool trackIsThick() const { return m_trackHeight != 0; }
    void setTrackIsThick(bool thick) { setTrackHeight(thick ? 1 : 0); }
    bool isPressed() const { return m_isPressed; }
    // Tick marks are never shown.
    int numberOfTickMarks() const { return 0; }
    void setNumberOfTickMarks(int) {}

    // The rectangle the track and knob are drawn in (Qt's coordinates).
    QRectF sliderCellRect() const;
    QRectF trackRect() const;
    QRectF knobImageRect() const;

    // The indicator buttons' actions (the buttons are children of the slider,
    // so disabling it disables them): the value goes to an end and the action is sent.
    void setSliderToMinimum();
    void setSliderToMaximum();

    static void registerKeyedClass();

protected:
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPushButton *makeIndicatorButton(const QString &imageName, const QPointF &origin, bool toMaximum);
    void placeButtons();
    void trackTo(double x);
    QRectF knobRect() const;

    int m_indicatorIndex = NoIndicator;
    QPointer<QPushButton> m_minButton;
    QPointer<QPushButton> m_maxButton;
    int m_trackHeight = 0;
    bool m_isPressed = false;
};

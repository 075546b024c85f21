#pragma once
// Frame animations of views, grouped like the platform's animation contexts:
//
//     {
//         AnimationGroup group(0.25);
//         animator(a).setFrameSize(...);
//         animator(b).setFrameSize(...);
//     } // both start together here and run for 0.25 seconds
//
// Each step sets the frame through setFrameOf, so a view lays out its
// subviews as it grows or shrinks. An animator used outside a group starts at
// once with the duration of the innermost open group, or 0.25 seconds.
// Animations of a widget that is destroyed stop touching it.
#include <QRectF>
#include <vector>

#include <QAbstractAnimation>
#include <QPointer>

class QParallelAnimationGroup;
class QWidget;

namespace platform::ui {

class AnimationGroup {
public:
    explicit AnimationGroup(double durationSeconds);
    ~AnimationGroup(); // starts the collected animations
    AnimationGroup(const AnimationGroup &) = delete;
    AnimationGroup &operator=(const AnimationGroup &) = delete;

    double duration() const { return m_duration; }

    // The duration of the innermost open group, or the default of 0.25 seconds.
    static double currentDuration();
    static AnimationGroup *current();

    void addFrameAnimation(QWidget *widget, const QRectF &from, const QRectF &to);

    // The animations collected so far, as one animation that starts when the
    // group closes (null while nothing was collected). Steps due at the end of
    // the duration can finish it first (finishAnimation), so that a last frame
    // of the animation never lands after them.
    QPointer<QAbstractAnimation> animation() const;

private:
    double m_duration;
    QParallelAnimationGroup *m_group = nullptr;
    AnimationGroup *m_outer = nullptr;
};

// Jumps a running animation to its end (its last frame is applied) and stops it.
void finishAnimation(const QPointer<QAbstractAnimation> &animation);

// The animation proxy of a view: frame changes made through it are animated.
class Animator {
public:
    explicit Animator(QWidget *widget)
        : m_widget(widget)
    {
    }
    void setFrame(const QRectF &frame);
    void setFrameSize(const QSizeF &size);
    void setFrameOrigin(const QPointF &origin);

private:
    QWidget *m_widget;
};

inline Animator animator(QWidget *widget)
{
    return Animator(widget);
}

} // namespace platform::ui

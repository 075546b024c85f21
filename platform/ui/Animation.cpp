/*
 * Collects frame changes of widgets into one parallel animation and starts it when the enclosing
 * group goes out of scope. Open groups form a stack through gCurrent and m_outer, so they must
 * close in the reverse order of opening. An animator joins the innermost group or opens a
 * short-lived one of its own.
 */
#include "platform/ui/Animation.h"

#include "platform/ui/View.h"

#include <QParallelAnimationGroup>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

namespace platform::ui {

namespace {
AnimationGroup *gCurrent = nullptr; // main thread only
constexpr double kDefaultDuration = 0.25;
} // namespace

AnimationGroup::AnimationGroup(double durationSeconds)
    : m_duration(durationSeconds)
    , m_outer(gCurrent)
{
    gCurrent = this;
}

AnimationGroup::~AnimationGroup()
{
    // The outer group is restored before the start, so that an animator used by code the start
    // runs does not join this closing group.
    gCurrent = m_outer;
    if (m_group)
        m_group->start(QAbstractAnimation::DeleteWhenStopped);
}

double AnimationGroup::currentDuration()
{
    return gCurrent ? gCurrent->m_duration : kDefaultDuration;
}

AnimationGroup *AnimationGroup::current()
{
    return gCurrent;
}

void AnimationGroup::addFrameAnimation(QWidget *widget, const QRectF &from, const QRectF &to)
{
    if (!widget)
        return;
    if (!m_group)
        m_group = new QParallelAnimationGroup(widget); // goes with the first widget
    auto *animation = new QVariantAnimation(m_group);
    // Seconds become whole milliseconds, rounded to the nearest: 0.0996 gives 100.1, cut to 100.
    animation->setDuration(int(m_duration * 1000.0 + 0.5));
    animation->setStartValue(from);
    animation->setEndValue(to);
    QPointer<QWidget> target(widget);
    QObject::connect(animation, &QVariantAnimation::valueChanged, animation, [target](const QVariant &value) {
        if (target)
            setFrameOf(target, value.toRectF());
    });
    m_group->addAnimation(animation);
}

QPointer<QAbstractAnimation> AnimationGroup::animation() const
{
    return QPointer<QAbstractAnimation>(m_group);
}

void finishAnimation(const QPointer<QAbstractAnimation> &animation)
{
    // A group not yet closed counts as stopped and is left alone. Otherwise the jump to the end
    // applies the last values and stops the animation, which then deletes itself.
    if (animation && animation->state() != QAbstractAnimation::Stopped)
        animation->setCurrentTime(animation->totalDuration());
}

void Animator::setFrame(const QRectF &frame)
{
    if (!m_widget)
        return;
    if (AnimationGroup *group = AnimationGroup::current()) {
        group->addFrameAnimation(m_widget, frameOf(m_widget), frame);
        return;
    }
    // This group closes on return, which starts the animation at once.
    AnimationGroup group(kDefaultDuration);
    group.addFrameAnimation(m_widget, frameOf(m_widget), frame);
}

void Animator::setFrameSize(const QSizeF &size)
{
    if (m_widget)
        setFrame(QRectF(frameOf(m_widget).topLeft(), size));
}

void Animator::setFrameOrigin(const QPointF &origin)
{
    if (m_widget)
        setFrame(QRectF(origin, frameOf(m_widget).size()));
}

} // namespace platform::ui

#include "auxiliary/EditKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

void sendEditKey(QWidget *window, EditKey key)
{
    QWidget *target = window ? window->focusWidget() : nullptr;
    if (!target)
        target = QApplication::focusWidget();
    if (!target)
        return;
    int code = Qt::Key_Z;
    switch (key) {
    case EditKey::Undo: code = Qt::Key_Z; break;
    case EditKey::Cut: code = Qt::Key_X; break;
    case EditKey::Copy: code = Qt::Key_C; break;
    case EditKey::Paste: code = Qt::Key_V; break;
    }
    // Posted, not sent: the command returns before the box acts, and a box
    // deleted in between simply never gets the events.
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, code, Qt::ControlModifier));
    QCoreApplication::postEvent(target,
                                new QKeyEvent(QEvent::KeyRelease, code, Qt::ControlModifier));
}

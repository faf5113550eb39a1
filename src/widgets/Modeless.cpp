#include "widgets/Modeless.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

void showModeless(QWidget *window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

namespace {

// The top left corner of `window`'s frame, centred on its parent window's.
QPoint centredFrame(QWidget *window)
{
    const QRect over = window->parentWidget()->window()->frameGeometry();
    const QSize size = window->frameGeometry().size();
    return over.topLeft()
           + QPoint((over.width() - size.width()) / 2, (over.height() - size.height()) / 2);
}

// Centres the frame again once the window is first on the screen, then goes.
class CentreWhenExposed : public QObject
{
public:
    explicit CentreWhenExposed(QWidget *window) : QObject(window), m_window(window) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && m_window && watched == m_window->windowHandle()
            && m_window->windowHandle()->isExposed()) {
            const QPoint place = centredFrame(m_window);
            if (m_window->frameGeometry().topLeft() != place)
                m_window->windowHandle()->setFramePosition(place);
            watched->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }

private:
    QPointer<QWidget> m_window;
};

} // namespace

void centreOnParent(QWidget *window)
{
    if (!window->parentWidget())
        return;
    // The native window, with the frame the system gives it; a window moved
    // by the program is no longer placed by QDialog's guess.
    window->winId();
    window->move(centredFrame(window));
    window->windowHandle()->installEventFilter(new CentreWhenExposed(window));
}

#include "platform/dialogs.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

void QtDialogs::message(Icon icon, const QString& prompt, const QString& title)
{
    QMessageBox::Icon qicon = QMessageBox::NoIcon;
    switch (icon) {
    case Icon::Critical: qicon = QMessageBox::Critical; break;
    case Icon::Exclamation: qicon = QMessageBox::Warning; break;
    case Icon::Information: qicon = QMessageBox::Information; break;
    case Icon::None: break;
    }
    QMessageBox box(qicon, title, prompt, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

void QtDialogs::beep()
{
    QApplication::beep();
}

void QtDialogs::showModal(QWidget* window)
{
    if (!window)
        return;
    QPointer<QWidget> guard(window);
    window->setWindowModality(Qt::ApplicationModal);
    window->show();
    window->raise();
    window->activateWindow();
    // The window destroys itself on close; wait for that (or for it to be hidden).
    QEventLoop loop;
    QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
    while (guard && guard->isVisible()) {
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
}

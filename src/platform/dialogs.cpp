#include "platform/dialogs.h"

#include "platform/placement.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpacerItem>
#include <QStyle>
#include <QWidget>

void QtDialogs::message(Icon icon, const QString& prompt, const QString& title)
{
    QMessageBox::Icon qicon = QMessageBox::NoIcon;
    switch (icon) {
    case Icon::Critical:
        qicon = QMessageBox::Critical;
        break;
    case Icon::Exclamation:
        qicon = QMessageBox::Warning;
        break;
    case Icon::Information:
        qicon = QMessageBox::Information;
        break;
    case Icon::None:
        break;
    }
    const QStringList lines = prompt.split(u'\n');
    if (lines.size() > LongPromptLines) {
        longMessage(qicon, lines, title);
        return;
    }
    QMessageBox box(qicon, title, prompt, QMessageBox::Ok, QApplication::activeWindow());
    // A message box sizes itself to its text alone, and a short text under a long title would leave
    // the title cut; a strut across the box's grid holds it at least as wide as the whole title.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(placement::titleBarWidth(title), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    box.exec();
}

void QtDialogs::longMessage(int icon, const QStringList& lines, const QString& title)
{
    // A message box grows past the screen with a long list: its first line stays the message, the
    // rest goes into a list the user can scroll.
    QDialog box(QApplication::activeWindow());
    box.setWindowTitle(title);
    box.setMinimumWidth(placement::titleBarWidth(title));
    auto* layout = new QGridLayout(&box);
    auto* picture = new QLabel(&box);
    const QIcon standard =
        QApplication::style()->standardIcon(icon == QMessageBox::Critical  ? QStyle::SP_MessageBoxCritical
                                            : icon == QMessageBox::Warning ? QStyle::SP_MessageBoxWarning
                                                                           : QStyle::SP_MessageBoxInformation);
    picture->setPixmap(standard.pixmap(32, 32));
    layout->addWidget(picture, 0, 0, Qt::AlignTop);
    auto* first = new QLabel(lines.first(), &box);
    layout->addWidget(first, 0, 1);
    auto* list = new QPlainTextEdit(lines.mid(1).join(u'\n').trimmed(), &box);
    list->setObjectName(QStringLiteral("lstmensaje"));
    list->setAccessibleName(lines.first());
    list->setReadOnly(true);
    list->setLineWrapMode(QPlainTextEdit::NoWrap);
    list->setMinimumSize(520, 260);
    layout->addWidget(list, 1, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    layout->addWidget(buttons, 2, 0, 1, 2);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    buttons->button(QDialogButtonBox::Ok)->setFocus();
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
    // A window only hidden stays: shown again later it must not come back modal, and so block the
    // main window's close box, which Qt drops for a window a modal one blocks.
    if (guard)
        guard->setWindowModality(Qt::NonModal);
}

#include "info/Form1.h"

#include "info/accesscode.h"
#include "platform/placement.h"
#include "ui_Form1.h"

#include <QApplication>
#include <QPointer>
#include <QThreadPool>

Form1::Form1(AppContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , ui(new Ui::Form1)
{
    ui->setupUi(this);
    // A tool window: small title bar with a close box only, no task-bar entry. Where it opens is
    // left to the system.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedWidth(4680 / placement::Twip);

    // Every character shows as an asterisk, on the menu colour.
    ui->Text1->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    QPalette palette = ui->Text1->palette();
    palette.setColor(QPalette::Base, QApplication::palette("QMenu").color(QPalette::Window));
    ui->Text1->setPalette(palette);

    connect(ui->Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
    connect(ui->Command2, &QPushButton::clicked, this, &Form1::Command2_Click);
}

Form1::~Form1() = default;

void Form1::load()
{
    ui->Text1->clear();
    setOuterHeight(CollapsedHeight);
    ui->Text1->setFocus();
}

void Form1::setOuterHeight(int twips)
{
    m_outerHeight = twips;
    placement::fitOuterHeight(this, twips);
}

bool Form1::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // The real frame is known only once a window manager has framed the window, which it tells with
    // a move; the outer height is made true again then.
    if (event->type() == QEvent::Show || event->type() == QEvent::Move)
        placement::fitOuterHeight(this, m_outerHeight);
    return handled;
}

void Form1::Command1_Click()
{
    // The hash takes a good fraction of a second by design: it is worked out off the window's thread,
    // and further presses wait for its answer.
    if (m_checking)
        return;
    m_checking = true;
    const QString entered = ui->Text1->text();
    const QStringList hashes{clave::stored(*m_context.settings, 1), clave::stored(*m_context.settings, 2)};
    QPointer<Form1> self(this);
    QThreadPool::globalInstance()->start([self, entered, hashes] {
        const bool open = clave::opens(entered, hashes);
        QMetaObject::invokeMethod(
            qApp,
            [self, open] {
                if (self)
                    self->checked(open);
            },
            Qt::QueuedConnection);
    });
}

void Form1::checked(bool open)
{
    m_checking = false;
    if (open) {
        setOuterHeight(RevealedHeight);
        // The tall form is placed where the short one was; on a small screen it would leave it.
        placement::keepOnScreen(this);
        ui->Text1->clear();
    } else {
        close();
    }
}

void Form1::Command2_Click()
{
    close();
}

#include "app/fmrencode.h"
#include "app/frminicio.h"
#include "fakes/fakes.h"
#include "fakes/program.h"
#include "platform/flatbutton.h"
#include "player/frmrepconfig.h"
#include "textfit.h"
#include "ui_fmrencode.h"
#include "ui_frmrepconfig.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QString stored(const TestContext& ctx, const QString& key)
{
    return ctx.settings.values.value(QStringLiteral("TRAVOLEN/QUENTARIS/") + key, QStringLiteral("<ausente>"));
}

void put(TestContext& ctx, const QString& key, const QString& value)
{
    ctx.settings.save(QStringLiteral("TRAVOLEN"), QStringLiteral("QUENTARIS"), key, value);
    ctx.settings.saves.clear();
}

// A test button's look as "enabled/latched", e.g. "1/0".
QString look(const FlatButton* b)
{
    return QStringLiteral("%1/%2").arg(int(b->isEnabled())).arg(int(b->latched()));
}
QString looks(const Ui::frmrepconfig* f)
{
    return look(f->btnplay2) + u' ' + look(f->btnpause2) + u' ' + look(f->btnstop2);
}

// The program up to its main window, on fakes, with the settings given as "key=value" stored.
struct Configuring : Program {
    explicit Configuring(const QStringList& store = {}, bool withPlayer = true, SettingsStore* settings = nullptr)
        : Program([&](TestContext& ctx) {
            if (settings)
                ctx.context.settings = settings;
            if (!withPlayer)
                ctx.context.makePlayer = [](QWidget*) -> MediaPlayerComponent* { return nullptr; };
            for (const QString& pair : store)
                put(ctx, pair.section(u'=', 0, 0), pair.section(u'=', 1));
        })
    {}
    frmrepconfig* config() const { return ctx.windows->find<frmrepconfig>(); }
    frmrepconfig* open() const
    {
        QTest::mouseClick(form()->cmdrepconfiguracion, Qt::LeftButton);
        return config();
    }
    void endOfPlayback() const { emit ctx.player->endOfStream(0); }
    // Playback calls only: what the configuration sent, not the queue's file names.
    QStringList calls() const { return ctx.player ? ctx.player->calls : QStringList(); }
};

void pressAndRelease(FlatButton* b)
{
    QTest::mousePress(b, Qt::LeftButton);
    QTest::mouseRelease(b, Qt::LeftButton);
}

// A settings file of the old configuration with a large section of other values around it.
QByteArray oldSettings(int fillerKeys)
{
    QByteArray text =
        "[QUENTARIS]\nVolumen=-4500\nBalance=-964\nAregresar=False\nOseleccionada=2\nRep=0\n\n[Relleno]\n";
    for (int i = 0; i < fillerKeys; ++i)
        text += "clave" + QByteArray::number(i) + '=' + QByteArray(80, 'x') + '\n';
    return text;
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<ausente>");
}

// The user's choice in every control that is stored, then Aceptar.
void chooseAndAccept(Ui::frmrepconfig* f)
{
    QTest::keyClick(f->Slider1, Qt::Key_Home);
    QTest::keyClick(f->Slider2, Qt::Key_End);
    QTest::mouseClick(f->Option1, Qt::LeftButton, {}, QPoint(6, f->Option1->height() / 2));
    QTest::mouseClick(f->Check1, Qt::LeftButton, {}, QPoint(6, f->Check1->height() / 2));
    QTest::mouseClick(f->btnaceptar, Qt::LeftButton);
}

}  // namespace

class TestFrmrepconfig : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { travolenInitResources(); }

    // First run: nothing stored. The window shows the defaults; nothing reached the player at start.
    void opensWithEmptyStore()
    {
        Configuring p;
        QVERIFY(!p.config());
        frmrepconfig* w = p.open();
        QVERIFY(w);
        QVERIFY(w->isVisible());
        QVERIFY(!w->isModal());
        QVERIFY(p.main->isEnabled());
        auto* f = w->form();
        QCOMPARE(f->Slider1->value(), 9000);
        QCOMPARE(f->Slider2->value(), 0);
        QVERIFY(f->Option2->isChecked());
        QVERIFY(!f->Option1->isChecked());
        QVERIFY(!f->Check1->isChecked());
        QCOMPARE(f->Text1->text(), QStringLiteral("1"));
        QCOMPARE(looks(f), QStringLiteral("1/0 0/0 0/0"));
        QVERIFY(p.calls().isEmpty());
        QCOMPARE(p.ctx.dialogs.beeps, 0);
        QCOMPARE(w->focusWidget(), static_cast<QWidget*>(f->Option1));

        // A second press brings the same window up without loading it again.
        QTest::keyClick(f->Slider1, Qt::Key_Home);
        QCOMPARE(p.open(), w);
        QCOMPARE(f->Slider1->value(), 0);
    }

    void windowForm()
    {
        Configuring p;
        frmrepconfig* w = p.open();
        auto* f = w->form();
        QVERIFY(!w->windowTitle().isEmpty());
        const Qt::WindowFlags flags = w->windowFlags();
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QCOMPARE(w->minimumSize(), w->maximumSize());

        QCOMPARE(f->Frame2->title(), QStringLiteral("Reproducción:"));
        QCOMPARE(f->Frame3->title(), QStringLiteral("Audio:"));
        QCOMPARE(f->Frame1->title(), QStringLiteral("Prueba"));
        QCOMPARE(f->Option1->text(), QStringLiteral("Reproducir"));
        QCOMPARE(f->Option2->text(), QStringLiteral("Repetir"));
        QCOMPARE(f->Check1->text(), QStringLiteral("Regresar cuando termine la reproducicón"));
        QCOMPARE(f->Text1->maxLength(), 3);
        QCOMPARE(f->Label1->text(), QStringLiteral("vez (ces)"));
        const QList<std::pair<QLabel*, QString>> labels{{f->Label2, u"Volumen:"_s}, {f->Label3, u"Min"_s},
                                                        {f->Label4, u"Max"_s},      {f->Label5, u"Balance:"_s},
                                                        {f->Label6, u"Izq"_s},      {f->Label7, u"Der"_s}};
        for (const auto& [label, text] : labels)
            QCOMPARE(label->text(), text);
        // The end labels stand at the ends of their sliders.
        QVERIFY(f->Label3->geometry().right() < f->Slider1->x() && f->Label4->x() > f->Slider1->geometry().right());
        QVERIFY(f->Label6->geometry().right() < f->Slider2->x() && f->Label7->x() > f->Slider2->geometry().right());

        struct Range {
            QSlider* slider;
            int min, max, small, large, tick;
        };
        for (const Range& r :
             {Range{f->Slider1, 0, 9000, 10, 250, 450}, Range{f->Slider2, -9640, 9640, 100, 964, 964}}) {
            QCOMPARE(r.slider->orientation(), Qt::Horizontal);
            QCOMPARE(r.slider->minimum(), r.min);
            QCOMPARE(r.slider->maximum(), r.max);
            QCOMPARE(r.slider->singleStep(), r.small);
            QCOMPARE(r.slider->pageStep(), r.large);
            QCOMPARE(r.slider->tickInterval(), r.tick);
            QVERIFY(r.slider->tickPosition() != QSlider::NoTicks);
        }

        // Test buttons left to right inside their frame, mute apart at the right; accept left of cancel.
        QList<FlatButton*> row{f->btnplay2, f->btnpause2, f->btnstop2, f->btnmute2};
        for (int i = 0; i < row.size(); ++i) {
            QCOMPARE(row[i]->parentWidget(), static_cast<QWidget*>(f->Frame1));
            if (i)
                QVERIFY(row[i]->x() > row[i - 1]->geometry().right());
        }
        QVERIFY(f->btnmute2->x() - f->btnstop2->geometry().right() > 2 * f->btnstop2->width());
        QVERIFY(f->btnaceptar->geometry().right() < f->btncancelar->x());
        QVERIFY(f->btnaceptar->y() > f->Frame2->geometry().bottom());
        for (FlatButton* b : {f->btnplay2, f->btnpause2, f->btnstop2, f->btnmute2, f->btnaceptar, f->btncancelar})
            QVERIFY2(QFile::exists(b->picture()), qPrintable(b->objectName()));
    }

    // Every caption shows whole in its box, with the program's dialog font, and the count box takes its
    // longest count.
    void textsFit()
    {
        Configuring p;
        frmrepconfig* w = p.open();
        const QList<ClippedText> clipped = clippedTexts(w) + clippedText(w->form()->Text1, QStringLiteral("999"));
        QVERIFY2(clipped.isEmpty(), qPrintable(describe(clipped)));
        for (QGroupBox* frame : w->findChildren<QGroupBox*>()) {
            for (QWidget* child : frame->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
                QVERIFY2(frame->rect().contains(child->geometry()), qPrintable(child->objectName()));
        }
        const QRect client = w->rect();
        for (QWidget* child : w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            QVERIFY2(client.contains(child->geometry()), qPrintable(child->objectName()));
    }

    // The count box is checked on every change of its text; a beep marks a text that is refused.
    // Steps: "type:<keys>", "key:<name>", "paste:<text>", "all" (select the whole text).
    void countCheck_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("beeps");
        QTest::addColumn<QString>("text");
        QTest::newRow("a letter beeps twice") << QStringList{u"type:a"_s} << 2 << "";
        QTest::newRow("deleting the last character beeps once") << QStringList{u"key:Backspace"_s} << 1 << "";
        QTest::newRow("999 stays") << QStringList{u"all"_s, u"type:999"_s} << 0 << "999";
        QTest::newRow("a fourth character is refused") << QStringList{u"all"_s, u"type:9999"_s} << 0 << "999";
        QTest::newRow("1e4 beeps and empties") << QStringList{u"all"_s, u"paste:1e4"_s} << 2 << "";
        QTest::newRow("0 stays") << QStringList{u"all"_s, u"type:0"_s} << 0 << "0";
        QTest::newRow("-5 typed after the digit")
            << QStringList{u"all"_s, u"type:5"_s, u"key:Home"_s, u"type:-"_s} << 0 << "-5";
        QTest::newRow("a sign first beeps") << QStringList{u"all"_s, u"type:-"_s} << 2 << "";
        QTest::newRow("emptied box takes a number again") << QStringList{u"type:x"_s, u"type:12"_s} << 2 << "12";
    }
    void countCheck()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, beeps);
        QFETCH(QString, text);
        Configuring p;
        QLineEdit* box = p.open()->form()->Text1;
        box->setFocus();
        QTest::keyClick(box, Qt::Key_End);
        for (const QString& step : steps) {
            const QString arg = step.section(u':', 1);
            if (step == QLatin1String("all")) {
                QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
            } else if (step.startsWith(QLatin1String("type:"))) {
                QTest::keyClicks(box, arg);
            } else if (step.startsWith(QLatin1String("paste:"))) {
                QGuiApplication::clipboard()->setText(arg);
                QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
            } else if (step == QLatin1String("key:Backspace")) {
                QTest::keyClick(box, Qt::Key_Backspace);
            } else if (step == QLatin1String("key:Home")) {
                QTest::keyClick(box, Qt::Key_Home);
            }
        }
        QCOMPARE(p.ctx.dialogs.beeps, beeps);
        QCOMPARE(box->text(), text);
        QVERIFY(p.ctx.dialogs.messages.isEmpty());
    }

    // Accept applies and stores; a count typed by the user reaches the player as it stands.
    void accept_data()
    {
        QTest::addColumn<bool>("reproducir");
        QTest::addColumn<QString>("volumeKey");   // Home: "Min", End: "Max"
        QTest::addColumn<QString>("balanceKey");  // Home: "Izq", End: "Der", none: centred
        QTest::addColumn<QString>("count");       // typed over the box; "<empty>" to empty it
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QStringList>("texts");  // Volumen, Balance, Aregresar, Oseleccionada
        QTest::addColumn<QString>("countAfter");
        QTest::newRow("play with an empty box")
            << true << "Home"
            << "Home"
            << "<empty>"
            << QStringList{u"setVolume -9000"_s, u"setBalance -9640"_s, u"setAutoRewind true"_s, u"setPlayCount 1"_s}
            << QStringList{u"-9000"_s, u"-9640"_s, u"True"_s, u"1"_s} << "1";
        QTest::newRow("repeat") << false << "End"
                                << "End"
                                << "7" << QStringList{u"setVolume 0"_s, u"setBalance 9640"_s, u"setAutoRewind false"_s}
                                << QStringList{u"0"_s, u"9640"_s, u"False"_s, u"2"_s} << "7";
        QTest::newRow("play zero times") << true << "End"
                                         << ""
                                         << "0"
                                         << QStringList{u"setVolume 0"_s, u"setBalance 0"_s, u"setAutoRewind true"_s,
                                                        u"setPlayCount 0"_s}
                                         << QStringList{u"0"_s, u"0"_s, u"True"_s, u"1"_s} << "0";
        QTest::newRow("play -5 times") << true << "End"
                                       << ""
                                       << "5<Home>-"
                                       << QStringList{u"setVolume 0"_s, u"setBalance 0"_s, u"setAutoRewind true"_s,
                                                      u"setPlayCount -5"_s}
                                       << QStringList{u"0"_s, u"0"_s, u"True"_s, u"1"_s} << "-5";
    }
    void accept()
    {
        QFETCH(bool, reproducir);
        QFETCH(QString, volumeKey);
        QFETCH(QString, balanceKey);
        QFETCH(QString, count);
        QFETCH(QStringList, calls);
        QFETCH(QStringList, texts);
        QFETCH(QString, countAfter);
        Configuring p;
        frmrepconfig* w = p.open();
        auto* f = w->form();
        const auto keyOf = [](const QString& name) {
            return name == QLatin1String("Home") ? Qt::Key_Home : Qt::Key_End;
        };
        QTest::mouseClick(reproducir ? f->Option1 : f->Option2, Qt::LeftButton, {},
                          QPoint(6, f->Option1->height() / 2));
        QCOMPARE(f->Option1->isChecked(), reproducir);
        QTest::keyClick(f->Slider1, keyOf(volumeKey));
        if (!balanceKey.isEmpty())
            QTest::keyClick(f->Slider2, keyOf(balanceKey));
        f->Text1->setFocus();
        QTest::keyClick(f->Text1, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(f->Text1, Qt::Key_Backspace);
        if (count != QLatin1String("<empty>")) {
            const QStringList parts = count.split(QStringLiteral("<Home>"));
            QTest::keyClicks(f->Text1, parts[0]);
            if (parts.size() > 1) {
                QTest::keyClick(f->Text1, Qt::Key_Home);
                QTest::keyClicks(f->Text1, parts[1]);
            }
        }
        QTest::mouseClick(f->btnaceptar, Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);  // the store's answer, not the window's deletion
        QCOMPARE(p.calls(), calls);
        const QStringList keys{u"Volumen"_s, u"Balance"_s, u"Aregresar"_s, u"Oseleccionada"_s, u"Rep"_s};
        QCOMPARE(p.ctx.settings.saves, keys);
        QCOMPARE(p.ctx.settings.groups, QList<QStringList>{keys});  // the close's "Rep" too, in the one change
        for (int i = 0; i < texts.size(); ++i)
            QCOMPARE(stored(p.ctx, keys[i]), texts[i]);
        QCOMPARE(stored(p.ctx, QStringLiteral("Rep")), QStringLiteral("0"));
        QCOMPARE(f->Text1->text(), countAfter);
        QVERIFY(p.ctx.dialogs.messages.isEmpty());
        QVERIFY(!p.config());
        QVERIFY(!w->isVisible());
    }

    // Every way of closing keeps the check box as "Rep"; nothing else is kept without accept.
    void closeKeepsRepOnly_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancel button") << "cancel";
        QTest::newRow("cancel by keyboard") << "cancel key";
        QTest::newRow("close box") << "close";
    }
    void closeKeepsRepOnly()
    {
        QFETCH(QString, how);
        Configuring p;
        frmrepconfig* w = p.open();
        auto* f = w->form();
        QTest::mouseClick(f->Check1, Qt::LeftButton, {}, QPoint(6, f->Check1->height() / 2));
        QTest::mouseClick(f->Option1, Qt::LeftButton, {}, QPoint(6, f->Option1->height() / 2));
        QTest::keyClick(f->Slider1, Qt::Key_Home);
        // Esc is no way out: there is no cancel role.
        QTest::keyClick(w, Qt::Key_Escape);
        QCOMPARE(p.config(), w);
        QVERIFY(w->isVisible());
        if (how == QLatin1String("cancel")) {
            QTest::mouseClick(f->btncancelar, Qt::LeftButton);
        } else if (how == QLatin1String("cancel key")) {
            f->btncancelar->setFocus();
            QTest::keyClick(f->btncancelar, Qt::Key_Space);
        } else {
            w->close();
        }
        QVERIFY(!p.config());
        QCOMPARE(p.ctx.settings.saves, QStringList{u"Rep"_s});
        QCOMPARE(stored(p.ctx, QStringLiteral("Rep")), QStringLiteral("1"));
        QVERIFY(p.calls().isEmpty());
        flushDeletes();

        // The next opening loads afresh from the store: the check kept, the other changes gone.
        frmrepconfig* again = p.open();
        QVERIFY(again->form()->Check1->isChecked());
        QVERIFY(again->form()->Option2->isChecked());
        QCOMPARE(again->form()->Slider1->value(), 9000);
    }

    void loadFromStore_data()
    {
        QTest::addColumn<QStringList>("store");
        QTest::addColumn<bool>("reproducir");
        QTest::addColumn<bool>("check");
        QTest::newRow("Rep 1") << QStringList{u"Rep=1"_s} << false << true;
        QTest::newRow("play n times") << QStringList{u"Oseleccionada=1"_s, u"Volumen=-4500"_s, u"Balance=-964"_s}
                                      << true << false;
        QTest::newRow("mode 7") << QStringList{u"Oseleccionada=7"_s} << false << false;
    }
    void loadFromStore()
    {
        QFETCH(QStringList, store);
        QFETCH(bool, reproducir);
        QFETCH(bool, check);
        Configuring p(store);
        auto* f = p.open()->form();
        QCOMPARE(f->Option1->isChecked(), reproducir);
        QCOMPARE(f->Option2->isChecked(), !reproducir);
        QCOMPARE(f->Check1->isChecked(), check);
        QCOMPARE(f->Text1->text(), QStringLiteral("1"));
        if (reproducir) {
            QCOMPARE(f->Slider1->value(), 4500);
            QCOMPARE(f->Slider2->value(), -964);
        }
        QVERIFY(p.calls().isEmpty());
    }

    // The test buttons through a user's presses and releases, row by row of their table.
    void testButtons()
    {
        Configuring p;
        frmrepconfig* w = p.open();
        auto* f = w->form();

        QTest::mousePress(f->btnplay2, Qt::LeftButton);
        QVERIFY(f->btnplay2->latched());
        QVERIFY(p.calls().isEmpty());
        QTest::mouseRelease(f->btnplay2, Qt::LeftButton);
        QCOMPARE(p.calls(), QStringList{u"play"_s});
        QCOMPARE(looks(f), QStringLiteral("1/1 1/0 1/0"));

        QTest::mousePress(f->btnpause2, Qt::LeftButton);
        QCOMPARE(looks(f), QStringLiteral("1/1 1/1 1/0"));
        QTest::mouseRelease(f->btnpause2, Qt::LeftButton);
        QCOMPARE(p.calls(), (QStringList{u"play"_s, u"pause"_s}));
        QCOMPARE(looks(f), QStringLiteral("1/0 1/1 1/0"));

        pressAndRelease(f->btnstop2);
        QCOMPARE(p.calls(), (QStringList{u"play"_s, u"pause"_s, u"stop"_s}));
        QCOMPARE(looks(f), QStringLiteral("1/0 0/0 1/1"));

        // Pause is disabled now: a click on it does nothing.
        pressAndRelease(f->btnpause2);
        QCOMPARE(p.calls().size(), 3);

        // By keyboard, a press reports down and then up, like the mouse.
        f->btnplay2->setFocus();
        QTest::keyClick(f->btnplay2, Qt::Key_Space);
        QCOMPARE(p.calls().last(), QStringLiteral("play"));
        QCOMPARE(looks(f), QStringLiteral("1/1 1/0 1/0"));

        // Mute: each click flips it, and the new state goes to the player.
        QTest::mouseClick(f->btnmute2, Qt::LeftButton);
        QVERIFY(f->btnmute2->latched());
        QTest::mouseClick(f->btnmute2, Qt::LeftButton);
        QVERIFY(!f->btnmute2->latched());
        QCOMPARE(p.calls().mid(4), (QStringList{u"setMute true"_s, u"setMute false"_s}));
        QVERIFY(p.ctx.settings.saves.isEmpty());
    }

    // At every end of playback the stored mode decides whether the player starts again, and the test
    // buttons return to their stopped look, the window built hidden when it is not there.
    void endOfPlayback_data()
    {
        QTest::addColumn<QStringList>("store");
        QTest::addColumn<bool>("plays");
        QTest::newRow("empty store") << QStringList{} << false;
        QTest::newRow("repeat, window never opened") << QStringList{u"Oseleccionada=2"_s} << true;
        QTest::newRow("play n times") << QStringList{u"Oseleccionada=1"_s} << false;
        QTest::newRow("mode 7") << QStringList{u"Oseleccionada=7"_s} << false;
    }
    void endOfPlayback()
    {
        QFETCH(QStringList, store);
        QFETCH(bool, plays);
        Configuring p(store);
        p.endOfPlayback();
        QCOMPARE(p.calls(), plays ? QStringList{u"play"_s} : QStringList{});
        frmrepconfig* w = p.config();
        QVERIFY(w);
        QVERIFY(!w->isVisible());
        QCOMPARE(looks(w->form()), QStringLiteral("1/0 0/0 0/0"));

        // Shown later, it is the same window, not loaded again: a change in the store meanwhile is not read.
        put(p.ctx, QStringLiteral("Rep"), QStringLiteral("1"));
        QCOMPARE(p.open(), w);
        QVERIFY(w->isVisible());
        QVERIFY(!w->form()->Check1->isChecked());
        // The test buttons drive the player once it is open.
        pressAndRelease(w->form()->btnplay2);
        QCOMPARE(p.calls().last(), QStringLiteral("play"));
        QCOMPARE(p.calls().size(), plays ? 2 : 1);
    }

    // Accepting "Repetir" makes every later end of playback start the player again, and the buttons
    // show stopped although the player plays.
    void repeatAfterAccept()
    {
        Configuring p;
        frmrepconfig* w = p.open();
        auto* f = w->form();
        QTest::mouseClick(f->Option2, Qt::LeftButton, {}, QPoint(6, f->Option2->height() / 2));
        QTest::mouseClick(f->btnaceptar, Qt::LeftButton);
        flushDeletes();
        w = p.open();
        f = w->form();
        pressAndRelease(f->btnplay2);
        QCOMPARE(looks(f), QStringLiteral("1/1 1/0 1/0"));
        p.ctx.player->calls.clear();
        for (int end = 1; end <= 3; ++end) {
            p.endOfPlayback();
            QCOMPARE(p.calls().size(), end);
            QCOMPARE(p.calls().last(), QStringLiteral("play"));
            QCOMPARE(looks(f), QStringLiteral("1/0 0/0 0/0"));
        }
        QVERIFY(w->isVisible());
        QCOMPARE(stored(p.ctx, QStringLiteral("Oseleccionada")), QStringLiteral("2"));
    }

    // A store that keeps nothing: accept still applies and closes, and says once that nothing was kept.
    void acceptWithUnwritableStore()
    {
        Configuring p;
        p.ctx.settings.failSaves = true;
        frmrepconfig* w = p.open();
        auto* f = w->form();
        QTest::mouseClick(f->Option1, Qt::LeftButton, {}, QPoint(6, f->Option1->height() / 2));
        QTest::mouseClick(f->btnaceptar, Qt::LeftButton);
        QCOMPARE(p.calls(),
                 (QStringList{u"setVolume 0"_s, u"setBalance 0"_s, u"setAutoRewind true"_s, u"setPlayCount 1"_s}));
        QVERIFY(!p.config());
        QTRY_COMPARE(p.ctx.dialogs.messages.size(), 1);
        QCOMPARE(p.ctx.dialogs.messages[0].icon, Dialogs::Icon::Exclamation);
        QCOMPARE(p.ctx.dialogs.messages[0].title, QStringLiteral("Configuración no guardada"));
        QCOMPARE(p.ctx.settings.saves.size(), 5);
        flushDeletes();

        // Cancel does not speak up: the user asked for nothing to be kept.
        w = p.open();
        QTest::mouseClick(w->form()->btncancelar, Qt::LeftButton);
        QCOMPARE(p.ctx.dialogs.messages.size(), 1);
    }

    // The real settings file: what one run accepts, the next run's window shows, and the file holds the
    // five keys in the one section.
    void iniAcrossRuns()
    {
        QTemporaryDir folder;
        {
            IniSettingsStore ini(folder.path());
            Configuring first({}, true, &ini);
            auto* f = first.open()->form();
            QTest::keyClick(f->Slider1, Qt::Key_Home);
            QTest::keyClick(f->Slider2, Qt::Key_End);
            QTest::mouseClick(f->Check1, Qt::LeftButton, {}, QPoint(6, f->Check1->height() / 2));
            QTest::mouseClick(f->btnaceptar, Qt::LeftButton);
            ini.waitForWrites();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
            QVERIFY(first.ctx.dialogs.messages.isEmpty());
        }
        QFile file(folder.filePath(QStringLiteral("TRAVOLEN.ini")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.takeFirst(), QStringLiteral("[QUENTARIS]"));
        lines.sort();
        QCOMPARE(lines, (QStringList{u"Aregresar=False"_s, u"Balance=9640"_s, u"Oseleccionada=2"_s, u"Rep=1"_s,
                                     u"Volumen=-9000"_s}));

        IniSettingsStore ini(folder.path());
        Configuring second({}, true, &ini);
        QVERIFY(second.calls().isEmpty());
        second.endOfPlayback();
        QCOMPARE(second.calls(), QStringList{u"play"_s});
        auto* f = second.open()->form();
        QCOMPARE(f->Slider1->value(), 0);
        QCOMPARE(f->Slider2->value(), 9640);
        QVERIFY(f->Option2->isChecked());
        QVERIFY(f->Check1->isChecked());
    }

    // Aceptar puts the whole configuration in the file at once, by one rename: however the program is
    // killed meanwhile, the file holds the old configuration or the new one, never a mix. The file is
    // never rewritten in place, and the rest of it survives.
    void acceptWritesTheConfigurationAsOneChange()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("TRAVOLEN.ini"));
        QVERIFY(writeFile(path, oldSettings(2000)));
        IniSettingsStore ini(folder.path());
        Configuring p({}, true, &ini);
        auto* f = p.open()->form();
        QCOMPARE(f->Slider1->value(), 4500);
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        const auto closeWatch = qScopeGuard([watch] { ::close(watch); });
        QVERIFY(::inotify_add_watch(watch, QFile::encodeName(folder.path()).constData(),
                                    IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE)
                >= 0);

        chooseAndAccept(f);
        ini.waitForWrites();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        QVERIFY(p.ctx.dialogs.messages.isEmpty());

        int renamedIn = 0;
        int writtenInPlace = 0;
        alignas(inotify_event) char buffer[64 * 1024];
        for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len > 0 && qstrcmp(event->name, "TRAVOLEN.ini") == 0) {
                    renamedIn += (event->mask & IN_MOVED_TO) != 0;
                    writtenInPlace += (event->mask & (IN_MODIFY | IN_CLOSE_WRITE)) != 0;
                }
                at += sizeof(inotify_event) + event->len;
            }
        }
        QCOMPARE(renamedIn, 1);
        QCOMPARE(writtenInPlace, 0);

        QSettings written(path, QSettings::IniFormat);
        QCOMPARE(written.value(QStringLiteral("QUENTARIS/Volumen")).toString(), QStringLiteral("-9000"));
        QCOMPARE(written.value(QStringLiteral("QUENTARIS/Balance")).toString(), QStringLiteral("9640"));
        QCOMPARE(written.value(QStringLiteral("QUENTARIS/Aregresar")).toString(), QStringLiteral("True"));
        QCOMPARE(written.value(QStringLiteral("QUENTARIS/Oseleccionada")).toString(), QStringLiteral("1"));
        QCOMPARE(written.value(QStringLiteral("QUENTARIS/Rep")).toString(), QStringLiteral("1"));
        written.beginGroup(QStringLiteral("Relleno"));
        QCOMPARE(written.childKeys().size(), 2000);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"TRAVOLEN.ini"_s});
    }

    // The disk takes no more (here: the process may write no file that large): the Aceptar whose values
    // are lost says so itself, once its own write has failed, while the window has gone at once; the old
    // file stays whole.
    void acceptTellsWhenItsOwnWriteFails()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("TRAVOLEN.ini"));
        const QByteArray before = oldSettings(400);
        QVERIFY(before.size() > 32 * 1024);
        QVERIFY(writeFile(path, before));
        IniSettingsStore ini(folder.path());
        Configuring p({}, true, &ini);
        auto* f = p.open()->form();

        const auto previous = std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails, as on a full disk
        rlimit saved{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit small = saved;
        small.rlim_cur = 16 * 1024;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const auto restore = qScopeGuard([&] {
            ini.waitForWrites();
            ::setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, previous);
        });
        chooseAndAccept(f);
        QVERIFY(!p.config());
        QTRY_COMPARE_WITH_TIMEOUT(p.ctx.dialogs.messages.size(), 1, 30000);
        QCOMPARE(p.ctx.dialogs.messages[0].icon, Dialogs::Icon::Exclamation);
        QCOMPARE(p.ctx.dialogs.messages[0].title, QStringLiteral("Configuración no guardada"));
        QCOMPARE(p.ctx.dialogs.messages[0].prompt,
                 QStringLiteral("No se pudo guardar la configuración del reproductor: el archivo de ajustes no admite "
                                "escritura o el disco está lleno."));
        ini.waitForWrites();
        QCOMPARE(readFile(path), before);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"TRAVOLEN.ini"_s});
    }

    // A settings file that is a link, or in a folder of another user's, is never written: whoever
    // controls the link or the folder would choose which file gets overwritten. It reads as absent, and
    // Aceptar gives the usual warning.
    void aSettingsFileNotTheUsersIsNeitherReadNorWritten_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a link to a file elsewhere") << "link";
        QTest::newRow("a link to nowhere") << "dangling";
        QTest::newRow("a folder of another user's") << "foreign";
    }
    void aSettingsFileNotTheUsersIsNeitherReadNorWritten()
    {
        QFETCH(QString, kind);
        if (kind == QLatin1String("foreign") && ::geteuid() != 0)
            QSKIP("giving a folder to another user needs the administrator");
        QTemporaryDir dir;
        const QString settingsFolder = dir.filePath(QStringLiteral("TRAVOLEN"));
        QVERIFY(QDir().mkdir(settingsFolder));
        const QString path = settingsFolder + QStringLiteral("/TRAVOLEN.ini");
        const QString victim = dir.filePath(QStringLiteral("ajeno.txt"));
        const QByteArray content = oldSettings(0);
        if (kind == QLatin1String("link")) {
            QVERIFY(writeFile(victim, content));
            QVERIFY(QFile::link(victim, path));
        } else if (kind == QLatin1String("dangling")) {
            QVERIFY(QFile::link(victim, path));
        } else {
            QVERIFY(writeFile(path, content));
            QCOMPARE(::chown(QFile::encodeName(settingsFolder).constData(), 65534, 65534), 0);
        }

        IniSettingsStore ini(settingsFolder);
        Configuring p({}, true, &ini);
        auto* f = p.open()->form();
        QCOMPARE(f->Slider1->value(), 9000);  // as on a first run, not the -4500 in the file
        QVERIFY(f->Option2->isChecked());
        chooseAndAccept(f);
        QTRY_COMPARE_WITH_TIMEOUT(p.ctx.dialogs.messages.size(), 1, 30000);
        QCOMPARE(p.ctx.dialogs.messages[0].title, QStringLiteral("Configuración no guardada"));
        ini.waitForWrites();
        if (kind == QLatin1String("foreign")) {
            QCOMPARE(readFile(path), content);
        } else {
            QVERIFY(QFileInfo(path).isSymLink());
            QCOMPARE(readFile(victim), kind == QLatin1String("link") ? content : QByteArray("<ausente>"));
        }
        QCOMPARE(QDir(settingsFolder).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 1);
    }

    // Without a player component (it could not be made) the window still works and stores.
    void noPlayer()
    {
        Configuring p({}, false);
        QVERIFY(!p.ctx.player);
        frmrepconfig* w = p.open();
        auto* f = w->form();
        pressAndRelease(f->btnplay2);
        QCOMPARE(looks(f), QStringLiteral("1/1 1/0 1/0"));
        QTest::mouseClick(f->btnmute2, Qt::LeftButton);
        QTest::mouseClick(f->Option1, Qt::LeftButton, {}, QPoint(6, f->Option1->height() / 2));
        QTest::mouseClick(f->btnaceptar, Qt::LeftButton);
        QCOMPARE(stored(p.ctx, QStringLiteral("Oseleccionada")), QStringLiteral("1"));
        QVERIFY(p.ctx.dialogs.messages.isEmpty());
    }
};

QTEST_MAIN(TestFrmrepconfig)
#include "tst_frmrepconfig.moc"

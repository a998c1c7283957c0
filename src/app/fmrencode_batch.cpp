#include "app/fmrencode.h"

#include "app/mp3encoder_window.h"
#include "compression/compressionqueue.h"
#include "compression/encodersettings.h"
#include "compression/frmcompterm.h"
#include "platform/dialogs.h"
#include "platform/encodercomponent.h"
#include "platform/flatbutton.h"
#include "platform/mediaplayercomponent.h"
#include "platform/timer.h"
#include "ui_fmrencode.h"

#include <QProgressBar>
#include <cmath>
#include <utility>

void fmrencode::connectBatch()
{
    connect(ui->cmdencode, &FlatButton::pressReport, this, [this] { comp(); });
    connect(ui->cmdstop, &FlatButton::pressReport, this, &fmrencode::onStop);
    connect(m_timer1, &Timer::tick, this, &fmrencode::onTimer1);
    connect(m_timer2, &Timer::tick, this, &fmrencode::onTimer2);
}

void fmrencode::comp()
{
    if (contador == 0) {  // a new batch
        m_problems.clear();
        m_outputNames.clear();
    }
    max = float(comprimir(bitrate, derechos, modo, original, contador));
}

qint32 fmrencode::comprimir(qint16 b, qint16 d, qint16 m, qint16 o, qint16 i)
{
    // Every step is attempted; one that fails is skipped and the next one runs.
    bloquear();
    contcuad = 1;
    if (!m_queue || m_queue->count() == 0) {
        m_context.dialogs->message(Dialogs::Icon::Exclamation,
                                   QStringLiteral("No existe ningun archivo en la lista a comprimir"),
                                   QStringLiteral("No existen archivos a comprimir"));
        desbloquear();
        return 0;
    }
    if (m_player)
        m_player->stop();
    EncoderComponent* encoder = m_encoder.get();
    mp3encoder::fijarbitrate(encoder, b);
    mp3encoder::fijarderechos(encoder, d);
    mp3encoder::fijarmodo(encoder, m);
    mp3encoder::fijaroriginal(encoder, o);

    // The output place is read afresh for every entry: a change made during the batch applies from here on.
    const std::optional<QString> wanted = mp3encoder::archivosalida(*this, i);
    QString output = wanted ? m_outputNames.claim(*wanted) : QString();
    m_renamedTo = wanted && output != *wanted ? output : QString();
    const QString input = m_queue->fullPath(i);
    QString given = output;  // the component may write into it; the program keeps its own copy
    if (encoder)
        encoder->setFiles(input, given);
    ui->cmdarchivoactual->setFrameShape(QFrame::Box);
    ui->lblarchivosalida->setFrameShape(QFrame::Box);
    ui->cmdarchivoactual->setText(QStringLiteral("Comprimiendo Archivo De:") + u' ' + input);
    if (wanted)
        ui->lblarchivosalida->setText(QStringLiteral("Archivo De Salida: ") + output);
    if (encoder)
        encoder->start();
    m_timer1->setEnabled(true);

    // With no encoder at all the entry counts as failed at once, so the batch still moves on.
    const auto read = [encoder] { return encoder ? encoder->status() : qint32(-1); };
    m_timer1->setInterval(batch::tickInterval(read()));
    ui->ProgressBar1->setMinimum(0);
    const float top = float(read());
    ui->ProgressBar1->setMaximum(top > 0 ? int(top) : 0);
    const float result = float(read());
    return qint32(std::lround(result));
}

void fmrencode::onTimer1()
{
    const qint16 status = batch::narrowStatus(m_encoder ? m_encoder->status() : -1);
    QProgressBar* bar = ui->ProgressBar1;
    if (status >= 0) {
        const batch::Step step = batch::progressStep(contcuad, max);
        contcuad = step.contcuad;
        bar->setValue(qBound(bar->minimum(), int(step.value), bar->maximum()));
    } else {
        bar->setValue(qBound(bar->minimum(), int(max), bar->maximum()));
        m_timer1->setEnabled(false);
        recordOutcome();
        m_timer2->setInterval(100);
        m_timer2->setEnabled(true);
    }
    contcuad = batch::nextCount(contcuad);
}

void fmrencode::recordOutcome()
{
    if (!m_queue)
        return;
    // Without a component nothing was compressed, and the user must hear so rather than see "finished".
    const EncodeOutcome outcome = m_encoder
        ? m_encoder->lastOutcome()
        : EncodeOutcome{EncodeOutcome::Kind::Failed,
                        QString::fromUtf8("El componente de compresión MP3 no está disponible")};
    if (batch::mustReport(outcome) || !m_renamedTo.isEmpty())
        m_problems.append({m_queue->fullPath(contador), outcome, m_renamedTo});
}

void fmrencode::onTimer2()
{
    ui->ProgressBar1->setValue(0);
    ui->cmdarchivoactual->setText(QString());
    const int count = m_queue ? m_queue->count() : 0;
    if (contador >= count - 1) {
        desbloquear();
        m_timer2->setEnabled(false);
        ui->lblarchivosalida->setFrameShape(QFrame::NoFrame);
        ui->cmdarchivoactual->setFrameShape(QFrame::NoFrame);
        ui->lblarchivosalida->setText(QString());
        ui->cmdarchivoactual->setText(QString());
        if (m_queue)
            m_queue->clear();
        contador = 0;
        m_context.dialogs->beep();
        // The finish notice alone would hide files that never became MP3s: name them first.
        if (!m_problems.isEmpty()) {
            const QList<batch::Problem> problems = std::exchange(m_problems, {});
            m_context.dialogs->message(Dialogs::Icon::Exclamation, batch::problemReport(problems),
                                       QStringLiteral("Archivos con problemas"));
        }
        m_context.dialogs->showModal(m_context.windows->get<frmcompterm>());
        return;
    }
    ++contador;
    contcuad = 1;
    ui->lblarchivosalida->setText(QString());
    ui->cmdarchivoactual->setText(QString());
    comp();
    m_timer2->setEnabled(false);
}

void fmrencode::onStop()
{
    if (m_encoder)
        m_encoder->stop();
    ui->ProgressBar1->setValue(0);
}

/*
 * Joins the main window to the batch driver. The driver gets the window itself as its view: it
 * asks the window for settings, output paths and locking, and shows each entry and its progress
 * through it. The two buttons start and stop the driver.
 */
#include "app/fmrencode.h"

#include "app/mp3encoder_window.h"
#include "compression/batchdriver.h"
#include "compression/compressionqueue.h"
#include "platform/flatbutton.h"
#include "platform/mediaplayercomponent.h"
#include "ui_fmrencode.h"

#include <QProgressBar>

void fmrencode::connectBatch()
{
    // The queue must exist by now, as its model is dereferenced here. The encoder goes over as a
    // plain pointer; the window keeps ownership.
    m_batch = new BatchDriver(m_context, *this, *m_queue->model(), m_encoder.get(), this);
    connect(m_batch, &BatchDriver::entryStarting, this, [this] {
        if (m_player)
            m_player->stop();
    });
    connect(ui->cmdencode, &FlatButton::pressReport, m_batch, [this] { m_batch->comp(); });
    connect(ui->cmdstop, &FlatButton::pressReport, m_batch, [this] { m_batch->stop(); });
}

Timer* fmrencode::Timer1() const
{
    // Valid only after connectBatch(), which sets m_batch; the same holds for Timer2().
    return m_batch->ticker();
}

Timer* fmrencode::Timer2() const
{
    return m_batch->nextEntryTimer();
}

BatchView::Settings fmrencode::batchSettings() const
{
    return {bitrate, derechos, modo, original};
}

std::optional<QString> fmrencode::batchOutput(qint16 position) const
{
    return mp3encoder::archivosalida(*this, position);
}

void fmrencode::setBatchLocked(bool locked)
{
    setLocked(locked);
}

void fmrencode::showBatchEntry(const QString& input, const std::optional<QString>& output)
{
    ui->cmdarchivoactual->setFrameShape(QFrame::Box);
    ui->lblarchivosalida->setFrameShape(QFrame::Box);
    ui->cmdarchivoactual->setText(QStringLiteral("Comprimiendo Archivo De:") + u' ' + input);
    // Without an output path the label keeps its earlier text.
    if (output)
        ui->lblarchivosalida->setText(QStringLiteral("Archivo De Salida: ") + *output);
}

void fmrencode::clearBatchEntry(bool unframed)
{
    if (unframed) {
        ui->lblarchivosalida->setFrameShape(QFrame::NoFrame);
        ui->cmdarchivoactual->setFrameShape(QFrame::NoFrame);
    }
    ui->lblarchivosalida->setText(QString());
    ui->cmdarchivoactual->setText(QString());
}

void fmrencode::setBatchProgressMaximum(int maximum)
{
    ui->ProgressBar1->setMinimum(0);
    ui->ProgressBar1->setMaximum(maximum);
}

void fmrencode::setBatchProgress(int value)
{
    QProgressBar* bar = ui->ProgressBar1;
    // QProgressBar ignores values outside its range, so they are clamped: 120 with a maximum of
    // 100 shows 100.
    bar->setValue(qBound(bar->minimum(), value, bar->maximum()));
}

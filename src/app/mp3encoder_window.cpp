/*
 * Reads the folder, file name or queue entry from the main window's controls and passes them to
 * the pure path functions of the same names.
 */
#include "app/mp3encoder_window.h"

#include "app/fmrencode.h"
#include "compression/compressionqueue.h"
#include "platform/listtext.h"
#include "ui_fmrencode.h"

#include <QCheckBox>
#include <QLineEdit>

namespace mp3encoder {

QString rutacompleta(const fmrencode& window, const QString& folder, qint16 position)
{
    const QString name = textAt(window.form()->File1, position);
    // An empty name means no such entry; joining it would return the bare folder as if it were a
    // file.
    return name.isEmpty() ? QString() : rutacompleta(folder, name);
}

QString dirsalida(const fmrencode& window)
{
    return dirsalida(window.form()->Text1->text());
}

std::optional<QString> archivosalida(const fmrencode& window, qint16 position)
{
    const Ui::fmrencode* ui = window.form();
    const CompressionQueue* queue = window.queue();
    // Valid positions run from 0 to count - 1: with three entries, 3 gives nullopt.
    if (!queue || position < 0 || position >= queue->count())
        return std::nullopt;
    // The switch and the output folder are read at every call: the result follows their current state.
    return archivosalida(ui->chkdirectorio->isChecked(), queue->fullPath(position), queue->name(position),
                         ui->Text1->text());
}

}  // namespace mp3encoder

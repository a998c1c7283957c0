#include "app/mp3encoder_window.h"

#include "app/fmrencode.h"
#include "ui_fmrencode.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>

namespace mp3encoder {

namespace {

QString entryAt(const QListWidget* list, int position)
{
    const QListWidgetItem* item = position >= 0 ? list->item(position) : nullptr;
    return item ? item->text() : QString();
}

}  // namespace

QString rutacompleta(const fmrencode& window, const QString& folder, qint16 position)
{
    const QListWidgetItem* item = position >= 0 ? window.form()->File1->item(position) : nullptr;
    return item ? rutacompleta(folder, item->text()) : QString();
}

QString dirsalida(const fmrencode& window)
{
    return dirsalida(window.form()->Text1->text());
}

std::optional<QString> archivosalida(const fmrencode& window, qint16 position)
{
    const Ui::fmrencode* ui = window.form();
    if (position < 0 || position >= ui->List1->count() || position >= ui->lstrutacompleta->count())
        return std::nullopt;
    // The switch and the output folder are read at every call: the result follows their current state.
    return archivosalida(ui->chkdirectorio->isChecked(), entryAt(ui->lstrutacompleta, position),
                         entryAt(ui->List1, position), ui->Text1->text());
}

}  // namespace mp3encoder

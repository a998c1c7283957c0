#include "app/fmrencode.h"

#include "output/frmseldir.h"
#include "ui_fmrencode.h"

void fmrencode::connectOutput()
{
    // Ticked, every MP3 goes next to its source: the output folder and its chooser are greyed out,
    // the folder text kept as it is. Program changes of the box count as clicks too.
    connect(ui->chkdirectorio, &QCheckBox::toggled, this, [this](bool ticked) {
        ui->btnseldir->setEnabled(!ticked);
        ui->Text1->setEnabled(!ticked);
        ui->Label6->setEnabled(!ticked);
        ui->Label8->setEnabled(!ticked);
    });
    // Modeless; a press while the chooser is open only brings it forward. The down flag does not matter.
    connect(ui->btnseldir, &FlatButton::pressReport, this, [this] { m_context.windows->show<frmseldir>(); });
}

QString fmrencode::outputFolder() const
{
    return ui->Text1->text();
}

void fmrencode::setOutputFolder(const QString& folder)
{
    ui->Text1->setText(folder);
}

#include "app/fmrencode.h"

#include "output/foldercreation.h"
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
    auto* flow = new OutputFolderFlow(m_context, *this, this);
    connect(ui->btnseldir, &FlatButton::pressReport, flow, [flow] { flow->openChooser(); });
}

QString fmrencode::outputFolder() const
{
    return ui->Text1->text();
}

void fmrencode::setOutputFolder(const QString& folder)
{
    ui->Text1->setText(folder);
}

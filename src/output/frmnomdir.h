#pragma once

#include "platform/context.h"
#include "platform/windowregistry.h"

#include <QDialog>

namespace Ui {
class frmnomdir;
}

// The name window: the user types the name of a new folder to make inside the chooser's folder.
class frmnomdir : public QDialog, public LoadableWindow {
    Q_OBJECT
public:
    explicit frmnomdir(AppContext& context, QWidget* parent = nullptr);
    ~frmnomdir() override;

    void load() override;
    Ui::frmnomdir* form() const { return ui; }

    // Shows the error window for a character that folder names cannot hold.
    void carnov();

    // The typed name (Text1), for the folder creation and the error window.
    QString name() const;
    void clearName();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Text1_KeyPress(const QString& typed);
    void cmdaceptar_Click();
    void cmdcancelar_Click();

    AppContext& m_context;
    Ui::frmnomdir* ui;
};

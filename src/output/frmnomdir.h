#pragma once

#include "platform/context.h"
#include "platform/windowregistry.h"

#include <QDialog>
#include <memory>

namespace Ui {
class frmnomdir;
}

// The name window: the user types the name of a new folder to make inside the chooser's folder. It
// only asks: whoever opened it makes the folder and shows the error window.
class frmnomdir : public QDialog, public LoadableWindow {
    Q_OBJECT
public:
    explicit frmnomdir(AppContext& context, QWidget* parent = nullptr);
    ~frmnomdir() override;

    void load() override;
    Ui::frmnomdir* form() const { return ui.get(); }

    // Asks for the error window: a character that folder names cannot hold was typed.
    void carnov();

    // The typed name (Text1).
    QString name() const;
    void clearName();

signals:
    void forbiddenCharacterTyped();
    // "&Aceptar" with a name: the folder is to be made; the window closes right after.
    void nameAccepted(const QString& name);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Text1_KeyPress(const QString& typed);
    void cmdaceptar_Click();
    void cmdcancelar_Click();

    AppContext& m_context;
    std::unique_ptr<Ui::frmnomdir> ui;
};

#pragma once

#include "platform/context.h"
#include "platform/windowregistry.h"

#include <QDialog>
#include <memory>

namespace Ui {
class frmerrorc;
}

// The error window for a character that folder names cannot hold; its "&Aceptar" empties the name.
class frmerrorc : public QDialog, public LoadableWindow {
    Q_OBJECT
public:
    explicit frmerrorc(AppContext& context, QWidget* parent = nullptr);
    ~frmerrorc() override;

    void load() override;
    Ui::frmerrorc* form() const { return ui.get(); }

signals:
    // "&Aceptar": the name with the bad character is to be emptied; the window closes right after.
    void acknowledged();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Command1_Click();

    AppContext& m_context;
    std::unique_ptr<Ui::frmerrorc> ui;
};

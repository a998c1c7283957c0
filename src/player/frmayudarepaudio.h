#pragma once

#include "platform/context.h"
#include "platform/windowregistry.h"

#include <QDialog>
#include <memory>

namespace Ui {
class frmayudarepaudio;
}

// A few words on the player; its one wide button closes it.
class frmayudarepaudio : public QDialog, public LoadableWindow {
    Q_OBJECT
public:
    explicit frmayudarepaudio(AppContext& context, QWidget* parent = nullptr);
    ~frmayudarepaudio() override;
    Ui::frmayudarepaudio* form() const { return ui.get(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::unique_ptr<Ui::frmayudarepaudio> ui;
};

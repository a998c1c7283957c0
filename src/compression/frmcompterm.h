#pragma once

#include "platform/context.h"
#include "platform/windowregistry.h"

#include <QWidget>

class FlatButton;

// The notice at the end of a batch, shown modally; its one button closes it.
class frmcompterm : public QWidget, public LoadableWindow {
    Q_OBJECT
public:
    explicit frmcompterm(AppContext& context, QWidget* parent = nullptr);
    FlatButton* cmdaceptar;

protected:
    void paintEvent(QPaintEvent* event) override;
};

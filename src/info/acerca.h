#pragma once

#include "platform/context.h"
#include "platform/windowregistry.h"

#include <QWidget>
#include <memory>

namespace Ui {
class acerca;
}

// The about window: the product's name, date and title picture, and on request the system it runs on.
// A double-click on its bare surface opens the credits window.
class acerca : public QWidget, public LoadableWindow {
    Q_OBJECT
public:
    explicit acerca(AppContext& context, QWidget* parent = nullptr);
    ~acerca() override;

    Ui::acerca* form() const { return ui.get(); }

    // The face Label3 is drawn in: the first condensed face at hand, made smaller only if the name
    // would not fit its box otherwise.
    static QFont titleFont(const QString& text, const QSize& box);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void btnaceptar_Click();
    void btnsistema_Click();
    void btnderechos_Click();

    AppContext& m_context;
    std::unique_ptr<Ui::acerca> ui;
};

#pragma once

#include "platform/context.h"
#include "platform/windowregistry.h"

#include <QWidget>
#include <memory>

namespace Ui {
class Form1;
}

// The hidden credits window: a masked box and "Información"; either access code reveals the credits,
// any other text closes the window.
class Form1 : public QWidget, public LoadableWindow {
    Q_OBJECT
public:
    explicit Form1(AppContext& context, QWidget* parent = nullptr);
    ~Form1() override;

    void load() override;
    Ui::Form1* form() const { return ui.get(); }

    // Outer heights in twips, title bar and borders included.
    static constexpr int CollapsedHeight = 1095;
    static constexpr int RevealedHeight = 4200;

protected:
    bool event(QEvent* event) override;

private:
    void Command1_Click();
    void Command2_Click();
    void checked(bool open);
    void setOuterHeight(int twips);

    AppContext& m_context;
    std::unique_ptr<Ui::Form1> ui;
    int m_outerHeight = CollapsedHeight;
    bool m_checking = false;
};

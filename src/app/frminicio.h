#pragma once

#include "platform/context.h"
#include "platform/windowregistry.h"

#include <QWidget>

class PictureLabel;
class Timer;

// The splash window: loads the main window hidden, shows the title art for a moment, then gives way.
class frminicio : public QWidget, public LoadableWindow {
    Q_OBJECT
public:
    explicit frminicio(AppContext& context, QWidget* parent = nullptr);
    void load() override;
    Timer* Timer1() const { return m_timer; }

private:
    void onTick();
    AppContext& m_context;
    PictureLabel* Image1;
    Timer* m_timer;
};

// Makes the pictures of the static library reachable; once per process, before any window.
void travolenInitResources();

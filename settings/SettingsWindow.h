#pragma once

#include <QHash>
#include <QWidget>

#include "settings/SettingsTab.h"
#include "settings/SettingsViewState.h"

class AppSettings;
class AppState;
class ClaudeDesktopConnector;
class DelayScheduler;
class ModelDownloadManager;
class QScrollArea;
class QVBoxLayout;
class SavedPill;
class SettingsTabButton;
class UpdateService;

// The settings window: a top bar with "Settings" and the transient "Saved"
// capsule, a sidebar with one button per page, and the selected page in a
// scrolling pane. Every control writes its setting at once; there is no
// apply step. Fixed at 720 x 560; opens on the Intelligence page.
class SettingsWindow : public QWidget
{
    Q_OBJECT

public:
    struct Services {
        AppSettings *settings = nullptr;
        UpdateService *updates = nullptr;
        ModelDownloadManager *downloads = nullptr;
        // The library, for the pages that read it; may be null.
        AppState *state = nullptr;
        SettingsViewState::Endpoints endpoints = SettingsViewState::Endpoints::defaults();
        DelayScheduler *scheduler = nullptr; // null: wall-clock time
        ClaudeDesktopConnector *connector = nullptr; // null: the shared one
    };

    static constexpr int kWidth = 720;
    static constexpr int kHeight = 560;
    static constexpr int kHeaderHeight = 38;
    static constexpr int kSidebarWidth = 168;
    static constexpr int kContentPadding = 24;

    explicit SettingsWindow(const Services &services, QWidget *parent = nullptr);
    ~SettingsWindow() override;

    SettingsViewState &viewState() const { return *m_state; }
    AppSettings &settings() const;
    SettingsTabButton *tabButton(SettingsTab tab) const { return m_buttons.value(tab); }
    QWidget *page(SettingsTab tab) const { return m_pages.value(tab); }
    template <typename Page>
    Page *page() const
    {
        for (QWidget *each : m_pages)
            if (auto *typed = qobject_cast<Page *>(each))
                return typed;
        return nullptr;
    }
    SavedPill *savedPill() const { return m_savedPill; }
    QScrollArea *scrollArea() const { return m_scroll; }

Q_SIGNALS:
    // The window was closed or hidden.
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *makeHeaderBar();
    QWidget *makeSidebar();
    QWidget *makePage(SettingsTab tab, const Services &services);
    void showSelectedTab();
    void applyPalette();

    SettingsViewState *m_state;
    SavedPill *m_savedPill = nullptr;
    QScrollArea *m_scroll = nullptr;
    QHash<SettingsTab, SettingsTabButton *> m_buttons;
    QHash<SettingsTab, QWidget *> m_pages;
};

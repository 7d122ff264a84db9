#pragma once

#include <QSet>
#include <QStringList>
#include <QWidget>

#include <optional>

class MenuLabel;
class PLFooterIconButton;
class PLTextLabel;
class QAction;
class QMenu;

// The transcript pane's header row: the title ("Live transcript" while
// recording, with the green live badge while words are being transcribed
// live, else "Transcript" with the line and speaker counts), the "Identifying…" indicator while speakers are being
// identified, the find toggle and, for a final transcript, the speaker filter
// menu. It shows what the pane tells it and reports presses.
class TranscriptPaneHeader : public QWidget
{
    Q_OBJECT

public:
    static constexpr const char *kNoSpeakers = "No speakers detected";
    static constexpr const char *kShowAll = "Show all";

    explicit TranscriptPaneHeader(QWidget *parent = nullptr);

    // `transcribing`: the live transcript is being made (not when it could
    // not start); the badge says so, the title follows `live` alone.
    void setLive(bool live, bool transcribing = true);
    // Keeps the buttons clear of something laid over the header's right end
    // (the meeting page's transcript toggle): `room` from the right edge,
    // the usual 16 pt inset when smaller.
    void setTrailingRoom(int room);
    void setCounts(const QString &counts);
    void setDiarizing(bool diarizing);
    void setSearchOpen(bool open);
    // The filter menu's speakers (none: no transcript) and those hidden.
    void setFilter(const std::optional<QStringList> &speakers, const QSet<QString> &hidden);

    QString title() const;
    QString counts() const;
    bool showsLiveBadge() const;
    bool showsDiarizing() const;
    PLFooterIconButton *findToggle() const { return m_find; }
    PLFooterIconButton *filterButton() const { return m_filter; }
    QMenu *filterMenu() const { return m_menu; }

Q_SIGNALS:
    void findToggled();
    void speakerToggled(const QString &label);
    void showAllRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuildMenu();
    void refreshMarks();

    PLTextLabel *m_title = nullptr;
    QWidget *m_liveBadge = nullptr;
    MenuLabel *m_counts = nullptr;
    QWidget *m_diarizing = nullptr;
    PLFooterIconButton *m_find = nullptr;
    PLFooterIconButton *m_filter = nullptr;
    QMenu *m_menu = nullptr;
    QAction *m_showAll = nullptr;
    QList<QAction *> m_speakerItems;
    std::optional<QStringList> m_speakers;
    QSet<QString> m_hidden;
    bool m_menuBuilt = false;
};

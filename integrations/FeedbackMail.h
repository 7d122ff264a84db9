#pragma once

#include <QString>
#include <QUrl>

class AppSettings;

// The pre-filled feedback e-mail to the maker: used by the Help menu and as
// the fallback when sending feedback from the prompt fails.
namespace FeedbackMail {

struct Figures {
    QString appVersion;
    QString appBuild;
    QString buildTag;
    QString osVersion;
    qint64 meetingsRecorded = 0;
    qint64 notesGenerated = 0;
    // What the user already wrote in the feedback prompt, so a failed send
    // does not lose it; both empty from the Help menu.
    QString sentiment;
    QString comment;
};

QString subject(const Figures &figures);
QString body(const Figures &figures);
// "mailto:<support>?subject=…&body=…" with every reserved character of the
// subject and body percent-encoded as UTF-8 bytes.
QString mailtoText(const Figures &figures, const QString &supportAddress);
// The same as a URL, invalid when the text does not form one.
QUrl mailtoUrl(const Figures &figures, const QString &supportAddress);

// This build's figures and the user's counters from the settings.
Figures currentFigures(const AppSettings &settings);

// Opens a new message to the maker in the user's mail program, pre-filled
// with currentFigures() and, from the feedback prompt, the user's rating and
// comment. Returns why it could not, empty when the mail program was started.
QString composeFeedbackMail(const AppSettings &settings, const QString &sentiment = {}, const QString &comment = {});

} // namespace FeedbackMail

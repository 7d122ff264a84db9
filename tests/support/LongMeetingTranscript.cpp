/*
 * Makes up a meeting transcript from a seed: words drawn at random from a list for the language
 * are strung into lines, spread evenly over the meeting's length. speechOf picks the word list,
 * line lengths and fixed phrases, lines() turns them into Line values, and join() renders these as
 * text; make() chains the two. The draws come from one generator in a fixed order, so equal
 * arguments give equal transcripts, and an added or moved draw changes the lines after it.
 */
#include "support/LongMeetingTranscript.h"

#include <QRandomGenerator>

using namespace Qt::StringLiterals;

namespace LongMeetingTranscript {

namespace {

// The word lists are built on first use and live until the program ends. Draws are uniform over
// the entries, so a word that occurs twice in a list comes up twice as often.
const QStringList &words()
{
    // Each piece of the literal but the last ends in a space, or its last word would fuse with the
    // next piece's first. A space at the very end would add an empty entry, as split keeps empty
    // parts.
    static const QStringList list = u"we need to ship the beta before the end of the month so that customers can try "
                                    "it and tell us what works what does not and where the new dashboard feels slow "
                                    "I think the budget is fine but hiring is behind and the migration of the billing "
                                    "service still needs a plan for rollback testing on staging takes two days let "
                                    "us ask the support team about the tickets from last week because three of them "
                                    "mention the export and one mentions login problems on mobile devices yes right "
                                    "okay agreed good point maybe later tomorrow Friday next quarter design review "
                                    "roadmap priorities metrics onboarding retention pricing contract legal security"_s
                                        .split(u' ');
    return list;
}

// Spaces here only separate the entries for split; the lines join them without any.
const QStringList &japaneseWords()
{
    static const QStringList list =
        u"月末迄に 試験版を 公開し 顧客評価を 依頼する 予算承認は 完了済み 但し 採用計画は 遅延中 請求基盤の 移行には "
        "切戻手順が 必要 検証環境での 試験に 二日 要する 支援部門と 先週の 問合せを 確認 三件は 出力機能 一件は 携帯端末の "
        "認証障害 はい 了解 承知しました 良い 指摘です 後日 明日 金曜日 来期 設計審査 工程表 優先順位 指標 導入支援 継続率 "
        "価格改定 契約更新 法務確認 情報保護 管理画面の 表示遅延 品質保証 障害対応 顧客要望 運用負荷 性能改善 議事録 担当者 "
        "期限 決定事項"_s.split(u' ');
    return list;
}

// The business words, and twice as many spoken phrases around them (kana and commas).
const QStringList &spokenJapaneseWords()
{
    // Adding the phrases twice doubles the odds of drawing each one compared with a business word
    // listed once.
    static const QStringList list = [] {
        const QStringList spoken =
            u"えーと、 そうですね、 なるほど、 ですので、 と思います。 ということで、 ちょっと まあ、 あの、 ですね。 "
            "それから、 いまのところ、 ですけれども、 ということです。 みたいな感じで、 やっぱり、 ありがとうございます。 "
            "お願いします。 かもしれません。 でしょうか。 じゃあ、 ほかには、 たぶん、 もうすこし、 ですよね。 "
            "ほうがいいと、 しておきます。 になりますね。 ところで、 よろしいでしょうか。"_s.split(u' ');
        return japaneseWords() + spoken + spoken;
    }();
    return list;
}

const QStringList &koreanWords()
{
    static const QStringList list =
        u"월말 전에 베타를 출시해서 고객들이 써 보고 무엇이 잘 되고 무엇이 안 되는지 알려 주면 좋겠습니다 새 대시보드가 "
        "느리다는 의견이 있습니다 예산은 괜찮지만 채용이 늦어지고 있고 결제 서비스 이전에는 롤백 계획이 필요합니다 스테이징 "
        "테스트에 이틀이 걸립니다 지원팀에 지난주 티켓을 물어봅시다 세 건은 내보내기 한 건은 모바일 로그인 문제입니다 네 "
        "맞아요 좋습니다 동의합니다 좋은 지적입니다 나중에 내일 금요일 다음 분기 디자인 리뷰 로드맵 우선순위 지표 온보딩 "
        "리텐션 가격 계약 법무 보안"_s.split(u' ');
    return list;
}

const QStringList &germanWords()
{
    static const QStringList list =
        u"wir müssen die Beta vor Monatsende ausliefern damit die Kunden sie ausprobieren und uns sagen was funktioniert "
        "was nicht und wo sich das neue Dashboard langsam anfühlt ich glaube das Budget passt aber die Einstellungen "
        "hängen hinterher und die Migration des Abrechnungsdienstes braucht noch einen Plan für das Zurückrollen die Tests "
        "auf der Staging Umgebung dauern zwei Tage lasst uns das Support Team nach den Tickets der letzten Woche fragen weil "
        "drei davon den Export erwähnen und eines Anmeldeprobleme auf Mobilgeräten ja genau okay einverstanden guter Punkt "
        "vielleicht später morgen Freitag nächstes Quartal Designprüfung Fahrplan Prioritäten Kennzahlen Einarbeitung "
        "Kundenbindung Preisgestaltung Vertrag Rechtsabteilung Sicherheit Größenordnung Verfügbarkeit"_s.split(u' ');
    return list;
}

const QStringList &chineseWords()
{
    static const QStringList list =
        u"我们 需要 在 月底 之前 发布 测试版 让 客户 试用 并 告诉 我们 哪些 功能 好用 哪些 不好用 新的 仪表盘 感觉 很慢 "
        "我 认为 预算 没有 问题 但是 招聘 进度 落后 计费 服务 的 迁移 还 需要 回滚 方案 预发布 环境 的 测试 需要 两天 "
        "我们 问问 支持 团队 上周 的 工单 其中 三个 提到 导出 功能 一个 提到 移动 设备 登录 问题 好的 没错 同意 "
        "说得好 以后 再说 明天 周五 下个 季度 设计 评审 路线图 优先级 指标 入职 留存率 定价 合同 法务 安全"_s.split(u' ');
    return list;
}

// How each language's lines are made: their words, the words between
// them, the line's length (a shortest and a spread), the two opening lines
// and the words around a marker.
struct Speech {
    // Refers to one of the static lists above, so it stays valid however long a Speech is kept.
    const QStringList &words;
    QString between;
    // In UTF-16 units, before marker and ending are added. The target length runs from shortest to
    // shortest + spread - 1, so 20 and 180 give 20 to 199.
    int shortest;
    int spread;
    QString welcome;
    QString introduction;
    // Brings its own spaces, so the marker stands apart even in languages whose words are joined
    // without them.
    QString aboutMarker; // %1: the marker
    QString end;
};

// The values follow the order of Speech's fields. The switch has no default, and English leaves it
// for the return at the end, which therefore also serves a language that has no case of its own.
Speech speechOf(Language language)
{
    switch (language) {
    case Language::Japanese:
        return {japaneseWords(), QString(), 2, 20, u"皆さん、計画の打ち合わせに参加してくれてありがとうございます。"_s,
                u"おはようございます、"_s + kIntroducedName + u"です。データ基盤を担当しています。"_s, u" %1 について"_s,
                u"。"_s};
    // Borrows the fixed phrases from Japanese by calling itself once; the word list and the line
    // lengths are its own.
    case Language::SpokenJapanese:
        return {spokenJapaneseWords(), QString(), 10, 40, speechOf(Language::Japanese).welcome,
                speechOf(Language::Japanese).introduction, speechOf(Language::Japanese).aboutMarker, u"。"_s};
    case Language::Korean:
        return {koreanWords(), u" "_s, 10, 62, u"여러분, 기획 회의에 참석해 주셔서 감사합니다."_s,
                u"안녕하세요, 저는 "_s + kIntroducedName + u"입니다. 데이터 플랫폼을 맡고 있습니다."_s, u" %1 에 대해"_s,
                u"."_s};
    case Language::German:
        return {germanWords(), u" "_s, 20, 180, u"Guten Morgen zusammen, danke dass ihr beim Planungstermin dabei seid."_s,
                u"Morgen zusammen, ich bin "_s + kIntroducedName + u" und kümmere mich um die Datenplattform."_s,
                u" über %1"_s, u"."_s};
    case Language::Chinese:
        return {chineseWords(), QString(), 4, 40, u"大家好，感谢各位参加今天的规划会议。"_s,
                u"大家早上好，我是"_s + kIntroducedName + u"，负责数据平台。"_s, u" 关于 %1 "_s, u"。"_s};
    case Language::English:
        break;
    }
    return {words(), u" "_s, 20, 180, u"Good morning everyone, thanks for joining the planning call."_s,
            u"Morning all, I'm "_s + kIntroducedName + u" and I look after the data platform."_s, u" about %1"_s, u"."_s};
}

} // namespace

// Quarter 3 with two markers gives mk301 and mk302. The index is padded to at least two digits,
// and a count of 0 gives an empty list.
QStringList markersOfQuarter(int quarter, int markersPerQuarter)
{
    QStringList markers;
    for (int i = 1; i <= markersPerQuarter; ++i)
        markers << u"mk%1%2"_s.arg(quarter).arg(i, 2, 10, QChar(u'0'));
    return markers;
}

// The two opening lines are there whatever the length, even for 0 minutes, where the loop below
// does not run and nothing is divided by zero.
QList<Line> lines(int minutes, int markersPerQuarter, quint32 seed, Language language)
{
    QRandomGenerator random(seed);
    const Speech speech = speechOf(language);
    // Counts the opening lines too and rounds down: 60 minutes give 566 lines, 5 minutes give 47.
    const int count = minutes * 566 / 60;
    const int seconds = minutes * 60;
    QList<Line> out{{4, u"Speaker 1"_s, speech.welcome}, {9, kIntroducedLabel, speech.introduction}};
    for (int i = 2; i < count; ++i) {
        const int at = int(qint64(seconds) * i / count);
        // Since at stays below seconds, this gives 1 to 4: in an hour, 899 s is still quarter 1
        // and 900 s is quarter 2.
        const int quarter = std::min(4, 1 + at * 4 / seconds);
        // One line in eight on average is the user's own; the others are spread over Speaker 1 to
        // Speaker 5.
        const QString speaker = random.bounded(8) == 0 ? u"You"_s : u"Speaker %1"_s.arg(1 + random.bounded(5));
        // In English about 115 characters of speech a line, from a few words to a long turn.
        const int length = speech.shortest + int(random.bounded(speech.spread));
        // Whole words are added until the target length is reached, so the text can run past it by
        // part of a word. No separator goes before the first word.
        QString text;
        while (text.size() < length)
            text += (text.isEmpty() ? QString() : speech.between)
                + speech.words.at(random.bounded(int(speech.words.size())));
        // Every marker of the quarter, in turn, a few times across it.
        if (i % 37 == 0) {
            const QStringList markers = markersOfQuarter(quarter, markersPerQuarter);
            text += speech.aboutMarker.arg(markers.at(i / 37 % markers.size()));
        }
        out.append({at, speaker, text + speech.end});
    }
    return out;
}

// Use lines() instead when a test also needs the seconds or speakers as values.
QString make(int minutes, int markersPerQuarter, quint32 seed, Language language)
{
    return join(lines(minutes, markersPerQuarter, seed, language));
}

// Minutes run on past the hour: 5025 s becomes [83:45]. Speaker and text are appended after the
// arg calls, so a percent sign in them is left alone. The last line gets no newline.
QString join(const QList<Line> &lines)
{
    QStringList out;
    for (const Line &line : lines)
        out << u"[%1:%2] "_s.arg(line.second / 60, 2, 10, QChar(u'0')).arg(line.second % 60, 2, 10, QChar(u'0'))
                   + line.speaker + u": "_s + line.text;
    return out.join(u'\n');
}

} // namespace LongMeetingTranscript

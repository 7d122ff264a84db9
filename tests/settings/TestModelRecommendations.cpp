#include <QtTest>

#include "settings/ModelRecommendations.h"
#include "support/TestMain.h"

using namespace ModelRecommendations;
using EntryKind = PickerEntry::Kind;

namespace {

QList<LLMModelInfo> models(const QStringList &ids)
{
    QList<LLMModelInfo> list;
    for (const QString &id : ids)
        list.append({id, id});
    return list;
}

QStringList ids(const QList<LLMModelInfo> &list)
{
    QStringList out;
    for (const LLMModelInfo &model : list)
        out.append(model.id);
    return out;
}

} // namespace

class TestModelRecommendations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void split_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QStringList>("input");
        QTest::addColumn<QStringList>("recommended");
        QTest::addColumn<QStringList>("others");
        QTest::newRow("openai keeps list order")
            << "OpenAI" << QStringList{"babbage", "gpt-4o", "gpt-4o-mini", "o3", "whisper-1"}
            << QStringList{"gpt-4o", "gpt-4o-mini", "o3"} << QStringList{"babbage", "whisper-1"};
        QTest::newRow("anthropic, none recommended")
            << "Anthropic" << QStringList{"claude-opus-4", "claude-3-haiku"} << QStringList{}
            << QStringList{"claude-opus-4", "claude-3-haiku"};
        QTest::newRow("ollama ordered by its list")
            << "Ollama" << QStringList{"custom:1b", "llama3.3:70b", "llama4:8b", "qwen3.5:9b"}
            << QStringList{"qwen3.5:9b", "llama4:8b", "llama3.3:70b"} << QStringList{"custom:1b"};
        // The models onboarding offers lead, as there.
        QTest::newRow("ollama, onboarding's models first")
            << "Ollama" << QStringList{"llama4:8b", "mistral:7b", "qwen2.5:14b", "llama3.1:8b"}
            << QStringList{"llama3.1:8b", "qwen2.5:14b", "mistral:7b", "llama4:8b"} << QStringList{};
        QTest::newRow("ollama tag must match whole")
            << "Ollama" << QStringList{"qwen3.5", "qwen3.5:9b-q8", "QWEN3.5:9B"} << QStringList{}
            << QStringList{"qwen3.5", "qwen3.5:9b-q8", "QWEN3.5:9B"};
        QTest::newRow("duplicates stay, stable")
            << "Ollama" << QStringList{"llama4:8b", "qwen3.5:9b", "llama4:8b"}
            << QStringList{"qwen3.5:9b", "llama4:8b", "llama4:8b"} << QStringList{};
        QTest::newRow("unknown engine recommends nothing")
            << "Mistral" << QStringList{"gpt-4o"} << QStringList{} << QStringList{"gpt-4o"};
    }

    void split()
    {
        QFETCH(QString, engine);
        QFETCH(QStringList, input);
        QFETCH(QStringList, recommended);
        QFETCH(QStringList, others);
        const Split result = splitModelsByRecommendation(models(input), engine);
        QCOMPARE(ids(result.recommended), recommended);
        QCOMPARE(ids(result.others), others);
    }

    void pickerGroupsOnlyWhenSomethingIsRecommended()
    {
        QStringList fetched;
        for (int i = 0; i < 40; ++i)
            fetched.append(QStringLiteral("ft-model-%1").arg(i, 2, 10, QLatin1Char('0')));
        fetched << "gpt-4o" << "gpt-4o-mini" << "o3";
        std::sort(fetched.begin(), fetched.end());
        const QList<PickerEntry> grouped = pickerEntries(models(fetched), QStringLiteral("OpenAI"));
        QCOMPARE(grouped.size(), 1 + 1 + 3 + 1 + 40);
        QCOMPARE(grouped.at(0), (PickerEntry{EntryKind::none, "None selected", ""}));
        QCOMPARE(grouped.at(1), (PickerEntry{EntryKind::section, "Recommended", ""}));
        QCOMPARE(grouped.at(2).id, QStringLiteral("gpt-4o"));
        QCOMPARE(grouped.at(3).id, QStringLiteral("gpt-4o-mini"));
        QCOMPARE(grouped.at(4).id, QStringLiteral("o3"));
        QCOMPARE(grouped.at(5), (PickerEntry{EntryKind::section, "All Models", ""}));
        QCOMPARE(grouped.at(6).id, QStringLiteral("ft-model-00"));

        // Everything recommended: no "All Models" title.
        const QList<PickerEntry> onlyRecommended = pickerEntries(models({"o3"}), QStringLiteral("OpenAI"));
        QCOMPARE(onlyRecommended.size(), 3);
        QCOMPARE(onlyRecommended.last().kind, EntryKind::model);

        // Nothing recommended: the plain list with its display names.
        const QList<PickerEntry> plain =
            pickerEntries({{"claude-x", "Claude X"}, {"claude-y", "Claude Y"}}, QStringLiteral("Anthropic"));
        QCOMPARE(plain, (QList<PickerEntry>{{EntryKind::none, "None selected", ""},
                                            {EntryKind::model, "Claude X", "claude-x"},
                                            {EntryKind::model, "Claude Y", "claude-y"}}));
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestModelRecommendations)
#include "TestModelRecommendations.moc"

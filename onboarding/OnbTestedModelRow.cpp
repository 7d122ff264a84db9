/*
 * Presents one model as a radio-style row with a part at the right that depends on its state. A
 * click only runs the callback given at construction; the row looks selected once setState() is
 * called. That method updates the radio, the right-hand part and the accessible state together,
 * with trailingFor() deciding which part shows.
 */
#include "onboarding/OnbTestedModelRow.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "design/MenuFont.h"
#include "design/MenuLabel.h"
#include "design/MenuSymbol.h"
#include "design/PLAccessible.h"
#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLShape.h"
#include "notes_engines/OllamaTestedModels.h"
#include "onboarding/OnbMeta.h"
#include "onboarding/OnbRadio.h"

namespace {
constexpr qreal kOnbTestedModelRowRadius = 6;
} // namespace

// The texts are tied to the ids by position, so the id list needs at least three entries, and a
// change in its order has to be made here as well.
QList<OnbTestedModelRow::Model> OnbTestedModelRow::testedModels()
{
    // How each of the tested models is introduced, in the list's order.
    const QStringList &ids = OllamaTestedModels::ids();
    return {{ids.at(0), QStringLiteral("Llama 3.1"), QStringLiteral("8B \u00b7 4.7 GB"),
             QStringLiteral("Balanced. Good summaries on a 16 GB computer.")},
            {ids.at(1), QStringLiteral("Qwen 2.5"), QStringLiteral("14B \u00b7 8.2 GB"),
             QStringLiteral("Strongest at structured action items. Needs 24 GB.")},
            {ids.at(2), QStringLiteral("Mistral"), QStringLiteral("7B \u00b7 4.1 GB"),
             QStringLiteral("Fastest. Great for short standups.")}};
}

OnbTestedModelRow::Trailing OnbTestedModelRow::trailingFor(bool selected, bool installed)
{
    // Being installed wins over being selected: an installed model shows the mark either way, a
    // missing one shows the pull command when selected and nothing otherwise.
    if (installed)
        return Trailing::installedMark;
    return selected ? Trailing::pullCommand : Trailing::nothing;
}

OnbTestedModelRow::OnbTestedModelRow(const Model &model, std::function<void()> choose, QWidget *parent)
    : MenuButton(parent), m_model(model)
{
    setObjectName(QStringLiteral("model-") + model.id);
    setAccessibleName(model.name);
    PLAccessible::setRole(this, QAccessible::RadioButton);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 9, 10, 9);
    row->setSpacing(10);
    m_radio = new OnbRadio(false, this);
    row->addWidget(m_radio, 0, Qt::AlignVCenter);

    auto *text = new QVBoxLayout;
    text->setSpacing(2);
    auto *line = new QHBoxLayout;
    line->setSpacing(8);
    line->addWidget(new MenuLabel(model.name, MenuFont::system(13, QFont::DemiBold), PLColorToken::ink1, this), 0,
                    Qt::AlignBottom);
    line->addWidget(new OnbMeta(model.size, this), 0, Qt::AlignBottom);
    line->addStretch(1);
    text->addLayout(line);
    // Beside the pull command the line may need a second line.
    auto *blurb = new MenuLabel(model.blurb, MenuFont::system(11), PLColorToken::ink3Text, this);
    blurb->setWordWrap(true);
    text->addWidget(blurb);
    row->addLayout(text, 1);

    // The mark and the pull command both stay in the layout for good; setState() shows one at
    // most, and a hidden widget takes no room.
    m_installed = new QWidget(this);
    auto *mark = new QHBoxLayout(m_installed);
    mark->setContentsMargins(0, 0, 0, 0);
    mark->setSpacing(4);
    mark->addWidget(new MenuSymbol(QStringLiteral("checkmark"), 11, PLColorToken::ok, QSize(13, 13), m_installed));
    QFont installedFont = MenuFont::system(10, QFont::DemiBold, 0.6);
    // Changes only how the text is drawn; the label's text itself stays "Installed".
    installedFont.setCapitalization(QFont::AllUppercase);
    mark->addWidget(new MenuLabel(QStringLiteral("Installed"), installedFont, PLColorToken::okText, m_installed));
    row->addWidget(m_installed, 0, Qt::AlignVCenter);
    // Built from the id, not the display name: an id of "abc" gives "ollama pull abc".
    m_pull = new MenuLabel(QStringLiteral("ollama pull ") + model.id, MenuFont::mono(10), PLColorToken::ink3Text, this);
    row->addWidget(m_pull, 0, Qt::AlignVCenter);

    // Calling an empty std::function throws, so without a callback no connection is made. The
    // callback is moved into the handler, so `choose` can't be used after this.
    if (choose)
        connect(this, &QAbstractButton::clicked, this, [choose = std::move(choose)] { choose(); });
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
    // Starts with neither part showing. It comes last because setState() uses the radio, the mark
    // and the pull label made above.
    setState(false, false);
}

void OnbTestedModelRow::setState(bool selected, bool installed)
{
    m_selected = selected;
    m_trailing = trailingFor(selected, installed);
    m_radio->setChecked(selected);
    PLAccessible::setChecked(this, selected);
    m_installed->setVisible(m_trailing == Trailing::installedMark);
    m_pull->setVisible(m_trailing == Trailing::pullCommand);
    // trailingText() reads m_trailing, so this has to follow its update. With nothing at the
    // right, the description becomes empty.
    setAccessibleDescription(trailingText());
    update();
}

QString OnbTestedModelRow::trailingText() const
{
    switch (m_trailing) {
    case Trailing::installedMark:
        return QStringLiteral("Installed");
    case Trailing::pullCommand:
        // Read from the label, so the spoken command is the one on screen.
        return m_pull->text();
    case Trailing::nothing:
        break;
    }
    return {};
}

void OnbTestedModelRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The fill is the same in both cases; selection shows as a darker border, 1.5 wide where it is
    // otherwise 0.5.
    if (m_selected)
        PLShape::fillWithBorder(painter, QRectF(rect()), kOnbTestedModelRowRadius, PLColor::bgElevated(), PLColor::ink1(), 1.5);
    else
        PLShape::fillWithBorder(painter, QRectF(rect()), kOnbTestedModelRowRadius, PLColor::bgElevated(), PLColor::line1(), 0.5);
    // Comes after the panel, whose fill would otherwise cover it.
    paintFocusRing(painter, kOnbTestedModelRowRadius);
}
